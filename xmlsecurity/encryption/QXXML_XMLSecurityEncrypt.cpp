// The XML Encryption family's encryption: element encryption with a content
// key of 3DES, SEED or ARIA (NEAT has no cipher in the engine), and the
// content key wrapped for one recipient (KW-TripleDES, RSA-1_5 or
// RSA-OAEP-MGF1P) in an EncryptedKey that refers to the EncryptedData it
// serves by Id.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/xenc/XENCCipherData.hpp>
#include <xsec/xenc/XENCCipherValue.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXTKXENCAlgorithmHandler.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLCipherValueWriter.h"
#include "QXXMLContentAlgorithm.h"
#include "QXXMLDataReferences.h"
#include "QXXMLException.h"
#include "QXXMLDocumentCore.h"
#include "QXTKCryptoKeyFactory.h"
#include "QXXMLSOAPNodes.h"
#include "QXXML_XMLDSIG.h"
#include "QXXML_XMLENC.h"
#include "XMLDSIGCanonicalWriter.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

extern "C" XSECProvider* g_provider;

namespace {

using T = QXXMLAlgorithmTable;

int transportMethod(int code) {
    switch (code) {
    case 1: return T::kEncKW3DES;
    case 2: return T::kEncRSA15;
    case 3: return T::kEncRSAOAEPMGF1P;
    default: return 0;
    }
}

std::vector<XMLCh> wide(const char* s) {
    std::vector<XMLCh> w;
    for (; s && *s; ++s) w.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
    w.push_back(0);
    return w;
}

// UTF-8 text (the only document encoding accepted) as the parser's text.
XMLT utf8(const char* text) { return XMLT("UTF-8", text ? text : ""); }

// "<prefix>-<32-bit number from the provider's random source>".
std::string randomId(const char* prefix) {
    unsigned char r[4] = {};
    XSECPlatformUtils::g_cryptoProvider->getRandom(r, sizeof(r));
    const unsigned int v = (unsigned(r[0]) << 24) | (unsigned(r[1]) << 16) | (unsigned(r[2]) << 8) | r[3];
    char buf[32] = {};
    std::snprintf(buf, sizeof(buf), "%s-%u", prefix, v);
    return buf;
}

void setId(DOMElement* e, const std::string& id) {
    static const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
    e->setAttributeNS(nullptr, kId, wide(id.c_str()).data());
    e->setIdAttributeNS(nullptr, kId, true);
}

// Writes the octets the cipher encrypts for an element (mode 2) or for its
// content (mode 1): exclusive canonical form with comments, each child of
// the content on its own, as the stock cipher serialises them.
void serialiseForEncryption(const DOMElement* target, int mode, QXXMLCipherValueWriter& out) {
    XMLDSIGCanonicalWriter::Options options;
    options.exclusive = true;
    options.comments = true;
    const std::vector<const DOMNode*> none;
    const XMLDSIGCanonicalWriter::Sink sink = [&out](const char* data, size_t length) { out.write(data, length); };
    if (mode == 2) {
        XMLDSIGCanonicalWriter::write(target, none, options, sink);
        return;
    }
    for (const DOMNode* n = target->getFirstChild(); n; n = n->getNextSibling())
        XMLDSIGCanonicalWriter::write(n, none, options, sink);
}

}  // namespace

void QXXML_XMLENC::newCipher(bool prettyPrint) {
    if (!g_provider || !m_core.getDocument()) throw QXXMLException(QXXMLCode::kToolkitFailure, "the cipher cannot be made");
    m_state.cipher = g_provider->newCipher(m_core.getDocument());
    m_state.cipher->setPrettyPrint(prettyPrint);
    if (!m_state.prefix.empty()) m_state.cipher->setXENCNSPrefix(m_state.prefix.data());
}

int QXXML_XMLENC::setXMLDocument(const char* text, int length) {
    return m_core.runOperation("XMLENC_setXMLDocument", [&] {
        m_core.loadDocument(text, length, QXXMLCode::kParseError);
        if (QXXMLDocumentCore::emptyText(text, length)) throw QXXMLException(QXXMLCode::kNoDocumentToEncrypt);
        newCipher(true);
        fillEncKeyList();
    });
}

