// The SOAP family's signing operations: what it hands to the WS-Security
// object to sign an outgoing message, and what an incoming message's
// signature names.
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
#include "QXTKCryptoKeyFactory.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLDocumentCore.h"
#include "QXXMLException.h"
#include "QXXML_SOAPSEC.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_XMLDSIG.h"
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
    // A null text counts as "". A failed conversion throws here, so a DocText that exists has
    // converted text and str() needs no further check.
    DocText(QXXMLDocumentCore& core, const char* text) : m_text(encodingOf(core), text ? text : "") {
        if (!m_text.ok()) throw QXXMLException(QXXMLCode::kToolkitFailure, "the text cannot be converted");
    }
    // The text belongs to this object. Callers therefore keep the DocText in a named local until
    // the call that takes str() has returned.
    const XMLCh* str() const { return m_text.str(); }

private:
    static const char* encodingOf(QXXMLDocumentCore& core) {
        // A null and an empty encoding name both lead to UTF-8, so XMLT is given a name in either
        // case.
        const char* e = core.getXMLEncoding();
        return e && *e ? e : "UTF-8";
    }
    XMLT m_text;
};

// The URI of a Reference to what the caller names: "" (the whole message)
// for "" or " ", a fragment, "http:" or "file:" text as given (the resolver
// opens neither scheme, so such a Reference fails at signing), else
// "#" + the Id named.
std::string referenceURI(const char* uri) {
    // uri must not be null, since its first character is read at once; createReference handles
    // null before it calls this. One space matches, two spaces do not and would become "#"
    // followed by them.
    if (uri[0] == '\0' || std::strcmp(uri, " ") == 0) return "";
    // "#t1" is returned unchanged, while "t1" falls through to the last line and becomes "#t1".
    if (uri[0] == '#' || std::strncmp(uri, "http:", 5) == 0 || std::strncmp(uri, "file:", 5) == 0) return uri;
    return std::string("#") + uri;
}

}  // namespace

// Comes before the other signing steps: it has the blank signature made that they look for with
// getSignature(), and it records the method that the key setters compare against.
int QXXML_SOAPSEC::setSignatureAlg(int sigAlg, int c14n) {
    return m_core.runOperation("SOAPSEC_setSignatureAlg", [&] {
        int signature = 0;
        int hash = 0;
        // One sigAlg code stands for a pair, which the table splits into a signature method and a
        // hash. A code outside the table stops the operation before any state changes.
        if (!T::signatureOfCode(sigAlg, &signature, &hash)) throw QXXMLException(QXXMLCode::kSoapSignatureMethod);
        // Stored ahead of the remaining checks, so it keeps the new value even when one of them
        // throws. The hash is stored last, once the blank signature has been made.
        m_dsig.state().signatureMethod = signature;
        if (c14n < 0 || c14n > 2) throw QXXMLException(QXXMLCode::kSoapC14nMethod);
        if (!m_core.getDocument() || !m_state.wsSecurity) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_state.wsSecurity->createBlankSignature(c14n, signature, hash);
        m_dsig.state().hashMethod = hash;
    });
}

