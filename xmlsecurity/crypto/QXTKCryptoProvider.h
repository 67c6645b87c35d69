// The crypto provider of the signature library over the toolkit's engine:
// digests and HMACs (HAS-160 as hash type 7), HMAC keys of any bytes, RSA and
// KCDSA key objects, X.509 certificates, symmetric keys (3DES, AES, and SEED
// and ARIA as types 5 and 7; NEAT, type 6, has no cipher in the engine),
// random bytes and a Base64 coder. DSA and EC keys are refused.
//
// Made once per process and handed to XSECPlatformUtils::Initialise, which
// owns it from then on. Every object it makes is the caller's to delete.
// Failures throw XSECCryptoException.
#pragma once
#include <xsec/enc/XSECCryptoProvider.hpp>

#include "QXTKCryptoProviderName.h"

class QXTKCryptoKeyKCDSA;
class QXTKCryptoKeyRSA;

class QXTKCryptoProvider : public XSECCryptoProvider {
public:
    QXTKCryptoProvider() = default;
    ~QXTKCryptoProvider() override = default;

    static constexpr const auto& kProviderName = QXTKCryptoProviderName::kName;

    unsigned int getMaxHashSize() const override { return 64; }
    // Digest URIs of the library's algorithm table, HAS-160 included.
    XSECCryptoHash* hash(const XMLCh* uri) const override;
    XSECCryptoHash* hash(XSECCryptoHash::HashType type) const override;
    // Digest URIs, or HMAC signature URIs.
    XSECCryptoHash* HMAC(const XMLCh* uri) const override;
    XSECCryptoHash* HMAC(XSECCryptoHash::HashType type) const override;
    XSECCryptoKeyHMAC* keyHMAC() const override;
    XSECCryptoBase64* base64() const override;
    XSECCryptoKeyDSA* keyDSA() const override;  // refused
    XSECCryptoKeyRSA* keyRSA() const override;
    XSECCryptoKeyEC* keyEC() const override;  // refused
    // A DER SubjectPublicKeyInfo (RSA or KCDSA) or an RSA PKCS#8
    // PrivateKeyInfo, in Base64 when base64 is set.
    XSECCryptoKey* keyDER(const char* buf, unsigned long buflen, bool base64) const override;
    XSECCryptoX509* X509() const override;
    bool algorithmSupported(XSECCryptoSymmetricKey::SymmetricKeyType alg) const override;
    bool algorithmSupported(XSECCryptoHash::HashType alg) const override;
    XSECCryptoSymmetricKey* keySymmetric(XSECCryptoSymmetricKey::SymmetricKeyType alg) const override;
    // Fills the buffer from the engine's generator; returns numOctets.
    unsigned int getRandom(unsigned char* buffer, unsigned int numOctets) const override;
    const XMLCh* getProviderName() const override { return kProviderName; }

    // This library's additions: the concrete key objects.
    QXTKCryptoKeyRSA* newKeyRSA() const;
    QXTKCryptoKeyKCDSA* newKeyKCDSA() const;
};
