// The handle's SOAP message operations shared by signing and encryption:
// loading an outgoing or an incoming message with its WS-Security object,
// and reading what a security token reference names.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "QXXMLAlgorithmTable.h"
#include "QXXMLException.h"
#include "QXXMLProvider.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "QXXML_XMLSecurity.h"
#include "XMLDSIGKey.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

namespace {

void wipeFreeText(char*& p) {
    if (p) {
        explicit_bzero(p, std::strlen(p));
        std::free(p);
        p = nullptr;
    }
}

// Local 8-bit text of a wide string, malloc'ed.
char* localCopy(const XMLCh* text) {
    char* local = XMLString::transcode(text);
    if (!local) throw std::bad_alloc();
    char* out = strdup(local);
    explicit_bzero(local, std::strlen(local));
    XMLString::release(&local);
    if (!out) throw QXXMLException(QXXMLCode::kOutOfMemory);
    return out;
}

QXXMLProvider& provider() {
    QXXMLProvider* p = QXXMLProvider::global();
    if (!p) throw QXXMLException(QXXMLCode::kToolkitFailure, "the WS-Security object cannot be made");
    return *p;
}

}  // namespace

int QXXML_XMLSecurity::SOAPSEC_setSOAPDocument(const char* text, int length) {
    return runOperation("SOAPSEC_setSOAPDocument", [&] {
        // The WS-Security object refers into the document: it goes first.
        m_soap.release();
        loadDocument(text, length, QXXMLCode::kSoapNoHeader);
        if (emptyText(text, length)) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        DOMElement* root = m_document ? m_document->getDocumentElement() : nullptr;
        if (!root || !findSOAPHeaderNode(root)) throw QXXMLException(QXXMLCode::kSoapNoHeader);
        m_soap.wsSecurity = provider().newWSSecSecurity(m_document);
    });
}

int QXXML_XMLSecurity::SOAPSEC_setSOAPSecDocument(const char* text, int length) {
    return runOperation("SOAPSEC_setSOAPSecDocument", [&] {
        m_soap.release();
        loadDocument(text, length, QXXMLCode::kParseError);
        if (emptyText(text, length)) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_soap.wsSecurity = provider().newWSSecSecurityFromDOM(m_document);
        m_soap.wsSecurity->load();
    });
}

int QXXML_XMLSecurity::getSecTokenRefInfo(QXXML_WSSecSecurityTokenReference* reference) {
    return runOperation("getSecTokenRefInfo", [&] {
        if (m_keyInfo.cert) {
            explicit_bzero(m_keyInfo.cert, static_cast<size_t>(m_keyInfo.certLen > 0 ? m_keyInfo.certLen : 0));
            std::free(m_keyInfo.cert);
            m_keyInfo.cert = nullptr;
        }
        m_keyInfo.certLen = 0;
        wipeFreeText(m_keyInfo.issuerName);
        wipeFreeText(m_keyInfo.serialNumber);
        if (!reference) return;
        if (reference->getType() == QXXML_WSSecSecurityTokenReference::kCertificateToken) {
            const std::vector<unsigned char>& der = reference->getCertificateDER();
            if (der.empty()) return;
            unsigned char* copy = static_cast<unsigned char*>(std::malloc(der.size()));
            if (!copy) throw QXXMLException(QXXMLCode::kOutOfMemory);
            std::memcpy(copy, der.data(), der.size());
            m_keyInfo.cert = copy;
            m_keyInfo.certLen = static_cast<int>(der.size());
            if (m_soap.wsSecurity) {
                const XMLDSIGKey::Kind kind =
                    m_dsig.state().signatureMethod == QXXMLAlgorithmTable::kSigKCDSA ? XMLDSIGKey::kKCDSA : XMLDSIGKey::kRSA;
                m_soap.wsSecurity->setVerifyKey(std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(kind, copy, m_keyInfo.certLen, nullptr, 0)));
            }
        } else if (reference->getType() == QXXML_WSSecSecurityTokenReference::kIssuerSerial) {
            if (const XMLCh* issuer = reference->getX509Issuer()) m_keyInfo.issuerName = localCopy(issuer);
            if (const XMLCh* serial = reference->getX509Serial()) m_keyInfo.serialNumber = localCopy(serial);
        }
    });
}
