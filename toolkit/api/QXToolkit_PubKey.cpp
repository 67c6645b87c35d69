// The public-key exports: signatures (normal, and the raw PKCS#1 form over a
// hash the caller computed), RSA encryption and decryption with either key,
// key pairs, the context's RSA version bits, the helpers other families
// share, and the public-key and file exports that are not offered.
#include "QXToolkit_PubKey.h"

#include <cstring>

#include "ObjectIdentifiers.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PGenKeyPair.h"
#include "PPrivateKey.h"
#include "PPrivateKeyUtil.h"
#include "PPublicKey.h"
#include "PPublicKeyUtil.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// Bit 20 of the API hash code, clear of the low 16 bits that layerHash reads, so one code carries
// both choices: 0x100004 selects SHA-256 and the raw form.
const unsigned int kRawForm = 0x100000u;

// Hash numbers as the crypto layer's calls take them. layerHash translates API codes into these,
// and MakeDigestInfo switches on them, so the values must not be mixed with the API's 0 to 5.
const int kSHA1 = 1011;
const int kMD5 = 1002;
const int kHAS160 = 1020;
const int kSHA256 = 1012;
const int kSHA512 = 1014;

// DigestInfo prefixes (RFC 3447, section 9.2, note 1).
const unsigned char MD5_PADDING[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                     0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const unsigned char SHA1_PADDING[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                      0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const unsigned char SHA256_PADDING[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const unsigned char SHA512_PADDING[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// Signature algorithms and their hashes.
struct SignAlgHash {
    // Compared by value with the algorithm read from a certificate.
    const char* oid;
    int hash;
};
// Searched from the top by getHashAlgFromSignAlgo. An algorithm without a row ends there as an
// unsupported hash, and no row yields MD5.
const SignAlgHash kSignAlgHashes[] = {
    {qx::oid::kSha1WithRsa, kSHA1},     {qx::oid::kEcdsaWithSha1, kSHA1},      {qx::oid::kKcdsa1WithSha1, kSHA1},
    {qx::oid::kSha256WithRsa, kSHA256}, {qx::oid::kEcdsaWithSha256, kSHA256},  {qx::oid::kKcdsa1WithSha256, kSHA256},
    {qx::oid::kSha512WithRsa, kSHA512}, {qx::oid::kKcdsa1WithHas160, kHAS160},
};

// The published KCDSA domain parameters: (1024, 160) and (2048, 256).
const unsigned char kP1024[] = {
    0xd7, 0xb9, 0xaf, 0xc1, 0x04, 0xf4, 0xd5, 0x3f, 0x73, 0x7d, 0xb8, 0x8d, 0x6b, 0xf7, 0x7e, 0x12,
    0xcd, 0x7e, 0xc3, 0xd7, 0x1c, 0xbe, 0x3c, 0xb7, 0x4c, 0xd2, 0x24, 0xbf, 0xf3, 0x48, 0x15, 0x4a,
    0xfb, 0xa6, 0xbf, 0xed, 0x79, 0x70, 0x44, 0xdf, 0xc6, 0x55, 0xdc, 0xc2, 0x0c, 0x95, 0x2c, 0x0e,
    0xc4, 0x3a, 0x97, 0xe1, 0xad, 0x67, 0xe6, 0x87, 0xd1, 0x07, 0x29, 0xca, 0xf6, 0x22, 0x84, 0x5d,
    0x16, 0x2a, 0xfc, 0xa8, 0xf0, 0x24, 0x8c, 0xc4, 0x12, 0xb3, 0x59, 0x6c, 0x4c, 0x5d, 0x33, 0x84,
    0xf7, 0xe2, 0x5e, 0xe6, 0x44, 0xba, 0x87, 0xbb, 0x09, 0xb1, 0x64, 0xfb, 0x46, 0x54, 0x77, 0xb8,
    0x7f, 0xdb, 0xa5, 0xea, 0xa4, 0x00, 0xff, 0xa0, 0x92, 0x57, 0x14, 0xae, 0x19, 0x46, 0x4f, 0xfa,
    0xce, 0xad, 0x3a, 0x97, 0x50, 0xd1, 0x21, 0x94, 0x8a, 0xb2, 0xd8, 0xd6, 0x5c, 0x82, 0x37, 0x9f,
};
// In KCDSA q divides p - 1 and g generates the subgroup of order q, so p, q and g of one size can
// only be replaced together.
const unsigned char kQ1024[] = {
    0xc3, 0xdd, 0xd3, 0x71, 0x7b, 0xf0, 0x5b, 0x8f, 0x8d, 0xd7, 0x25, 0xc1, 0x62, 0xf0, 0xb9, 0x43,
    0x2c, 0x6f, 0x77, 0xfb,
};
const unsigned char kG1024[] = {
    0x50, 0xe4, 0x14, 0xc7, 0xa5, 0x68, 0x92, 0xd1, 0xad, 0x63, 0x3e, 0x42, 0xd5, 0xcd, 0x83, 0x46,
    0xf2, 0xc0, 0x98, 0x08, 0x11, 0x1c, 0x77, 0x2c, 0xc3, 0x0b, 0x0c, 0x54, 0x41, 0x02, 0xc2, 0x7e,
    0x7b, 0x5f, 0x9b, 0xec, 0x57, 0xb9, 0xdf, 0x2a, 0x15, 0x31, 0x28, 0x91, 0x9d, 0x79, 0x5e, 0x46,
    0x65, 0x2b, 0x2a, 0x07, 0x2e, 0x1f, 0x25, 0x17, 0xf2, 0xa3, 0xaf, 0xff, 0x58, 0x15, 0x25, 0x3a,
    0xae, 0xfe, 0x35, 0x72, 0x4c, 0xfa, 0x1a, 0xf6, 0xaf, 0xce, 0x3a, 0x6b, 0x41, 0xe3, 0xd0, 0xe1,
    0x3b, 0xed, 0x0e, 0xff, 0x54, 0x38, 0x3c, 0x46, 0x65, 0xe6, 0x9b, 0x47, 0xba, 0x79, 0xbb, 0xc3,
    0x33, 0x9f, 0x86, 0xb9, 0xbe, 0x2b, 0x58, 0x89, 0x4a, 0x18, 0xb2, 0x01, 0xaf, 0xc4, 0x1f, 0xe3,
    0xa0, 0xd9, 0x3d, 0x31, 0x25, 0xef, 0xda, 0x79, 0xbc, 0x50, 0xdb, 0xbb, 0x2c, 0x3a, 0xb6, 0x39,
};
const unsigned char kP2048[] = {
    0xd0, 0x6e, 0xb9, 0xf2, 0x75, 0xb3, 0xac, 0x7f, 0x29, 0x70, 0xb5, 0x78, 0xad, 0x1c, 0x31, 0x73,
    0x2a, 0x01, 0x26, 0x84, 0x47, 0x76, 0xf9, 0x5c, 0xf0, 0x7b, 0x41, 0x94, 0xc6, 0xde, 0xf6, 0xf4,
    0x16, 0xa6, 0x67, 0x51, 0x45, 0x8b, 0x06, 0x67, 0xcd, 0xbc, 0x44, 0xaf, 0x3f, 0x6b, 0x58, 0x77,
    0x0e, 0x67, 0x4a, 0x86, 0x1c, 0x8f, 0xeb, 0xf4, 0xee, 0xa0, 0xe5, 0x04, 0x50, 0xec, 0x52, 0x72,
    0x26, 0xb8, 0x47, 0x07, 0x17, 0xee, 0x76, 0x8c, 0xf3, 0x9c, 0xfd, 0x32, 0xbc, 0x25, 0x40, 0xd2,
    0x92, 0x4e, 0x09, 0x68, 0xe6, 0x4d, 0x47, 0xee, 0x4c, 0xf0, 0xab, 0x6c, 0xd1, 0x92, 0x28, 0x4b,
    0x82, 0x6c, 0x75, 0x08, 0x2e, 0x18, 0x84, 0x0b, 0x67, 0xbc, 0x4c, 0xb1, 0xf1, 0x70, 0x81, 0x73,
    0xf0, 0x88, 0x25, 0xba, 0x4f, 0x6e, 0x5f, 0xb8, 0x6a, 0x35, 0x7f, 0x02, 0xc0, 0x6f, 0x82, 0x83,
    0xf3, 0xcd, 0x58, 0xa1, 0xed, 0x4d, 0x30, 0x62, 0xf4, 0xa5, 0xc0, 0xd2, 0xf2, 0x6e, 0x54, 0xc0,
    0xfa, 0x51, 0x1b, 0x5e, 0xd5, 0xcf, 0xd2, 0x70, 0x19, 0xd4, 0xa9, 0x0d, 0xda, 0x7a, 0xca, 0x50,
    0x56, 0x13, 0x97, 0xab, 0xee, 0xde, 0x9c, 0xff, 0x45, 0xec, 0x6c, 0xf3, 0xe2, 0x2d, 0xac, 0x5c,
    0xaf, 0x45, 0x4b, 0x7b, 0x9b, 0x3b, 0x5f, 0xfe, 0x16, 0x12, 0x81, 0x97, 0x76, 0x81, 0x14, 0xc9,
    0xcd, 0x4b, 0xe4, 0xe9, 0xec, 0xdc, 0x43, 0x1a, 0x0c, 0xc0, 0xed, 0x54, 0x4f, 0xd4, 0xda, 0x1c,
    0x9e, 0x98, 0xa2, 0xc3, 0xcb, 0x42, 0x97, 0xfe, 0x1d, 0x13, 0x87, 0xd8, 0x1c, 0x51, 0xd4, 0x92,
    0x5e, 0xde, 0x6a, 0x8b, 0xba, 0xf6, 0x60, 0xef, 0x67, 0x55, 0x49, 0xb4, 0xae, 0xa5, 0x26, 0x7f,
    0xb5, 0xf7, 0x78, 0xd5, 0x30, 0x8d, 0xd6, 0x91, 0x75, 0xde, 0x58, 0x0e, 0xc3, 0x16, 0xc4, 0xef,
};
const unsigned char kQ2048[] = {
    0xcf, 0xef, 0xed, 0x9c, 0x75, 0xb5, 0x61, 0x0f, 0xdb, 0x10, 0x0d, 0x91, 0xc4, 0xcb, 0x81, 0x87,
    0xa0, 0x07, 0x79, 0x17, 0x33, 0x12, 0x8f, 0xf1, 0x43, 0xff, 0xed, 0xf9, 0x7f, 0x6f, 0xfd, 0x65,
};
const unsigned char kG2048[] = {
    0x02, 0x3f, 0xec, 0x34, 0xdf, 0xa5, 0xe5, 0xce, 0x36, 0x9d, 0xd7, 0x82, 0xb0, 0x70, 0x34, 0xaf,
    0x03, 0x7a, 0xc1, 0x87, 0x28, 0xd4, 0x32, 0x04, 0x57, 0x39, 0xb9, 0x86, 0x1b, 0x0d, 0xf1, 0xdc,
    0xae, 0xeb, 0x5c, 0x9e, 0xd3, 0xe0, 0x25, 0xd8, 0x3a, 0xdc, 0xda, 0xe0, 0x41, 0x9c, 0x15, 0x8b,
    0x09, 0xee, 0x35, 0xff, 0x84, 0xab, 0x9c, 0xaa, 0x9e, 0xd4, 0xe5, 0x35, 0xf9, 0x82, 0xfb, 0x99,
    0xe3, 0x0d, 0x31, 0x95, 0x37, 0xc0, 0x57, 0x80, 0xa2, 0xcf, 0x31, 0xcf, 0x6b, 0xb2, 0x26, 0xc6,
    0x6b, 0x7b, 0x3e, 0xd7, 0x6b, 0x65, 0xdc, 0x65, 0x8b, 0x21, 0x6b, 0x86, 0x7f, 0x18, 0x6d, 0x98,
    0x0d, 0x30, 0xd1, 0xa9, 0x52, 0x85, 0xa0, 0x81, 0xc5, 0xab, 0xa3, 0x63, 0x93, 0x96, 0x60, 0xa5,
    0x75, 0x96, 0xc6, 0x21, 0x22, 0x07, 0xe4, 0xe3, 0x58, 0xb7, 0x29, 0xbc, 0x07, 0x97, 0x78, 0xb4,
    0xf3, 0x85, 0x82, 0x4c, 0x08, 0x62, 0xcd, 0xce, 0x08, 0xae, 0xb2, 0xc6, 0x58, 0xc1, 0x85, 0x59,
    0xd3, 0xed, 0x86, 0x5c, 0xd6, 0xbe, 0xd1, 0x94, 0xda, 0x44, 0x7f, 0xd4, 0x17, 0x89, 0xc7, 0x4d,
    0x35, 0x2e, 0xd2, 0x6b, 0x56, 0xc2, 0xd1, 0x28, 0xf1, 0x15, 0x4f, 0x73, 0x3f, 0xe7, 0x1f, 0x10,
    0xbf, 0x67, 0x6c, 0x9f, 0x7e, 0x42, 0x68, 0xc0, 0x53, 0xd1, 0x31, 0x52, 0x99, 0x7a, 0x2d, 0x9b,
    0xfb, 0x73, 0xfc, 0xcb, 0x0d, 0xce, 0xa4, 0xc1, 0x32, 0xf6, 0x8f, 0x28, 0x2a, 0x6d, 0xb3, 0x25,
    0xcc, 0x46, 0x7f, 0xb7, 0xf1, 0xfe, 0x2d, 0xa5, 0xf8, 0x0f, 0xd3, 0x2c, 0xae, 0x78, 0x1a, 0x75,
    0x74, 0x84, 0x5a, 0x3d, 0x45, 0x71, 0x20, 0x54, 0x39, 0x87, 0xb3, 0x48, 0xd5, 0xd7, 0x5b, 0x1b,
    0x95, 0x4c, 0xba, 0x47, 0x3f, 0x83, 0x95, 0x1a, 0x8c, 0x1b, 0xe7, 0x17, 0xb9, 0x53, 0x20, 0x6c,
};



// The API hash code's low 16 bits in the crypto layer's numbering (0 for
// none), or -1.
int layerHash(int api) {
    // The position in the table is the API code, so the order is part of the interface: 2 gives
    // MD5 and 4 gives SHA-256. A new hash goes at the end, and the bound in the return line must
    // grow with it.
    static const int codes[] = {0, kSHA1, kMD5, kHAS160, kSHA256, kSHA512};
    // The mask drops the raw-form bit: 0x100001 becomes 1 and gives SHA-1, 0x100000 becomes 0 and
    // gives none. Working unsigned turns a negative code into a large one, so the single upper
    // bound covers it too; -1 becomes 65535 and is refused.
    const unsigned int sel = static_cast<unsigned int>(api) & 0xFFFFu;
    return sel <= 5 ? codes[sel] : -1;
}

// A key that reads as a SubjectPublicKeyInfo; anything else is taken for a
// certificate.
bool isPublicKeyInfo(ByteString& key) {
    // The parser is local, so a failed parse is simply the answer "no" and leaves no error behind.
    // Bytes that are neither form are reported later, by whatever tries to read them as a
    // certificate.
    PPublicKeyUtil util;
    return util.parsePubKeyInfo(key) == 0;
}

// The OAEP hash of both directions: the context's default hash when one is
// set, else SHA-1. So the toolkit always opens what it sealed.
int oaepHash(const QXTOOLKIT_CTX* ctx) {
    // The low 16 bits are used as they stand, without layerHash, so the context field has to hold
    // the crypto layer's number (1012 for SHA-256) and not an API code.
    const int hash = ctx->nHashAlg > 0 ? static_cast<int>(static_cast<unsigned int>(ctx->nHashAlg) & 0xFFFFu) : 0;
    // The second test catches a field with only high bits set: 0x10000 is above zero, masks to 0
    // and so still falls back to SHA-1.
    return hash > 0 ? hash : kSHA1;
}

}  // namespace

// Reads the algorithm identifier out of the key and compares it with rsaEncryption. The raw forms
// of Sign and Verify call this before they apply the RSA operation directly to a prepared block,
// which has no counterpart for the other key types. Failures are already recorded under func, so a
// caller returns the code unchanged.
unsigned int CheckIsRSAKey(QXTOOLKIT_CTX* ctx, const char* func, bool priv, ByteString& key) {
    ByteString algorithm;
    if (priv) {
        PPrivateKeyUtil util;
        if (util.parsePriKeyInfo(key) != 0)
            return fail(ctx, func, __LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey, chainOf(util));
        util.getAlgorithm(&algorithm, nullptr);
        Log(ctx, "INFO", __FILE__, __LINE__, func, "PrivateKey algorithm = %s", static_cast<char*>(algorithm));
    } else {
        PPublicKeyUtil util;
        // A SubjectPublicKeyInfo is tried first, and a failed parse only means that the bytes are
        // read as a certificate next. Only when that fails as well is an error reported.
        if (util.parsePubKeyInfo(key) == 0) {
            if (util.getAlgrithm(&algorithm, nullptr) != 0)
                return fail(ctx, func, __LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPublicKey, chainOf(util));
        } else {
            PCertUtil2 cert;
            algorithm = cert.getPublicKeyAlgorithm(key);
            // The call above returns the algorithm itself and not a status, so the error code has
            // to be asked for separately before the value is used.
            if (cert.getErrorCode() != 0)
                return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(cert));
        }
        Log(ctx, "INFO", __FILE__, __LINE__, func, "PublicKey algorithm = %s", static_cast<char*>(algorithm));
    }
    // The match is exact: an RSA key that carries any other algorithm identifier is refused here
    // as well.
    if (algorithm != qx::oid::kRsaEncryption) return fail(ctx, func, __LINE__, QXTK_ERR_NOT_RSA_KEY, kMsgNotRsaKey);
    return QXTK_OK;
}

// Builds the block that PKCS#1 v1.5 signs, the DER header of the hash algorithm followed by the
// digest. For SHA-256 that is 19 bytes of prefix and 32 of digest, 51 in all. The header already
// states the digest's length, so the caller must pass a finished digest of exactly that hash, not
// the message.
unsigned int MakeDigestInfo(QXTOOLKIT_CTX* ctx, const char* func, int hashAlg, const ByteString& hash,
                            ByteString* out) {
    const unsigned char* prefix = nullptr;
    size_t prefixLen = 0;
    switch (hashAlg) {
    case kMD5: prefix = MD5_PADDING, prefixLen = sizeof MD5_PADDING; break;
    case kSHA1: prefix = SHA1_PADDING, prefixLen = sizeof SHA1_PADDING; break;
    case kSHA256: prefix = SHA256_PADDING, prefixLen = sizeof SHA256_PADDING; break;
    case kSHA512: prefix = SHA512_PADDING, prefixLen = sizeof SHA512_PADDING; break;
    // HAS-160 gets through layerHash but has no prefix here, so its raw form stops at this point.
    // Code 0 would stop too, which is why Sign and Verify handle it before they call.
    default: return fail(ctx, func, __LINE__, QXTK_ERR_UNSUPPORTED_HASH, kMsgUnsupportedHash);
    }
    ByteString result(prefix, static_cast<int>(prefixLen));
    result += hash;
    // The result is handed over only once it is complete; on the unsupported-hash return *out
    // keeps its old content.
    out->swap(result);
    return QXTK_OK;
}

// Chooses a hash for a certificate's owner: the context's setting wins, otherwise the hash comes
// from the algorithm the certificate was signed with.
unsigned int getHashAlgFromSignAlgo(QXTOOLKIT_CTX* ctx, const char* func, ByteString& cert, int* hashAlg) {
    // With a context hash set the certificate is never looked at, so an empty or unreadable one
    // passes on this route.
    if (ctx->nHashAlg > 0) {
        *hashAlg = static_cast<int>(static_cast<unsigned int>(ctx->nHashAlg) & 0xFFFFu);
        return QXTK_OK;
    }
    PCertUtil2 util;
    // An empty certificate is not given to the parser. The next test therefore checks the length
    // again, and asks the parser for its error text only if it ran.
    ByteString algorithm = cert.getLength() > 0 ? util.getSignatureAlgorithm(cert) : ByteString();
    if (cert.getLength() <= 0 || util.getErrorCode() != 0)
        return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate,
                    cert.getLength() > 0 ? static_cast<char*>(util.getErrorInfo()) : "");
    for (const SignAlgHash& a : kSignAlgHashes) {
        if (algorithm == a.oid) {
            *hashAlg = a.hash;
            return QXTK_OK;
        }
    }
    return fail(ctx, func, __LINE__, QXTK_ERR_UNSUPPORTED_HASH, kMsgUnsupportedHash);
}

// Purpose 1 asks for a signing certificate and purpose 2 for an encryption one. With any other
// value the certificate still has to parse and its key usage still has to be readable, but no bit
// is required.
unsigned int checkCertKeyUsage(QXTOOLKIT_CTX* ctx, const char* func, int purpose, ByteString& cert) {
    PCertUtil util;
    if (util.parseCertificate(cert) != 0) return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate);
    // Required by the call; the number of unused bits plays no part in the tests below.
    int unused = 0;
    ByteString bits = util.get_KeyUsage_value(&unused);
    const int rc = util.getErrorCode();
    // This code is accepted without a look at the bits, so the test has to stay ahead of the
    // general one below, which would turn it into a bad-certificate error.
    if (rc == 0x1000) return QXTK_OK;
    if (rc != 0) return fail(ctx, func, __LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(util));
    // KeyUsage numbers its bits from the most significant one: 0x80 is digitalSignature, 0x20
    // keyEncipherment and 0x08 keyAgreement. A first byte of 0xC0 passes purpose 1 and fails
    // purpose 2, while 0x20 does the reverse. An empty bit string counts as 0 and fails both.
    const unsigned char first = bits.getLength() > 0 ? bits.getBuffer()[0] : 0;
    if (purpose == 1 && !(first & 0x80))
        return fail(ctx, func, __LINE__, QXTK_ERR_NOT_SIGNING_CERT, kMsgNotSigningCert);
    // Either bit is enough, so a key-agreement certificate is accepted for encryption as well as a
    // key-encipherment one.
    if (purpose == 2 && !(first & (0x20 | 0x08)))
        return fail(ctx, func, __LINE__, QXTK_ERR_NOT_ENCRYPTION_CERT, kMsgNotEncryptionCert);
    return QXTK_OK;
}

