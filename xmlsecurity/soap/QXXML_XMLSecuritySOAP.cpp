// The SOAP family's operations shared by signing and encryption: loading an
// outgoing or an incoming message with its WS-Security object, and reading
// what a security token reference names.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "QXXMLAlgorithmTable.h"
#include "QXXMLDocumentCore.h"
#include "QXXMLException.h"
#include "QXXMLProvider.h"
#include "QXXMLSOAPNodes.h"
#include "QXXML_SOAPSEC.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "QXXML_XMLDSIG.h"
#include "XMLDSIGKey.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

namespace {

// Wipes up to the terminating zero, so p must be a zero-terminated string from malloc or strdup.
// The pointer is nulled, so a second call does nothing and a later throw leaves no stale pointer
// in the key information.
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
    // Xerces owns the transcoded buffer and takes it back through XMLString::release, while the
    // key information's texts go through std::free, hence the strdup. The null check waits until
    // the transcoded text is wiped and released, so a failed copy does not leak it.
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

int QXXML_SOAPSEC::setSOAPDocument(const char* text, int length) {
    return m_core.runOperation("SOAPSEC_setSOAPDocument", [&] {
        // The WS-Security object refers into the document: it goes first.
        m_state.release();
        m_core.loadDocument(text, length, QXXMLCode::kSoapNoHeader);
        if (QXXMLDocumentCore::emptyText(text, length)) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        DOMDocument* doc = m_core.getDocument();
        DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
        if (!root || !QXXMLSOAPNodes::findSOAPHeaderNode(root)) throw QXXMLException(QXXMLCode::kSoapNoHeader);
        // Made last, once the document is known to have a SOAP header. After an earlier throw,
        // later operations such as setSymmKey find no WS-Security object and answer
        // kSoapNoDocument.
        m_state.wsSecurity = provider().newWSSecSecurity(doc);
    });
}

int QXXML_SOAPSEC::setSOAPSecDocument(const char* text, int length) {
    return m_core.runOperation("SOAPSEC_setSOAPSecDocument", [&] {
        m_state.release();
        m_core.loadDocument(text, length, QXXMLCode::kParseError);
        if (QXXMLDocumentCore::emptyText(text, length)) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_state.wsSecurity = provider().newWSSecSecurityFromDOM(m_core.getDocument());
        m_state.wsSecurity->load();
    });
}

int QXXML_SOAPSEC::getSecTokenRefInfo(QXXML_WSSecSecurityTokenReference* reference) {
    return m_core.runOperation("getSecTokenRefInfo", [&] {
        QXXMLKeyInfoFields& keyInfo = m_core.keyInfo();
        // The old certificate, issuer and serial go before the new reference is looked at, so a
        // null reference or one of kind 0 succeeds and leaves all three empty. A negative length
        // counts as 0, because cast to size_t it would become a huge wipe.
        if (keyInfo.cert) {
            explicit_bzero(keyInfo.cert, static_cast<size_t>(keyInfo.certLen > 0 ? keyInfo.certLen : 0));
            std::free(keyInfo.cert);
            keyInfo.cert = nullptr;
        }
        keyInfo.certLen = 0;
        wipeFreeText(keyInfo.issuerName);
        wipeFreeText(keyInfo.serialNumber);
        if (!reference) return;
        if (reference->getType() == QXXML_WSSecSecurityTokenReference::kCertificateToken) {
            const std::vector<unsigned char>& der = reference->getCertificateDER();
            // A kind-1 reference whose token was not found still returns success. Callers tell the
            // difference by the null certificate.
            if (der.empty()) return;
            unsigned char* copy = static_cast<unsigned char*>(std::malloc(der.size()));
            if (!copy) throw QXXMLException(QXXMLCode::kOutOfMemory);
            std::memcpy(copy, der.data(), der.size());
            keyInfo.cert = copy;
            keyInfo.certLen = static_cast<int>(der.size());
            if (m_state.wsSecurity) {
                // The key kind follows the signature method held at this moment: kSigKCDSA gives a
                // KCDSA key, any other value an RSA key. The method therefore has to be known
                // before the reference is read.
                const XMLDSIGKey::Kind kind =
                    m_dsig.state().signatureMethod == QXXMLAlgorithmTable::kSigKCDSA ? XMLDSIGKey::kKCDSA : XMLDSIGKey::kRSA;
                m_state.wsSecurity->setVerifyKey(std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(kind, copy, keyInfo.certLen, nullptr, 0)));
            }
        } else if (reference->getType() == QXXML_WSSecSecurityTokenReference::kIssuerSerial) {
            // An absent text stays null, and setKeyWrapKey takes a null issuer or serial as "not
            // named by the message" and skips that comparison.
            if (const XMLCh* issuer = reference->getX509Issuer()) keyInfo.issuerName = localCopy(issuer);
            if (const XMLCh* serial = reference->getX509Serial()) keyInfo.serialNumber = localCopy(serial);
        }
    });
}
