// The handle of the XML security library: one document, the family objects
// made on it, the results handed out and the last failure's code and text.
// Handles of different threads are independent; only construction and
// destruction touch the process-wide state, under g_initMutex.
#pragma once
#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>
#include <vector>

#include "QXTKCryptoKeyFactory.h"
#include "QXXML_EBXML.h"
#include "QXXMLDocumentCore.h"
#include "QXXMLSignatureHooks.h"
#include "QXXML_XMLDSIG.h"
#include "QXXML_XMLENC.h"
#include "QXXMLSoapState.h"
#include "QXXMLSOAPNodes.h"

class QXTKCryptoKeyKCDSA;
class QXTKCryptoKeyRSA;
class XENCCipher;
class XENCEncryptedKey;
class XSECCryptoKey;
class XSECCryptoKeyHMAC;
class DSIGSignature;
class DSIGKeyInfoList;
class XMLDSIGKey;
class QXXML_WSSecSecurity;
class QXXML_WSSecSecurityTokenReference;
class XMLDSIGAttachments;
class CMimeMessage;

class QXXML_XMLSecurity : public QXXMLDocumentCore, private QXXMLSignatureHooks {
public:
    QXXML_XMLSecurity();  // throws when the libraries cannot be initialised
    virtual ~QXXML_XMLSecurity();
    QXXML_XMLSecurity(const QXXML_XMLSecurity&) = delete;
    QXXML_XMLSecurity& operator=(const QXXML_XMLSecurity&) = delete;

    // The document, its results, the key-info fields, the last failure and
    // the calling frame are the document core's (QXXMLDocumentCore); a MIME
    // message of an ebXML input is written around every result.
    int XMLDocument2char(xercesc::DOMImplementation* impl, xercesc::DOMNode* node, char** out) override;
    // The SOAP node walks (QXXMLSOAPNodes).
    static xercesc::DOMNode* findNode(xercesc::DOMNode* start, const XMLCh* name) {
        return QXXMLSOAPNodes::findNode(start, name);
    }
    static xercesc::DOMNode* findNameSpaceNode(xercesc::DOMNode* start) {
        return QXXMLSOAPNodes::findNameSpaceNode(start);
    }
    static xercesc::DOMNode* findSOAPHeaderNode(xercesc::DOMNode* start) {
        return QXXMLSOAPNodes::findSOAPHeaderNode(start);
    }
    static xercesc::DOMNode* findSOAPHeaderUnder(xercesc::DOMNode* soap) {
        return QXXMLSOAPNodes::findSOAPHeaderUnder(soap);
    }

    // Certificate and key services over the toolkit.
    int verifyCert(const unsigned char* cert, int certLen);
    int decryptPriKey(const char* password, const unsigned char* encKey, int encKeyLen, int* outLen);
    int getRandomFromPriKey(const char* password, const unsigned char* priKey, int priKeyLen,
                            const unsigned char* cert, int certLen);