// Any size other than 1024 or 2048 leaves the three outputs as they were and reports nothing, so
// the caller must pass one of the two. QXTK_CRYPT_GenKeyPair sets only these.
void getKCDSA_PQG(int bits, ByteString* p, ByteString* q, ByteString* g) {
    if (bits == 1024) {
        p->setBuffer(kP1024, sizeof kP1024);
        q->setBuffer(kQ1024, sizeof kQ1024);
        g->setBuffer(kG1024, sizeof kG1024);
    } else if (bits == 2048) {
        p->setBuffer(kP2048, sizeof kP2048);
        q->setBuffer(kQ2048, sizeof kQ2048);
        g->setBuffer(kG2048, sizeof kG2048);
    }
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;
using qxtk::Logh;
using qxtk::Logh2;
using qxtk::LogSize;

namespace {

// The key type and the key of AsymEncrypt and AsymDecrypt: a private key by
// its length only, a public key or certificate as a hex dump.
void logKey(ApiCall& call, int keyType, const BINSTR* key) {
    // The key is read without a null test, so both callers check it with hasData first.
    QXTOOLKIT_CTX* ctx = call.ctx();
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) KeyType = 0x%02X", static_cast<unsigned int>(keyType));
    if (keyType == 1)
        LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), key->length, "(IN) Key");
    else
        Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), key->data, key->length, "(IN) Key");
}

