// The handle's XML Decryption operations: the first EncryptedData's content
// algorithm and the recipient it was made for, the content key unwrapped
// with the recipient's certificate and private key, and every EncryptedData
// of the document decrypted in one pass in document order.
//
// A failed RSA-1_5 unwrap goes on with a random key of the content
// algorithm's length, and a content key of the wrong length, a padding error
// and plaintext that does not parse all end the decryption with one code and
// one text: the answers tell nothing about the key.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/utils/XSECBinTXFMInputStream.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCCipherData.hpp>
#include <xsec/xenc/XENCCipherValue.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>
#include <xsec/xenc/XENCEncryptionMethod.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLContentAlgorithm.h"
#include "QXXMLException.h"
#include "QXXMLSafeParser.h"
#include "QXXML_XMLSecurity.h"
#include "XMLT.h"

using namespace xercesc;

namespace {

using T = QXXMLAlgorithmTable;

// The one answer of a decryption that fails for a reason only the key
// decides: wrong content key length, bad padding, plaintext that is not XML.
const int kCannotDecrypt = 12011;
const char kCannotDecryptText[] = "The encrypted content cannot be decrypted with this key";

// Key transport entries nested inside one another are read this deep.
const int kMaxEncKeyDepth = 4;

const XMLCh kXENC[] = {chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash,
                       chLatin_w, chLatin_w, chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o,
                       chLatin_r, chLatin_g, chForwardSlash, chDigit_2, chDigit_0, chDigit_0, chDigit_1,
                       chForwardSlash, chDigit_0, chDigit_4, chForwardSlash, chLatin_x, chLatin_m, chLatin_l,
                       chLatin_e, chLatin_n, chLatin_c, chPound, chNull};
const XMLCh kXMLNS[] = {chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash,
                        chLatin_w, chLatin_w, chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o,
                        chLatin_r, chLatin_g, chForwardSlash, chDigit_2, chDigit_0, chDigit_0, chDigit_0,
                        chForwardSlash, chLatin_x, chLatin_m, chLatin_l, chLatin_n, chLatin_s, chForwardSlash,
                        chNull};
const XMLCh kEncryptedData[] = {chLatin_E, chLatin_n, chLatin_c, chLatin_r, chLatin_y, chLatin_p, chLatin_t,
                                chLatin_e, chLatin_d, chLatin_D, chLatin_a, chLatin_t, chLatin_a, chNull};
const XMLCh kEncryptedKey[] = {chLatin_E, chLatin_n, chLatin_c, chLatin_r, chLatin_y, chLatin_p, chLatin_t,
                               chLatin_e, chLatin_d, chLatin_K, chLatin_e, chLatin_y, chNull};
const XMLCh kReferenceList[] = {chLatin_R, chLatin_e, chLatin_f, chLatin_e, chLatin_r, chLatin_e, chLatin_n,
                                chLatin_c, chLatin_e, chLatin_L, chLatin_i, chLatin_s, chLatin_t, chNull};
const XMLCh kDataReference[] = {chLatin_D, chLatin_a, chLatin_t, chLatin_a, chLatin_R, chLatin_e, chLatin_f,
                                chLatin_e, chLatin_r, chLatin_e, chLatin_n, chLatin_c, chLatin_e, chNull};
const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
const XMLCh kURI[] = {chLatin_U, chLatin_R, chLatin_I, chNull};

bool isXenc(const DOMNode* n, const XMLCh* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(n->getNamespaceURI(), kXENC) &&
           XMLString::equals(n->getLocalName(), local);
}

// The node after n in document order when n's subtree is skipped; null at
// the end of the document.
DOMNode* nextSkippingChildren(DOMNode* n) {
    for (; n; n = n->getParentNode()) {
        if (n->getNextSibling()) return n->getNextSibling();
    }
    return nullptr;
}

DOMNode* nextInOrder(DOMNode* n) { return n->getFirstChild() ? n->getFirstChild() : nextSkippingChildren(n); }

DOMElement* firstEncryptedData(DOMDocument* doc) {
    for (DOMNode* n = doc ? doc->getDocumentElement() : nullptr; n; n = nextInOrder(n)) {
        if (isXenc(n, kEncryptedData)) return static_cast<DOMElement*>(n);
    }
    return nullptr;
}

// Whether an EncryptedKey's ReferenceList names the EncryptedData's Id.
bool refersTo(const XENCEncryptedKey* key, const DOMElement* data) {
    const XMLCh* id = data->getAttribute(kId);
    if (!key || !key->getElement() || !id || !*id) return false;
    for (DOMNode* list = key->getElement()->getFirstChild(); list; list = list->getNextSibling()) {
        if (!isXenc(list, kReferenceList)) continue;
        for (DOMNode* ref = list->getFirstChild(); ref; ref = ref->getNextSibling()) {
            if (!isXenc(ref, kDataReference)) continue;
            const XMLCh* uri = static_cast<DOMElement*>(ref)->getAttribute(kURI);
            if (uri && uri[0] == chPound && XMLString::equals(uri + 1, id)) return true;
        }
    }
    return false;
}

// A byte buffer that is wiped before it is released. It never reallocates
// past the capacity given first, so no unwiped copy is left behind.
class WipedBytes {
public:
    explicit WipedBytes(size_t capacity) : m_data(static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1))), m_cap(capacity) {
        if (!m_data) throw std::bad_alloc();
    }
    ~WipedBytes() {
        explicit_bzero(m_data, m_cap);
        std::free(m_data);
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    // false when the bytes do not fit.
    bool append(const void* p, size_t n) {
        if (n > m_cap - m_len) return false;
        std::memcpy(m_data + m_len, p, n);
        m_len += n;
        return true;
    }
    const char* chars() const { return reinterpret_cast<const char*>(m_data); }
    size_t size() const { return m_len; }

private:
    unsigned char* m_data;
    size_t m_cap;
    size_t m_len = 0;
};

