/*
 * Makes key objects from the provider behind the library's global pointer and fills them before
 * handing them out. Each new key sits in a unique_ptr while it is loaded, so a throwing load frees
 * it, and release() passes it to the caller at the end. createKeyEncryptionKey() builds on
 * createRSAKey() for certificates.
 */
#include "QXTKCryptoKeyFactory.h"

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoKeyHMAC.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <memory>

#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoProvider.h"
#include "QXXMLAlgorithmTable.h"

namespace {

const QXTKCryptoProvider& provider() {
    // dynamic_cast gives null both for an unset pointer and for a provider of another class, so
    // both end in the exception.
    const QXTKCryptoProvider* p = dynamic_cast<const QXTKCryptoProvider*>(XSECPlatformUtils::g_cryptoProvider);
    if (!p) throw XSECCryptoException(XSECCryptoException::GeneralError, "The crypto provider is not initialised");
    return *p;
}

}  // namespace

XSECCryptoKeyHMAC* QXTKCryptoKeyFactory::createHMACKey(const unsigned char* key, unsigned int len) {
    std::unique_ptr<XSECCryptoKeyHMAC> k(provider().keyHMAC());
    // A null key counts as empty whatever len says. The cast is needed because setKey() takes a
    // non-const pointer.
    k->setKey(const_cast<unsigned char*>(key), key ? len : 0);
    return k.release();
}

QXTKCryptoKeyKCDSA* QXTKCryptoKeyFactory::createKCDSAKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                      int keyLen) {
    std::unique_ptr<QXTKCryptoKeyKCDSA> k(provider().newKeyKCDSA());
    // The order matters: QXTKCryptoKeyKCDSA refuses a private key while no certificate is loaded.
    if (cert && certLen >= 1) k->loadCertificate(cert, static_cast<unsigned int>(certLen));
    if (key && keyLen >= 1) k->loadPrivateKey(key, static_cast<unsigned int>(keyLen));
    return k.release();
}

QXTKCryptoKeyRSA* QXTKCryptoKeyFactory::createRSAKey(const unsigned char* cert, int certLen, const unsigned char* key,
                                                  int keyLen, const char* tokenText1, const char* tokenText2,
                                                  void* tokenPointer1, void* tokenPointer2) {
    std::unique_ptr<QXTKCryptoKeyRSA> k(provider().newKeyRSA());
    if (cert && certLen >= 1) k->loadCertificate(cert, static_cast<unsigned int>(certLen));
    if (key && keyLen >= 1) k->loadPrivateKey(key, static_cast<unsigned int>(keyLen));
    if (tokenText1) k->setTokenText1(tokenText1);
    if (tokenText2) k->setTokenText2(tokenText2);
    if (tokenPointer1) k->setTokenPointer1(tokenPointer1);
    if (tokenPointer2) k->setTokenPointer2(tokenPointer2);
    return k.release();
}

XSECCryptoKey* QXTKCryptoKeyFactory::createKeyEncryptionKey(int method, const unsigned char* certOrKey, int length,
                                                         std::unique_ptr<QXTKCryptoKeyRSA>& rsa) {
    if (method == QXXMLAlgorithmTable::kEncKW3DES) {
        std::unique_ptr<XSECCryptoSymmetricKey> kek(
            XSECPlatformUtils::g_cryptoProvider->keySymmetric(XSECCryptoSymmetricKey::KEY_3DES_192));
        kek->setKey(certOrKey, static_cast<unsigned int>(length));
        return kek.release();
    }
    // rsa keeps the loaded object and the caller gets a clone, so the two are released separately.
    // The 3DES branch leaves rsa untouched.
    rsa.reset(createRSAKey(certOrKey, length, nullptr, 0));
    return rsa->clone();
}
