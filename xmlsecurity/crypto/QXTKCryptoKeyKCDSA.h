// A KCDSA key object over the toolkit's engine. It loads a DER certificate
// (domain parameters p, q, g and the public value y) and then a DER PKCS#8
// PrivateKeyInfo (x; its parameters must be the certificate's). The digest
// it signs and verifies is H = Hash(Z || M), Z the last block-length bytes of
// y: createHash gives a hash already fed with Z, so a caller feeds M and
// hands the result to sign or verify. Hash types: SHA-1 (1), SHA-256 (4),
// SHA-512 (6) and HAS-160 (7). A signature is the toolkit's DER
// SEQUENCE { R BIT STRING, S INTEGER }, handed out in Base64; a fresh
// signature is checked against y before it leaves, so a private key that does
// not belong to the certificate fails instead of signing.
//
// The signature library has no key type for KCDSA: getKeyType gives KEY_NONE
// and callers recognise the object by its class. Failures throw
// XSECCryptoException; key material is wiped on release.
#pragma once
#include <xsec/enc/XSECCryptoKey.hpp>

#include <memory>
#include <string>
#include <vector>

#include "QXTKCertificate.h"

class QXTKCryptoHash;
struct KCDSAKEY_st;

class QXTKCryptoKeyKCDSA : public XSECCryptoKey {
public:
    QXTKCryptoKeyKCDSA();
    ~QXTKCryptoKeyKCDSA() override;
    QXTKCryptoKeyKCDSA(const QXTKCryptoKeyKCDSA&) = delete;
    QXTKCryptoKeyKCDSA& operator=(const QXTKCryptoKeyKCDSA&) = delete;

    KeyType getKeyType() const override { return KEY_NONE; }
    const XMLCh* getProviderName() const override;
    XSECCryptoKey* clone() const override;

    // A certificate of a KCDSA key (either KCDSA key OID).
    void loadCertificate(const unsigned char* der, unsigned int length);
    // Needs the certificate first: y comes from it.
    void loadPrivateKey(const unsigned char* der, unsigned int length);
    bool hasPublicKey() const { return m_hasPublic; }
    bool hasPrivateKey() const { return m_hasPrivate; }

    // A new hash of the type (caller deletes) already fed with Z.
    QXTKCryptoHash* createHash(int hashType) const;
    // The DER signature of a digest made by createHash's hash.
    std::vector<unsigned char> signDigest(const unsigned char* digest, unsigned int length, int hashType) const;
    // true when the DER signature is valid for the digest; false for a
    // signature that is not, or does not decode.
    bool verifyDigest(const unsigned char* digest, unsigned int length, const unsigned char* signature,
                      unsigned int signatureLength, int hashType) const;
    // The same with the signature in Base64 (no line breaks when signing);
    // sign returns the text's length.
    unsigned int signBase64Signature(const unsigned char* digest, unsigned int length, char* out,
                                     unsigned int outLength, int hashType) const;
    bool verifyBase64Signature(const unsigned char* digest, unsigned int length, const char* base64Signature,
                               unsigned int base64Length, int hashType) const;

    // Certificate texts (UTF-8; empty without a certificate).
    const char* getIssuerName() const { return m_cert.issuerName().c_str(); }
    const char* getSerialNumber() const { return m_cert.serialNumber().c_str(); }
    const char* getSubjectName() const { return m_cert.subjectName().c_str(); }
    const std::vector<unsigned char>& getCertificate() const { return m_cert.der(); }

private:
    struct Wipe {
        void operator()(KCDSAKEY_st* k) const;
    };
    // The engine's selector; throws for a hash KCDSA does not take here.
    static int selector(int hashType, unsigned int digestLength);

    std::unique_ptr<KCDSAKEY_st, Wipe> m_key;
    bool m_hasPublic = false;
    bool m_hasPrivate = false;
    QXTKCertificate m_cert;
};