void appendUtf8Escaped(std::string& out, const XMLCh* text) {
    if (!text || !*text) return;
    TranscodeToStr utf8(text, "UTF-8");
    const char* s = reinterpret_cast<const char*>(utf8.str());
    for (XMLSize_t i = 0; i < utf8.length(); ++i) {
        switch (s[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += s[i];
        }
    }
}

// The opening tag of the element that the plaintext is parsed inside: it
// declares every namespace in scope where the EncryptedData stands, so that
// prefixes in the plaintext mean what they meant before encryption.
std::string wrapperOpen(const DOMNode* parent) {
    std::string out = "<qxdecrypted";
    std::vector<std::vector<XMLCh>> seen;  // prefixes declared (innermost wins)
    for (const DOMNode* n = parent; n && n->getNodeType() == DOMNode::ELEMENT_NODE; n = n->getParentNode()) {
        const DOMNamedNodeMap* attrs = n->getAttributes();
        for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i) {
            const DOMNode* a = attrs->item(i);
            if (!XMLString::equals(a->getNamespaceURI(), kXMLNS)) continue;
            const XMLCh* name = a->getNodeName();  // "xmlns" or "xmlns:p"
            std::vector<XMLCh> key(name, name + XMLString::stringLen(name) + 1);
            bool dup = false;
            for (const auto& s : seen) dup = dup || s == key;
            if (dup) continue;
            seen.push_back(key);
            out += ' ';
            appendUtf8Escaped(out, name);
            out += "=\"";
            appendUtf8Escaped(out, a->getNodeValue());
            out += '"';
        }
    }
    out += '>';
    return out;
}

const char kWrapperClose[] = "</qxdecrypted>";

bool blankText(const DOMNode* n) {
    if (n->getNodeType() != DOMNode::TEXT_NODE) return false;
    for (const XMLCh* c = n->getNodeValue(); c && *c; ++c) {
        if (*c != chSpace && *c != chHTab && *c != chLF && *c != chCR) return false;
    }
    return true;
}

