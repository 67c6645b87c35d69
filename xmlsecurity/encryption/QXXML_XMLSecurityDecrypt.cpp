// The XML Encryption family's decryption: the first EncryptedData's content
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
#include "QXXMLDataReferences.h"
#include "QXXMLDecryption.h"
#include "QXXMLElementWalk.h"
#include "QXXMLException.h"
#include "QXXMLKeyInfoNames.h"
#include "QXXMLSafeParser.h"
#include "QXXMLDocumentCore.h"
#include "QXTKCryptoKeyFactory.h"
#include "QXXML_XMLDSIG.h"
#include "QXXML_XMLENC.h"
#include "XMLT.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

namespace {

using T = QXXMLAlgorithmTable;

// Key transport entries nested inside one another are read this deep.
const int kMaxEncKeyDepth = 4;

const XMLCh kXENC[] = {chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash,
                       chLatin_w, chLatin_w, chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o,
                       chLatin_r, chLatin_g, chForwardSlash, chDigit_2, chDigit_0, chDigit_0, chDigit_1,
                       chForwardSlash, chDigit_0, chDigit_4, chForwardSlash, chLatin_x, chLatin_m, chLatin_l,
                       chLatin_e, chLatin_n, chLatin_c, chPound, chNull};
const XMLCh kEncryptedData[] = {chLatin_E, chLatin_n, chLatin_c, chLatin_r, chLatin_y, chLatin_p, chLatin_t,
                                chLatin_e, chLatin_d, chLatin_D, chLatin_a, chLatin_t, chLatin_a, chNull};
const XMLCh kEncryptedKey[] = {chLatin_E, chLatin_n, chLatin_c, chLatin_r, chLatin_y, chLatin_p, chLatin_t,
                               chLatin_e, chLatin_d, chLatin_K, chLatin_e, chLatin_y, chNull};
bool isXenc(const DOMNode* n, const XMLCh* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(n->getNamespaceURI(), kXENC) &&
           XMLString::equals(n->getLocalName(), local);
}

DOMElement* firstEncryptedData(DOMDocument* doc) {
    DOMNode* found = QXXMLElementWalk::run(doc ? doc->getDocumentElement() : nullptr, [](DOMNode* n) {
        return isXenc(n, kEncryptedData) ? QXXMLElementWalk::kStop : QXXMLElementWalk::kDescend;
    });
    return static_cast<DOMElement*>(found);
}

// Every EncryptedKey element of doc, in document order.
std::vector<DOMNode*> encryptedKeys(DOMDocument* doc) {
    std::vector<DOMNode*> keys;
    QXXMLElementWalk::run(doc ? doc->getDocumentElement() : nullptr, [&keys](DOMNode* n) {
        if (!isXenc(n, kEncryptedKey)) return QXXMLElementWalk::kDescend;
        keys.push_back(n);
        return QXXMLElementWalk::kSkipChildren;
    });
    return keys;
}

// The content algorithm's key length for the unwrapping.
unsigned int expectedKeyLength(int contentAlg) {
    const QXXMLContentAlgorithm* row = QXXMLContentAlgorithm::byMethod(contentAlg);
    return row ? static_cast<unsigned int>(row->keyLen) : 16u;
}

}  // namespace

void QXXML_XMLENC::fillEncKeyList() {
    // Every EncryptedKey of the loaded document, wherever it stands; one that
    // does not load cannot serve and is left out.
    for (DOMNode* n : encryptedKeys(m_core.getDocument())) {
        try {
            QXXMLKeyInfoNames::dropRepeated(n);
            std::unique_ptr<XENCEncryptedKey> key(m_state.cipher->loadEncryptedKey(static_cast<DOMElement*>(n)));
            m_state.encKeyList.push_back(key.get());
            key.release();
        } catch (const XSECException&) {
        } catch (const XSECCryptoException&) {
        }
    }
}

