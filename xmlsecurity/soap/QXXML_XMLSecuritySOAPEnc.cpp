// The SOAP family's encryption operations and the processing of incoming
// messages, over the WS-Security object of the loaded message: content key,
// key name, element encryption, the content key wrapped for a recipient and
// the completed header; for an incoming message what its encryption names,
// the content key unwrapped, and the message verified and decrypted in its
// header's order and stripped of the header.
//
// Every decryption failure that depends on the key gives one code and one
// text, and an RSA-1_5 unwrap never fails for a bad block (it goes on with
// random bytes), so the answers tell nothing about the key.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>
#include <xsec/xenc/XENCEncryptionMethod.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QXTKCryptoKeyFactory.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLContentAlgorithm.h"
#include "QXXMLDataReferences.h"
#include "QXXMLDecryption.h"
#include "QXXMLDocumentCore.h"
#include "QXXMLException.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXML_SOAPSEC.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "QXXML_XMLDSIG.h"
#include "QXXML_XMLENC.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

namespace {

using T = QXXMLAlgorithmTable;

const char kXENC[] = "http://www.w3.org/2001/04/xmlenc#";

// Maps the caller's code to the table's method. 0 means an unknown code, which encryptKeyWrapKey
// refuses before it changes anything; encrypt() likewise reads a stored method of 0 as "no content
// key was wrapped".
int transportMethod(int code) {
    switch (code) {
    case 1: return T::kEncKW3DES;
    case 2: return T::kEncRSA15;
    case 3: return T::kEncRSAOAEPMGF1P;
    default: return 0;
    }
}

// UTF-8 text (the only document encoding accepted) as the parser's text.
XMLT utf8(const char* text) { return XMLT("UTF-8", text ? text : ""); }

// Compares the namespace and the local name, so the prefix a sender chose does not matter:
// xenc:EncryptedKey and e:EncryptedKey both match.
bool named(const DOMNode* n, const char* ns, const char* local) {
    if (!n || n->getNodeType() != DOMNode::ELEMENT_NODE) return false;
    const std::string a = qxtkAscii(n->getNamespaceURI());
    const std::string b = qxtkAscii(n->getLocalName());
    return a == ns && b == local;
}

// The content algorithm row an EncryptedData element names; null for none.
const QXXMLContentAlgorithm* contentRowOf(const DOMElement* data) {
    // Looks at direct children and lets the first EncryptionMethod decide, so the method of an
    // EncryptedKey nested in the KeyInfo is not taken for that of the data.
    for (DOMNode* c = data ? data->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (!named(c, kXENC, "EncryptionMethod")) continue;
        static const XMLCh kAlgorithm[] = {chLatin_A, chLatin_l, chLatin_g, chLatin_o, chLatin_r,
                                           chLatin_i, chLatin_t, chLatin_h, chLatin_m, chNull};
        return QXXMLContentAlgorithm::byURI(static_cast<const DOMElement*>(c)->getAttribute(kAlgorithm));
    }
    return nullptr;
}

// The length must still be that of the block being freed, so callers store a new length after this
// call. A negative length wipes nothing but still frees.
void wipeFree(unsigned char*& p, int len) {
    if (p) {
        explicit_bzero(p, static_cast<size_t>(len > 0 ? len : 0));
        std::free(p);
        p = nullptr;
    }
}

void wipeFreeText(char*& p) {
    if (p) {
        explicit_bzero(p, std::strlen(p));
        std::free(p);
        p = nullptr;
    }
}

// A heap block that is wiped and freed unless it is handed on.
struct KeyBlock {
    unsigned char* p;
    size_t n;
    // Ownership is handed on by copying p elsewhere and then setting it to null. If something
    // throws in between, the key bytes are wiped here instead of staying in freed memory.
    ~KeyBlock() {
        if (p) {
            explicit_bzero(p, n);
            std::free(p);
        }
    }
};

}  // namespace

