#include "QXXMLDecryption.h"

#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCCipherData.hpp>
#include <xsec/xenc/XENCCipherValue.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>
#include <xsec/xenc/XENCEncryptionMethod.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKXMLCh.h"
#include "QXXMLException.h"
#include "QXXMLContentAlgorithm.h"
#include "QXXMLScratchBuffer.h"
#include "QXXMLContextParser.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

const char QXXMLDecryption::kCannotDecryptText[] = "The encrypted content cannot be decrypted with this key";
const char QXXMLDecryption::kOAEPparamsText[] = "The EncryptedKey's OAEPparams is not Base64";

namespace {

const XMLCh kXMLNS[] = {chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash,
                        chLatin_w, chLatin_w, chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o,
                        chLatin_r, chLatin_g, chForwardSlash, chDigit_2, chDigit_0, chDigit_0, chDigit_0,
                        chForwardSlash, chLatin_x, chLatin_m, chLatin_l, chLatin_n, chLatin_s, chForwardSlash,
                        chNull};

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

struct ReleaseNode {
    void operator()(DOMNode* n) const {
        if (n) n->release();
    }
};

// The first child element of parent in the encryption namespace with the
// local name local, or null.
DOMElement* xencChild(const DOMNode* parent, const XMLCh* local) {
    for (DOMNode* c = parent ? parent->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(c->getLocalName(), local) &&
            XMLString::equals(c->getNamespaceURI(), DSIGConstants::s_unicodeStrURIXENC))
            return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

// The children of an element, taken out for the life of the object and put
// back in their order when it ends.
class SetAside {
public:
    explicit SetAside(DOMElement* parent) : m_parent(parent) {
        if (!parent) return;
        size_t count = 0;
        for (DOMNode* c = parent->getFirstChild(); c; c = c->getNextSibling()) ++count;
        m_nodes.reserve(count);  // no allocation once the first child is out
        try {
            while (DOMNode* c = parent->getFirstChild()) m_nodes.push_back(parent->removeChild(c));
        } catch (...) {
            putBack();
            throw;
        }
    }
    ~SetAside() { putBack(); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

private:
    void putBack() noexcept {
        for (DOMNode* n : m_nodes) {
            try {
                m_parent->appendChild(n);
            } catch (...) {
                // A node just taken out of this element always goes back.
            }
        }
        m_nodes.clear();
    }

    DOMElement* m_parent;
    std::vector<DOMNode*> m_nodes;
};

// The text of a CipherValue element as the cipher's loading gathers it: its
// text children one after another. A single text child (as every writer
// makes it) is read in place; several are joined into joined.
const XMLCh* cipherValueText(const DOMElement* value, std::vector<XMLCh>& joined, size_t* length) {
    const DOMText* only = nullptr;
    size_t texts = 0;
    for (const DOMNode* c = value->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() != DOMNode::TEXT_NODE) continue;
        only = static_cast<const DOMText*>(c);
        ++texts;
    }
    if (texts == 1) {
        *length = only->getLength();
        return only->getData();
    }
    joined.clear();
    for (const DOMNode* c = value->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() != DOMNode::TEXT_NODE) continue;
        const DOMText* t = static_cast<const DOMText*>(c);
        joined.insert(joined.end(), t->getData(), t->getData() + t->getLength());
    }
    *length = joined.size();
    joined.push_back(0);
    return joined.data();
}

// all ones when a == b, else zero, without a branch on the values.
unsigned char equalMask(unsigned int a, unsigned int b) {
    const unsigned int d = a ^ b;
    return static_cast<unsigned char>(((d | (0u - d)) >> 31) - 1u);
}

// The bytes of an EncryptedKey's CipherValue into *out; false when it holds
// none. Throws XSECCryptoException for a text that is not Base64.
bool wrappedKey(const XENCEncryptedKey& key, std::vector<unsigned char>* out) {
    const XENCCipherData* cd = key.getCipherData();
    const XENCCipherValue* cv = cd ? cd->getCipherValue() : nullptr;
    if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE || !cv || !cv->getCipherString()) return false;
    const std::string b64 = qxtkAscii(cv->getCipherString());
    *out = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
    return true;
}

// The label an RSA-OAEP EncryptionMethod's OAEPparams holds (empty when it
// has none); 12011 with the OAEPparams text when it is not Base64.
std::vector<unsigned char> oaepLabel(const XENCEncryptionMethod* em) {
    const XMLCh* text = em ? em->getOAEPparams() : nullptr;
    if (!text) return {};
    const size_t length = XMLString::stringLen(text);
    std::vector<unsigned char> label(QXTKCryptoBase64::decodedRoom(length));
    try {
        label.resize(QXTKCryptoBase64::decodeWide(text, length, label.data(), label.size()));
    } catch (const XSECCryptoException&) {
        throw QXXMLException(QXXMLCode::kToolkitFailure, QXXMLDecryption::kOAEPparamsText);
    }
    return label;
}

}  // namespace