    // Key objects of the process-wide crypto provider (QXTKCryptoKeyFactory).
    static XSECCryptoKeyHMAC* createHMACKey(const unsigned char* key, unsigned int len) {
        return QXTKCryptoKeyFactory::createHMACKey(key, len);
    }
    static QXTKCryptoKeyKCDSA* createKCDSAKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                              int keyLen) {
        return QXTKCryptoKeyFactory::createKCDSAKey(cert, certLen, key, keyLen);
    }
    static QXTKCryptoKeyRSA* createRSAKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                                          const char* tokenText1 = nullptr, const char* tokenText2 = nullptr,
                                          void* tokenPointer1 = nullptr, void* tokenPointer2 = nullptr) {
        return QXTKCryptoKeyFactory::createRSAKey(cert, certLen, key, keyLen, tokenText1, tokenText2, tokenPointer1,
                                                  tokenPointer2);
    }
    static XSECCryptoKey* createKeyEncryptionKey(int method, const unsigned char* certOrKey, int length,
                                                 std::unique_ptr<QXTKCryptoKeyRSA>& rsa) {
        return QXTKCryptoKeyFactory::createKeyEncryptionKey(method, certOrKey, length, rsa);
    }

    // XML Encryption (QXXML_XMLENC), which reads an EncryptedKey entry of a
    // KeyInfo for the signature; the tests reach its state through the handle.
    QXXML_XMLENC& xenc() { return m_xenc; }
    int getEncryptedKeyInfo(XENCEncryptedKey* key) override { return m_xenc.getEncryptedKeyInfo(key); }
    // The fuzz targets and tests decrypt through the handle.
    int XMLENC_setEncXMLDocument(const char* text, int length) { return m_xenc.setEncXMLDocument(text, length); }
    int XMLENC_getEncKeyInfo() { return m_xenc.getEncKeyInfo(); }
    int XMLENC_setSymmKey(const unsigned char* key, int length, int algorithm) {
        return m_xenc.setSymmKey(key, length, algorithm);
    }
    int XMLENC_decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen) {
        return m_xenc.decryptKeyWrapKey(cert, certLen, key, keyLen);
    }
    int XMLENC_decrypt() { return m_xenc.decrypt(); }
    int XMLENC_nextEncKeyInfo() { return m_xenc.nextEncKeyInfo(); }
    XENCEncryptedKey* getEncryptedKey() const { return m_xenc.state().encryptedKey; }
    int getEncKeyIndex() const { return m_xenc.state().encKeyIndex; }
    XENCCipher* getCipher() const { return m_xenc.state().cipher; }
    const unsigned char* getContentKey() const { return m_xenc.state().contentKey; }
    int getContentKeyLength() const { return m_xenc.state().contentKeyLen; }
    int getContentAlgorithm() const { return m_xenc.state().contentAlg; }
    int getKeyTransportAlgorithm() const { return m_xenc.state().keyTransportAlg; }

    // Accessors.
    const char* getVersion() const { return m_version; }
    const char* getKeyName() const { return m_keyInfo.keyName; }
    int getCert(unsigned char** cert) const {
        *cert = m_keyInfo.cert;
        return m_keyInfo.certLen;
    }
    const char* getIssuer() const { return m_keyInfo.issuerName; }
    const char* getSerialNumber() const { return m_keyInfo.serialNumber; }
    const char* getSubjectName() const { return m_keyInfo.subjectName; }
    unsigned char* getPriKeyInfo() const { return m_keyInfo.priKey; }
    int getPriKeyInfoLength() const { return m_keyInfo.priKeyLen; }
    char* getPriKeyEncRandom() const { return m_keyInfo.priKeyEncRandom; }
    int appendX509IssuerSerialNumber() {
        m_keyInfo.addIssuerSerial = true;
        return 0;
    }
    int appendX509SubjectName() {
        m_keyInfo.addSubjectName = true;
        return 0;
    }
    int appendKeyValue() {
        m_keyInfo.addKeyValue = true;
        return 0;
    }
    void setEbXml() { m_ebxml.state().isEbXml = true; }
    bool isEbXml() const override { return m_ebxml.state().isEbXml; }

    // ebXML: the input for signing (forSigning) or verifying, a SOAP
    // envelope alone or as part 1 of a MIME message; the handle's MIME
    // message, made empty on first use; the attachments (parts 2 and later)
    // handed to the signature, with their References when signing. Without
    // a MIME message processAttachment does nothing.
    QXXML_EBXML& ebxml() { return m_ebxml; }
    CMimeMessage* getMimeMessage() { return m_ebxml.state().message(); }
    const CMimeMessage* mimeMessage() const { return m_ebxml.state().mimeMessage.get(); }
    void processAttachment(bool forSigning) override { m_ebxml.processAttachment(forSigning); }
    int SOAPSEC_removeSecurityHeader(bool remove) {
        m_soap.removeSecurityHeader = remove;
        return 0;
    }

    // XML Signature (QXXML_XMLDSIG); the tests reach the signature's state
    // and attachments through the handle.
    QXXML_XMLDSIG& dsig() { return m_dsig; }
    DSIGSignature* getSignature() const { return m_dsig.state().signature; }
    bool addAttachment(const std::string& contentId, const unsigned char* data, size_t length) {
        return m_dsig.addAttachment(contentId, data, length);
    }
    void referenceAttachment(const std::string& contentId, bool isXml) { m_dsig.referenceAttachment(contentId, isXml); }
    const XMLDSIGAttachments* getAttachments() const { return m_dsig.state().attachments.get(); }
    // The key the next signing signs with; null before a signer is set.
    const XMLDSIGKey* getSigningKey() const { return m_dsig.state().signingKey.get(); }
    // The fuzz targets verify through the handle.
    int XMLDSIG_setSignXMLDocument(const char* xml, int len) { return m_dsig.setSignXMLDocument(xml, len); }
    int XMLDSIG_setHMACKey(const unsigned char* key, unsigned int len) { return m_dsig.setHMACKey(key, len); }
    int XMLDSIG_verify() { return m_dsig.verify(); }
    int getSignatureAlg() const { return m_dsig.getSignatureAlg(); }

    // SOAP messages with WS-Security. Loading: an outgoing message (a SOAP
    // Header required) or an incoming one with its Security header; each
    // makes the handle's WS-Security object.
    int SOAPSEC_setSOAPDocument(const char* text, int length);
    int SOAPSEC_setSOAPSecDocument(const char* text, int length);
    // Signing: the signature method (c14n 0 to 2 only), References, the
    // signer (token or issuer-serial reference), an HMAC key, a key name,
    // the signature; and what an incoming message's signature names.
    int SOAPSEC_setSignatureAlg(int sigAlg, int c14n);
    int SOAPSEC_createReference(const char* uri, int digestAlg, int c14n, const char* xpath);
    int SOAPSEC_setSignCertAndKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    int SOAPSEC_setHMACKey(const unsigned char* key, unsigned int len);
    int SOAPSEC_setSignKeyName(const char* name);
    int SOAPSEC_sign();
    int SOAPSEC_getSOAPSignInfo(int* isSigned);
    // Encryption of an outgoing message: the content key (1 3DES, 2 SEED,
    // 3 NEAT, 4 ARIA; random bytes without a key), a key name, elements by
    // name (empty: the Body's content), the content key wrapped for a
    // recipient (1 KW-TripleDES, 2 RSA-1_5, 3 RSA-OAEP-MGF1P), and the
    // completed Security header.
    int SOAPSEC_setSymmKey(const unsigned char* key, int length, int algorithm);
    int SOAPSEC_setEncKeyName(const char* name);
    int SOAPSEC_encryptElement(const char* name, int mode, bool withKeyName);
    int SOAPSEC_encryptKeyWrapKey(const unsigned char* cert, int certLen, int keyTransport);
    int SOAPSEC_encrypt();
    // An incoming message: what its first EncryptedData names, the content
    // key unwrapped, and the message verified and decrypted in its header's
    // order, without its Security header.
    int SOAPSEC_getSOAPEncInfo(int* isEncrypted);
    int SOAPSEC_decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    int SOAPSEC_processSOAP();
    // What a security token reference names: the certificate of a token
    // (which becomes the WS-Security object's verification key), or the
    // issuer and serial number texts.
    int getSecTokenRefInfo(QXXML_WSSecSecurityTokenReference* reference) override;
    QXXML_WSSecSecurity* getWSSecurity() const { return m_soap.wsSecurity; }

    // Copies text into buf by the exports' rule: with its terminator when len
    // exceeds its length, else exactly the first len bytes.
    static void copyByRule(const char* text, int len, char* buf);

    static const char kVersion[];
    static const char kNotInitialised[];  // EUC-KR

private:
    void releaseDocument() override;
    // The security token references of an EncryptedKey's KeyInfo.
    void readEncKeyTokenReferences(XENCEncryptedKey* key);

    char m_version[16] = {};

    // The parts by concern.
    QXXML_XMLDSIG m_dsig{*this, *this};
    QXXML_XMLENC m_xenc{*this, m_dsig};
    QXXMLSoapState m_soap;
    QXXML_EBXML m_ebxml{*this, m_dsig};
};
