/*
 * Signs and verifies digests with KCDSA, taking the public key from a certificate and the private
 * key from a separate encoded structure. The certificate comes first: it supplies p, q, g and y,
 * and loadPrivateKey() adds x to a copy of them. createHash() gives a hash already fed with a
 * block made from y; the caller adds the message, and the finished digest goes to signDigest() or
 * verifyDigest(), which the Base64 forms wrap. Each load works on local objects and changes the
 * members only after its checks, so a refused key or certificate leaves the earlier state in
 * place.
 */
#include "QXTKCryptoKeyKCDSA.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <climits>
#include <cstring>

#include "ASN1Integer.h"
#include "ASN1_KCDSA.h"
#include "ByteString.h"
#include "KCDSA.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoProviderName.h"
#include "RAlgorithmIdentifier.h"
#include "RPrivateKeyInfo.h"

namespace {

[[noreturn]] void fail(const char* message) { throw XSECCryptoException(XSECCryptoException::GeneralError, message); }

std::vector<unsigned char> enumBytes(const ENUM* e) {
    // Starts at ENUM_MAX_BYTES and is cut to the count ENUMToU8 returns; a count of 0 or less
    // gives an empty vector.
    std::vector<unsigned char> out(ENUM_MAX_BYTES);
    const int n = ENUMToU8(out.data(), e);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Compares p, q and g but not y; loadCertificate() compares y itself.
bool sameParameters(const KCDSAKEY* a, const KCDSAKEY* b) {
    return enumBytes(&a->p) == enumBytes(&b->p) && enumBytes(&a->q) == enumBytes(&b->q) &&
           enumBytes(&a->g) == enumBytes(&b->g);
}

// Two ENUMs in one wiped heap block (they are large for the stack).
struct RS {
    RS() : v(new ENUM[2]()) {}
    // Runs on every way out of signing or verifying, exceptions included.
    ~RS() {
        explicit_bzero(v, 2 * sizeof(ENUM));
        delete[] v;
    }
    RS(const RS&) = delete;
    RS& operator=(const RS&) = delete;
    ENUM* v;
};

}  // namespace

// Wipes a key before its memory is freed. After the swaps in the load methods, this covers the old
// key left in the local pointer.
void QXTKCryptoKeyKCDSA::Wipe::operator()(KCDSAKEY_st* k) const {
    if (!k) return;
    explicit_bzero(k, sizeof(*k));
    delete k;
}

QXTKCryptoKeyKCDSA::QXTKCryptoKeyKCDSA() : m_key(new KCDSAKEY_st()) {
    std::memset(m_key.get(), 0, sizeof(KCDSAKEY_st));
}

QXTKCryptoKeyKCDSA::~QXTKCryptoKeyKCDSA() = default;

const XMLCh* QXTKCryptoKeyKCDSA::getProviderName() const { return QXTKCryptoProviderName::kName; }

XSECCryptoKey* QXTKCryptoKeyKCDSA::clone() const {
    QXTKCryptoKeyKCDSA* copy = new QXTKCryptoKeyKCDSA();
    std::memcpy(copy->m_key.get(), m_key.get(), sizeof(KCDSAKEY_st));
    copy->m_hasPublic = m_hasPublic;
    copy->m_hasPrivate = m_hasPrivate;
    copy->m_cert = m_cert;
    return copy;
}

// A hash that KCDSA cannot use throws UnsupportedError, a digest of the wrong size GeneralError;
// SHA-256 needs exactly 32 bytes and gives 2.
int QXTKCryptoKeyKCDSA::selector(int hashType, unsigned int digestLength) {
    const int s = hashType == XSECCryptoHash::HASH_MD5 ? -1 : QXTKCryptoHash::kcdsaSelector(hashType);
    if (s < 0) throw XSECCryptoException(XSECCryptoException::UnsupportedError, "QXTKCryptoKeyKCDSA: unsupported hash");
    if (digestLength != QXTKCryptoHash::digestLength(hashType)) fail("QXTKCryptoKeyKCDSA: the digest has the wrong length");
    return s;
}

void QXTKCryptoKeyKCDSA::loadCertificate(const unsigned char* der, unsigned int length) {
    QXTKCertificate cert;
    cert.load(der, length);
    if (!QXTKCertificate::isKCDSA(cert.keyAlgorithm()))
        throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoKeyKCDSA: the certificate holds no KCDSA key");
    std::unique_ptr<KCDSAKEY_st, Wipe> pub(new KCDSAKEY_st());
    std::memset(pub.get(), 0, sizeof(KCDSAKEY_st));
    const std::vector<unsigned char>& params = cert.keyParameters();
    const std::vector<unsigned char>& y = cert.publicKey();
    // The sizes are held to INT_MAX because the engine takes them as int32_t. A y or q of zero is
    // refused even if it decodes.
    if (params.empty() || params.size() > INT_MAX || y.empty() || y.size() > INT_MAX ||
        E_ASN1_GetKCDSAParams(pub.get(), params.data(), static_cast<int32_t>(params.size())) != 1 ||
        E_ASN1_GetKCDSAPublicKey(pub.get(), y.data(), static_cast<int32_t>(y.size())) != 1 ||
        ENUM_GetFilledBitNum(&pub->y) == 0 || ENUM_GetFilledBitNum(&pub->q) == 0)
        throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoKeyKCDSA: the certificate's key does not decode");
    // With a private key present, m_key stays and the new certificate must carry the same p, q, g
    // and y; otherwise x would be paired with a foreign public key. Without one, a later
    // certificate simply replaces the earlier key.
    if (m_hasPrivate) {
        if (!sameParameters(pub.get(), m_key.get()) || enumBytes(&pub->y) != enumBytes(&m_key->y))
            fail("QXTKCryptoKeyKCDSA: the certificate does not belong to the private key");
    } else {
        m_key.swap(pub);
        m_hasPublic = true;
    }
    m_cert = std::move(cert);
}

void QXTKCryptoKeyKCDSA::loadPrivateKey(const unsigned char* der, unsigned int length) {
    if (!m_hasPublic) fail("QXTKCryptoKeyKCDSA: the certificate must come before the private key");
    if (!der || length == 0 || length > INT_MAX) fail("QXTKCryptoKeyKCDSA: no private key");
    RPrivateKeyInfo info;
    if (info.fromASN1Object(der, static_cast<int>(length), true) != 0) fail("QXTKCryptoKeyKCDSA: the private key does not decode");
    B514Q::ByteString& oid = info.getPrivateKeyAlgorithm()->getAlgorithm();
    if (!QXTKCertificate::isKCDSA(std::string(reinterpret_cast<const char*>(oid.getBuffer()),
                                              static_cast<size_t>(oid.getLength()))))
        fail("QXTKCryptoKeyKCDSA: the private key is no KCDSA key");
    std::unique_ptr<KCDSAKEY_st, Wipe> key(new KCDSAKEY_st());
    // Starts from the certificate's numbers, since only x is taken from the private key structure;
    // parameters found there are just compared.
    std::memcpy(key.get(), m_key.get(), sizeof(KCDSAKEY_st));
    B514Q::ByteString& params = info.getPrivateKeyAlgorithm()->getParameters();
    if (params.getLength() > 0) {
        std::unique_ptr<KCDSAKEY_st, Wipe> own(new KCDSAKEY_st());
        std::memset(own.get(), 0, sizeof(KCDSAKEY_st));
        if (E_ASN1_GetKCDSAParams(own.get(), params.getBuffer(), static_cast<int32_t>(params.getLength())) != 1)
            fail("QXTKCryptoKeyKCDSA: the private key's parameters do not decode");
        if (!sameParameters(own.get(), key.get())) fail("QXTKCryptoKeyKCDSA: the private key does not belong to the certificate");
    }
    ASN1Integer x;
    if (x.fromASN1Object(info.getPrivateKey()) != 0) fail("QXTKCryptoKeyKCDSA: the private key does not decode");
    B514Q::ByteString xBytes;
    // The length is checked before the bytes go into the fixed-size number in key->x.
    if (x.getBigInteger(xBytes, false) != 0 || xBytes.getLength() == 0 || xBytes.getLength() > E_KCDSA_MAX_P_BYTES)
        fail("QXTKCryptoKeyKCDSA: unusable private key");
    U8ToENUM(&key->x, xBytes.getBuffer(), static_cast<int32_t>(xBytes.getLength()));
    // x must lie in 1 to q - 1. Whether it belongs to y is not tested here; signDigest() finds out
    // by verifying its own signature.
    if (ENUM_GetFilledBitNum(&key->x) == 0 || EB_GE(&key->x, &key->q)) fail("QXTKCryptoKeyKCDSA: unusable private key");
    m_key.swap(key);
    m_hasPrivate = true;
}

QXTKCryptoHash* QXTKCryptoKeyKCDSA::createHash(int hashType) const {
    if (!m_hasPublic) fail("QXTKCryptoKeyKCDSA: no key loaded");
    const int s = hashType == XSECCryptoHash::HASH_MD5 ? -1 : QXTKCryptoHash::kcdsaSelector(hashType);
    if (s < 0) throw XSECCryptoException(XSECCryptoException::UnsupportedError, "QXTKCryptoKeyKCDSA: unsupported hash");
    // z is one hash block made of the last l bytes of y, with zeros in front if y is shorter. For
    // SHA-256, l is 64: a 256-byte y gives its bytes 192 to 255, a 60-byte y four zeros and then
    // y.
    const size_t l = QXTKCryptoHash::blockLength(hashType);
    std::vector<unsigned char> y = enumBytes(&m_key->y);
    std::vector<unsigned char> z(l, 0);
    if (y.size() >= l)
        std::memcpy(z.data(), y.data() + (y.size() - l), l);
    else
        std::memcpy(z.data() + (l - y.size()), y.data(), y.size());
    // The caller owns this hash. Its reset() and finish() start over without z, so each message
    // needs a new one from here.
    QXTKCryptoHash* h = new QXTKCryptoHash(hashType, false);
    h->update(z.data(), z.size());
    return h;
}

std::vector<unsigned char> QXTKCryptoKeyKCDSA::signDigest(const unsigned char* digest, unsigned int length,
                                                          int hashType) const {
    if (!m_hasPrivate) fail("QXTKCryptoKeyKCDSA: no private key loaded");
    if (!digest) fail("QXTKCryptoKeyKCDSA: no digest");
    const int s = selector(hashType, length);
    RS rs;
    if (E_KCDSA1_Sign(m_key.get(), s, &rs.v[0], &rs.v[1], digest, static_cast<int32_t>(length)) != 1)
        fail("QXTKCryptoKeyKCDSA: signing failed");
    // R as exactly the digest's length, S as the bytes of its significant bits.
    const int32_t sBits = ENUM_GetFilledBitNum(&rs.v[1]);
    // Rounds up to whole bytes: 201 bits need (201 + 7) / 8 = 26.
    const int32_t sLen = (sBits + 7) / 8;
    std::vector<unsigned char> r(length + 1), sv(static_cast<size_t>(sLen) + 1);
    if (ENUMToU82(r.data(), &rs.v[0], static_cast<int32_t>(length)) != 1 || ENUMToU82(sv.data(), &rs.v[1], sLen) != 1)
        fail("QXTKCryptoKeyKCDSA: signing failed");
    const uint8_t* values[2] = {r.data(), sv.data()};
    const int32_t bits[2] = {static_cast<int32_t>(8 * length), sBits};
    // With a null buffer the call only reports the size; the second call must then return the same
    // number.
    const int32_t size = E_ASN1_PutKCDSASign(values, bits, nullptr);
    if (size <= 0) fail("QXTKCryptoKeyKCDSA: signing failed");
    std::vector<unsigned char> out(static_cast<size_t>(size));
    if (E_ASN1_PutKCDSASign(values, bits, out.data()) != size) fail("QXTKCryptoKeyKCDSA: signing failed");
    // A key that does not match y would give a signature nobody can check.
    if (!verifyDigest(digest, length, out.data(), static_cast<unsigned int>(out.size()), hashType))
        fail("QXTKCryptoKeyKCDSA: the private key does not belong to the certificate");
    return out;
}

bool QXTKCryptoKeyKCDSA::verifyDigest(const unsigned char* digest, unsigned int length,
                                      const unsigned char* signature, unsigned int signatureLength,
                                      int hashType) const {
    if (!m_hasPublic) fail("QXTKCryptoKeyKCDSA: no key loaded");
    if (!digest) fail("QXTKCryptoKeyKCDSA: no digest");
    const int s = selector(hashType, length);
    // From here on a malformed signature is a plain false, while a missing key, a null digest or
    // an unsuitable hash has thrown above.
    if (!signature || signatureLength == 0 || signatureLength > INT_MAX) return false;
    RS rs;
    ENUM* vals[2] = {&rs.v[0], &rs.v[1]};
    if (E_ASN1_GetKCDSASign(vals, 2, signature, static_cast<int32_t>(signatureLength)) != 1) return false;
    // R is a whole digest; a shorter R cannot be this hash's.
    if ((ENUM_GetFilledBitNum(&rs.v[0]) + 7) / 8 > static_cast<int>(length)) return false;
    return E_KCDSA1_Verify(m_key.get(), s, digest, static_cast<int32_t>(length), &rs.v[0], &rs.v[1]) == 1;
}

unsigned int QXTKCryptoKeyKCDSA::signBase64Signature(const unsigned char* digest, unsigned int length, char* out,
                                                     unsigned int outLength, int hashType) const {
    const std::vector<unsigned char> der = signDigest(digest, length, hashType);
    const std::string b64 = QXTKCryptoBase64::encodeAll(der.data(), der.size(), false);
    // Equality is refused too, as the copy includes the terminating NUL: a 70-byte signature makes
    // 96 characters and needs an outLength of at least 97. The returned length leaves out the NUL.
    if (!out || b64.size() >= outLength) fail("QXTKCryptoKeyKCDSA: signature buffer too small");
    std::memcpy(out, b64.c_str(), b64.size() + 1);
    return static_cast<unsigned int>(b64.size());
}

bool QXTKCryptoKeyKCDSA::verifyBase64Signature(const unsigned char* digest, unsigned int length,
                                               const char* base64Signature, unsigned int base64Length,
                                               int hashType) const {
    if (!base64Signature) return false;
    std::vector<unsigned char> der;
    // Text that does not decode counts as a signature that does not match. verifyDigest() is
    // called outside the try, so its exceptions for a missing key or a wrong digest still reach
    // the caller.
    try {
        der = QXTKCryptoBase64::decodeAll(base64Signature, base64Length);
    } catch (const XSECCryptoException&) {
        return false;
    }
    return verifyDigest(digest, length, der.data(), static_cast<unsigned int>(der.size()), hashType);
}