int QXXML_XMLENC::setSymmKey(const unsigned char* key, int length, int algorithm) {
    return m_core.runOperation("XMLENC_setSymmKey", [&] {
        if (length <= 0) key = nullptr;  // an empty key is no key: one is made
        const QXXMLContentAlgorithm* row = QXXMLContentAlgorithm::byCode(algorithm);
        if (!row) throw QXXMLException(QXXMLCode::kEncContentAlgorithm);
        // A given key shorter than the algorithm's is refused; nothing past
        // its length is read. A longer key gives its first bytes.
        if (key && length < row->keyLen) throw QXXMLException(QXXMLCode::kEncContentAlgorithm);
        unsigned char* buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(row->keyLen) + 1, 1));
        if (!buf) throw QXXMLException(QXXMLCode::kOutOfMemory);
        struct Guard {
            unsigned char* p;
            size_t n;
            ~Guard() {
                if (p) {
                    explicit_bzero(p, n);
                    std::free(p);
                }
            }
        } guard{buf, static_cast<size_t>(row->keyLen) + 1};
        if (key)
            std::memcpy(buf, key, static_cast<size_t>(row->keyLen));
        else
            XSECPlatformUtils::g_cryptoProvider->getRandom(buf, static_cast<unsigned int>(row->keyLen));
        // The provider must make a key object of the type (none for NEAT).
        delete row->makeKey(buf);
        if (m_state.contentKey) {
            explicit_bzero(m_state.contentKey, static_cast<size_t>(m_state.contentKeyLen > 0 ? m_state.contentKeyLen : 0));
            std::free(m_state.contentKey);
        }
        m_state.contentKey = buf;
        guard.p = nullptr;
        m_state.contentKeyLen = row->keyLen;
        m_state.contentAlg = row->method;
    });
}

int QXXML_XMLENC::setPrefix(const char* prefix) {
    return m_core.runOperation("XMLENC_setPrefix", [&] {
        if (!prefix || prefix[0] == '\0') throw QXXMLException(QXXMLCode::kEncPrefix);
        XMLCh* w = XMLString::transcode(prefix);
        if (!w) throw QXXMLException(QXXMLCode::kEncPrefix);
        m_state.prefix.assign(w, w + XMLString::stringLen(w) + 1);
        XMLString::release(&w);
        if (m_state.cipher) m_state.cipher->setXENCNSPrefix(m_state.prefix.data());
    });
}

int QXXML_XMLENC::setKeyName(const char* name) {
    return m_core.runOperation("XMLENC_setKeyName", [&] {
        if (!name || name[0] == '\0') throw QXXMLException(QXXMLCode::kEncKeyName);
        char* copy = strdup(name);
        if (!copy) throw QXXMLException(QXXMLCode::kOutOfMemory);
        if (m_core.keyInfo().keyName) {
            explicit_bzero(m_core.keyInfo().keyName, std::strlen(m_core.keyInfo().keyName));
            std::free(m_core.keyInfo().keyName);
        }
        m_core.keyInfo().keyName = copy;
    });
}

int QXXML_XMLENC::encryptElement(const char* name, int mode, bool withKeyName) {
    return m_core.runOperation("XMLENC_encryptElement", [&] {
        if (!m_core.getDocument() || !m_state.cipher) throw QXXMLException(QXXMLCode::kNoDocumentToEncrypt);
        DOMElement* target = nullptr;
        if (!name || name[0] == '\0' || std::strcmp(name, " ") == 0) {
            target = m_core.getDocument()->getDocumentElement();
        } else {
            const XMLT wanted = utf8(name);
            DOMNode* n = QXXMLSOAPNodes::findNode(m_core.getDocument(), wanted.str());
            if (n && n->getNodeType() == DOMNode::ELEMENT_NODE) target = static_cast<DOMElement*>(n);
        }
        if (!target) throw QXXMLException(QXXMLCode::kEncNoSuchElement);
        if (mode != 1 && mode != 2) throw QXXMLException(QXXMLCode::kEncMode);
        const QXXMLContentAlgorithm* row = QXXMLContentAlgorithm::byMethod(m_state.contentAlg);
        if (!row || !m_state.contentKey || m_state.contentKeyLen < row->keyLen) throw QXXMLException(QXXMLCode::kToolkitFailure, "no content key");
        std::unique_ptr<XSECCryptoSymmetricKey> key(row->makeKey(m_state.contentKey));
        const std::vector<XMLCh> uri = wide(T::encryptionURI(row->method));
        // The element or its content in canonical form, encrypted as it is
        // written into one ciphertext buffer, whose Base64 is then written
        // once, straight into the text node of a new EncryptedData's
        // CipherValue. The plaintext passes through the canonical writer's
        // chunk only, which wipes itself.
        DOMText* valueText = nullptr;
        {
            QXXMLCipherValueWriter writer(*key);
            serialiseForEncryption(target, mode, writer);
            valueText = writer.finish(m_core.getDocument());
        }
        m_state.cipher->setKey(key.release());
        // The EncryptedData is made with an empty CipherValue, which then
        // takes the text node: the stock maker measures and copies the value
        // twice more (a copy in the object is not needed here: the object is
        // not read back for its value).
        static const XMLCh kNone[] = {0};
        XENCEncryptedData* data = m_state.cipher->createEncryptedData(XENCCipherData::VALUE_TYPE, uri.data(), kNone);
        const XENCCipherData* cipherData = data ? data->getCipherData() : nullptr;
        const XENCCipherValue* cipherValue = cipherData ? cipherData->getCipherValue() : nullptr;
        DOMElement* valueElement = cipherValue ? cipherValue->getElement() : nullptr;
        if (!valueElement || !valueText) throw QXXMLException(QXXMLCode::kToolkitFailure, "the element cannot be encrypted");
        while (DOMNode* old = valueElement->getFirstChild()) valueElement->removeChild(old);
        valueElement->appendChild(valueText);
        static const XMLCh kElementType[] = u"http://www.w3.org/2001/04/xmlenc#Element";
        static const XMLCh kContentType[] = u"http://www.w3.org/2001/04/xmlenc#Content";
        // The replaced nodes stay with the document and go with it.
        if (mode == 1) {
            data->setType(kContentType);
            while (DOMNode* child = target->getFirstChild()) target->removeChild(child);
            target->appendChild(data->getElement());
        } else {
            data->setType(kElementType);
            target->getParentNode()->replaceChild(data->getElement(), target);
        }
        ++m_state.encDataCount;
        const std::string id = randomId("EncDataId");
        setId(data->getElement(), id);
        if (withKeyName && m_core.keyInfo().keyName && m_core.keyInfo().keyName[0] != '\0') {
            data->appendKeyName(utf8(m_core.keyInfo().keyName).str());
            m_state.keyNameInData = true;
        }
        m_state.encDataIds.push_back(id);
    });
}