int QXXML_SOAPSEC::setSymmKey(const unsigned char* key, int length, int algorithm) {
    return m_core.runOperation("SOAPSEC_setSymmKey", [&] {
        if (length <= 0) key = nullptr;  // an empty key is no key: one is made
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // The new cipher replaces the EncryptedKey objects read so far.
        m_xenc.state().encryptedKey = nullptr;
        m_state.wsSecurity->newCipher();
        const QXXMLContentAlgorithm* row = QXXMLContentAlgorithm::byCode(algorithm);
        if (!row) throw QXXMLException(QXXMLCode::kSoapEncAlgorithm);
        // A given key shorter than the algorithm's is refused; nothing past
        // its length is read. A longer key gives its first bytes.
        if (key && length < row->keyLen) throw QXXMLException(QXXMLCode::kSoapEncAlgorithm, "The content key is shorter than the algorithm's");
        // One zeroed byte follows the key. With keyLen 16 and a 32-byte key given, 17 bytes are
        // allocated, the first 16 key bytes are copied and the last byte stays 0.
        const size_t size = static_cast<size_t>(row->keyLen) + 1;
        KeyBlock buf{static_cast<unsigned char*>(std::calloc(size, 1)), size};
        if (!buf.p) throw QXXMLException(QXXMLCode::kOutOfMemory);
        if (key)
            std::memcpy(buf.p, key, static_cast<size_t>(row->keyLen));
        else
            XSECPlatformUtils::g_cryptoProvider->getRandom(buf.p, static_cast<unsigned int>(row->keyLen));
        // The key object is made before the stored key is touched, so a throw here leaves the old
        // bytes in the encryption state. The raw bytes are kept beside the object because
        // encryptKeyWrapKey wraps them for the recipient later.
        m_state.wsSecurity->setContentKey(row->makeKey(buf.p));
        wipeFree(m_xenc.state().contentKey, m_xenc.state().contentKeyLen);
        m_xenc.state().contentKey = buf.p;
        buf.p = nullptr;
        // Set after wipeFree above, which needed the length of the old key.
        m_xenc.state().contentKeyLen = row->keyLen;
        m_xenc.state().contentAlg = row->method;
    });
}

int QXXML_SOAPSEC::setEncKeyName(const char* name) {
    return m_core.runOperation("SOAPSEC_setEncKeyName", [&] {
        if (!name || name[0] == '\0') throw QXXMLException(QXXMLCode::kSoapEncKeyName, "The key name is empty");
        // The copy is made before the old name is freed. A failed allocation keeps the old name,
        // and passing in the stored name itself also works.
        char* copy = strdup(name);
        if (!copy) throw QXXMLException(QXXMLCode::kOutOfMemory);
        wipeFreeText(m_core.keyInfo().keyName);
        m_core.keyInfo().keyName = copy;
    });
}

int QXXML_SOAPSEC::encryptElement(const char* name, int mode, bool withKeyName) {
    return m_core.runOperation("SOAPSEC_encryptElement", [&] {
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // A null name, an empty one or a single space stands for the body, and the mode is then
        // not checked here. A named element needs mode 1 or 2.
        const bool body = !name || name[0] == '\0' || std::strcmp(name, " ") == 0;
        if (!body && mode != 1 && mode != 2) throw QXXMLException(QXXMLCode::kSoapEncMode);
        if (!m_xenc.state().contentKey || m_xenc.state().contentKeyLen <= 0) throw QXXMLException(QXXMLCode::kToolkitFailure, "No content key is set");
        m_state.wsSecurity->encryptElement(name, mode, m_xenc.state().contentAlg);
        // Counts each encryption, even one that yields no element or no Id below, so the count can
        // exceed the number of Ids collected. encrypt() decides by this count.
        ++m_xenc.state().encDataCount;
        XENCEncryptedData* data = m_state.wsSecurity->getEncryptedData();
        DOMElement* e = data ? data->getElement() : nullptr;
        if (!e) return;
        // The name must have been set with setEncKeyName beforehand. encryptKeyWrapKey uses up the
        // stored name, so an element encrypted after it gets none unless the name is set again.
        if (withKeyName && m_core.keyInfo().keyName && m_core.keyInfo().keyName[0] != '\0') {
            m_xenc.state().keyNameInData = true;
            QXXML_WSSecSecurity::appendKeyName(e, utf8(m_core.keyInfo().keyName).str());
        }
        static const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
        const std::string id = qxtkAscii(e->getAttribute(kId));
        // These Ids are what the references point at: the ReferenceList of an EncryptedKey, or the
        // data references encrypt() adds when no key was wrapped.
        if (!id.empty()) m_xenc.state().encDataIds.push_back(id);
    });
}

