/*
 * Holds one certificate in two forms, parsed and as Base64 text, and builds key objects from it.
 * Both loaders end in loadX509DER, which sets the two forms together; clonePublicKey needs a
 * loaded certificate.
 */
#include "QXTKCryptoX509.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <memory>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoProviderName.h"

// KEY_NONE covers both no certificate and a key other than RSA. A KCDSA certificate reports it
// too, although clonePublicKey does return a key for one.
XSECCryptoKey::KeyType QXTKCryptoX509::getPublicKeyType() const {
    if (m_cert.loaded() && m_cert.keyAlgorithm() == QXTKCertificate::kRSAEncryption) return XSECCryptoKey::KEY_RSA_PUBLIC;
    return XSECCryptoKey::KEY_NONE;
}

XSECCryptoKey* QXTKCryptoX509::clonePublicKey() const {
    if (!m_cert.loaded()) throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoX509: no certificate loaded");
    const std::vector<unsigned char>& der = m_cert.der();
    if (m_cert.keyAlgorithm() == QXTKCertificate::kRSAEncryption) {
        // The key object reads the whole certificate, not just the key bits; the unique_ptr frees
        // it if loading throws.
        std::unique_ptr<QXTKCryptoKeyRSA> key(new QXTKCryptoKeyRSA());
        key->loadCertificate(der.data(), static_cast<unsigned int>(der.size()));
        return key.release();
    }
    if (QXTKCertificate::isKCDSA(m_cert.keyAlgorithm())) {
        std::unique_ptr<QXTKCryptoKeyKCDSA> key(new QXTKCryptoKeyKCDSA());
        key->loadCertificate(der.data(), static_cast<unsigned int>(der.size()));
        return key.release();
    }
    throw XSECCryptoException(XSECCryptoException::UnsupportedError, "QXTKCryptoX509: the key type is not supported");
}

const XMLCh* QXTKCryptoX509::getProviderName() const { return QXTKCryptoProviderName::kName; }

void QXTKCryptoX509::loadX509Base64Bin(const char* buf, unsigned int len) {
    if (!buf) throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoX509: no certificate");
    std::vector<unsigned char> der;
    // Decoding errors are rethrown as X509Error, so callers see the certificate category.
    try {
        der = QXTKCryptoBase64::decodeAll(buf, len);
    } catch (const XSECCryptoException&) {
        throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoX509: the certificate is not Base64");
    }
    loadX509DER(der.data(), static_cast<unsigned int>(der.size()));
}

// Parses and encodes into locals first, so input that fails there leaves the previous certificate
// in place.
void QXTKCryptoX509::loadX509DER(const unsigned char* der, unsigned int length) {
    QXTKCertificate cert;
    cert.load(der, length);
    const std::string b64 = QXTKCryptoBase64::encodeAll(der, length, true);
    m_base64.sbStrcpyIn(b64.c_str());
    m_cert = std::move(cert);
}
