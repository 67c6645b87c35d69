/*
 * Wraps one engine RSA key struct and checks arguments, state and sizes around the engine's raw
 * calls. The loaders fill the struct and set two flags; the signing, verifying, encrypting and
 * decrypting methods test those flags first and then work in blocks of exactly the modulus length.
 * The DER loaders build a new key on the side and swap it in after its checks pass, so a refused
 * input leaves the old key in place. A certificate and a private key may come in either order, the
 * second being compared with the modulus and exponent already held. Buffers that receive recovered
 * plaintext or a fresh signature are wiped when they go out of scope, also when an exception is
 * thrown.
 */
#include "QXTKCryptoKeyRSA.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <climits>
#include <cstring>

#include "ASN1_RSA.h"
#include "ByteString.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoProviderName.h"
#include "QXTKXMLCh.h"
#include "RAlgorithmIdentifier.h"
#include "RPrivateKeyInfo.h"
#include "RSA.h"

namespace {

// Being noreturn, it lets the code after a check rely on the checked condition, as the padding
// branches below do in their final else.
[[noreturn]] void fail(const char* message) { throw XSECCryptoException(XSECCryptoException::RSAError, message); }

// A wiped scratch buffer.
struct Scratch {
    // The size is fixed here for the buffer's whole life. Growing the vector later would move the
    // data and free the old block without wiping it.
    explicit Scratch(size_t n) : bytes(n, 0) {}
    ~Scratch() {
        if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    }
    unsigned char* data() { return bytes.data(); }
    std::vector<unsigned char> bytes;
};

// Converts into the largest possible buffer, then cuts it to the count the engine reports. A zero
// or negative count gives an empty vector.
std::vector<unsigned char> enumBytes(const ENUM* e) {
    std::vector<unsigned char> out(ENUM_MAX_BYTES);
    const int n = ENUMToU8(out.data(), e);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The URIs are compared as exact text, so another spelling of the same algorithm counts as
// unsupported.
const char kSHA1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
const char kSHA256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
const char kMGF1SHA1[] = "http://www.w3.org/2009/xmlenc11#mgf1sha1";
const char kMGF1SHA256[] = "http://www.w3.org/2009/xmlenc11#mgf1sha256";

}  // namespace

// Runs whenever an owning pointer lets go of a key, including an old key swapped out by a loader.
// explicit_bzero is used because a plain memset just before delete may be optimised away.
void QXTKCryptoKeyRSA::Wipe::operator()(RSAKEY_st* k) const {
    if (!k) return;
    explicit_bzero(k, sizeof(*k));
    delete k;
}

// The struct exists from construction on, so m_key is not null even without a key; the flags tell
// whether one is loaded. The zeroed numbers also let the modulus and exponent loaders see which
// half is still missing.
QXTKCryptoKeyRSA::QXTKCryptoKeyRSA() : m_key(new RSAKEY_st()) { std::memset(m_key.get(), 0, sizeof(RSAKEY_st)); }

// std::string does not clear its memory, so the token texts are wiped by hand; the key struct is
// wiped by its deleter.
QXTKCryptoKeyRSA::~QXTKCryptoKeyRSA() {
    if (!m_tokenText1.empty()) explicit_bzero(&m_tokenText1[0], m_tokenText1.size());
    if (!m_tokenText2.empty()) explicit_bzero(&m_tokenText2[0], m_tokenText2.size());
}

// The private flag is tested first because a loaded private key sets both flags.
XSECCryptoKey::KeyType QXTKCryptoKeyRSA::getKeyType() const {
    if (m_hasPrivate) return KEY_RSA_PAIR;
    if (m_hasPublic) return KEY_RSA_PUBLIC;
    return KEY_NONE;
}

const XMLCh* QXTKCryptoKeyRSA::getProviderName() const { return QXTKCryptoProviderName::kName; }

// The key is copied byte by byte, which holds only while RSAKEY_st owns no memory through
// pointers. The two token pointers are copied as they are, so both objects then refer to the same
// target. The caller owns the returned object.
XSECCryptoKey* QXTKCryptoKeyRSA::clone() const {
    QXTKCryptoKeyRSA* copy = new QXTKCryptoKeyRSA();
    std::memcpy(copy->m_key.get(), m_key.get(), sizeof(RSAKEY_st));
    copy->m_hasPublic = m_hasPublic;
    copy->m_hasPrivate = m_hasPrivate;
    copy->m_cert = m_cert;
    copy->m_tokenText1 = m_tokenText1;
    copy->m_tokenText2 = m_tokenText2;
    copy->m_tokenPointer1 = m_tokenPointer1;
    copy->m_tokenPointer2 = m_tokenPointer2;
    return copy;
}

void QXTKCryptoKeyRSA::requirePublic() const {
    if (!m_hasPublic) fail("QXTKCryptoKeyRSA: no public key loaded");
}

void QXTKCryptoKeyRSA::requirePrivate() const {
    if (!m_hasPrivate) fail("QXTKCryptoKeyRSA: no private key loaded");
}

// Rounds the bit count up to whole bytes: 2048 bits give 2055 / 8 = 256, and 1025 bits give 1032 /
// 8 = 129. The other methods size their blocks by this value.
unsigned int QXTKCryptoKeyRSA::getLength() const {
    if (!m_hasPublic) return 0;
    return static_cast<unsigned int>((ENUM_GetFilledBitNum(&m_key->n) + 7) / 8);
}

std::vector<unsigned char> QXTKCryptoKeyRSA::getModulus() const {
    requirePublic();
    return enumBytes(&m_key->n);
}

std::vector<unsigned char> QXTKCryptoKeyRSA::getExponent() const {
    requirePublic();
    return enumBytes(&m_key->e);
}

// Signing and verifying append the raw digest to this prefix to form the block that gets padded.
// The empty vector for an unknown type is what they test to refuse it.
std::vector<unsigned char> QXTKCryptoKeyRSA::digestInfoPrefix(int hashType) {
    static const unsigned char kMD5[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                         0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    static const unsigned char kSHA1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                              0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    static const unsigned char kSHA256Info[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    static const unsigned char kSHA512Info[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                                0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    // HAS-160: 1.2.410.200004.1.2 with NULL parameters.
    static const unsigned char kHAS160Info[] = {0x30, 0x24, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x83, 0x1a,
                                                0x8c, 0x9a, 0x44, 0x01, 0x02, 0x05, 0x00, 0x04, 0x14};
    switch (hashType) {
    case XSECCryptoHash::HASH_MD5: return std::vector<unsigned char>(kMD5, kMD5 + sizeof(kMD5));
    case XSECCryptoHash::HASH_SHA1: return std::vector<unsigned char>(kSHA1Info, kSHA1Info + sizeof(kSHA1Info));
    case XSECCryptoHash::HASH_SHA256:
        return std::vector<unsigned char>(kSHA256Info, kSHA256Info + sizeof(kSHA256Info));
    case XSECCryptoHash::HASH_SHA512:
        return std::vector<unsigned char>(kSHA512Info, kSHA512Info + sizeof(kSHA512Info));
    case QXTKCryptoHash::kHashHAS160:
        return std::vector<unsigned char>(kHAS160Info, kHAS160Info + sizeof(kHAS160Info));
    default: return std::vector<unsigned char>();
    }
}

// Misuse by the caller, such as a missing key or a digest of the wrong length, throws; a signature
// that is absent, malformed or wrong returns false.
bool QXTKCryptoKeyRSA::verifySHA1PKCS1Base64Signature(const unsigned char* hashBuf, unsigned int hashLen,
                                                      const char* base64Signature, unsigned int sigLen,
                                                      XSECCryptoHash::HashType type) const {
    requirePublic();
    std::vector<unsigned char> expected = digestInfoPrefix(type);
    if (expected.empty() || !hashBuf || hashLen != QXTKCryptoHash::digestLength(type))
        fail("QXTKCryptoKeyRSA: unsupported digest for a signature");
    expected.insert(expected.end(), hashBuf, hashBuf + hashLen);
    if (!base64Signature) return false;
    std::vector<unsigned char> sig;
    // The decoder reports bad Base64 by throwing, which is turned into the ordinary answer for an
    // invalid signature.
    try {
        sig = QXTKCryptoBase64::decodeAll(base64Signature, sigLen);
    } catch (const XSECCryptoException&) {
        return false;
    }
    const unsigned int k = getLength();
    // The length must equal the modulus length, so a signature whose leading zero bytes were
    // dropped is refused. The cast and the engine call below rely on this size too.
    if (sig.size() != k) return false;
    Scratch payload(k);
    const int n = E_RSA_Public_Decrypt(m_key.get(), payload.data(), sig.data(), static_cast<int32_t>(k));
    // The recovered block is compared whole with the expected one instead of being parsed, so
    // extra bytes or a different encoding of the prefix do not match. Testing the length first
    // also rules out a negative engine result.
    return n == static_cast<int>(expected.size()) && std::memcmp(payload.data(), expected.data(), expected.size()) == 0;
}

unsigned int QXTKCryptoKeyRSA::signSHA1PKCS1Base64Signature(unsigned char* hashBuf, unsigned int hashLen,
                                                            char* base64SignatureBuf,
                                                            unsigned int base64SignatureBufLen,
                                                            XSECCryptoHash::HashType type) const {
    requirePrivate();
    std::vector<unsigned char> info = digestInfoPrefix(type);
    if (info.empty() || !hashBuf || hashLen != QXTKCryptoHash::digestLength(type))
        fail("QXTKCryptoKeyRSA: unsupported digest for a signature");
    info.insert(info.end(), hashBuf, hashBuf + hashLen);
    // Having a private key implies a modulus, so k is not the zero that getLength gives for an
    // unloaded key.
    const unsigned int k = getLength();
    Scratch sig(k);
    int32_t sigLen = static_cast<int32_t>(k);
    // The engine may write back a length through sigLen. It has to be the full k bytes, the size
    // the verifying method demands.
    if (E_RSA_Sign(m_key.get(), sig.data(), &sigLen, info.data(), static_cast<int32_t>(info.size())) != 1 ||
        sigLen != static_cast<int32_t>(k))
        fail("QXTKCryptoKeyRSA: signing failed");
    const std::string b64 = QXTKCryptoBase64::encodeAll(sig.data(), k, false);
    // The comparison uses >= to leave room for the terminating zero. A 256-byte signature encodes
    // to 344 characters, so the buffer needs at least 345 bytes; the returned length is 344,
    // without the zero.
    if (!base64SignatureBuf || b64.size() >= base64SignatureBufLen) fail("QXTKCryptoKeyRSA: signature buffer too small");
    std::memcpy(base64SignatureBuf, b64.c_str(), b64.size() + 1);
    return static_cast<unsigned int>(b64.size());
}

// Returns 1 for SHA-1 and 2 for SHA-256, the values passed to the engine's OAEP calls.
int QXTKCryptoKeyRSA::oaepSelector(const XMLCh* hashURI, const XMLCh* mgfURI) {
    const std::string digest = qxtkAscii(hashURI);
    const std::string mgf = qxtkAscii(mgfURI);
    int hash = 1;
    if (digest.empty() || digest == kSHA1) {
        hash = 1;
    } else if (digest == kSHA256) {
        hash = 2;
    } else {
        throw XSECCryptoException(XSECCryptoException::UnsupportedError, "QXTKCryptoKeyRSA: unsupported OAEP digest");
    }
    // The engine's MGF1 runs over the OAEP digest; the MGF named must agree.
    const int mgfHash = mgf.empty() || mgf == kMGF1SHA1 ? 1 : mgf == kMGF1SHA256 ? 2 : 0;
    // An empty mask URI counts as SHA-1, so a SHA-256 digest without a named mask function
    // compares 1 with 2 and is refused. An unknown mask URI gives 0, which matches neither hash.
    if (mgfHash != hash)
        throw XSECCryptoException(XSECCryptoException::UnsupportedError, "QXTKCryptoKeyRSA: unsupported OAEP mask function");
    return hash;
}

unsigned int QXTKCryptoKeyRSA::privateDecrypt(const unsigned char* inBuf, unsigned char* plainBuf,
                                              unsigned int inLength, unsigned int maxOutLength, PaddingType padding,
                                              const XMLCh* hashURI, const XMLCh* mgfURI, unsigned char* params,
                                              unsigned int paramsLen) const {
    requirePrivate();
    const unsigned int k = getLength();
    // An RSA ciphertext is exactly as long as the modulus, for example 256 bytes for a 2048-bit
    // key.
    if (!inBuf || inLength != k) fail("QXTKCryptoKeyRSA: decryption failed");
    // Decryption goes to a wiped buffer first, so the caller's buffer is written only after the
    // result and its size have been accepted.
    Scratch out(k);
    int n = -1;
    if (padding == PAD_PKCS_1_5) {
        n = E_RSA_Private_Decrypt(m_key.get(), out.data(), inBuf, static_cast<int32_t>(inLength));
    } else if (padding == PAD_OAEP) {
        const int hash = oaepSelector(hashURI, mgfURI);
        // The OAEP label is optional; with a zero length the engine gets a null pointer, whatever
        // params holds.
        n = E_RSA_OAEP_Decrypt(m_key.get(), hash, out.data(), inBuf, static_cast<int32_t>(inLength),
                               paramsLen > 0 ? params : nullptr, static_cast<int32_t>(paramsLen));
    } else {
        fail("QXTKCryptoKeyRSA: unsupported padding");
    }
    if (n < 0) fail("QXTKCryptoKeyRSA: decryption failed");
    // The negative case is gone by now, so the cast to unsigned keeps the value. A null plainBuf
    // is accepted when the message is empty.
    if (static_cast<unsigned int>(n) > maxOutLength || (!plainBuf && n > 0)) fail("QXTKCryptoKeyRSA: output buffer too small");
    if (n > 0) std::memcpy(plainBuf, out.data(), static_cast<size_t>(n));
    return static_cast<unsigned int>(n);
}

// Takes the same steps as the PKCS#1 v1.5 path of privateDecrypt but with the engine's
// implicit-rejection call. A returned length is therefore no proof that the padding was good; a
// caller learns that only from what it does with the message.
unsigned int QXTKCryptoKeyRSA::privateDecryptImplicit(const unsigned char* inBuf, unsigned int inLength,
                                                      unsigned char* plainBuf, unsigned int maxOutLength) const {
    requirePrivate();
    const unsigned int k = getLength();
    if (!inBuf || inLength != k) fail("QXTKCryptoKeyRSA: decryption failed");
    Scratch out(k);
    const int n = E_RSA_Private_Decrypt_Implicit(m_key.get(), out.data(), inBuf, static_cast<int32_t>(inLength));
    if (n < 0) fail("QXTKCryptoKeyRSA: decryption failed");
    if (static_cast<unsigned int>(n) > maxOutLength || (!plainBuf && n > 0)) fail("QXTKCryptoKeyRSA: output buffer too small");
    if (n > 0) std::memcpy(plainBuf, out.data(), static_cast<size_t>(n));
    return static_cast<unsigned int>(n);
}

unsigned int QXTKCryptoKeyRSA::publicEncrypt(const unsigned char* inBuf, unsigned char* cipherBuf,
                                             unsigned int inLength, unsigned int maxOutLength, PaddingType padding,
                                             const XMLCh* hashURI, const XMLCh* mgfURI, unsigned char* params,
                                             unsigned int paramsLen) const {
    requirePublic();
    const unsigned int k = getLength();
    // The output is a full modulus block however short the input is, so k bytes are needed even
    // for a one-byte message. The engine writes straight into the caller's buffer.
    if (!inBuf || !cipherBuf || maxOutLength < k) fail("QXTKCryptoKeyRSA: output buffer too small");
    // This is a coarse limit. Padding takes room as well: PKCS#1 v1.5 fits at most k - 11 bytes,
    // 245 for a 256-byte modulus, so an input that passes here can still fail in the engine call.
    if (inLength > k) fail("QXTKCryptoKeyRSA: encryption failed");
    int n = -1;
    if (padding == PAD_PKCS_1_5) {
        n = E_RSA_Public_Encrypt(m_key.get(), cipherBuf, inBuf, static_cast<int32_t>(inLength));
    } else if (padding == PAD_OAEP) {
        const int hash = oaepSelector(hashURI, mgfURI);
        n = E_RSA_OAEP_Encrypt(m_key.get(), hash, cipherBuf, inBuf, static_cast<int32_t>(inLength),
                               paramsLen > 0 ? params : nullptr, static_cast<int32_t>(paramsLen));
    } else {
        fail("QXTKCryptoKeyRSA: unsupported padding");
    }
    if (n != static_cast<int>(k)) fail("QXTKCryptoKeyRSA: encryption failed");
    return k;
}

void QXTKCryptoKeyRSA::loadPublicModulusBase64BigNums(const char* b64, unsigned int len) {
    if (!b64) fail("QXTKCryptoKeyRSA: no modulus");
    std::vector<unsigned char> v = QXTKCryptoBase64::decodeAll(b64, len);
    // One byte more than the largest modulus is let through, which leaves room for a leading zero
    // byte.
    if (v.empty() || v.size() > E_RSA_MAX_MODULUS_BYTES + 1 ||
        U8ToENUM(&m_key->n, v.data(), static_cast<int32_t>(v.size())) != 1)
        fail("QXTKCryptoKeyRSA: unusable modulus");
    // Private values belong to one modulus, so a new one ends the use of the private key.
    m_hasPrivate = false;
    // Modulus and exponent may arrive in either order, and the flag turns true once both are
    // non-zero. When a loaded key is being replaced it is true after the first call already, with
    // one new and one old half, so load both before using the key.
    m_hasPublic = ENUM_GetFilledBitNum(&m_key->n) > 0 && ENUM_GetFilledBitNum(&m_key->e) > 0;
}

void QXTKCryptoKeyRSA::loadPublicExponentBase64BigNums(const char* b64, unsigned int len) {
    if (!b64) fail("QXTKCryptoKeyRSA: no exponent");
    std::vector<unsigned char> v = QXTKCryptoBase64::decodeAll(b64, len);
    // The exponent may take at most 8 bytes; the common 65537 takes 3.
    if (v.empty() || v.size() > 8 || U8ToENUM(&m_key->e, v.data(), static_cast<int32_t>(v.size())) != 1)
        fail("QXTKCryptoKeyRSA: unusable exponent");
    m_hasPrivate = false;
    m_hasPublic = ENUM_GetFilledBitNum(&m_key->n) > 0 && ENUM_GetFilledBitNum(&m_key->e) > 0;
}

// The certificate and its key are decoded into locals, and the members change only after the
// checks, so a refused certificate leaves the object as it was.
void QXTKCryptoKeyRSA::loadCertificate(const unsigned char* der, unsigned int length) {
    QXTKCertificate cert;
    cert.load(der, length);
    if (cert.keyAlgorithm() != QXTKCertificate::kRSAEncryption)
        throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoKeyRSA: the certificate holds no RSA key");
    const std::vector<unsigned char>& pk = cert.publicKey();
    std::unique_ptr<RSAKEY_st, Wipe> pub(new RSAKEY_st());
    std::memset(pub.get(), 0, sizeof(RSAKEY_st));
    if (pk.empty() || pk.size() > INT_MAX ||
        E_ASN1_GetRSAPublicKey(pub.get(), pk.data(), static_cast<int32_t>(pk.size())) != 1)
        throw XSECCryptoException(XSECCryptoException::X509Error, "QXTKCryptoKeyRSA: the certificate's key does not decode");
    // With a private key loaded, m_key must stay, since the certificate's key has no private
    // values to replace it with. The certificate is then accepted only if modulus and exponent are
    // equal.
    if (m_hasPrivate) {
        if (enumBytes(&pub->n) != enumBytes(&m_key->n) || enumBytes(&pub->e) != enumBytes(&m_key->e))
            fail("QXTKCryptoKeyRSA: the certificate does not belong to the private key");
    } else {
        // After the swap pub holds the former struct, which is wiped and freed when the method
        // ends.
        m_key.swap(pub);
        m_hasPublic = true;
    }
    m_cert = std::move(cert);
}

void QXTKCryptoKeyRSA::loadPublicKey(const unsigned char* der, unsigned int length) {
    std::unique_ptr<RSAKEY_st, Wipe> pub(new RSAKEY_st());
    std::memset(pub.get(), 0, sizeof(RSAKEY_st));
    // The order matters: the size limit comes before the cast to a signed length, and the modulus
    // is measured only once decoding has succeeded.
    if (!der || length == 0 || length > INT_MAX || E_ASN1_GetRSAPublicKey(pub.get(), der, static_cast<int32_t>(length)) != 1 ||
        ENUM_GetFilledBitNum(&pub->n) < E_RSA_MIN_MODULUS_BITS)
        fail("QXTKCryptoKeyRSA: the public key does not decode");
    m_key.swap(pub);
    m_hasPublic = true;
    m_hasPrivate = false;
}

// Unwraps the PKCS#8 structure, checks that its algorithm is RSA, then decodes the inner key
// octets into a fresh struct that replaces m_key at the end.
void QXTKCryptoKeyRSA::loadPrivateKey(const unsigned char* der, unsigned int length) {
    if (!der || length == 0 || length > INT_MAX) fail("QXTKCryptoKeyRSA: no private key");
    RPrivateKeyInfo info;
    // This decoder signals success with 0, while the engine's E_ASN1 functions used here signal it
    // with 1.
    if (info.fromASN1Object(der, static_cast<int>(length), true) != 0) fail("QXTKCryptoKeyRSA: the private key does not decode");
    B514Q::ByteString& oid = info.getPrivateKeyAlgorithm()->getAlgorithm();
    if (std::string(reinterpret_cast<const char*>(oid.getBuffer()), static_cast<size_t>(oid.getLength())) !=
        QXTKCertificate::kRSAEncryption)
        fail("QXTKCryptoKeyRSA: the private key is no RSA key");
    B514Q::ByteString& octets = info.getPrivateKey();
    std::unique_ptr<RSAKEY_st, Wipe> key(new RSAKEY_st());
    std::memset(key.get(), 0, sizeof(RSAKEY_st));
    if (E_ASN1_GetRSAPrivateKey(key.get(), octets.getBuffer(), static_cast<int32_t>(octets.getLength())) != 1)
        fail("QXTKCryptoKeyRSA: the private key does not decode");
    if (ENUM_GetFilledBitNum(&key->n) < E_RSA_MIN_MODULUS_BITS) fail("QXTKCryptoKeyRSA: unusable private key");
    // With a certificate loaded first, m_key holds its public key, so the new modulus and exponent
    // are compared with that before the swap overwrites it.
    if (m_cert.loaded() && (enumBytes(&key->n) != enumBytes(&m_key->n) || enumBytes(&key->e) != enumBytes(&m_key->e)))
        fail("QXTKCryptoKeyRSA: the private key does not belong to the certificate");
    m_key.swap(key);
    // The private key structure carries modulus and exponent too, so the public operations work
    // without a certificate.
    m_hasPublic = true;
    m_hasPrivate = true;
}

// Null is stored as empty text, because assigning a null pointer to a std::string is undefined.
void QXTKCryptoKeyRSA::setTokenText1(const char* text) { m_tokenText1 = text ? text : ""; }
void QXTKCryptoKeyRSA::setTokenText2(const char* text) { m_tokenText2 = text ? text : ""; }
