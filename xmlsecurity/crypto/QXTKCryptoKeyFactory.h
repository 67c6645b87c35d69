// Key objects of the process-wide crypto provider, made for the handle's
// operations and the signature keys. The caller deletes what it gets.
#pragma once
#include <memory>

class QXTKCryptoKeyKCDSA;
class QXTKCryptoKeyRSA;
class XSECCryptoKey;
class XSECCryptoKeyHMAC;

class QXTKCryptoKeyFactory {
public:
    // A certificate or private key is loaded when non-null with a length of
    // at least 1, the certificate first; the RSA key object then takes each
    // non-null token parameter. Throw XSECCryptoException when a key does
    // not load.
    static XSECCryptoKeyHMAC* createHMACKey(const unsigned char* key, unsigned int len);
    static QXTKCryptoKeyKCDSA* createKCDSAKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                              int keyLen);
    static QXTKCryptoKeyRSA* createRSAKey(const unsigned char* cert, int certLen, const unsigned char* key, int keyLen,
                                          const char* tokenText1 = nullptr, const char* tokenText2 = nullptr,
                                          void* tokenPointer1 = nullptr, void* tokenPointer2 = nullptr);
    // The key that wraps a content key: for KW-TripleDES the 24 bytes given,
    // else the RSA public key of the certificate given, which is also kept in
    // rsa for the recipient's details. The caller owns the result.
    static XSECCryptoKey* createKeyEncryptionKey(int method, const unsigned char* certOrKey, int length,
                                                 std::unique_ptr<QXTKCryptoKeyRSA>& rsa);
};