int QXXML_XMLENC::encryptKeyWrapKey(const unsigned char* cert, int certLen, int keyTransport) {
    return m_core.runOperation("XMLENC_encryptKeyWrapKey", [&] {
        const int method = transportMethod(keyTransport);
        if (method == 0) throw QXXMLException(QXXMLCode::kEncKeyTransport);
        if (certLen <= 0 || !cert) throw QXXMLException(QXXMLCode::kEncNoKeyEncryptionKey);
        if (!m_state.contentKey || m_state.contentKeyLen <= 0) throw QXXMLException(QXXMLCode::kEncNoContentKey);
        if (!m_state.cipher || !m_state.cipher->getEncryptedData()) throw QXXMLException(QXXMLCode::kToolkitFailure, "no element was encrypted");
        const std::string id = randomId("EncKeyId");
        std::unique_ptr<QXTKCryptoKeyRSA> rsa;
        m_state.cipher->setKEK(QXTKCryptoKeyFactory::createKeyEncryptionKey(method, cert, certLen, rsa));
        const std::vector<XMLCh> uri = wide(T::encryptionURI(method));
        XENCEncryptedKey* ek =
            m_state.cipher->encryptKey(m_state.contentKey, static_cast<unsigned int>(m_state.contentKeyLen), uri.data());
        std::unique_ptr<XENCEncryptedKey> owned(ek);
        setId(ek->getElement(), id);
        if (rsa) {
            DSIGKeyInfoX509* x509 = ek->appendX509Data();
            if (m_core.keyInfo().addSubjectName) x509->setX509SubjectName(utf8(rsa->getSubjectName()).str());
            if (m_core.keyInfo().addIssuerSerial)
                x509->setX509IssuerSerial(utf8(rsa->getIssuerName()).str(), utf8(rsa->getSerialNumber()).str());
            const std::vector<unsigned char>& der = rsa->getCertificate();
            const std::string b64 = QXTKCryptoBase64::encodeAll(der.data(), der.size(), true);
            x509->appendX509Certificate(wide(b64.c_str()).data());
        }
        m_state.keyTransportAlg = method;
        if (m_core.keyInfo().keyName && !m_state.keyNameInData) {
            ek->appendKeyName(utf8(m_core.keyInfo().keyName).str());
            explicit_bzero(m_core.keyInfo().keyName, std::strlen(m_core.keyInfo().keyName));
            std::free(m_core.keyInfo().keyName);
            m_core.keyInfo().keyName = nullptr;
        }
        QXXMLDataReferences::append(ek, m_state.encDataIds);
        DOMElement* root = m_core.getDocument()->getDocumentElement();
        if (m_state.encDataCount > 1) {
            root->insertBefore(ek->getElement(), root->getFirstChild());
            m_state.encKeyList.push_back(owned.release());
        } else {
            root->appendChild(ek->getElement());
            m_state.cipher->getEncryptedData()->appendEncryptedKey(owned.release());
        }
    });
}

int QXXML_XMLENC::encrypt() {
    // Failures carry the library's code and message alone, without a prefix.
    return m_core.runFramed("", [&] {
        if (!m_core.getDocument()) throw QXXMLException(QXXMLCode::kNoDocumentToEncrypt);
        m_core.storeResult(m_core.getDocument());
    });
}