// Adds one Reference to the signature that setSignatureAlg had made. The codes, the signature and
// the XPath text are checked before the Reference is created, so a refused argument leaves no
// partly built Reference behind.
int QXXML_SOAPSEC::createReference(const char* uri, int digestAlg, int c14n, const char* xpath) {
    return m_core.runOperation("SOAPSEC_createReference", [&] {
        const char* c14nText = T::c14nURIOfCode(c14n);
        if (!c14nText) throw QXXMLException(QXXMLCode::kSoapC14nMethod);
        const int hash = T::hashOfDigestCode(digestAlg);
        if (hash == T::kHashNone) throw QXXMLException(QXXMLCode::kSoapDigestMethod);
        if (!m_state.wsSecurity || !m_state.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // This refusal is an XSECException and not a QXXMLException, so it carries the signature
        // library's own error type into runOperation.
        if (xpath && !XMLDSIGAllowList::xpathTextAllowed(xpath))
            throw XSECException(XSECException::UnsupportedFunction, "XPath expression not supported");
        DSIGReference* ref = nullptr;
        // A null uri is passed on as null and is not the same as "", which referenceURI keeps as
        // the empty URI of the whole message.
        if (!uri) {
            ref = m_state.wsSecurity->createReference(nullptr, hash);
        } else {
            // The std::string from referenceURI lives until the end of this declaration, and the
            // converted text in wideUri lasts through the createReference call below.
            const DocText wideUri(m_core, referenceURI(uri).c_str());
            ref = m_state.wsSecurity->createReference(wideUri.str(), hash);
        }
        // Code 0 must still be known to the table above, but adds no transform. The
        // canonicalization goes in ahead of the XPath transform, and the order matters because the
        // Transforms of a Reference are applied in sequence.
        if (c14n != 0) {
            XMLT c("UTF-8", c14nText);
            ref->appendCanonicalizationTransform(c.str());
        }
        if (xpath) {
            DSIGTransformXPath* t = ref->appendXPathTransform(xpath);
            // Binds the prefix that expressions such as "not(ancestor-or-self::ds:Signature)" use;
            // without the binding, "ds" in the expression would have no namespace.
            t->setNamespace("ds", kDSIG);
        }
    });
}

// Takes a certificate, a key or both. The key is set first, and the certificate then decides what
// the message says about the signer.
int QXXML_SOAPSEC::setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen) {
    return m_core.runOperation("SOAPSEC_setSignCertAndKey", [&] {
        // A null pointer and a length of zero or less both mean "absent". The call to
        // setSigningKey below turns either into null and 0, so a stray length never goes along
        // with a missing buffer.
        const bool haveCert = cert && certLen > 0;
        const bool haveKey = key && keyLen > 0;
        if (!haveCert && !haveKey) throw QXXMLException(QXXMLCode::kSoapNoSignerMaterial);
        // HMAC has its own setter, setHMACKey. This check is also what lets setSigningKey treat
        // everything that is not KCDSA as RSA.
        if (m_dsig.state().signatureMethod != T::kSigKCDSA && m_dsig.state().signatureMethod != T::kSigRSA) throw QXXMLException(QXXMLCode::kSoapSignerMethod);
        if (!m_state.wsSecurity || !m_state.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        std::string issuer;
        std::string serial;
        setSigningKey(haveCert ? cert : nullptr, haveCert ? certLen : 0, haveKey ? key : nullptr, haveKey ? keyLen : 0,
                      issuer, serial);
        // With a key alone there is no certificate to describe, so the signing key is set and the
        // operation ends successfully.
        if (!haveCert) return;
        // The flag picks one of two forms: issuer name and serial number, or the whole certificate
        // as Base64. sign() clears the flag, so it has to be set again for each signature that
        // wants the first form.
        if (m_core.keyInfo().addIssuerSerial) {
            const DocText i(m_core, issuer.c_str());
            const DocText s(m_core, serial.c_str());
            m_state.wsSecurity->setX509IssuerSerial(i.str(), s.str());
        } else {
            const std::string b64 = QXTKCryptoBase64::encodeAll(cert, static_cast<size_t>(certLen), false);
            // Base64 is plain ASCII, so UTF-8 reads it correctly whatever encoding the document
            // declares.
            XMLT text("UTF-8", b64.c_str());
            m_state.wsSecurity->setX509B64bst(text.str());
        }
    });
}

// Builds the key object through the factory, reads issuer and serial from it for the caller, and
// hands a signing key to the WS-Security object. The caller must have checked that wsSecurity
// exists.
void QXXML_SOAPSEC::setSigningKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                                  std::string& issuer, std::string& serial) {
    if (m_dsig.state().signatureMethod == T::kSigKCDSA) {
        // This object serves to read the names and is destroyed at the end of the branch; the
        // signing key is built from the raw bytes instead.
        std::unique_ptr<QXTKCryptoKeyKCDSA> object(QXTKCryptoKeyFactory::createKCDSAKey(cert, certLen, key, keyLen));
        issuer = object->getIssuerName();
        serial = object->getSerialNumber();
        m_state.wsSecurity->setSigningKey(
            std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(XMLDSIGKey::kKCDSA, cert, certLen, key, keyLen)));
    } else {
        std::unique_ptr<QXTKCryptoKeyRSA> object(QXTKCryptoKeyFactory::createRSAKey(cert, certLen, key, keyLen));
        // Both names must be read before the std::move below, which leaves object empty.
        issuer = object->getIssuerName();
        serial = object->getSerialNumber();
        m_state.wsSecurity->setSigningKey(std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(std::move(object), cert, certLen)));
    }
}