struct ReleaseDoc {
    void operator()(DOMDocument* d) const {
        if (d) d->release();
    }
};

// The content algorithm's key length for the unwrapping.
unsigned int expectedKeyLength(int contentAlg) {
    const QXXMLContentAlgorithm* row = QXXMLContentAlgorithm::byMethod(contentAlg);
    return row ? static_cast<unsigned int>(row->keyLen) : 16u;
}

// all ones when a == b, else zero, without a branch on the values.
unsigned char equalMask(unsigned int a, unsigned int b) {
    const unsigned int d = a ^ b;
    return static_cast<unsigned char>(((d | (0u - d)) >> 31) - 1u);
}

// A text in the form the KeyInfo reader leaves in the handle's issuer and
// serial fields (the local code page) from the key object's UTF-8 text.
std::string localForm(const char* utf8) {
    XMLT wide("UTF-8", utf8 ? utf8 : "");
    if (!wide.ok()) return std::string();
    char* local = XMLString::transcode(wide.str());
    if (!local) throw std::bad_alloc();
    std::string out(local);
    explicit_bzero(local, std::strlen(local));
    XMLString::release(&local);
    return out;
}

}  // namespace

void QXXML_XMLSecurity::fillEncKeyList() {
    // Every EncryptedKey of the loaded document, wherever it stands; one that
    // does not load cannot serve and is left out.
    for (DOMNode* n = m_document ? m_document->getDocumentElement() : nullptr; n;) {
        if (isXenc(n, kEncryptedKey)) {
            try {
                std::unique_ptr<XENCEncryptedKey> key(m_cipher->loadEncryptedKey(static_cast<DOMElement*>(n)));
                m_encKeyList.push_back(key.get());
                key.release();
            } catch (const XSECException&) {
            } catch (const XSECCryptoException&) {
            }
            n = nextSkippingChildren(n);
        } else {
            n = nextInOrder(n);
        }
    }
}

int QXXML_XMLSecurity::XMLENC_setEncXMLDocument(const char* text, int length) {
    return runOperation("XMLENC_setEncXMLDocument", [&] {
        m_encryptedKey = nullptr;
        loadDocument(text, length, 10105);
        if (!text || text[0] == '\0' || length <= 0) throw QXXMLException(10311);
        newCipher(false);
        fillEncKeyList();
    });
}

int QXXML_XMLSecurity::getEncryptedKeyInfo(XENCEncryptedKey* key) {
    int method = 0;
    const int rc = runOperation("getEncryptedKeyInfo", [&] {
        if (!key) throw QXXMLException(11304);
        if (m_encKeyDepth >= kMaxEncKeyDepth) throw QXXMLException(11304, "EncryptedKey entries are nested too deeply");
        const XENCEncryptionMethod* em = key->getEncryptionMethod();
        const int m = em ? T::encryptionFromURI(qxtkAscii(em->getAlgorithm()).c_str()) : 0;
        if (m != T::kEncRSA15 && m != T::kEncRSAOAEPMGF1P && m != T::kEncKW3DES) throw QXXMLException(11304);
        method = m;
    });
    if (rc != 0) {
        m_keyTransportAlg = 0;
        m_encryptedKey = nullptr;
        return rc;
    }
    m_keyTransportAlg = method;
    DSIGKeyInfoList* list = key->getKeyInfoList();
    if (list && list->getSize() > 0) {
        ++m_encKeyDepth;
        const int readRc = getKeyInfoListData(list);
        --m_encKeyDepth;
        if (readRc != 0) return readRc;
    }
    m_encryptedKey = key;
    return 0;
}

void QXXML_XMLSecurity::readEncKeyListEntry(DOMElement* data) {
    if (m_encKeyIndex < 0 || static_cast<size_t>(m_encKeyIndex) >= m_encKeyList.size()) return;
    XENCEncryptedKey* key = m_encKeyList[static_cast<size_t>(m_encKeyIndex)];
    ++m_encKeyIndex;
    if (refersTo(key, data)) {
        const int rc = getEncryptedKeyInfo(key);
        if (rc != 0) throw QXXMLException(rc, getLastErrorMsg());
    }
}