// A not-offered export's answer: 1013, stored under its name.
unsigned int notOffered(ApiCall& call, int line) {
    // The line comes from the calling export, so the error is recorded against that export and not
    // against this helper.
    return call.fail(line, QXTK_ERR_NOT_SUPPORTED, qxtk::kMsgNotSupported);
}

// The four file-signing exports end here.
unsigned int SignFile(QXTOOLKIT_CTX* ctx, const char* func) {
    // Takes the context and name instead of the ApiCall, and so reports through qxtk::fail
    // directly.
    return qxtk::fail(ctx, func, __LINE__, QXTK_ERR_NOT_SUPPORTED, qxtk::kMsgNotSupported);
}
unsigned int VerifyFile(QXTOOLKIT_CTX* ctx, const char* func) {
    return qxtk::fail(ctx, func, __LINE__, QXTK_ERR_NOT_SUPPORTED, qxtk::kMsgNotSupported);
}

}  // namespace

extern "C" {

// Signs by one of two routes that meet again at the output. The normal route gives the content,
// the hash and the PSS choice to genSignature. The raw route takes the content as a digest, or
// with hash code 0 as the finished block, and applies the RSA private key to it; neither the
// certificate nor the PSS option has any effect there.
unsigned int QXTK_CRYPT_Sign(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, int nHashAlg, BINSTR* pContent,
                             BINSTR* pSignature) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Errors are stored in the context, so without one the code can only be returned. The ApiCall
    // is built after this test because it needs the context.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_Sign", __FILE__, __LINE__);
    // Only the private key is mandatory; the certificate may be absent and is then passed on as
    // null.
    if (!qxtk::hasData(pPriKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSignKeyMissing);
    if (!pSignature) return call.nullOutput(__LINE__, "pSignature");
    ByteString cert = qxtk::bytesOf(pCert);
    ByteString priKey = qxtk::bytesOf(pPriKey);
    ByteString content = qxtk::bytesOf(pContent);
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) PublicKey");
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(priKey.getLength()), "(IN) PrivateKey");
    // The content to sign is logged by its length only.
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), static_cast<int>(content.getLength()), "(IN) Content");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) HashAlg = 0x%08X", static_cast<unsigned int>(nHashAlg));
    const int hash = qxtk::layerHash(nHashAlg);
    // A negative result means an unknown code, while 0 is valid and means no hash, so the two must
    // stay apart.
    if (hash < 0) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_HASH, qxtk::kMsgUnsupportedHash);
    const int pss = (ctx->ucOption & QXTK_OPT_RSA_PSS) ? 1 : 0;
    ByteString signature;
    // Code 4 takes this route with SHA-256. Code 0x100004 goes to the raw route with a SHA-256
    // header, and both 0 and 0x100000 go there without one.
    if (!(static_cast<unsigned int>(nHashAlg) & qxtk::kRawForm) && hash != 0) {
        const bool haveCert = cert.getLength() > 0;
        // Tells genSignature which of the two forms the optional public part has. The parse is
        // skipped when nothing was given.
        const bool isCert = haveCert && !qxtk::isPublicKeyInfo(cert);
        PPrivateKey key;
        if (key.genSignature(priKey, hash, content, &signature, haveCert ? &cert : nullptr, isCert, pss) != 0)
            return call.failWith(__LINE__, QXTK_ERR_SIGN, qxtk::kMsgSignFailed, static_cast<char*>(key.getErrorInfo()));
    } else {
        // The helper has already recorded its error under this export's name, so the code is
        // returned without a second call.fail.
        unsigned int rc = qxtk::CheckIsRSAKey(ctx, call.func(), true, priKey);
        if (rc != QXTK_OK) return rc;
        ByteString block;
        if (hash == 0) {
            // Without a hash no header is added: the caller's bytes are what gets padded and
            // signed, including any DigestInfo the caller wants in them.
            block = content;
        } else {
            rc = qxtk::MakeDigestInfo(ctx, call.func(), hash, content, &block);
            if (rc != QXTK_OK) return rc;
        }
        PPrivateKey key;
        // On a private key, encrypt is the raw signing operation; Verify undoes it with the public
        // key's decrypt.
        if (key.encrypt(priKey, block, &signature) != 0)
            return call.failWith(__LINE__, QXTK_ERR_SIGN, qxtk::kMsgSignFailed, static_cast<char*>(key.getErrorInfo()));
    }
    unsigned int rc = call.setOutput(__LINE__, signature, pSignature, "signature");
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &signature, "(OUT) Signature");
    return call.finish(__LINE__);
}