int QXXML_SOAPSEC::encryptKeyWrapKey(const unsigned char* cert, int certLen, int keyTransport) {
    return m_core.runOperation("SOAPSEC_encryptKeyWrapKey", [&] {
        const int method = transportMethod(keyTransport);
        if (method == 0) throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
        if (!cert || certLen <= 0) throw QXXMLException(QXXMLCode::kSoapEncNoCertificate);
        if (!m_xenc.state().contentKey || m_xenc.state().contentKeyLen <= 0) throw QXXMLException(QXXMLCode::kSoapEncNoContentKey);
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        std::unique_ptr<QXTKCryptoKeyRSA> rsa;
        // The wrapping key has to be in place before encryptKey, which is handed just the content
        // key and the method. rsa is filled by the factory; where it stays null there is no issuer
        // or serial to write, and the token reference is left out.
        m_state.wsSecurity->setKeyWrapKey(QXTKCryptoKeyFactory::createKeyEncryptionKey(method, cert, certLen, rsa));
        std::unique_ptr<XENCEncryptedKey> ek(m_state.wsSecurity->encryptKey(m_xenc.state().contentKey, m_xenc.state().contentKeyLen, method));
        // Fetched while ek still owns the key. After the release below, this element is what
        // identifies the new entry in the key list.
        DOMElement* element = ek->getElement();
        if (rsa && m_core.keyInfo().addIssuerSerial) {
            QXXML_WSSecSecurityTokenReference* ref = m_state.wsSecurity->appendTokenReference(element);
            ref->setX509IssuerSerial(utf8(rsa->getIssuerName()).str(), utf8(rsa->getSerialNumber()).str());
        }
        // The list takes over the key here. Until this point a throw lets ek delete it.
        m_state.wsSecurity->addEncryptedKey(ek.release());
        if (m_core.keyInfo().keyName) {
            QXXML_WSSecSecurity::appendKeyName(element, utf8(m_core.keyInfo().keyName).str());
            // The name is used once, so a second recipient's key does not carry the first one's
            // name.
            wipeFreeText(m_core.keyInfo().keyName);
        }
        // Takes the Ids collected so far. With two elements encrypted before this call and one
        // after it, the key's ReferenceList names two, so the elements are to be encrypted first.
        std::vector<std::string> ids = m_xenc.state().encDataIds;
        // The ReferenceList follows CipherData.
        for (XENCEncryptedKey* k : m_state.wsSecurity->getEncryptedKeyList()) {
            if (k->getElement() == element) QXXMLDataReferences::append(k, ids);
        }
        // Set last, so a failed wrap does not make encrypt() believe that an EncryptedKey lists
        // the data.
        m_xenc.state().keyTransportAlg = method;
    });
}

int QXXML_SOAPSEC::encrypt() {
    return m_core.runOperation("SOAPSEC_encrypt", [&] {
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // Two encrypted elements without a wrapped key get two data references; a single one gets
        // none. Once a key has been wrapped, its own ReferenceList names the data and nothing is
        // added here.
        if (m_xenc.state().encDataCount > 1 && m_xenc.state().keyTransportAlg == 0) {
            for (const std::string& id : m_xenc.state().encDataIds) m_state.wsSecurity->addDataReference(id.c_str());
        }
        m_state.wsSecurity->encrypt();
        m_core.storeResult(m_core.getDocument());
    });
}

// ---- incoming ----

void QXXML_SOAPSEC::readEncKeyTokenReferences(XENCEncryptedKey* key) {
    DOMElement* ki = key ? QXXML_WSSecSecurity::keyInfoOf(key->getElement(), false) : nullptr;
    // With several references the later one counts. An issuer/serial reference also clears a
    // certificate stored before it, because getSecTokenRefInfo empties the fields first, whereas a
    // certificate reference replaces just the certificate and keeps issuer and serial.
    for (DOMNode* c = ki ? ki->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (!named(c, QXXML_WSSecSecurity::kWSSENamespace, "SecurityTokenReference")) continue;
        QXXML_WSSecSecurityTokenReference ref(static_cast<DOMElement*>(c), m_state.wsSecurity->getSecurityHeader(false));
        ref.load();
        if (ref.getType() == QXXML_WSSecSecurityTokenReference::kIssuerSerial) {
            const int rc = getSecTokenRefInfo(&ref);
            // getSecTokenRefInfo reports failure as a code, since it runs as an operation of its
            // own. It becomes an exception again here so that the remaining references are not
            // read.
            if (rc != 0) throw QXXMLException(rc, m_core.getLastErrorMsg());
        } else if (ref.getType() == QXXML_WSSecSecurityTokenReference::kCertificateToken &&
                   !ref.getCertificateDER().empty()) {
            // The recipient's certificate: it is no key to verify with.
            const std::vector<unsigned char>& der = ref.getCertificateDER();
            unsigned char* copy = static_cast<unsigned char*>(std::malloc(der.size()));
            if (!copy) throw QXXMLException(QXXMLCode::kOutOfMemory);
            std::memcpy(copy, der.data(), der.size());
            // The old certificate goes after the new block exists, so running out of memory leaves
            // the previous one intact.
            wipeFree(m_core.keyInfo().cert, m_core.keyInfo().certLen);
            m_core.keyInfo().cert = copy;
            m_core.keyInfo().certLen = static_cast<int>(der.size());
        }
    }
}

