// The key an XML Signature is made or checked with: a signer's certificate
// and private key (RSA or KCDSA), a certificate alone for checking, or an
// HMAC secret. Signing and checking run over the canonical SignedInfo octets:
// an RSA signer signs through the crypto provider's key object it was given
// (which carries the caller's token parameters), other RSA work and HMAC
// through the toolkit's functions, KCDSA through the crypto provider's key
// object (HAS-160 included). Every byte held is wiped on release.
#pragma once
#include <memory>
#include <string>
#include <vector>

class QXTKCryptoKeyRSA;

class XMLDSIGKey {
public:
    enum Kind { kRSA, kKCDSA, kHMAC };

    XMLDSIGKey(Kind kind, const unsigned char* cert, int certLen, const unsigned char* key, int keyLen);
    ~XMLDSIGKey();
    XMLDSIGKey(const XMLDSIGKey&) = delete;
    XMLDSIGKey& operator=(const XMLDSIGKey&) = delete;

    // An RSA signer over a key object of the crypto provider (made by
    // createRSAKey with the caller's token parameters); it signs.
    XMLDSIGKey(std::unique_ptr<QXTKCryptoKeyRSA> rsaKey, const unsigned char* cert, int certLen);

    Kind kind() const { return m_kind; }
    // The RSA key object a signer signs with; null for other keys.
    const QXTKCryptoKeyRSA* rsaKeyObject() const { return m_rsaKey.get(); }
    const std::vector<unsigned char>& certificate() const { return m_cert; }

    // The signature value of data under hashMethod (the library's hash-method
    // numbering). Raises 12011 with the toolkit's text on failure.
    std::vector<unsigned char> sign(int hashMethod, const std::string& data) const;
    // True when value is a valid signature (or full-length MAC) of data.
    bool verify(int hashMethod, const std::string& data, const std::vector<unsigned char>& value) const;

    // The toolkit's digest number for one of the library's hash methods; 0
    // when the toolkit has none.
    static int toolkitHash(int hashMethod);
    // The digest of data under one of the library's hash methods.
    static std::vector<unsigned char> digest(int hashMethod, const std::string& data);

private:
    Kind m_kind;
    std::vector<unsigned char> m_cert;
    std::vector<unsigned char> m_secret;  // private key or HMAC key
    std::unique_ptr<QXTKCryptoKeyRSA> m_rsaKey;
};
