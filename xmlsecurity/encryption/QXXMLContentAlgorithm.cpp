/*
 * Looks up one row of a fixed table by the caller's code, by method number or by EncryptionMethod
 * URI, and makes the provider's key object from that row. A URI is first turned into a method
 * number, so byURI ends in the same search as byMethod. The rows have static storage: a returned
 * pointer stays valid and is not to be deleted.
 */
#include "QXXMLContentAlgorithm.h"

#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <memory>

#include "QXTKCryptoSymmetricKey.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLException.h"
#include "QXXMLErrorCodes.h"

namespace {

using T = QXXMLAlgorithmTable;

const QXXMLContentAlgorithm kRows[] = {
    {1, 24, XSECCryptoSymmetricKey::KEY_3DES_192, T::kEnc3DESCBC},
    {2, 16, QXTKCryptoSymmetricKey::kKeySEED128, T::kEncSEEDCBC},
    {3, 16, QXTKCryptoSymmetricKey::kKeyNEAT128, T::kEncNEATCBC},
    {4, 16, QXTKCryptoSymmetricKey::kKeyARIA128, T::kEncARIACBC},
};

}  // namespace

const QXXMLContentAlgorithm* QXXMLContentAlgorithm::byCode(int code) {
    for (const QXXMLContentAlgorithm& r : kRows) {
        if (r.code == code) return &r;
    }
    return nullptr;
}

const QXXMLContentAlgorithm* QXXMLContentAlgorithm::byMethod(int method) {
    for (const QXXMLContentAlgorithm& r : kRows) {
        if (r.method == method) return &r;
    }
    return nullptr;
}

const QXXMLContentAlgorithm* QXXMLContentAlgorithm::byURI(const XMLCh* uri) {
    if (!uri) return nullptr;
    return byMethod(T::encryptionFromURI(qxtkAscii(uri).c_str()));
}

// The caller's buffer must hold keyLen bytes, 24 for code 1 and 16 for the others, as no length is
// passed to check.
XSECCryptoSymmetricKey* QXXMLContentAlgorithm::makeKey(const unsigned char* key) const {
    std::unique_ptr<XSECCryptoSymmetricKey> k;
    try {
        k.reset(XSECPlatformUtils::g_cryptoProvider->keySymmetric(
            static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(keyType)));
    } catch (const XSECCryptoException&) {
        throw QXXMLException(QXXMLCode::kSymmetricKey);
    }
    if (!k) throw QXXMLException(QXXMLCode::kSymmetricKey);
    // The unique_ptr still owns the object here, so a throwing setKey does not leak it; that
    // exception leaves unchanged, being outside the try.
    if (key) k->setKey(key, static_cast<unsigned int>(keyLen));
    return k.release();
}