int QXXML_SOAPSEC::getSOAPEncInfo(int* isEncrypted) {
    // A failed reading of the key information is recorded where it failed
    // and leaves the result 0.
    return m_core.runOperation("SOAPSEC_getSOAPEncInfo", [&] {
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        const bool encrypted = m_state.wsSecurity->isWSSEncryption();
        // Answered before any key information is read, so the caller has the right value even if
        // the algorithm turns out to be unknown below.
        if (isEncrypted) *isEncrypted = encrypted ? 1 : 0;
        if (!encrypted) return;
        DOMElement* first = m_state.wsSecurity->findEncryptedData();
        if (!first) return;
        XENCEncryptedData* data = loadFirstEncryptedData(first);
        // The key inside the EncryptedData takes precedence. The header's list is tried when this
        // returns false, that is, when the data has no KeyInfo or one without an EncryptedKey.
        if (readDataKeyInfo(data)) return;
        readListedEncryptedKey(first);
    });
}

XENCEncryptedData* QXXML_SOAPSEC::loadFirstEncryptedData(DOMElement* first) {
    XENCCipher* cipher = m_state.wsSecurity->getCipher();
    if (!cipher) throw QXXMLException(QXXMLCode::kToolkitFailure, "the message's encryption was not read");
    // Loading replaces the cipher's EncryptedData and the keys it holds;
    // an entry of the header's list stays.
    bool listed = false;
    for (XENCEncryptedKey* k : m_state.wsSecurity->getEncryptedKeyList())
        listed = listed || k == m_xenc.state().encryptedKey;
    if (!listed) m_xenc.state().encryptedKey = nullptr;
    QXXMLKeyInfoNames::dropRepeated(first);
    XENCEncryptedData* data = cipher->loadEncryptedData(first);
    const XENCEncryptionMethod* em = data ? data->getEncryptionMethod() : nullptr;
    const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
    // Null data ends here too, so the pointer returned is not null. readDataKeyInfo relies on that
    // and does not check it.
    if (!row) throw QXXMLException(QXXMLCode::kSoapEncAlgorithm);
    // The content key length stays that of the key held: the key
    // unwrapped later sets it.
    m_xenc.state().contentAlg = row->method;
    return data;
}

bool QXXML_SOAPSEC::readDataKeyInfo(XENCEncryptedData* data) {
    DSIGKeyInfoList* list = data->getKeyInfoList();
    if (!list || list->getSize() == 0) return false;
    XENCEncryptedKey* before = m_xenc.state().encryptedKey;
    // Cleared so that a non-null value after the call proves that this very KeyInfo held an
    // EncryptedKey. Otherwise a key left from an earlier reading would be taken for it.
    m_xenc.state().encryptedKey = nullptr;
    // A failure counts as handled: true keeps the caller from going on to a key in the header that
    // may belong to other data.
    if (m_dsig.getKeyInfoListData(list) != 0) return true;
    if (m_xenc.state().encryptedKey) {
        readEncKeyTokenReferencesQuietly(m_xenc.state().encryptedKey);
        return true;
    }
    // A KeyInfo without an EncryptedKey (a key name alone, as this
    // library writes it): the header's list serves.
    m_xenc.state().encryptedKey = before;
    return false;
}

void QXXML_SOAPSEC::readListedEncryptedKey(DOMElement* first) {
    const std::vector<XENCEncryptedKey*>& keys = m_state.wsSecurity->getEncryptedKeyList();
    int& index = m_xenc.state().encKeyIndex;
    if (index < 0 || static_cast<size_t>(index) >= keys.size()) return;
    XENCEncryptedKey* key = keys[static_cast<size_t>(index)];
    // The index moves on even when the key does not refer to this data. With two keys and index 0,
    // a first key for other data is passed over and nothing is read; the next call tries the
    // second key, and at index 2 the bounds check above ends the search.
    ++index;
    if (!QXXMLDataReferences::refersTo(key, first)) return;
    if (m_xenc.getEncryptedKeyInfo(key) == 0) readEncKeyTokenReferencesQuietly(key);
}