int QXXML_XMLENC::setEncXMLDocument(const char* text, int length) {
    return m_core.runOperation("XMLENC_setEncXMLDocument", [&] {
        m_state.encryptedKey = nullptr;
        m_core.loadDocument(text, length, QXXMLCode::kParseError);
        if (QXXMLDocumentCore::emptyText(text, length)) throw QXXMLException(QXXMLCode::kEncEmptyDocument);
        newCipher(false);
        fillEncKeyList();
    });
}

int QXXML_XMLENC::getEncryptedKeyInfo(XENCEncryptedKey* key) {
    int method = 0;
    const int rc = m_core.runOperation("getEncryptedKeyInfo", [&] {
        if (!key) throw QXXMLException(QXXMLCode::kUnsupportedKeyTransport);
        if (m_state.encKeyDepth >= kMaxEncKeyDepth) throw QXXMLException(QXXMLCode::kUnsupportedKeyTransport, "EncryptedKey entries are nested too deeply");
        const XENCEncryptionMethod* em = key->getEncryptionMethod();
        const int m = em ? T::encryptionFromURI(qxtkAscii(em->getAlgorithm()).c_str()) : 0;
        if (m != T::kEncRSA15 && m != T::kEncRSAOAEPMGF1P && m != T::kEncKW3DES) throw QXXMLException(QXXMLCode::kUnsupportedKeyTransport);
        method = m;
    });
    if (rc != 0) {
        m_state.keyTransportAlg = 0;
        m_state.encryptedKey = nullptr;
        return rc;
    }
    DSIGKeyInfoList* list = key->getKeyInfoList();
    if (list && list->getSize() > 0) {
        // The recipient named inside is only compared at the unwrapping: a
        // failed read stays in the last error and the key still serves.
        ++m_state.encKeyDepth;
        m_dsig.getKeyInfoListData(list);
        --m_state.encKeyDepth;
    }
    // Set after the KeyInfo read, which may hold EncryptedKey entries of its
    // own: the transport and the key unwrapped are this key's.
    m_state.keyTransportAlg = method;
    m_state.encryptedKey = key;
    return 0;
}

void QXXML_XMLENC::readEncKeyListEntry(DOMElement* data) {
    if (m_state.encKeyIndex < 0 || static_cast<size_t>(m_state.encKeyIndex) >= m_state.encKeyList.size()) return;
    XENCEncryptedKey* key = m_state.encKeyList[static_cast<size_t>(m_state.encKeyIndex)];
    ++m_state.encKeyIndex;
    // A failed reading is recorded where it failed; the unwrapping finds no
    // key transport then.
    if (QXXMLDataReferences::refersTo(key, data)) getEncryptedKeyInfo(key);
}

int QXXML_XMLENC::getEncKeyInfo() {
    // A failed reading of the key information is recorded in the last error
    // where it failed and leaves the result 0: the unwrapping then reports
    // that no key transport was taken.
    return m_core.runOperation("XMLENC_getEncKeyInfo", [&] {
        if (!m_core.getDocument() || !m_state.cipher) throw QXXMLException(QXXMLCode::kEncNoEncryptedData);
        DOMElement* first = firstEncryptedData(m_core.getDocument());
        if (!first) throw QXXMLException(QXXMLCode::kEncNoEncryptedData);
        // Loading replaces the cipher's EncryptedData and the keys it holds.
        m_state.encryptedKey = nullptr;
        QXXMLKeyInfoNames::dropRepeated(first);
        XENCEncryptedData* data = QXXMLDecryption::loadEncryptedData(m_state.cipher, first);
        const XENCEncryptionMethod* em = data ? data->getEncryptionMethod() : nullptr;
        const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
        if (!row) throw QXXMLException(QXXMLCode::kEncContentAlgorithm);
        m_state.contentAlg = row->method;
        DSIGKeyInfoList* list = data->getKeyInfoList();
        const int readRc = list && list->getSize() > 0 ? m_dsig.getKeyInfoListData(list) : 0;
        // No EncryptedKey in the KeyInfo (empty, or a KeyName alone as the
        // multi-element layout writes it): the document's list of keys.
        if (readRc == 0 && !m_state.encryptedKey && !m_state.encKeyList.empty()) readEncKeyListEntry(first);
    });
}

