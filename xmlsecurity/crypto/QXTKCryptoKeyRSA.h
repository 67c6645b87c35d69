// An RSA key object over the toolkit's engine. It loads a DER certificate
// (the public key) and a DER PKCS#8 PrivateKeyInfo, or a modulus and exponent
// in Base64; it signs and verifies PKCS#1 v1.5 signatures over a digest of any
// of the provider's hash types (HAS-160 included), encrypts with the public
// key and decrypts with the private key (PKCS#1 v1.5 or OAEP with SHA-1 or
// SHA-256). The certificate's names, serial number, modulus and exponent are
// handed out. The four token parameters are kept and never read.
//
// Failures throw XSECCryptoException (RSAError, or X509Error for a
// certificate). Key material is wiped on release.
#pragma once
#include <xsec/enc/XSECCryptoKeyRSA.hpp>

#include <memory>
#include <string>
#include <vector>

#include "QXTKCertificate.h"

struct RSAKEY_st;

class QXTKCryptoKeyRSA : public XSECCryptoKeyRSA {
public:
    QXTKCryptoKeyRSA();
    ~QXTKCryptoKeyRSA() override;
    QXTKCryptoKeyRSA(const QXTKCryptoKeyRSA&) = delete;
    QXTKCryptoKeyRSA& operator=(const QXTKCryptoKeyRSA&) = delete;

    // ---- the signature library's interface ----
    KeyType getKeyType() const override;
    const XMLCh* getProviderName() const override;
    XSECCryptoKey* clone() const override;
    bool verifySHA1PKCS1Base64Signature(const unsigned char* hashBuf, unsigned int hashLen,
                                        const char* base64Signature, unsigned int sigLen,
                                        XSECCryptoHash::HashType type) const override;
    // The Base64 signature (no line breaks) into the buffer; returns its length.
    unsigned int signSHA1PKCS1Base64Signature(unsigned char* hashBuf, unsigned int hashLen, char* base64SignatureBuf,
                                              unsigned int base64SignatureBufLen,
                                              XSECCryptoHash::HashType type) const override;
    unsigned int privateDecrypt(const unsigned char* inBuf, unsigned char* plainBuf, unsigned int inLength,
                                unsigned int maxOutLength, PaddingType padding, const XMLCh* hashURI = nullptr,
                                const XMLCh* mgfURI = nullptr, unsigned char* params = nullptr,
                                unsigned int paramsLen = 0) const override;
    unsigned int publicEncrypt(const unsigned char* inBuf, unsigned char* cipherBuf, unsigned int inLength,
                               unsigned int maxOutLength, PaddingType padding, const XMLCh* hashURI = nullptr,
                               const XMLCh* mgfURI = nullptr, unsigned char* params = nullptr,
                               unsigned int paramsLen = 0) const override;
    unsigned int getLength() const override;  // modulus bytes; 0 without a key
    void loadPublicModulusBase64BigNums(const char* b64, unsigned int len) override;
    void loadPublicExponentBase64BigNums(const char* b64, unsigned int len) override;

    // ---- this library's additions ----
    // The public key and names of a DER certificate; a certificate of another
    // key type is refused. After a private key, the keys must match.
    void loadCertificate(const unsigned char* der, unsigned int length);
    // A DER RSAPublicKey (PKCS#1); drops a private key.
    void loadPublicKey(const unsigned char* der, unsigned int length);
    // A DER PKCS#8 PrivateKeyInfo of an RSA key; after a certificate, the
    // keys must match.
    void loadPrivateKey(const unsigned char* der, unsigned int length);
    // Token parameters: kept as given, never read by this library.
    void setTokenText1(const char* text);
    void setTokenText2(const char* text);
    void setTokenPointer1(void* p) { m_tokenPointer1 = p; }
    void setTokenPointer2(void* p) { m_tokenPointer2 = p; }
    const std::string& getTokenText1() const { return m_tokenText1; }
    const std::string& getTokenText2() const { return m_tokenText2; }
    void* getTokenPointer1() const { return m_tokenPointer1; }
    void* getTokenPointer2() const { return m_tokenPointer2; }

    // PKCS#1 v1.5 decryption with implicit rejection: a block whose padding is
    // malformed gives a synthetic message fixed by the key and the ciphertext
    // instead of an error. Throws only for faults visible without the key.
    unsigned int privateDecryptImplicit(const unsigned char* inBuf, unsigned int inLength, unsigned char* plainBuf,
                                        unsigned int maxOutLength) const;

    // Certificate texts (UTF-8; empty without a certificate).
    const char* getIssuerName() const { return m_cert.issuerName().c_str(); }
    const char* getSerialNumber() const { return m_cert.serialNumber().c_str(); }
    const char* getSubjectName() const { return m_cert.subjectName().c_str(); }
    // The certificate's DER bytes (empty without a certificate).
    const std::vector<unsigned char>& getCertificate() const { return m_cert.der(); }
    // Modulus and public exponent, big-endian without leading zeros.
    std::vector<unsigned char> getModulus() const;
    std::vector<unsigned char> getExponent() const;
    bool hasPrivateKey() const { return m_hasPrivate; }

    // The DER DigestInfo prefix of a hash type (HAS-160 is 7); empty for none.
    static std::vector<unsigned char> digestInfoPrefix(int hashType);

private:
    struct Wipe {
        void operator()(RSAKEY_st* k) const;
    };
    void requirePublic() const;
    void requirePrivate() const;
    // OAEP hash selector of the engine for the URIs (SHA-1 by default).
    static int oaepSelector(const XMLCh* hashURI, const XMLCh* mgfURI);

    std::unique_ptr<RSAKEY_st, Wipe> m_key;
    bool m_hasPublic = false;
    bool m_hasPrivate = false;
    QXTKCertificate m_cert;
    std::string m_tokenText1;
    std::string m_tokenText2;
    void* m_tokenPointer1 = nullptr;
    void* m_tokenPointer2 = nullptr;
};
