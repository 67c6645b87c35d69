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
#include "QXXML_SOAPSEC.h"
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

    // SOAP messages with WS-Security (QXXML_SOAPSEC), which reads a token
    // reference entry of a KeyInfo for the signature; the tests and fuzz
    // targets reach its operations and WS-Security object through the handle.
    QXXML_SOAPSEC& soapsec() { return m_soapsec; }
    int getSecTokenRefInfo(DSIGKeyInfo* reference) override;
    QXXML_WSSecSecurity* getWSSecurity() const { return m_soapsec.state().wsSecurity; }
    int SOAPSEC_removeSecurityHeader(bool remove) {
        m_soapsec.setRemoveSecurityHeader(remove);
        return 0;
    }
    int SOAPSEC_setSOAPDocument(const char* text, int length) { return m_soapsec.setSOAPDocument(text, length); }
    int SOAPSEC_setSOAPSecDocument(const char* text, int length) { return m_soapsec.setSOAPSecDocument(text, length); }
    int SOAPSEC_setSignatureAlg(int sigAlg, int c14n) { return m_soapsec.setSignatureAlg(sigAlg, c14n); }
    int SOAPSEC_createReference(const char* uri, int digestAlg, int c14n, const char* xpath) {
        return m_soapsec.createReference(uri, digestAlg, c14n, xpath);
    }
    int SOAPSEC_setHMACKey(const unsigned char* key, unsigned int len) { return m_soapsec.setHMACKey(key, len); }
    int SOAPSEC_setSignKeyName(const char* name) { return m_soapsec.setSignKeyName(name); }
    int SOAPSEC_sign() { return m_soapsec.sign(); }
    int SOAPSEC_getSOAPSignInfo(int* isSigned) { return m_soapsec.getSOAPSignInfo(isSigned); }
    int SOAPSEC_getSOAPEncInfo(int* isEncrypted) { return m_soapsec.getSOAPEncInfo(isEncrypted); }
    int SOAPSEC_decryptKeyWrapKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen) {
        return m_soapsec.decryptKeyWrapKey(cert, certLen, key, keyLen);
    }
    int SOAPSEC_processSOAP() { return m_soapsec.processSOAP(); }

    // Copies text into buf by the exports' rule: with its terminator when len
    // exceeds its length, else exactly the first len bytes.
    static void copyByRule(const char* text, int len, char* buf);

    static const char kVersion[];
    static const char kNotInitialised[];  // EUC-KR

private:
    void releaseDocument() override;

    char m_version[16] = {};

    // The parts by concern.
    QXXML_XMLDSIG m_dsig{*this, *this};
    QXXML_XMLENC m_xenc{*this, m_dsig};
    QXXML_SOAPSEC m_soapsec{*this, m_dsig, m_xenc};
    QXXML_EBXML m_ebxml{*this, m_dsig};
};
