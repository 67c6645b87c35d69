// The XML Encryption family of a handle, on the document core the handle
// hands it: element encryption with a content key wrapped for a recipient
// (QXXML_XMLSecurityEncrypt.cpp), and the decryption of a document's
// EncryptedData with the content key unwrapped (QXXML_XMLSecurityDecrypt.cpp).
// It holds the encryption state, which the SOAP encryption shares, and reads
// KeyInfo through the XML Signature family.
#pragma once
#include <xercesc/dom/DOM.hpp>

#include "QXXMLEncryptionState.h"

class QXXMLDocumentCore;
class QXXML_XMLDSIG;
class XENCEncryptedKey;

class QXXML_XMLENC {
public:
    QXXML_XMLENC(QXXMLDocumentCore& core, QXXML_XMLDSIG& dsig) : m_core(core), m_dsig(dsig) {}
    QXXML_XMLENC(const QXXML_XMLENC&) = delete;
    QXXML_XMLENC& operator=(const QXXML_XMLENC&) = delete;

    // Encryption: the document, the content key and its algorithm (1 3DES,
    // 2 SEED, 3 NEAT, 4 ARIA), the namespace prefix, the key name, element
    // encryption (mode 1 content, 2 element), the content key wrapped for a
    // recipient (1 KW-TripleDES, 2 RSA-1_5, 3 RSA-OAEP-MGF1P), and the
    // serialised result.
    int setXMLDocument(const char* text, int length);
    int setSymmKey(const unsigned char* key, int length, int algorithm);
    int setPrefix(const char* prefix);
    int setKeyName(const char* name);
    int encryptElement(const char* name, int mode, bool withKeyName);
    int encryptKeyWrapKey(const unsigned char* cert, int certLen, int keyTransport);
    int encrypt();

    // Decryption: the document, what its first EncryptedData names (the
    // content algorithm, the recipient's certificate and names, the key
    // name, the EncryptedKey), the content key unwrapped with the
    // recipient's certificate and private key (or the key-encryption key of
    // KW-TripleDES), every EncryptedData decrypted and the EncryptedKey
    // elements removed.
    int setEncXMLDocument(const char* text, int length);
    int getEncKeyInfo();
    int getEncryptedKeyInfo(XENCEncryptedKey* key);
    int decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    int decrypt();
    int nextEncKeyInfo();

    QXXMLEncryptionState& state() { return m_state; }
    const QXXMLEncryptionState& state() const { return m_state; }

private:
    void newCipher(bool prettyPrint);
    void fillEncKeyList();
    void readEncKeyListEntry(xercesc::DOMElement* data);
    void decryptOne(xercesc::DOMElement* data, xercesc::DOMNode** resume);

    QXXMLDocumentCore& m_core;
    QXXML_XMLDSIG& m_dsig;
    QXXMLEncryptionState m_state;
};