// Mirrors QXTK_CRYPT_Sign. The normal route leaves the decision to the crypto layer; the raw route
// opens the signature with the public key and compares the result with a block rebuilt from the
// content.
unsigned int QXTK_CRYPT_Verify(void* hCtx, BINSTR* pCert, int nHashAlg, BINSTR* pContent, BINSTR* pSignature) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_Verify", __FILE__, __LINE__);
    // Unlike in Sign, the public part is mandatory here, since nothing else can supply the key.
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgVerifyKeyMissing);
    if (!qxtk::hasData(pSignature)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSignatureMissing);
    ByteString cert = qxtk::bytesOf(pCert);
    ByteString content = qxtk::bytesOf(pContent);
    ByteString signature = qxtk::bytesOf(pSignature);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) HashAlg = 0x%08X", static_cast<unsigned int>(nHashAlg));
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &cert, "(IN) PublicKey");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &content, "(IN) Content");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &signature, "(IN) Signature");
    const int hash = qxtk::layerHash(nHashAlg);
    if (hash < 0) return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_HASH, qxtk::kMsgUnsupportedHash);
    // Verification follows the context's current option, so a PSS signature needs the same setting
    // that was in force when it was made. The raw route ignores it.
    const int pss = (ctx->ucOption & QXTK_OPT_RSA_PSS) ? 1 : 0;
    // Found once and used by both routes, to choose between the call for a bare key and the one
    // for a certificate.
    const bool spki = qxtk::isPublicKeyInfo(cert);
    PPublicKey key;
    // This condition has to stay identical to the one in Sign, or a signature made by one route
    // would be checked by the other.
    if (!(static_cast<unsigned int>(nHashAlg) & qxtk::kRawForm) && hash != 0) {
        const int rc = spki ? key.verifySignature(cert, content, signature, hash, pss)
                            : key.verifySignatureWithCert(cert, content, signature, hash, pss);
        if (rc != 0)
            return call.failWith(__LINE__, QXTK_ERR_VERIFY, qxtk::kMsgVerifyFailed, static_cast<char*>(key.getErrorInfo()));
        return call.finish(__LINE__);
    }
    unsigned int rc = qxtk::CheckIsRSAKey(ctx, call.func(), false, cert);
    if (rc != QXTK_OK) return rc;
    // The expected block is built from the content and the recovered one is never parsed. A
    // recovered block with extra bytes, or with another encoding of the header, therefore simply
    // differs and fails.
    ByteString expected;
    if (hash == 0) {
        expected = content;
    } else {
        rc = qxtk::MakeDigestInfo(ctx, call.func(), hash, content, &expected);
        if (rc != QXTK_OK) return rc;
    }
    ByteString recovered;
    if ((spki ? key.decrypt(cert, signature, &recovered) : key.decryptWithCert(cert, signature, &recovered)) != 0)
        return call.failWith(__LINE__, QXTK_ERR_VERIFY, qxtk::kMsgVerifyFailed, static_cast<char*>(key.getErrorInfo()));
    // The RSA step itself succeeded here, so there is no crypto-layer text to add, in contrast to
    // the failure above.
    if (recovered != expected) return call.fail(__LINE__, QXTK_ERR_VERIFY, qxtk::kMsgVerifyFailed);
    return call.finish(__LINE__);
}