int QXXML_XMLSecurity::XMLENC_getEncKeyInfo() {
    int readRc = 0;
    const int rc = runOperation("XMLENC_getEncKeyInfo", [&] {
        if (!m_document || !m_cipher) throw QXXMLException(10312);
        DOMElement* first = firstEncryptedData(m_document);
        if (!first) throw QXXMLException(10312);
        // Loading replaces the cipher's EncryptedData and the keys it holds.
        m_encryptedKey = nullptr;
        XENCEncryptedData* data = m_cipher->loadEncryptedData(first);
        const XENCEncryptionMethod* em = data ? data->getEncryptionMethod() : nullptr;
        const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
        if (!row) throw QXXMLException(10301);
        m_contentAlg = row->method;
        DSIGKeyInfoList* list = data->getKeyInfoList();
        if (list && list->getSize() > 0) readRc = getKeyInfoListData(list);
        // No EncryptedKey in the KeyInfo (empty, or a KeyName alone as the
        // multi-element layout writes it): the document's list of keys.
        if (readRc == 0 && !m_encryptedKey && !m_encKeyList.empty()) {
            try {
                readEncKeyListEntry(first);
            } catch (const QXXMLException& e) {
                readRc = e.getCode();
            }
        }
    });
    // A failed reading of the key information was recorded where it failed.
    return rc != 0 ? rc : readRc;
}

int QXXML_XMLSecurity::XMLENC_nextEncKeyInfo() {
    return runOperation("XMLENC_nextEncKeyInfo", [&] {
        XENCEncryptedData* current = m_cipher ? m_cipher->getEncryptedData() : nullptr;
        if (!current || m_encKeyList.empty() || m_encKeyIndex < 0 ||
            static_cast<size_t>(m_encKeyIndex) >= m_encKeyList.size())
            throw QXXMLException(10313);
        readEncKeyListEntry(current->getElement());
        if (static_cast<size_t>(m_encKeyIndex) >= m_encKeyList.size()) throw QXXMLException(10313);
    });
}

