// The handle's SOAP signing operations: what the handle hands to its
// WS-Security object to sign an outgoing message, and what an incoming
// message's signature names.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformXPath.hpp>
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstring>
#include <memory>
#include <string>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLException.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_XMLSecurity.h"
#include "XMLDSIGAllowList.h"
#include "XMLDSIGKey.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

namespace {

using T = QXXMLAlgorithmTable;

const char kDSIG[] = "http://www.w3.org/2000/09/xmldsig#";

// Text of the document's declared encoding (UTF-8 when none is declared)
// as the parser's text.
class DocText {
public:
    DocText(QXXML_XMLSecurity& h, const char* text) : m_text(encodingOf(h), text ? text : "") {
        if (!m_text.ok()) throw QXXMLException(QXXMLCode::kToolkitFailure, "the text cannot be converted");
    }
    const XMLCh* str() const { return m_text.str(); }

private:
    static const char* encodingOf(QXXML_XMLSecurity& h) {
        const char* e = h.getXMLEncoding();
        return e && *e ? e : "UTF-8";
    }
    XMLT m_text;
};

}  // namespace

int QXXML_XMLSecurity::SOAPSEC_setSignatureAlg(int sigAlg, int c14n) {
    return runOperation("SOAPSEC_setSignatureAlg", [&] {
        int signature = 0;
        int hash = 0;
        if (!T::signatureOfCode(sigAlg, &signature, &hash)) throw QXXMLException(QXXMLCode::kSoapSignatureMethod);
        m_dsig.state().signatureMethod = signature;
        if (c14n < 0 || c14n > 2) throw QXXMLException(QXXMLCode::kSoapC14nMethod);
        if (!m_document || !m_soap.wsSecurity) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_soap.wsSecurity->createBlankSignature(c14n, signature, hash);
        m_dsig.state().hashMethod = hash;
    });
}

int QXXML_XMLSecurity::SOAPSEC_createReference(const char* uri, int digestAlg, int c14n, const char* xpath) {
    return runOperation("SOAPSEC_createReference", [&] {
        const char* c14nText = T::c14nURIOfCode(c14n);
        if (!c14nText) throw QXXMLException(QXXMLCode::kSoapC14nMethod);
        const int hash = T::hashOfDigestCode(digestAlg);
        if (hash == T::kHashNone) throw QXXMLException(QXXMLCode::kSoapDigestMethod);
        if (!m_soap.wsSecurity || !m_soap.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        if (xpath && !XMLDSIGAllowList::xpathTextAllowed(xpath))
            throw XSECException(XSECException::UnsupportedFunction, "XPath expression not supported");
        DSIGReference* ref = nullptr;
        if (!uri) {
            ref = m_soap.wsSecurity->createReference(nullptr, hash);
        } else {
            std::string text;
            if (uri[0] == '\0' || std::strcmp(uri, " ") == 0) {
                text = "";
            } else if (uri[0] == '#' || std::strncmp(uri, "http:", 5) == 0 || std::strncmp(uri, "file:", 5) == 0) {
                // Taken as given; the resolver opens neither scheme, so such
                // a Reference fails at signing.
                text = uri;
            } else {
                text = std::string("#") + uri;
            }
            const DocText wideUri(*this, text.c_str());
            ref = m_soap.wsSecurity->createReference(wideUri.str(), hash);
        }
        if (c14n != 0) {
            XMLT c("UTF-8", c14nText);
            ref->appendCanonicalizationTransform(c.str());
        }
        if (xpath) {
            DSIGTransformXPath* t = ref->appendXPathTransform(xpath);
            t->setNamespace("ds", kDSIG);
        }
    });
}

int QXXML_XMLSecurity::SOAPSEC_setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                 int keyLen) {
    return runOperation("SOAPSEC_setSignCertAndKey", [&] {
        const bool haveCert = cert && certLen > 0;
        const bool haveKey = key && keyLen > 0;
        if (!haveCert && !haveKey) throw QXXMLException(QXXMLCode::kSoapNoSignerMaterial);
        if (m_dsig.state().signatureMethod != T::kSigKCDSA && m_dsig.state().signatureMethod != T::kSigRSA) throw QXXMLException(QXXMLCode::kSoapSignerMethod);
        if (!m_soap.wsSecurity || !m_soap.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        const unsigned char* c = haveCert ? cert : nullptr;
        const int cl = haveCert ? certLen : 0;
        const unsigned char* k = haveKey ? key : nullptr;
        const int kl = haveKey ? keyLen : 0;
        std::string issuer;
        std::string serial;
        if (m_dsig.state().signatureMethod == T::kSigKCDSA) {
            std::unique_ptr<QXTKCryptoKeyKCDSA> object(createKCDSAKey(c, cl, k, kl));
            issuer = object->getIssuerName();
            serial = object->getSerialNumber();
            m_soap.wsSecurity->setSigningKey(std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(XMLDSIGKey::kKCDSA, c, cl, k, kl)));
        } else {
            std::unique_ptr<QXTKCryptoKeyRSA> object(createRSAKey(c, cl, k, kl));
            issuer = object->getIssuerName();
            serial = object->getSerialNumber();
            m_soap.wsSecurity->setSigningKey(std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(std::move(object), c, cl)));
        }
        if (!haveCert) return;
        if (m_keyInfo.addIssuerSerial) {
            const DocText i(*this, issuer.c_str());
            const DocText s(*this, serial.c_str());
            m_soap.wsSecurity->setX509IssuerSerial(i.str(), s.str());
        } else {
            const std::string b64 = QXTKCryptoBase64::encodeAll(cert, static_cast<size_t>(certLen), false);
            XMLT text("UTF-8", b64.c_str());
            m_soap.wsSecurity->setX509B64bst(text.str());
        }
    });
}