// Key type 1 applies a private key, and QXTK_CRYPT_AsymDecrypt reverses that with type 2. Key type
// 2 applies a public key or certificate, reversed there with type 1. Empty input is refused before
// either.
unsigned int QXTK_CRYPT_AsymEncrypt(void* hCtx, int nKeyType, BINSTR* pKey, BINSTR* pData, BINSTR* pEncData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_AsymEncrypt", __FILE__, __LINE__);
    if (!qxtk::hasData(pKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgEncryptKeyMissing);
    if (!qxtk::hasData(pData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgEncryptInputMissing);
    if (!pEncData) return call.nullOutput(__LINE__, "pEncData");
    logKey(call, nKeyType, pKey);
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(IN) TBEData");
    ByteString key = qxtk::bytesOf(pKey);
    ByteString data = qxtk::bytesOf(pData);
    ByteString out;
    int rc;
    // Takes the error text out of the branch, because the key object that holds it is gone once
    // the branch ends.
    ByteString info;
    if (nKeyType == 1) {
        PPrivateKey priv;
        rc = priv.encrypt(key, data, &out);
        if (rc != 0) info = priv.getErrorInfo();
    } else if (nKeyType == 2) {
        // OAEP applies only in this branch; the private-key branch passes no padding choice. When
        // it is off the hash is passed as 0, and when it is on oaepHash gives the same hash that
        // decryption will ask for.
        const int oaep = (ctx->ucOption & QXTK_OPT_RSA_OAEP) ? 1 : 0;
        const int hash = oaep ? qxtk::oaepHash(ctx) : 0;
        PPublicKey pub;
        rc = qxtk::isPublicKeyInfo(key) ? pub.encrypt(key, data, &out, oaep, hash)
                                        : pub.encryptWithCert(key, data, &out, oaep, hash);
        if (rc != 0) info = pub.getErrorInfo();
    } else {
        data.erase();
        return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_KEY_KIND, qxtk::kMsgUnsupportedKeyKind);
    }
    // The plaintext is erased as soon as the operation is over and before its result is tested, so
    // success and failure both pass this line. The unsupported-type branch returns earlier and
    // erases it itself.
    data.erase();
    if (rc != 0) return call.failWith(__LINE__, QXTK_ERR_ENCRYPT, qxtk::kMsgEncryptFailed, static_cast<char*>(info));
    unsigned int orc = call.setOutput(__LINE__, out, pEncData, "encData");
    if (orc != QXTK_OK) return orc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &out, "(OUT) EncData");
    return call.finish(__LINE__);
}