int QXXML_XMLENC::nextEncKeyInfo() {
    return m_core.runOperation("XMLENC_nextEncKeyInfo", [&] {
        XENCEncryptedData* current = m_state.cipher ? m_state.cipher->getEncryptedData() : nullptr;
        if (!current || m_state.encKeyList.empty() || m_state.encKeyIndex < 0 ||
            static_cast<size_t>(m_state.encKeyIndex) >= m_state.encKeyList.size())
            throw QXXMLException(QXXMLCode::kEncNoFurtherKey);
        readEncKeyListEntry(current->getElement());
        if (static_cast<size_t>(m_state.encKeyIndex) >= m_state.encKeyList.size()) throw QXXMLException(QXXMLCode::kEncNoFurtherKey);
    });
}

int QXXML_XMLENC::decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                int keyLen) {
    return m_core.runOperation("XMLENC_decryptKeyWrapKey", [&] {
        const int method = m_state.keyTransportAlg;
        if (!m_state.cipher || !m_state.encryptedKey ||
            (method != T::kEncRSA15 && method != T::kEncRSAOAEPMGF1P && method != T::kEncKW3DES))
            throw QXXMLException(QXXMLCode::kEncKeyTransport);
        std::unique_ptr<QXTKCryptoKeyRSA> rsa;
        if (method == T::kEncKW3DES) {
            if (!key || keyLen <= 0) throw QXXMLException(QXXMLCode::kToolkitFailure, "no key-encryption key");
            std::unique_ptr<XSECCryptoSymmetricKey> kek(XSECPlatformUtils::g_cryptoProvider->keySymmetric(
                XSECCryptoSymmetricKey::KEY_3DES_192));
            kek->setKey(key, static_cast<unsigned int>(keyLen));
            m_state.cipher->setKEK(kek.release());
        } else {
            rsa.reset(QXTKCryptoKeyFactory::createRSAKey(cert, certLen, key, keyLen));
            if (!rsa->hasPrivateKey()) throw QXXMLException(QXXMLCode::kToolkitFailure, "no private key to unwrap with");
            m_state.cipher->setKEK(rsa->clone());
            // The recipient named in the document, where it names one.
            if (m_core.keyInfo().issuerName && QXXMLDecryption::localText(rsa->getIssuerName()) != m_core.keyInfo().issuerName) throw QXXMLException(QXXMLCode::kEncIssuerDiffers);
            if (m_core.keyInfo().subjectName && std::strcmp(rsa->getSubjectName(), m_core.keyInfo().subjectName) != 0)
                throw QXXMLException(QXXMLCode::kEncSubjectDiffers);
            if (m_core.keyInfo().serialNumber && QXXMLDecryption::localText(rsa->getSerialNumber()) != m_core.keyInfo().serialNumber) throw QXXMLException(QXXMLCode::kEncSerialDiffers);
        }
        if (m_state.contentKey) {
            explicit_bzero(m_state.contentKey, static_cast<size_t>(m_state.contentKeyLen > 0 ? m_state.contentKeyLen : 0));
            std::free(m_state.contentKey);
            m_state.contentKey = nullptr;
        }
        m_state.contentKeyLen = 0;
        unsigned char* buf = static_cast<unsigned char*>(std::calloc(32, 1));
        if (!buf) throw QXXMLException(QXXMLCode::kOutOfMemory);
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
            // random bytes of that length.
            len = QXXMLDecryption::unwrapRSA15(*rsa, *m_state.encryptedKey, expectedKeyLength(m_state.contentAlg), buf);
        } else if (method == T::kEncRSAOAEPMGF1P) {
            len = QXXMLDecryption::unwrapRSAOAEP(*rsa, *m_state.encryptedKey, buf, 32);
        } else {
            const XENCCipherData* cd = m_state.encryptedKey->getCipherData();
            if (!cd || cd->getCipherDataType() != XENCCipherData::VALUE_TYPE)
                throw QXXMLException(QXXMLCode::kToolkitFailure, "the EncryptedKey holds no CipherValue");
            QXXMLDecryption::checkKW3DESBlock(*m_state.encryptedKey);
            const int n = m_state.cipher->decryptKey(m_state.encryptedKey, buf, 32);
            if (n <= 0 || n > 32) throw QXXMLException(QXXMLCode::kToolkitFailure, "the content key cannot be unwrapped");
            len = static_cast<unsigned int>(n);
        }
        m_state.contentKey = buf;
        guard.p = nullptr;
        m_state.contentKeyLen = static_cast<int>(len);
    });
}

