// The encryption operations of QXXML_WSSecSecurity: content and key-wrap
// keys, element encryption by name, EncryptedKey and reference lists, and
// their reading and decryption for incoming messages.
//
// Header entries: each EncryptedKey and the header's own ReferenceList go in
// front of what the Security header already holds, so that a receiver meets
// them in the order it must process them.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCCipherData.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>
#include <xsec/xenc/XENCEncryptionMethod.hpp>

#include <memory>
#include <string>
#include <vector>

#include "QXTKCryptoKeyRSA.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLContentAlgorithm.h"
#include "QXXMLDataReferences.h"
#include "QXXMLDecryption.h"
#include "QXXMLException.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXML_WSSecSecurity.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

// Shared toolkit provider that makes and releases the ciphers here. It can be null: newCipher then
// throws, and releaseCipher drops its pointer without a release call.
extern "C" XSECProvider* g_provider;

namespace {

using T = QXXMLAlgorithmTable;

const char kXENC[] = "http://www.w3.org/2001/04/xmlenc#";
const char kXMLNS[] = "http://www.w3.org/2000/xmlns/";

// Widens one byte to one UTF-16 unit, which is right for ASCII only; the unsigned char cast keeps
// bytes above 0x7F from being sign-extended. Null gives just the terminator. The vector owns the
// text, so wide("Id").data() is valid only to the end of the full expression it stands in.
std::vector<XMLCh> wide(const char* s) {
    std::vector<XMLCh> w;
    for (; s && *s; ++s) w.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
    w.push_back(0);
    return w;
}

std::vector<XMLCh> wide(const std::u16string& s) {
    std::vector<XMLCh> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// Matches on namespace and local name, so the prefix a sender chose for xenc plays no part.
bool isXenc(const DOMNode* n, const char* local) {
    if (!n || n->getNodeType() != DOMNode::ELEMENT_NODE) return false;
    return XMLString::equals(n->getNamespaceURI(), wide(kXENC).data()) &&
           XMLString::equals(n->getLocalName(), wide(local).data());
}

// One step of a document-order walk: down to the first child if there is one, otherwise on past
// this node's subtree.
DOMNode* nextInOrder(DOMNode* n) {
    return n->getFirstChild() ? n->getFirstChild() : QXXMLDecryption::nextSkippingChildren(n);
}

// The content key length an EncryptedKey's key must have: that of the
// EncryptedData its ReferenceList names, else of the message's first
// EncryptedData; 16 when neither says.
unsigned int expectedKeyLength(DOMDocument* doc, const XENCEncryptedKey* key) {
    DOMElement* first = nullptr;
    DOMElement* named = nullptr;
    // Stops at the first EncryptedData the key refers to. With EncryptedData A and B and a key
    // whose list names B, first becomes A, named becomes B, and B's algorithm decides the length.
    for (DOMNode* n = doc ? doc->getDocumentElement() : nullptr; n && !named; n = nextInOrder(n)) {
        if (!isXenc(n, "EncryptedData")) continue;
        DOMElement* e = static_cast<DOMElement*>(n);
        if (!first) first = e;
        if (QXXMLDataReferences::refersTo(key, e)) named = e;
    }
    DOMElement* data = named ? named : first;
    for (DOMNode* c = data ? data->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (!isXenc(c, "EncryptionMethod")) continue;
        // An algorithm URI without a row does not end the search; the loop goes on and may fall
        // through to the default length.
        const QXXMLContentAlgorithm* row =
            QXXMLContentAlgorithm::byURI(static_cast<DOMElement*>(c)->getAttribute(wide("Algorithm").data()));
        if (row) return static_cast<unsigned int>(row->keyLen);
    }
    return 16u;
}

}  // namespace

void QXXML_WSSecSecurity::releaseCipher() {
    // The EncryptedKey objects live in the cipher's environment: they go
    // first.
    for (XENCEncryptedKey* k : m_encryptedKeys) delete k;
    m_encryptedKeys.clear();
    if (m_cipher) {
        XENCCipher* c = m_cipher;
        // The member is cleared before the release, so it never points at a cipher that is already
        // gone.
        m_cipher = nullptr;
        if (g_provider) g_provider->releaseCipher(c);
    }
}

// Replacing the cipher also deletes every EncryptedKey in the list, so pointers taken from
// getEncryptedKeyList end here. The other methods therefore call this only when there is no cipher
// yet. The check comes before releaseCipher, so a failed check leaves the old cipher in use.
XENCCipher* QXXML_WSSecSecurity::newCipher() {
    if (!g_provider || !m_doc) throw QXXMLException(QXXMLCode::kToolkitFailure, "the cipher cannot be made");
    releaseCipher();
    m_cipher = g_provider->newCipher(m_doc);
    // Line breaks added for layout would become text nodes in the message and would alter any
    // digest computed over that part.
    m_cipher->setPrettyPrint(false);
    return m_cipher;
}

// Deletes the key held before. After a null, encryptElement and decryptElement throw until a new
// key is set.
void QXXML_WSSecSecurity::setContentKey(XSECCryptoSymmetricKey* key) { m_contentKey.reset(key); }

void QXXML_WSSecSecurity::setKeyWrapKey(XSECCryptoKey* key) { m_keyWrapKey.reset(key); }

void QXXML_WSSecSecurity::encryptElement(const char* name, int mode, int contentMethod) {
    // These are the names findElementByName takes as the Body, so the two tests must agree. The
    // mode is not checked for them: name "" with mode 7 still encrypts the Body's content.
    const bool body = !name || !*name || (name[0] == ' ' && name[1] == '\0');
    if (!body && mode != 1 && mode != 2) throw QXXMLException(QXXMLCode::kSoapEncMode);
    if (!m_contentKey) throw QXXMLException(QXXMLCode::kToolkitFailure, "no content key is set");
    const char* uri = T::encryptionURI(contentMethod);
    // Both tables must know the number. One that has a URI but no content-algorithm row is refused
    // here, before the message is touched.
    if (!uri || !QXXMLContentAlgorithm::byMethod(contentMethod)) throw QXXMLException(QXXMLCode::kSoapEncAlgorithm);
    DOMElement* target = findElementByName(name);
    if (!target) throw QXXMLException(QXXMLCode::kToolkitFailure, body ? "the message has no Body" : "the message has no element of that name");
    // The Security header and what holds it stay readable.
    if (target == getEnvelope() || target == getHeader() || (!body && mode == 2 && target == getBody()) ||
        (m_security && (target == m_security || m_security->isSameNode(target))))
        throw QXXMLException(QXXMLCode::kToolkitFailure, "this element cannot be encrypted");
    // Climbs from the target to the root, so an element at any depth inside the Security header is
    // refused as well, for example a token or part of the Signature.
    for (DOMNode* n = target; n; n = n->getParentNode()) {
        if (m_security && n == m_security) throw QXXMLException(QXXMLCode::kToolkitFailure, "this element cannot be encrypted");
    }
    if (!m_cipher) newCipher();
    // The cipher takes ownership of the key it is given. Handing over a clone keeps m_contentKey
    // usable for the next element.
    m_cipher->setKey(m_contentKey->clone());
    const std::vector<XMLCh> u = wide(uri);
    if (body || mode == 1)
        m_cipher->encryptElementContent(target, u.data());
    else
        m_cipher->encryptElement(target, u.data());
    XENCEncryptedData* data = m_cipher->getEncryptedData();
    if (!data || !data->getElement()) throw QXXMLException(QXXMLCode::kToolkitFailure, "the element was not encrypted");
    static const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
    // The Id is what a DataReference points at, so it must be unique in the document. Marking the
    // attribute as an ID on the next line lets the DOM find the element by it.
    data->getElement()->setAttributeNS(nullptr, kId, wide(newId("EncDataId")).data());
    data->getElement()->setIdAttributeNS(nullptr, kId, true);
}

// The object belongs to the cipher: it is null before the first cipher is made, and a pointer to
// it must not be kept across newCipher.
XENCEncryptedData* QXXML_WSSecSecurity::getEncryptedData() const {
    return m_cipher ? m_cipher->getEncryptedData() : nullptr;
}

// Only wraps the key; the header is unchanged until addEncryptedKey. The result depends on the
// current cipher, so it must be added or deleted before that cipher is released.
XENCEncryptedKey* QXXML_WSSecSecurity::encryptKey(const unsigned char* key, int len, int transportMethod) {
    if (!key || len <= 0) throw QXXMLException(QXXMLCode::kSoapEncNoContentKey);
    if (!m_keyWrapKey) throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
    if (transportMethod != T::kEncKW3DES && transportMethod != T::kEncRSA15 &&
        transportMethod != T::kEncRSAOAEPMGF1P)
        throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
    if (!m_cipher) newCipher();
    m_cipher->setKEK(m_keyWrapKey->clone());
    const std::vector<XMLCh> uri = wide(T::encryptionURI(transportMethod));
    // Held by a unique_ptr until the end, so a throw while the Id is being set does not leak it.
    std::unique_ptr<XENCEncryptedKey> ek(m_cipher->encryptKey(key, static_cast<unsigned int>(len), uri.data()));
    if (!ek || !ek->getElement()) throw QXXMLException(QXXMLCode::kToolkitFailure, "the key cannot be wrapped");
    static const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
    ek->getElement()->setAttributeNS(nullptr, kId, wide(newId("EncKeyId")).data());
    ek->getElement()->setIdAttributeNS(nullptr, kId, true);
    return ek.release();
}

void QXXML_WSSecSecurity::addEncryptedKey(XENCEncryptedKey* key) {
    // Ownership is taken before any check, so the key is deleted when a later step throws, for
    // instance when the message has no Header.
    std::unique_ptr<XENCEncryptedKey> owned(key);
    if (!key || !key->getElement()) throw QXXMLException(QXXMLCode::kToolkitFailure, "no EncryptedKey");
    DOMElement* sec = getSecurityHeader(true);
    // The pointer is stored before owned lets go of it: if push_back throws, owned still deletes
    // the key, and afterwards only the list owns it.
    m_encryptedKeys.push_back(owned.get());
    owned.release();
    // Adding K1 and then K2 gives the header order K2, K1, while m_encryptedKeys holds K1, K2. In
    // an empty header the reference node is null and insertBefore appends.
    sec->insertBefore(key->getElement(), sec->getFirstChild());
}

// Only collects the Id; nothing reaches the message until encrypt builds one list from all the
// collected Ids.
void QXXML_WSSecSecurity::addDataReference(const char* id) {
    if (!id || !*id) throw QXXMLException(QXXMLCode::kToolkitFailure, "no Id to refer to");
    m_headerDataReferences.push_back(id);
}

// The elements themselves are already encrypted by encryptElement; this step only writes the
// collected references. It puts the list in front, so it belongs after the addEncryptedKey calls
// whose entries the list should precede. Without collected Ids it returns before a Security header
// could be made.
void QXXML_WSSecSecurity::encrypt() {
    if (m_headerDataReferences.empty()) return;
    DOMElement* sec = getSecurityHeader(true);
    static const XMLCh kXenc[] = {chLatin_x, chLatin_e, chLatin_n, chLatin_c, chNull};
    DOMElement* list = QXXMLDataReferences::makeList(m_doc, wide(kXENC).data(), kXenc, m_headerDataReferences);
    // Declares the prefix on the list itself, so it does not depend on a declaration higher up in
    // the caller's message.
    list->setAttributeNS(wide(kXMLNS).data(), wide("xmlns:xenc").data(), wide(kXENC).data());
    sec->insertBefore(list, sec->getFirstChild());
    // Makes a second call without new Ids do nothing instead of writing the same list again.
    m_headerDataReferences.clear();
}

// ---- incoming ----

void QXXML_WSSecSecurity::loadEncryption() {
    m_encryptionLoaded = false;
    releaseCipher();
    if (!m_doc) return;
    DOMElement* sec = getSecurityHeader(false);
    for (DOMNode* c = sec ? sec->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        // A ReferenceList without an EncryptedKey still counts as encryption: the content key may
        // be one the receiver already holds.
        if (isXenc(c, "ReferenceList")) m_encryptionLoaded = true;
        if (!isXenc(c, "EncryptedKey")) continue;
        // Set before the entry is loaded, so isWSSEncryption can be true while the key list is
        // empty.
        m_encryptionLoaded = true;
        if (!m_cipher) newCipher();
        // An entry that does not load cannot serve and is left out.
        try {
            QXXMLKeyInfoNames::dropRepeated(c);
            std::unique_ptr<XENCEncryptedKey> key(m_cipher->loadEncryptedKey(static_cast<DOMElement*>(c)));
            if (key) {
                m_encryptedKeys.push_back(key.get());
                key.release();
            }
        } catch (const XSECException&) {
        } catch (const XSECCryptoException&) {
        }
    }
    // A cipher exists after loading even when the header has no entries, so the decryption calls
    // find one and do not replace it.
    if (!m_cipher) newCipher();
}

// Tells what the Security header listed at load time, not whether an EncryptedData is still left;
// findEncryptedData answers that.
bool QXXML_WSSecSecurity::isWSSEncryption() const { return m_encryptionLoaded; }

DOMElement* QXXML_WSSecSecurity::findEncryptedData() const {
    // Starts from the root on each call. A caller that decrypts the result and asks again also
    // gets an EncryptedData that the decryption has just brought to light.
    for (DOMNode* n = m_doc ? m_doc->getDocumentElement() : nullptr; n; n = nextInOrder(n)) {
        if (isXenc(n, "EncryptedData")) return static_cast<DOMElement*>(n);
    }
    return nullptr;
}

int QXXML_WSSecSecurity::decryptKeyWrapKey(XENCEncryptedKey* key, unsigned char out[32]) {
    if (!key || !m_keyWrapKey) throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
    if (!m_cipher) newCipher();
    const XENCEncryptionMethod* em = key->getEncryptionMethod();
    const int method = em ? T::encryptionFromURI(qxtkAscii(em->getAlgorithm()).c_str()) : 0;
    const XENCCipherData* cd = key->getCipherData();
    // The wrapped key is in the message: a reference would be fetched.
    if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE)
        throw QXXMLException(QXXMLCode::kToolkitFailure, QXXMLDecryption::kCannotDecryptText);
    if (method == T::kEncRSA15 || method == T::kEncRSAOAEPMGF1P) {
        // The key-wrap key may also be a 3DES key or an RSA key without its private part; neither
        // can undo an RSA transport.
        const QXTKCryptoKeyRSA* rsa = dynamic_cast<const QXTKCryptoKeyRSA*>(m_keyWrapKey.get());
        if (!rsa || !rsa->hasPrivateKey()) throw QXXMLException(QXXMLCode::kToolkitFailure, "no private key to unwrap with");
        // RSA-1_5 with implicit rejection: a block that is not a key of the
        // length the content algorithm needs gives random bytes of that length.
        if (method == T::kEncRSA15)
            return static_cast<int>(QXXMLDecryption::unwrapRSA15(*rsa, *key, expectedKeyLength(m_doc, key), out));
        // OAEP takes no expected length here; 32 is only the room in out.
        return static_cast<int>(QXXMLDecryption::unwrapRSAOAEP(*rsa, *key, out, 32));
    }
    if (method != T::kEncKW3DES) throw QXXMLException(QXXMLCode::kSoapEncKeyTransport);
    QXXMLDecryption::checkKW3DESBlock(*key);
    int n = 0;
    try {
        m_cipher->setKEK(m_keyWrapKey->clone());
        n = m_cipher->decryptKey(key, out, 32);
    } catch (const XSECException&) {
        // Library errors become length 0, so they end in the same exception and text as a length
        // outside 1 to 32.
        n = 0;
    } catch (const XSECCryptoException&) {
        n = 0;
    }
    if (n <= 0 || n > 32) throw QXXMLException(QXXMLCode::kToolkitFailure, QXXMLDecryption::kCannotDecryptText);
    return n;
}

void QXXML_WSSecSecurity::decryptElement(DOMElement* encryptedData) {
    if (!encryptedData) throw QXXMLException(QXXMLCode::kToolkitFailure, "no EncryptedData");
    if (!m_contentKey) throw QXXMLException(QXXMLCode::kSoapEncNoKeyToDecrypt);
    if (!m_cipher) newCipher();
    QXXMLKeyInfoNames::dropRepeated(encryptedData);
    XENCEncryptedData* loaded = m_cipher->loadEncryptedData(encryptedData);
    // A clone goes to the decryption, so m_contentKey still serves the next EncryptedData. clone
    // returns the base key type, hence the cast.
    std::unique_ptr<XSECCryptoSymmetricKey> key(static_cast<XSECCryptoSymmetricKey*>(m_contentKey->clone()));
    // The plaintext takes the element's place in the document, so the caller should look up the
    // next one with findEncryptedData rather than walk on from this node.
    QXXMLDecryption::replaceWithPlaintext(m_cipher, loaded, encryptedData, std::move(key), nullptr);
}