// The context's OAEP option and default hash must be the ones in force when the data was sealed.
// In the v1.5 mode a success code alone does not prove that the ciphertext was well formed,
// because a malformed one yields a message too; the caller has to check the content.
unsigned int QXTK_CRYPT_AsymDecrypt(void* hCtx, int nKeyType, BINSTR* pKey, BINSTR* pEncData, BINSTR* pData) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_AsymDecrypt", __FILE__, __LINE__);
    if (!qxtk::hasData(pKey)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecryptKeyMissing);
    if (!qxtk::hasData(pEncData)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgDecryptInputMissing);
    if (!pData) return call.nullOutput(__LINE__, "pData");
    logKey(call, nKeyType, pKey);
    Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pEncData->data, pEncData->length, "(IN) EncData");
    ByteString key = qxtk::bytesOf(pKey);
    ByteString enc = qxtk::bytesOf(pEncData);
    ByteString out;
    int rc;
    ByteString info;
    if (nKeyType == 1) {
        PPrivateKey priv;
        // PKCS#1 v1.5 with implicit rejection: a malformed ciphertext opens
        // to a synthetic message, so this call is no padding oracle.
        rc = (ctx->ucOption & QXTK_OPT_RSA_OAEP) ? priv.decrypt(key, enc, &out, 1, qxtk::oaepHash(ctx))
                                                 : priv.decryptImplicitRejection(key, enc, &out);
        if (rc != 0) info = priv.getErrorInfo();
    } else if (nKeyType == 2) {
        PPublicKey pub;
        // Recovers what a private key produced with key type 1 in QXTK_CRYPT_AsymEncrypt. The OAEP
        // option is not consulted, as it is not there either.
        rc = qxtk::isPublicKeyInfo(key) ? pub.decrypt(key, enc, &out) : pub.decryptWithCert(key, enc, &out);
        if (rc != 0) info = pub.getErrorInfo();
    } else {
        key.erase();
        return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_KEY_KIND, qxtk::kMsgUnsupportedKeyKind);
    }
    // The key may be a private one, so it is erased before the result is tested; the
    // unsupported-type branch does the same before its own return.
    key.erase();
    if (rc != 0) return call.failWith(__LINE__, QXTK_ERR_DECRYPT, qxtk::kMsgDecryptFailed, static_cast<char*>(info));
    unsigned int orc = call.setOutput(__LINE__, out, pData, "data");
    // Erased whether or not the output was stored. From here on the length can only be taken from
    // pData, as the log line below does.
    out.erase();
    if (orc != QXTK_OK) return orc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pData->length, "(OUT) Data");
    return call.finish(__LINE__);
}