void QXXML_XMLENC::decryptOne(DOMElement* data, DOMNode** resume) {
    QXXMLKeyInfoNames::dropRepeated(data);
    XENCEncryptedData* loaded = QXXMLDecryption::loadEncryptedData(m_state.cipher, data);
    const XENCEncryptionMethod* em = loaded ? loaded->getEncryptionMethod() : nullptr;
    const QXXMLContentAlgorithm* row = em ? QXXMLContentAlgorithm::byURI(em->getAlgorithm()) : nullptr;
    if (!row) throw QXXMLException(QXXMLCode::kEncContentAlgorithm);
    if (!m_state.contentKey) throw QXXMLException(QXXMLCode::kEncNoKeyToDecrypt);
    // A content key of another length than the algorithm's fails like a
    // wrong key.
    std::unique_ptr<XSECCryptoSymmetricKey> key;
    if (m_state.contentKeyLen == row->keyLen) {
        key.reset(row->makeKey(nullptr));
        key->setKey(m_state.contentKey, static_cast<unsigned int>(m_state.contentKeyLen));
    }
    QXXMLDecryption::replaceWithPlaintext(m_state.cipher, loaded, data, std::move(key), resume);
}

int QXXML_XMLENC::decrypt() {
    return m_core.runOperation("XMLENC_decrypt", [&] {
        if (!m_core.getDocument() || !m_state.cipher) throw QXXMLException(QXXMLCode::kEncNoEncryptedData);
        // The cipher's EncryptedData objects go with each element decrypted.
        m_state.encryptedKey = nullptr;
        // One pass in document order; the plaintext of each EncryptedData is
        // walked next, so EncryptedData elements inside it are decrypted too.
        // The walk keeps where to go on after each open element: the DOM's
        // parent look-up costs a dynamic cast per node.
        bool any = false;
        std::vector<DOMNode*> after;
        for (DOMNode* n = m_core.getDocument()->getDocumentElement(); n;) {
            if (isXenc(n, kEncryptedData)) {
                any = true;
                DOMNode* resume = nullptr;
                decryptOne(static_cast<DOMElement*>(n), &resume);
                n = resume;
            } else {
                DOMNode* child = n->getNodeType() == DOMNode::ELEMENT_NODE ? n->getFirstChild() : nullptr;
                if (child) {
                    after.push_back(n->getNextSibling());
                    n = child;
                    continue;
                }
                n = n->getNextSibling();
            }
            while (!n && !after.empty()) {
                n = after.back();
                after.pop_back();
            }
        }
        if (!any) throw QXXMLException(QXXMLCode::kEncNoEncryptedData);
        // Every EncryptedKey left, in one pass.
        for (DOMNode* k : encryptedKeys(m_core.getDocument())) {
            DOMNode* parent = k->getParentNode();
            if (parent && parent->getNodeType() != DOMNode::DOCUMENT_NODE) parent->removeChild(k);
        }
        m_core.storeResult(m_core.getDocument());
    });
}
