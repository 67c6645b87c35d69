/*
 * Answers the signature library's requests for crypto objects by mapping algorithm URIs or numeric
 * types to the engine's types and returning new wrapper objects. URI requests pass through the
 * algorithm table first, while requests by type go straight to the constructors. keyDER does the
 * most work: it tries the bytes as a public key, then as a private key, and hands a match to an
 * RSA key object. The class has no data members, so its calls need no particular order.
 */
#include "QXTKCryptoProvider.h"

#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/enc/XSECCryptoException.hpp>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ByteString.h"
#include "QXTKCertificate.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoKeyHMAC.h"
#include "QXTKCryptoKeyKCDSA.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXTKCryptoX509.h"
#include "QXTKXMLCh.h"
#include "QXXMLAlgorithmTable.h"
#include "RAND.h"
#include "RAlgorithmIdentifier.h"
#include "RPrivateKeyInfo.h"
#include "RSubjectPublicKeyInfo.h"

using namespace xercesc;

namespace {

// Being noreturn lets value-returning methods such as keyDSA end with this call and no return
// statement.
[[noreturn]] void unsupported(const char* message) {
    throw XSECCryptoException(XSECCryptoException::UnsupportedError, message);
}

}  // namespace

XSECCryptoHash* QXTKCryptoProvider::hash(const XMLCh* uri) const {
    const int type = QXXMLAlgorithmTable::digestFromURI(qxtkAscii(uri).c_str());
    if (type == QXXMLAlgorithmTable::kHashNone) unsupported("QXTKCryptoProvider: unknown digest algorithm");
    return new QXTKCryptoHash(type, false);
}

XSECCryptoHash* QXTKCryptoProvider::hash(XSECCryptoHash::HashType type) const { return new QXTKCryptoHash(type, false); }

// Tries the URI as a plain digest first, then as a signature URI, which must be of the HMAC kind;
// in that second case signatureFromURI supplies the digest through type.
XSECCryptoHash* QXTKCryptoProvider::HMAC(const XMLCh* uri) const {
    const std::string text = qxtkAscii(uri);
    int type = QXXMLAlgorithmTable::digestFromURI(text.c_str());
    int signature = 0;
    if (type == QXXMLAlgorithmTable::kHashNone &&
        (!QXXMLAlgorithmTable::signatureFromURI(text.c_str(), &signature, &type) ||
         signature != QXXMLAlgorithmTable::kSigHMAC))
        unsupported("QXTKCryptoProvider: unknown HMAC algorithm");
    return new QXTKCryptoHash(type, true);
}

XSECCryptoHash* QXTKCryptoProvider::HMAC(XSECCryptoHash::HashType type) const { return new QXTKCryptoHash(type, true); }

XSECCryptoKeyHMAC* QXTKCryptoProvider::keyHMAC() const { return new QXTKCryptoKeyHMAC(); }

XSECCryptoBase64* QXTKCryptoProvider::base64() const { return new QXTKCryptoBase64(); }

XSECCryptoKeyDSA* QXTKCryptoProvider::keyDSA() const { unsupported("QXTKCryptoProvider: DSA keys are not supported"); }

XSECCryptoKeyRSA* QXTKCryptoProvider::keyRSA() const { return newKeyRSA(); }

XSECCryptoKeyEC* QXTKCryptoProvider::keyEC() const { unsupported("QXTKCryptoProvider: EC keys are not supported"); }

QXTKCryptoKeyRSA* QXTKCryptoProvider::newKeyRSA() const { return new QXTKCryptoKeyRSA(); }

QXTKCryptoKeyKCDSA* QXTKCryptoProvider::newKeyKCDSA() const { return new QXTKCryptoKeyKCDSA(); }

XSECCryptoKey* QXTKCryptoProvider::keyDER(const char* buf, unsigned long buflen, bool base64) const {
    // The upper bound keeps the later casts of the size to int from overflowing.
    if (!buf || buflen == 0 || buflen > INT_MAX) throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoProvider: no key");
    std::vector<unsigned char> der;
    if (base64)
        der = QXTKCryptoBase64::decodeAll(buf, buflen);
    else
        der.assign(reinterpret_cast<const unsigned char*>(buf), reinterpret_cast<const unsigned char*>(buf) + buflen);
    // Declared after der, so it is destroyed first and wipes the bytes while the vector still
    // exists, on returns and throws alike. The bytes may be a private key.
    struct WipeOnExit {
        std::vector<unsigned char>& v;
        ~WipeOnExit() {
            if (!v.empty()) explicit_bzero(v.data(), v.size());
        }
    } wipeOnExit{der};
    if (der.empty()) throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoProvider: no key");

    // fromASN1Object returns 0 on success. A failure here means only that the bytes are not a
    // public key structure, so the private form is tried next.
    RSubjectPublicKeyInfo spki;
    if (spki.fromASN1Object(der.data(), static_cast<int>(der.size()), true) == 0) {
        B514Q::ByteString& oid = spki.getAlgorithm()->getAlgorithm();
        const std::string alg(reinterpret_cast<const char*>(oid.getBuffer()), static_cast<size_t>(oid.getLength()));
        if (alg == QXTKCertificate::kRSAEncryption) {
            B514Q::ByteString& bits = spki.getSubjectPublicKey();
            // The unique_ptr frees the key object if loading throws; release hands it to the
            // caller once the key is in.
            std::unique_ptr<QXTKCryptoKeyRSA> key(newKeyRSA());
            key->loadPublicKey(bits.getBuffer(), static_cast<unsigned int>(bits.getLength()));
            return key.release();
        }
        unsupported("QXTKCryptoProvider: the key type is not supported");
    }
    // This parse is a test of the outer structure: info is not read afterwards, and loadPrivateKey
    // gets the complete DER, unlike loadPublicKey, which gets just the inner key bits.
    RPrivateKeyInfo info;
    if (info.fromASN1Object(der.data(), static_cast<int>(der.size()), true) == 0) {
        std::unique_ptr<QXTKCryptoKeyRSA> key(newKeyRSA());
        key->loadPrivateKey(der.data(), static_cast<unsigned int>(der.size()));
        return key.release();
    }
    throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoProvider: the key does not decode");
}

XSECCryptoX509* QXTKCryptoProvider::X509() const { return new QXTKCryptoX509(); }

bool QXTKCryptoProvider::algorithmSupported(XSECCryptoSymmetricKey::SymmetricKeyType alg) const {
    return QXTKCryptoSymmetricKey::supported(alg);
}

bool QXTKCryptoProvider::algorithmSupported(XSECCryptoHash::HashType alg) const { return QXTKCryptoHash::supported(alg); }

// Throws for a type that algorithmSupported rejects, since both consult the same table.
XSECCryptoSymmetricKey* QXTKCryptoProvider::keySymmetric(XSECCryptoSymmetricKey::SymmetricKeyType alg) const {
    return new QXTKCryptoSymmetricKey(alg);
}

unsigned int QXTKCryptoProvider::getRandom(unsigned char* buffer, unsigned int numOctets) const {
    // Zero octets succeed before the pointer is looked at, so a null buffer is accepted in that
    // case.
    if (numOctets == 0) return 0;
    if (!buffer || numOctets > INT_MAX) throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoProvider: no buffer");
    // The generator hashes the buffer's content in; start from zeros.
    std::memset(buffer, 0, numOctets);
    // A generator failure throws, so callers have no short count to check for.
    if (E_GetRandBytes(buffer, static_cast<int32_t>(numOctets)) != 0)
        throw XSECCryptoException(XSECCryptoException::GeneralError, "QXTKCryptoProvider: the random generator failed");
    return numOctets;
}