DOMNode* QXXMLDecryption::nextSkippingChildren(DOMNode* n) {
    for (; n; n = n->getParentNode()) {
        if (n->getNextSibling()) return n->getNextSibling();
    }
    return nullptr;
}

unsigned int QXXMLDecryption::unwrapRSA15(const QXTKCryptoKeyRSA& rsa, const XENCEncryptedKey& key, unsigned int want,
                                          unsigned char* out) {
    if (want > 32) want = 32;
    const unsigned int k = rsa.getLength();
    std::vector<unsigned char> plain(k > 0 ? k : 1);
    unsigned char random[32] = {};
    XSECPlatformUtils::g_cryptoProvider->getRandom(random, want);
    unsigned int n = 0xFFFFFFFFu;
    try {
        std::vector<unsigned char> ct;
        if (wrappedKey(key, &ct))
            n = rsa.privateDecryptImplicit(ct.data(), static_cast<unsigned int>(ct.size()), plain.data(),
                                           static_cast<unsigned int>(plain.size()));
    } catch (const XSECCryptoException&) {
        n = 0xFFFFFFFFu;
    }
    const unsigned char take = equalMask(n, want);
    for (unsigned int i = 0; i < want; ++i) {
        const unsigned char p = i < plain.size() ? plain[i] : 0;
        out[i] = static_cast<unsigned char>((p & take) | (random[i] & static_cast<unsigned char>(~take)));
    }
    explicit_bzero(plain.data(), plain.size());
    explicit_bzero(random, sizeof(random));
    return want;
}

unsigned int QXXMLDecryption::unwrapRSAOAEP(const QXTKCryptoKeyRSA& rsa, const XENCEncryptedKey& key,
                                            unsigned char* out, unsigned int room) {
    const XENCEncryptionMethod* em = key.getEncryptionMethod();
    std::vector<unsigned char> label = oaepLabel(em);
    const unsigned int k = rsa.getLength();
    std::vector<unsigned char> plain(k > 0 ? k : 1);
    unsigned int n = 0;
    bool ok = false;
    try {
        std::vector<unsigned char> ct;
        if (em && wrappedKey(key, &ct)) {
            n = rsa.privateDecrypt(ct.data(), plain.data(), static_cast<unsigned int>(ct.size()),
                                   static_cast<unsigned int>(plain.size()), XSECCryptoKeyRSA::PAD_OAEP,
                                   em->getDigestMethod(), em->getMGF(), label.empty() ? nullptr : label.data(),
                                   static_cast<unsigned int>(label.size()));
            ok = n > 0 && n <= room && out;
        }
    } catch (const XSECCryptoException&) {
        ok = false;
    }
    if (ok) std::memcpy(out, plain.data(), n);
    explicit_bzero(plain.data(), plain.size());
    if (!ok) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);
    return n;
}

void QXXMLDecryption::checkKW3DESBlock(const XENCEncryptedKey& key) {
    const size_t kBlock = 8, kShortest = 24, kLongest = 48;
    std::vector<unsigned char> block;
    bool ok = false;
    try {
        ok = wrappedKey(key, &block);
    } catch (const XSECCryptoException&) {
        ok = false;
    }
    ok = ok && block.size() % kBlock == 0 && block.size() >= kShortest && block.size() <= kLongest;
    if (!ok) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);
}

XENCEncryptedData* QXXMLDecryption::loadEncryptedData(XENCCipher* cipher, DOMElement* data) {
    static const XMLCh kCipherData[] = u"CipherData";
    static const XMLCh kCipherValue[] = u"CipherValue";
    if (!cipher) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);
    const SetAside text(xencChild(xencChild(data, kCipherData), kCipherValue));
    return cipher->loadEncryptedData(data);
}