void QXXML_SOAPSEC::readEncKeyTokenReferencesQuietly(XENCEncryptedKey* key) {
    // The recipient reference is extra information, so a QXXMLException from reading it does not
    // undo the key already found. Other exception types still reach the operation around it.
    try {
        readEncKeyTokenReferences(key);
    } catch (const QXXMLException&) {
    }
}

int QXXML_SOAPSEC::decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen) {
    return m_core.runOperation("SOAPSEC_decryptKeyWrapKey", [&] {
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // Both the method and the EncryptedKey come from reading the message, so getSOAPEncInfo
        // has to run first.
        const int method = m_xenc.state().keyTransportAlg;
        if (!m_xenc.state().encryptedKey ||
            (method != T::kEncRSA15 && method != T::kEncRSAOAEPMGF1P && method != T::kEncKW3DES))
            throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
        // Done before the old content key is dropped, so a wrong certificate or a missing private
        // key leaves that key usable.
        setKeyWrapKey(cert, certLen, key, keyLen, method);
        wipeFree(m_xenc.state().contentKey, m_xenc.state().contentKeyLen);
        // If the unwrap below throws, the state holds no key and length 0, and decryptMessage then
        // reports that there is no key instead of using an old one.
        m_xenc.state().contentKeyLen = 0;
        // decryptKeyWrapKey is not told the size of the buffer, so 32 bytes is the longest content
        // key this pair of functions can carry. A longer key type needs a larger block here.
        KeyBlock buf{static_cast<unsigned char*>(std::calloc(32, 1)), 32};
        if (!buf.p) throw QXXMLException(QXXMLCode::kOutOfMemory);
        const int n = m_state.wsSecurity->decryptKeyWrapKey(m_xenc.state().encryptedKey, buf.p);
        m_xenc.state().contentKey = buf.p;
        buf.p = nullptr;
        // The length is taken as it comes. An unwrapped key of 16 bytes for an algorithm that
        // needs 32 is refused later, in decryptMessage, with the same text as a wrong key.
        m_xenc.state().contentKeyLen = n;
    });
}

void QXXML_SOAPSEC::setKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                                  int method) {
    // For the triple-DES wrap, key holds the raw key-encryption key. The certificate is not used,
    // and the recipient checks below do not apply.
    if (method == T::kEncKW3DES) {
        if (!key || keyLen <= 0) throw QXXMLException(QXXMLCode::kToolkitFailure, "no key-encryption key");
        std::unique_ptr<XSECCryptoSymmetricKey> kek(
            XSECPlatformUtils::g_cryptoProvider->keySymmetric(XSECCryptoSymmetricKey::KEY_3DES_192));
        kek->setKey(key, static_cast<unsigned int>(keyLen));
        m_state.wsSecurity->setKeyWrapKey(kek.release());
        return;
    }
    std::unique_ptr<QXTKCryptoKeyRSA> rsa(QXTKCryptoKeyFactory::createRSAKey(cert, certLen, key, keyLen));
    if (!rsa->hasPrivateKey()) throw QXXMLException(QXXMLCode::kToolkitFailure, "no private key to unwrap with");
    // The recipient the message names, where it names one.
    const QXXMLKeyInfoFields& wanted = m_core.keyInfo();
    // Each field is compared only if the message supplied it. Issuer and serial are converted
    // first, because the key information holds them as local 8-bit text. A message naming serial
    // 1234 and a certificate with 1235 end in kSoapEncSerialDiffers.
    if (wanted.issuerName && QXXMLDecryption::localText(rsa->getIssuerName()) != wanted.issuerName)
        throw QXXMLException(QXXMLCode::kSoapEncIssuerDiffers, "The issuer name differs from the certificate's");
    if (wanted.subjectName && std::strcmp(rsa->getSubjectName(), wanted.subjectName) != 0)
        throw QXXMLException(QXXMLCode::kSoapEncSubjectDiffers, "The subject name differs from the certificate's");
    if (wanted.serialNumber && QXXMLDecryption::localText(rsa->getSerialNumber()) != wanted.serialNumber)
        throw QXXMLException(QXXMLCode::kSoapEncSerialDiffers, "The serial number differs from the certificate's");
    // Handed over after all the checks. Until then the unique_ptr owns the private key and frees
    // it on a throw.
    m_state.wsSecurity->setKeyWrapKey(rsa.release());
}

