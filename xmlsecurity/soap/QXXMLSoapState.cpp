/*
 * Gives the WS-Security object back through the global provider, or deletes it directly when there
 * is none.
 */
#include "QXXMLSoapState.h"

#include "QXXMLProvider.h"
#include "QXXML_WSSecSecurity.h"

void QXXMLSoapState::release() {
    if (wsSecurity) {
        QXXML_WSSecSecurity* s = wsSecurity;
        wsSecurity = nullptr;
        if (QXXMLProvider* p = QXXMLProvider::global())
            p->releaseWSSecSecurity(s);
        else
            delete s;
    }
}