int QXXML_SOAPSEC::setHMACKey(const unsigned char* key, unsigned int len) {
    return m_core.runOperation("SOAPSEC_setHMACKey", [&] {
        // A key whose first byte is zero counts as missing: 00 11 22 is refused, 11 00 22 passes
        // this test.
        if (!key || len == 0 || key[0] == 0) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        if (m_dsig.state().signatureMethod != T::kSigHMAC) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        // The length is cast to int below. 0x7fffffff is the largest value that survives the cast;
        // 0x80000000 would turn negative.
        if (len > 0x7fffffffu) throw QXXMLException(QXXMLCode::kSoapHMACKey);
        if (!m_state.wsSecurity || !m_state.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // The key object is made as for every HMAC key (and so checked);
        // the signing key holds the same bytes.
        std::unique_ptr<XSECCryptoKeyHMAC> object(QXTKCryptoKeyFactory::createHMACKey(key, len));
        m_state.wsSecurity->setSigningKey(
            std::unique_ptr<XMLDSIGKey>(new XMLDSIGKey(XMLDSIGKey::kHMAC, nullptr, 0, key, static_cast<int>(len))));
    });
}

int QXXML_SOAPSEC::setSignKeyName(const char* name) {
    return m_core.runOperation("SOAPSEC_setSignKeyName", [&] {
        if (!name || !*name) throw QXXMLException(QXXMLCode::kSoapKeyName);
        if (!m_state.wsSecurity || !m_state.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        const DocText text(m_core, name);
        m_state.wsSecurity->setSignKeyName(text.str());
    });
}

int QXXML_SOAPSEC::sign() {
    return m_core.runOperation("SOAPSEC_sign", [&] {
        if (!m_core.getDocument() || !m_state.wsSecurity || !m_state.wsSecurity->getSignature()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        m_state.wsSecurity->sign();
        // Stored after sign(), so the result includes the finished signature.
        m_core.storeResult(m_core.getDocument());
        // The signer details belong to one signature and are dropped once it is made. If sign() or
        // storeResult throws, these lines are skipped and the settings stay.
        m_core.keyInfo().clearNamesAndCertificate();
        m_core.keyInfo().addIssuerSerial = false;
        m_core.keyInfo().addSubjectName = false;
    });
}

int QXXML_SOAPSEC::getSOAPSignInfo(int* isSigned) {
    return m_core.runOperation("SOAPSEC_getSOAPSignInfo", [&] {
        if (!isSigned) throw QXXMLException(QXXMLCode::kNullArgument);
        if (!m_state.wsSecurity) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        *isSigned = m_state.wsSecurity->isWSSecSignature() ? 1 : 0;
        // An unsigned message is not an error: the caller gets 0 in isSigned and a successful
        // return, and the recorded algorithm stays as it was.
        if (!*isSigned) return;
        DSIGSignature* sig = m_state.wsSecurity->getSignature();
        // transcode allocates the string, so it is given back with XMLString::release once the URI
        // has been looked up.
        char* uri = XMLString::transcode(sig->getAlgorithmURI());
        int s = 0;
        int h = 0;
        if (uri && T::signatureFromURI(uri, &s, &h)) {
            // Recording the incoming method lets a later setHMACKey pass its method check for an
            // HMAC-signed message. A URI the table does not know leaves the earlier values in
            // place.
            m_dsig.state().signatureMethod = s;
            m_dsig.state().hashMethod = h;
        }
        XMLString::release(&uri);
        // A failed read stays in the last error and does not change the result.
        m_dsig.getKeyInfoListData(m_state.wsSecurity->getKeyInfoList());
    });
}