// Turns the API algorithm code into a generator, adds domain parameters for KCDSA, and returns the
// pair through two outputs. Both pointers are checked first, so no key is generated that could not
// be returned.
unsigned int QXTK_CRYPT_GenKeyPair(void* hCtx, int nAlgorithm, BINSTR* pPriKey, BINSTR* pPubKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GenKeyPair", __FILE__, __LINE__);
    if (!pPriKey) return call.nullOutput(__LINE__, "pPriKey");
    if (!pPubKey) return call.nullOutput(__LINE__, "pPubKey");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) Algorithm = 0x%02X",
        static_cast<unsigned int>(nAlgorithm));
    // API code -> key generator and, for KCDSA, the size of the built-in
    // domain parameters. 48 and 96 have no generator.
    int generator = 0;
    // Stays 0 for RSA, which then reaches genKeyPair with empty parameters.
    int kcdsaBits = 0;
    switch (nAlgorithm) {
    case 16: generator = PGENKEYPAIR_RSA1024; break;
    case 64: generator = PGENKEYPAIR_RSA2048; break;
    case 32: generator = PGENKEYPAIR_KCDSA_PQG, kcdsaBits = 1024; break;
    case 80: generator = PGENKEYPAIR_KCDSA_PQG, kcdsaBits = 2048; break;
    // These codes are known, so they are not refused as unsupported like the default case; they go
    // on to genKeyPair with the generator still 0.
    case 48:
    case 96: break;
    default: return call.fail(__LINE__, QXTK_ERR_UNSUPPORTED_ASYM_ALG, qxtk::kMsgUnsupportedAsymAlg);
    }
    PGenKeyPair gen;
    ByteString parameters;
    // Code 80, for example, sets 2048 here and so loads the 2048-bit p with its 256-bit q. The
    // three numbers are packed into the one parameter value that genKeyPair takes.
    if (kcdsaBits != 0) {
        ByteString p, q, g;
        qxtk::getKCDSA_PQG(kcdsaBits, &p, &q, &g);
        parameters = gen.makeKCDSAKeyData(p, q, g);
        if (gen.getErrorCode() != 0)
            return call.failWith(__LINE__, QXTK_ERR_KEY_PAIR_GEN, qxtk::kMsgKeyPairFailed, static_cast<char*>(gen.getErrorInfo()));
    }
    ByteString priKey, pubKey;
    if (gen.genKeyPair(static_cast<PGenKeyPair_Algorithm>(generator), parameters, &priKey, &pubKey) != 0)
        return call.failWith(__LINE__, QXTK_ERR_KEY_PAIR_GEN, qxtk::kMsgKeyPairFailed, static_cast<char*>(gen.getErrorInfo()));
    unsigned int rc = call.setOutput(__LINE__, priKey, pPriKey, "priKey");
    // Erased right after the hand-over, whatever its outcome. The log line further down therefore
    // takes the length from pPriKey and not from this string.
    priKey.erase();
    // The public key is stored only if the private one was, and rc keeps the first error.
    if (rc == QXTK_OK) rc = call.setOutput(__LINE__, pubKey, pPubKey, "pubKey");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", __FILE__, __LINE__, call.func(), pPriKey->length, "(OUT) PrivateKey");
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &pubKey, "(OUT) PublicKey");
    return call.finish(__LINE__);
}