void QXXMLDecryption::replaceWithPlaintext(XENCCipher* cipher, const XENCEncryptedData* loaded, DOMElement* data,
                                           std::unique_ptr<XSECCryptoSymmetricKey> key, DOMNode** resume) {
    if (!cipher || !loaded || !data) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);
    const XENCCipherData* cd = loaded->getCipherData();
    const XENCCipherValue* cv = cd ? cd->getCipherValue() : nullptr;
    // The ciphertext is in the document: a reference would be fetched.
    if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE || !cv || !cv->getElement())
        throw QXXMLException(QXXMLCode::kToolkitFailure, "the EncryptedData holds no CipherValue");
    std::vector<XMLCh> joined;
    size_t chars = 0;
    const XMLCh* value = cipherValueText(cv->getElement(), joined, &chars);

    DOMDocument* doc = data->getOwnerDocument();
    DOMNode* parent = data->getParentNode();
    if (!doc || !parent) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);
    const std::string open = wrapperOpen(parent);
    // The plaintext is never longer than the Base64 text's bytes.
    const size_t bound = chars / 4 * 3 + 3;
    // Room for all of it from the start: the text never moves.
    const size_t limit = open.size() + bound + sizeof(kWrapperClose);
    QXXMLScratchBuffer text;
    text.reserve(limit);
    const auto append = [&text, limit](const void* p, size_t n) {
        if (n > limit - text.size()) return false;
        text.append(p, n);
        return true;
    };
    std::unique_ptr<DOMDocumentFragment, ReleaseNode> fragment;
    // The key must be of the EncryptionMethod's content algorithm: the
    // CipherValue is decrypted here, in CBC with its IV ahead, not by the
    // stock cipher chain.
    const XENCEncryptionMethod* em = loaded->getEncryptionMethod();
    const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
    bool ok = key != nullptr && row != nullptr && key->getSymmetricKeyType() == row->keyType;
    if (ok) {
        try {
            QXXMLScratchBuffer cipherText(QXXMLScratchBuffer::Content::kPublic);
            cipherText.reserve(QXTKCryptoBase64::decodedRoom(chars));
            cipherText.setSize(QXTKCryptoBase64::decodeWide(value, chars, cipherText.data(), cipherText.capacity()));
            append(open.data(), open.size());
            const size_t start = text.size();
            const size_t room = limit - sizeof(kWrapperClose) - start;
            ok = cipherText.size() <= room && room <= 0xFFFFFFF0u;
            if (ok) {
                // All the room counts as written before the key writes
                // into it, so a failure halfway still wipes it.
                text.setSize(start + room);
                key->decryptInit(true, XSECCryptoSymmetricKey::MODE_CBC, nullptr);
                unsigned int n = key->decrypt(cipherText.data(), text.data() + start,
                                              static_cast<unsigned int>(cipherText.size()),
                                              static_cast<unsigned int>(room));
                n += key->decryptFinish(text.data() + start + n, static_cast<unsigned int>(room) - n);
                text.setSize(start + n);
            }
        } catch (const XSECException&) {
            ok = false;
        } catch (const XSECCryptoException&) {
            ok = false;
        } catch (const XMLException&) {
            ok = false;
        }
    }
    if (ok) ok = append(kWrapperClose, sizeof(kWrapperClose) - 1);
    // The plaintext is parsed as nodes of the document itself, inside the
    // wrapper element: they take the EncryptedData's place without a copy.
    DOMElement* wrapper = nullptr;
    if (ok) {
        DOMDocumentFragment* parsed = nullptr;
        const int errors = QXXMLContextParser::parse(text.chars(), static_cast<int>(text.size()), doc, &parsed);
        fragment.reset(parsed);
        ok = errors == 0 && parsed;
        if (ok) wrapper = static_cast<DOMElement*>(parsed->getFirstChild());
    }
    // At the top of the document the plaintext must be one element with
    // nothing but blanks, comments and processing instructions around it.
    if (ok && parent->getNodeType() == DOMNode::DOCUMENT_NODE) {
        int elements = 0;
        for (DOMNode* c = wrapper->getFirstChild(); c; c = c->getNextSibling()) {
            const short type = c->getNodeType();
            if (type == DOMNode::ELEMENT_NODE)
                ++elements;
            else if (type != DOMNode::COMMENT_NODE && type != DOMNode::PROCESSING_INSTRUCTION_NODE && !blankText(c))
                ok = false;
        }
        ok = ok && elements == 1;
    }
    if (!ok) throw QXXMLException(QXXMLCode::kToolkitFailure, kCannotDecryptText);

    // The plaintext's nodes take the EncryptedData's place.
    const bool top = parent->getNodeType() == DOMNode::DOCUMENT_NODE;
    std::vector<DOMNode*> nodes;
    for (DOMNode* c = wrapper->getFirstChild(); c; c = c->getNextSibling()) {
        if (top && blankText(c)) continue;
        nodes.push_back(c);
    }
    DOMNode* after = data->getNextSibling();
    parent->removeChild(data);
    for (DOMNode* n : nodes) parent->insertBefore(n, after);
    fragment.reset();
    if (resume) *resume = nodes.empty() ? after : nodes.front();
}

std::string QXXMLDecryption::localText(const char* utf8) {
    XMLT wide("UTF-8", utf8 ? utf8 : "");
    if (!wide.ok()) return std::string();
    char* local = XMLString::transcode(wide.str());
    if (!local) throw std::bad_alloc();
    std::string out(local);
    explicit_bzero(local, std::strlen(local));
    XMLString::release(&local);
    return out;
}
