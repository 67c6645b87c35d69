/*
 * Makes and deletes the WS-Security objects and finds the provider behind the global pointer; both
 * factory methods construct the object alike, and neither loads it.
 */
#include "QXXMLProvider.h"

#include "QXXML_WSSecSecurity.h"

extern "C" XSECProvider* g_provider;

QXXML_WSSecSecurity* QXXMLProvider::newWSSecSecurity(xercesc::DOMDocument* doc) {
    return new QXXML_WSSecSecurity(doc);
}

QXXML_WSSecSecurity* QXXMLProvider::newWSSecSecurityFromDOM(xercesc::DOMDocument* doc) {
    return new QXXML_WSSecSecurity(doc);
}

void QXXMLProvider::releaseWSSecSecurity(QXXML_WSSecSecurity* security) { delete security; }

QXXMLProvider* QXXMLProvider::global() { return dynamic_cast<QXXMLProvider*>(g_provider); }