int QXXML_SOAPSEC::processSOAP() {
    return m_core.runOperation("SOAPSEC_processSOAP", [&] {
        if (!m_state.wsSecurity || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kSoapNoDocument);
        // All three answers are taken before the work starts, because decryption removes the
        // EncryptedData and EncryptedKey elements from the document.
        const bool signatureFirst = m_state.wsSecurity->isfirstSignatureProcess();
        const bool signedMessage = m_state.wsSecurity->isWSSecSignature();
        const bool encrypted = m_state.wsSecurity->isWSSEncryption();
        if (!signedMessage && !encrypted)
            throw QXXMLException(QXXMLCode::kSoapEncNothingToProcess, "The message carries neither a WS-Security signature nor encryption");
        // The order decides what the signature is checked against. Processed first, it is verified
        // over the encrypted form; processed second, over the decrypted content. Swapping the
        // steps would change the signed bytes and make a valid signature fail.
        if (signatureFirst) {
            if (signedMessage) verifyMessage();
            if (encrypted) decryptMessage();
        } else {
            if (encrypted) decryptMessage();
            if (signedMessage) verifyMessage();
        }
        // Comes after both steps, since the signature and the wrapped keys live in this header and
        // the signature's references may point at wsu:Id attributes.
        if (m_state.removeSecurityHeader) {
            if (signedMessage) m_state.wsSecurity->removeWsuId();
            m_state.wsSecurity->removeSecurityHeader();
        }
        // Reached when every step succeeded. After a failure no result is stored by this call,
        // although the document in memory may already be partly decrypted.
        m_core.storeResult(m_core.getDocument());
    });
}

void QXXML_SOAPSEC::verifyMessage() {
    if (!m_state.wsSecurity->verify()) throw QXXMLException(QXXMLCode::kNotVerified, m_state.wsSecurity->getErrMsgs());
}

void QXXML_SOAPSEC::decryptMessage() {
    // The EncryptedKey objects read from EncryptedData go with them.
    m_xenc.state().encryptedKey = nullptr;
    // The search starts anew each round and relies on decryptElement replacing the element it is
    // given; an EncryptedData left in place would be found again without end.
    while (DOMElement* data = m_state.wsSecurity->findEncryptedData()) {
        const QXXMLContentAlgorithm* row = contentRowOf(data);
        if (!row) throw QXXMLException(QXXMLCode::kSoapEncAlgorithm);
        if (!m_xenc.state().contentKey) throw QXXMLException(QXXMLCode::kSoapEncNoKeyToDecrypt, "No content key to decrypt with");
        // A key of another length than the algorithm's fails like a
        // wrong key; nothing past the key held is read.
        if (m_xenc.state().contentKeyLen != row->keyLen)
            throw QXXMLException(QXXMLCode::kToolkitFailure, QXXMLDecryption::kCannotDecryptText);
        // A new key object is made for each element, because the algorithm may differ from one to
        // the next while the key bytes stay the same.
        m_state.wsSecurity->setContentKey(row->makeKey(m_xenc.state().contentKey));
        m_state.wsSecurity->decryptElement(data);
    }
    // Runs once no EncryptedData is left, so a failed decryption leaves the EncryptedKey elements
    // in the document.
    removeEncryptedKeys();
}

void QXXML_SOAPSEC::removeEncryptedKeys() {
    // Every EncryptedKey left, searching again after each removal.
    for (;;) {
        DOMNode* found = nullptr;
        // Walks in document order: down to the first child, otherwise on to the next node outside
        // this subtree. The search restarts from the root after each removal, because a removed
        // node no longer leads on to the rest of the tree.
        for (DOMNode* n = m_core.getDocument()->getDocumentElement(); n && !found;
             n = n->getFirstChild() ? n->getFirstChild() : QXXMLDecryption::nextSkippingChildren(n)) {
            if (named(n, kXENC, "EncryptedKey")) found = n;
        }
        // An EncryptedKey that is itself the document element is left in place. Being first in
        // document order it would be found again on every pass, so the loop ends here.
        if (!found || !found->getParentNode() || found->getParentNode()->getNodeType() == DOMNode::DOCUMENT_NODE)
            break;
        found->getParentNode()->removeChild(found);
    }
}
