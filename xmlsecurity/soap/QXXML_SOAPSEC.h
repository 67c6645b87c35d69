// The SOAP family of a handle: SOAP messages with a WS-Security header, on
// the document core the handle hands it and the XML Signature and Encryption
// families whose state it shares (the signature and hash methods; the content
// key, key transport and EncryptedData and EncryptedKey bookkeeping). It
// holds the SOAP part: the WS-Security object of the loaded message and the
// header-removal switch.
//
// Loading and token references in QXXML_XMLSecuritySOAP.cpp, signing in
// QXXML_XMLSecuritySOAPSign.cpp, encryption and the processing of incoming
// messages in QXXML_XMLSecuritySOAPEnc.cpp.
#pragma once
#include <xercesc/dom/DOMElement.hpp>

#include <string>

#include "QXXMLSoapState.h"

class QXXMLDocumentCore;
class QXXML_WSSecSecurity;
class QXXML_WSSecSecurityTokenReference;
class QXXML_XMLDSIG;
class QXXML_XMLENC;
class XENCEncryptedData;
class XENCEncryptedKey;

class QXXML_SOAPSEC {
public:
    QXXML_SOAPSEC(QXXMLDocumentCore& core, QXXML_XMLDSIG& dsig, QXXML_XMLENC& xenc)
        : m_core(core), m_dsig(dsig), m_xenc(xenc) {}
    QXXML_SOAPSEC(const QXXML_SOAPSEC&) = delete;
    QXXML_SOAPSEC& operator=(const QXXML_SOAPSEC&) = delete;

    // Loading: an outgoing message (a SOAP Header required) or an incoming
    // one with its Security header; each makes the WS-Security object.
    int setSOAPDocument(const char* text, int length);
    int setSOAPSecDocument(const char* text, int length);
    // Signing: the signature method (c14n 0 to 2 only), References, the
    // signer (token or issuer-serial reference), an HMAC key, a key name,
    // the signature; and what an incoming message's signature names.
    int setSignatureAlg(int sigAlg, int c14n);
    int createReference(const char* uri, int digestAlg, int c14n, const char* xpath);
    int setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    int setHMACKey(const unsigned char* key, unsigned int len);
    int setSignKeyName(const char* name);
    int sign();
    int getSOAPSignInfo(int* isSigned);
    // Encryption of an outgoing message: the content key (1 3DES, 2 SEED,
    // 3 NEAT, 4 ARIA; random bytes without a key), a key name, elements by
    // name (empty: the Body's content), the content key wrapped for a
    // recipient (1 KW-TripleDES, 2 RSA-1_5, 3 RSA-OAEP-MGF1P), and the
    // completed Security header.
    int setSymmKey(const unsigned char* key, int length, int algorithm);
    int setEncKeyName(const char* name);
    int encryptElement(const char* name, int mode, bool withKeyName);
    int encryptKeyWrapKey(const unsigned char* cert, int certLen, int keyTransport);
    int encrypt();
    // An incoming message: what its first EncryptedData names, the content
    // key unwrapped, and the message verified and decrypted in its header's
    // order, without its Security header unless that is switched off.
    int getSOAPEncInfo(int* isEncrypted);
    int decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    int processSOAP();
    void setRemoveSecurityHeader(bool remove) { m_state.removeSecurityHeader = remove; }
    // What a security token reference names: the certificate of a token
    // (which becomes the WS-Security object's verification key), or the
    // issuer and serial number texts.
    int getSecTokenRefInfo(QXXML_WSSecSecurityTokenReference* reference);

    QXXMLSoapState& state() { return m_state; }
    const QXXMLSoapState& state() const { return m_state; }

private:
    // The signing key of setSignCertAndKey; its certificate's issuer and
    // serial number texts into issuer and serial.
    void setSigningKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                       std::string& issuer, std::string& serial);
    // The first EncryptedData loaded into the message's cipher, its content
    // algorithm taken.
    XENCEncryptedData* loadFirstEncryptedData(xercesc::DOMElement* first);
    // What the EncryptedData's own KeyInfo names; true when that settles
    // the EncryptedKey (or its reading failed).
    bool readDataKeyInfo(XENCEncryptedData* data);
    // The header's next EncryptedKey, where it refers to first.
    void readListedEncryptedKey(xercesc::DOMElement* first);
    // The security token references of an EncryptedKey's KeyInfo; quietly:
    // a failure stays recorded where it failed and changes no result.
    void readEncKeyTokenReferences(XENCEncryptedKey* key);
    void readEncKeyTokenReferencesQuietly(XENCEncryptedKey* key);
    // The key the EncryptedKey is unwrapped with, handed to the message.
    void setKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen, int method);
    // Incoming: the signature verified; every EncryptedData decrypted and
    // the EncryptedKey elements removed.
    void verifyMessage();
    void decryptMessage();
    void removeEncryptedKeys();

    QXXMLDocumentCore& m_core;
    QXXML_XMLDSIG& m_dsig;
    QXXML_XMLENC& m_xenc;
    QXXMLSoapState m_state;
};
