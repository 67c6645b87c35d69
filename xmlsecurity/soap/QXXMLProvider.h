// The signature library's provider object of this library (g_provider): the
// stock signatures and ciphers, and the WS-Security objects of SOAP messages,
// which it makes, loads and releases.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xsec/framework/XSECProvider.hpp>

class QXXML_WSSecSecurity;

class QXXMLProvider : public XSECProvider {
public:
    QXXMLProvider() = default;
    ~QXXMLProvider() override = default;

    // A WS-Security object building the Security header of doc (outgoing).
    QXXML_WSSecSecurity* newWSSecSecurity(xercesc::DOMDocument* doc);
    // A WS-Security object over a received message; call load() on it.
    QXXML_WSSecSecurity* newWSSecSecurityFromDOM(xercesc::DOMDocument* doc);
    void releaseWSSecSecurity(QXXML_WSSecSecurity* security);

    // The process-wide provider as this type; null before the first handle
    // or when g_provider is another provider.
    static QXXMLProvider* global();
};