int QXXML_XMLSecurity::SOAPSEC_setHMACKey(const unsigned char* key, unsigned int len) {
    return runOperation("SOAPSEC_setHMACKey", [&] {
        if (!key || len == 0 || key[0] == 0) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        if (m_dsig.state().signatureMethod != T::kSigHMAC) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        if (len > 0x7fffffffu) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        if (!m_soap.wsSecurity || !m_soap.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // The key object is made as for every HMAC key (and so checked);
        // the signing key holds the same bytes.
        std::unique_ptr<XSECCryptoKeyHMAC> object(createHMACKey(key, len));
        m_soap.wsSecurity->setSigningKey(
            std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(XMLDSIGKey::kHMAC, nullptr, 0, key, static_cast<int>(len))));
    });
}

int QXXML_XMLSecurity::SOAPSEC_setSignKeyName(const char* name) {
    return runOperation("SOAPSEC_setSignKeyName", [&] {
        if (!name || !*name) throw QXXMLException(QXXMLCode::kSoapKeyName);
        if (!m_soap.wsSecurity || !m_soap.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        const DocText text(*this, name);
        m_soap.wsSecurity->setSignKeyName(text.str());
    });
}

int QXXML_XMLSecurity::SOAPSEC_sign() {
    return runOperation("SOAPSEC_sign", [&] {
        if (!m_document || !m_soap.wsSecurity || !m_soap.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_soap.wsSecurity->sign();
        storeResult(m_document);
        m_keyInfo.clearNamesAndCertificate();
        m_keyInfo.addIssuerSerial = false;
        m_keyInfo.addSubjectName = false;
    });
}

int QXXML_XMLSecurity::SOAPSEC_getSOAPSignInfo(int* isSigned) {
    return runOperation("SOAPSEC_getSOAPSignInfo", [&] {
        if (!isSigned) throw QXXMLException(QXXMLCode::kNullArgument);
        if (!m_soap.wsSecurity) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        *isSigned = m_soap.wsSecurity->isWSSecSignature() ? 1 : 0;
        if (!*isSigned) return;
        DSIGSignature* sig = m_soap.wsSecurity->getSignature();
        char* uri = XMLString::transcode(sig->getAlgorithmURI());
        int s = 0;
        int h = 0;
        if (uri && T::signatureFromURI(uri, &s, &h)) {
            m_dsig.state().signatureMethod = s;
            m_dsig.state().hashMethod = h;
        }
        XMLString::release(&uri);
        // A failed read stays in the last error and does not change the result.
        m_dsig.getKeyInfoListData(m_soap.wsSecurity->getKeyInfoList());
    });
}