int QXXML_XMLSecurity::XMLENC_decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                int keyLen) {
    return runOperation("XMLENC_decryptKeyWrapKey", [&] {
        const int method = m_keyTransportAlg;
        if (!m_cipher || !m_encryptedKey ||
            (method != T::kEncRSA15 && method != T::kEncRSAOAEPMGF1P && method != T::kEncKW3DES))
            throw QXXMLException(10304);
        std::unique_ptr<QXTKCryptoKeyRSA> rsa;
        if (method == T::kEncKW3DES) {
            if (!key || keyLen <= 0) throw QXXMLException(12011, "no key-encryption key");
            std::unique_ptr<XSECCryptoSymmetricKey> kek(XSECPlatformUtils::g_cryptoProvider->keySymmetric(
                XSECCryptoSymmetricKey::KEY_3DES_192));
            kek->setKey(key, static_cast<unsigned int>(keyLen));
            m_cipher->setKEK(kek.release());
        } else {
            rsa.reset(createRSAKey(cert, certLen, key, keyLen));
            if (!rsa->hasPrivateKey()) throw QXXMLException(12011, "no private key to unwrap with");
            m_cipher->setKEK(rsa->clone());
            // The recipient named in the document, where it names one.
            if (m_issuerName && localForm(rsa->getIssuerName()) != m_issuerName) throw QXXMLException(10308);
            if (m_subjectName && std::strcmp(rsa->getSubjectName(), m_subjectName) != 0)
                throw QXXMLException(10309);
            if (m_serialNumber && localForm(rsa->getSerialNumber()) != m_serialNumber) throw QXXMLException(10310);
        }
        if (m_contentKey) {
            explicit_bzero(m_contentKey, static_cast<size_t>(m_contentKeyLen > 0 ? m_contentKeyLen : 0));
            std::free(m_contentKey);
            m_contentKey = nullptr;
        }
        m_contentKeyLen = 0;
        unsigned char* buf = static_cast<unsigned char*>(std::calloc(32, 1));
        if (!buf) throw QXXMLException(1);
        struct Guard {
            unsigned char* p;
            ~Guard() {
                if (p) {
                    explicit_bzero(p, 32);
                    std::free(p);
                }
            }
        } guard{buf};
        unsigned int len = 0;
        if (method == T::kEncRSA15) {
            // Implicit rejection: whatever the block holds, the content key
            // is the unwrapped key when it has the algorithm's length, else
            // random bytes of that length. Nothing here depends on the
            // padding's outcome but the bytes chosen.
            const unsigned int want = expectedKeyLength(m_contentAlg);
            const unsigned int k = rsa->getLength();
            std::vector<unsigned char> plain(k > 0 ? k : 1);
            unsigned char random[32] = {};
            XSECPlatformUtils::g_cryptoProvider->getRandom(random, want);
            unsigned int n = 0xFFFFFFFFu;
            try {
                const XENCCipherData* cd = m_encryptedKey->getCipherData();
                const XENCCipherValue* cv = cd ? cd->getCipherValue() : nullptr;
                if (cd && cd->getCipherDataType() == XENCCipherData::VALUE_TYPE && cv && cv->getCipherString()) {
                    const std::string b64 = qxtkAscii(cv->getCipherString());
                    const std::vector<unsigned char> ct = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
                    n = rsa->privateDecryptImplicit(ct.data(), static_cast<unsigned int>(ct.size()), plain.data(),
                                                    static_cast<unsigned int>(plain.size()));
                }
            } catch (const XSECCryptoException&) {
                n = 0xFFFFFFFFu;
            }
            const unsigned char take = equalMask(n, want);
            for (unsigned int i = 0; i < want; ++i) {
                const unsigned char p = i < plain.size() ? plain[i] : 0;
                buf[i] = static_cast<unsigned char>((p & take) | (random[i] & static_cast<unsigned char>(~take)));
            }
            explicit_bzero(plain.data(), plain.size());
            explicit_bzero(random, sizeof(random));
            len = want;
        } else {
            const XENCCipherData* cd = m_encryptedKey->getCipherData();
            if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE)
                throw QXXMLException(12011, "the EncryptedKey holds no CipherValue");
            const int n = m_cipher->decryptKey(m_encryptedKey, buf, 32);
            if (n <= 0 || n > 32) throw QXXMLException(12011, "the content key cannot be unwrapped");
            len = static_cast<unsigned int>(n);
        }
        m_contentKey = buf;
        guard.p = nullptr;
        m_contentKeyLen = static_cast<int>(len);
    });
}