// Sets the padding that later Sign, Verify, AsymEncrypt and AsymDecrypt calls on this context use.
// Bits 1 and 2 turn OAEP off and on, bits 4 and 8 do the same for PSS. 10 (8 + 2) turns both on, 5
// (4 + 1) turns both off, and 8 alone turns PSS on and leaves OAEP as it was.
unsigned int QXTK_CRYPT_SetRSAVersion(void* hCtx, int nVersion) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SetRSAVersion", __FILE__, __LINE__);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) RSAVersion = 0x%02X", static_cast<unsigned int>(nVersion));
    // Zero would ask for nothing, and values above 15 carry bits with no meaning here.
    if (nVersion < 1 || nVersion > 15) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    // Off and on at once contradict each other, so 3 is refused.
    if ((nVersion & 1) && (nVersion & 2)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    // The complement is computed as an int and cast back to the width of the field; the other
    // option bits keep their values.
    if (nVersion & 1) ctx->ucOption &= static_cast<unsigned char>(~QXTK_OPT_RSA_OAEP);
    if (nVersion & 2) ctx->ucOption |= QXTK_OPT_RSA_OAEP;
    if ((nVersion & 4) && (nVersion & 8)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgUnsupportedOption);
    if (nVersion & 4) ctx->ucOption &= static_cast<unsigned char>(~QXTK_OPT_RSA_PSS);
    if (nVersion & 8) ctx->ucOption |= QXTK_OPT_RSA_PSS;
    return call.finish(__LINE__);
}

// ---- exports that are not offered ----

unsigned int QXTK_CRYPT_GenSharedKey(void* hCtx, int, BINSTR*, BINSTR*, BINSTR*) {
    // The remaining parameters are unnamed because they are not examined: with a valid context the
    // answer is the same for any arguments.
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GenSharedKey", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

unsigned int QXTK_CRYPT_EncryptFile(void* hCtx, char*, char*) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_EncryptFile", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

unsigned int QXTK_CRYPT_DecryptFile(void* hCtx, char*, char*) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_DecryptFile", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

unsigned int QXTK_CRYPT_HashFile(void* hCtx, int, char*, BINSTR*) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_HashFile", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

unsigned int QXTK_CRYPT_GenMACFile(void* hCtx, int, char*, char*, BINSTR*) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_GenMACFile", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

unsigned int QXTK_CRYPT_VerifyMACFile(void* hCtx, int, char*, char*, BINSTR*) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_VerifyMACFile", __FILE__, __LINE__);
    return notOffered(call, __LINE__);
}

// The signature path is checked before the refusal, so a null or empty one gives an argument error
// and any other path gives the not-supported code. Nothing is opened or written.
unsigned int QXTK_CRYPT_SignFile(void* hCtx, BINSTR*, BINSTR*, int, char*, char* pszSignatureFilePath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SignFile", __FILE__, __LINE__);
    if (!pszSignatureFilePath || !pszSignatureFilePath[0])
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSignFilePathMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SignFilePath = %s", pszSignatureFilePath);
    return SignFile(ctx, call.func());
}

// Same pattern as QXTK_CRYPT_SignFile, with the output structure checked in place of a path.
unsigned int QXTK_CRYPT_SignFile2(void* hCtx, BINSTR*, BINSTR*, int, char*, BINSTR* pSignature) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_SignFile2", __FILE__, __LINE__);
    if (!pSignature) return call.nullOutput(__LINE__, "pSignature");
    return SignFile(ctx, call.func());
}

// Goes one step further than the signing export and tests that the signature file can be opened,
// so an unreadable path gives a file error and not the not-supported code.
unsigned int QXTK_CRYPT_VerifyFile(void* hCtx, BINSTR*, int, char*, char* pszSignatureFilePath) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_VerifyFile", __FILE__, __LINE__);
    if (!pszSignatureFilePath || !pszSignatureFilePath[0])
        return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgVerifyFilePathMissing);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(IN) SignatureFilePath = %s", pszSignatureFilePath);
    FILE* fp = nullptr;
    if (qxtk::qx_fopen(&fp, pszSignatureFilePath, "rb") != 0) {
        // The message starts with the path in double quotes, followed directly by the fixed text.
        ByteString text("\"");
        text += pszSignatureFilePath;
        text += "\"";
        text += qxtk::kMsgFileReadFailed;
        return call.fail(__LINE__, QXTK_ERR_FILE_READ, static_cast<char*>(text));
    }
    // The file was opened only to see whether it can be read; its content is not used.
    std::fclose(fp);
    return VerifyFile(ctx, call.func());
}

// The signature comes in memory here, so an empty one is an argument error and no file is touched.
unsigned int QXTK_CRYPT_VerifyFile2(void* hCtx, BINSTR*, int, char*, BINSTR* pSignature) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CRYPT_VerifyFile2", __FILE__, __LINE__);
    if (!qxtk::hasData(pSignature)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgSignatureMissing);
    return VerifyFile(ctx, call.func());
}

}  // extern "C"
