// An X.509 certificate for the signature library: loaded from Base64 (as
// the library reads X509Certificate elements) or from DER. RSA and KCDSA keys
// are handed out as this provider's key objects; other keys (EC, DSA) are
// refused. getDEREncodingSB holds the certificate as Base64 text, the form
// the signature library writes into X509Certificate.
#pragma once
#include <xsec/enc/XSECCryptoX509.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include "QXTKCertificate.h"

class QXTKCryptoX509 : public XSECCryptoX509 {
public:
    QXTKCryptoX509() = default;
    ~QXTKCryptoX509() override = default;

    XSECCryptoKey::KeyType getPublicKeyType() const override;
    // A new key object of the public key (caller deletes); throws for a key
    // type this provider refuses.
    XSECCryptoKey* clonePublicKey() const override;
    const XMLCh* getProviderName() const override;
    void loadX509Base64Bin(const char* buf, unsigned int len) override;
    safeBuffer& getDEREncodingSB() override { return m_base64; }
    const safeBuffer& getDEREncodingSB() const override { return m_base64; }

    void loadX509DER(const unsigned char* der, unsigned int length);
    const QXTKCertificate& certificate() const { return m_cert; }

private:
    QXTKCertificate m_cert;
    safeBuffer m_base64;
};