void QXXML_XMLSecurity::decryptOne(DOMElement* data, DOMNode** resume) {
    XENCEncryptedData* loaded = m_cipher->loadEncryptedData(data);
    const XENCEncryptionMethod* em = loaded ? loaded->getEncryptionMethod() : nullptr;
    const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
    if (!row) throw QXXMLException(10301);
    if (!m_contentKey) throw QXXMLException(10314);
    const XENCCipherData* cd = loaded->getCipherData();
    const XENCCipherValue* cv = cd ? cd->getCipherValue() : nullptr;
    // The ciphertext is in the document: a reference would be fetched.
    if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE || !cv || !cv->getCipherString())
        throw QXXMLException(12011, "the EncryptedData holds no CipherValue");
    std::unique_ptr<XSECCryptoSymmetricKey> contentKey(row->makeKey(nullptr));

    DOMNode* parent = data->getParentNode();
    const std::string open = wrapperOpen(parent);
    // The plaintext is never longer than the Base64 text's bytes.
    const size_t bound = XMLString::stringLen(cv->getCipherString()) / 4 * 3 + 3;
    WipedBytes text(open.size() + bound + sizeof(kWrapperClose));
    std::unique_ptr<DOMDocument, ReleaseDoc> fragment;
    bool ok = m_contentKeyLen == row->keyLen;
    if (ok) {
        try {
            contentKey->setKey(m_contentKey, static_cast<unsigned int>(m_contentKeyLen));
            m_cipher->setKey(contentKey.release());
            std::unique_ptr<XSECBinTXFMInputStream> in(m_cipher->decryptToBinInputStream(data));
            text.append(open.data(), open.size());
            unsigned char chunk[8192];
            XMLSize_t n;
            while (ok && (n = in->readBytes(chunk, sizeof(chunk))) > 0) ok = text.append(chunk, n);
            explicit_bzero(chunk, sizeof(chunk));
        } catch (const XSECException&) {
            ok = false;
        } catch (const XSECCryptoException&) {
            ok = false;
        } catch (const XMLException&) {
            ok = false;
        }
    }
    if (ok) ok = text.append(kWrapperClose, sizeof(kWrapperClose) - 1);
    if (ok) {
        DOMDocument* parsed = nullptr;
        const int errors = QXXMLSafeParser::parse(text.chars(), static_cast<int>(text.size()), &parsed);
        fragment.reset(parsed);
        ok = errors == 0 && parsed && parsed->getDocumentElement();
    }
    // At the top of the document the plaintext must be one element with
    // nothing but blanks, comments and processing instructions around it.
    if (ok && parent->getNodeType() == DOMNode::DOCUMENT_NODE) {
        int elements = 0;
        for (DOMNode* c = fragment->getDocumentElement()->getFirstChild(); c; c = c->getNextSibling()) {
            const short type = c->getNodeType();
            if (type == DOMNode::ELEMENT_NODE)
                ++elements;
            else if (type != DOMNode::COMMENT_NODE && type != DOMNode::PROCESSING_INSTRUCTION_NODE && !blankText(c))
                ok = false;
        }
        ok = ok && elements == 1;
    }
    if (!ok) throw QXXMLException(kCannotDecrypt, kCannotDecryptText);

    // The plaintext's nodes take the EncryptedData's place.
    const bool top = parent->getNodeType() == DOMNode::DOCUMENT_NODE;
    std::vector<DOMNode*> nodes;
    for (DOMNode* c = fragment->getDocumentElement()->getFirstChild(); c; c = c->getNextSibling()) {
        if (top && blankText(c)) continue;
        nodes.push_back(m_document->importNode(c, true));
    }
    fragment.reset();
    DOMNode* after = data->getNextSibling();
    DOMNode* following = nextSkippingChildren(data);
    parent->removeChild(data);
    for (DOMNode* n : nodes) parent->insertBefore(n, after);
    *resume = nodes.empty() ? following : nodes.front();
}

int QXXML_XMLSecurity::XMLENC_decrypt() {
    return runOperation("XMLENC_decrypt", [&] {
        if (!m_document || !m_cipher) throw QXXMLException(10312);
        // The cipher's EncryptedData objects go with each element decrypted.
        m_encryptedKey = nullptr;
        // One pass in document order; the plaintext of each EncryptedData is
        // walked next, so EncryptedData elements inside it are decrypted too.
        bool any = false;
        for (DOMNode* n = m_document->getDocumentElement(); n;) {
            if (isXenc(n, kEncryptedData)) {
                any = true;
                DOMNode* resume = nullptr;
                decryptOne(static_cast<DOMElement*>(n), &resume);
                n = resume;
            } else {
                n = nextInOrder(n);
            }
        }
        if (!any) throw QXXMLException(10312);
        // Every EncryptedKey left, in one pass.
        std::vector<DOMNode*> keys;
        for (DOMNode* n = m_document->getDocumentElement(); n;) {
            if (isXenc(n, kEncryptedKey)) {
                keys.push_back(n);
                n = nextSkippingChildren(n);
            } else {
                n = nextInOrder(n);
            }
        }
        for (DOMNode* k : keys) {
            if (k->getParentNode()->getNodeType() != DOMNode::DOCUMENT_NODE) k->getParentNode()->removeChild(k);
        }
        storeResult(m_document);
    });
}
