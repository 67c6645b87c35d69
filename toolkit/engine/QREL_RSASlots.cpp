// Slot functions of RSA: encryption steps, the DigestInfo of v1.5
// signatures, signing, verification and key pairs.
#include <string.h>

#include "ASN1_RSA.h"
#include "QREL_AsymKeys.h"

using namespace qrel_asym;
#include "RSA.h"

// ---------------------------------------------------------------------------
// RSA
// ---------------------------------------------------------------------------
//
// Every output is checked against the caller's capacity with the modulus of
// the key actually decoded, which may be larger than the algorithm id says.

namespace {

inline int rsaRoom(QREL_CTX* ctx, void* key, const int32_t* capacity) {
    if (!capacity || byteLength(&rsaKey(key)->n) > *capacity) return SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
    return 0;
}

}  // namespace

int RSA_Encrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen, const unsigned char* in,
                int32_t len) {
    if (mode != QREL_MODE_PUBLIC && mode != QREL_MODE_PRIVATE) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = mode == QREL_MODE_PUBLIC ? E_RSA_Public_Encrypt(rsaKey(key), out, in, len)
                                           : E_RSA_Private_Encrypt(rsaKey(key), out, in, len);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_Decrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen, const unsigned char* in,
                int32_t len) {
    if (mode != QREL_MODE_PUBLIC && mode != QREL_MODE_PRIVATE && mode != QREL_MODE_PRIVATE_IMPLICIT) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = mode == QREL_MODE_PUBLIC    ? E_RSA_Public_Decrypt(rsaKey(key), out, in, len)
                  : mode == QREL_MODE_PRIVATE ? E_RSA_Private_Decrypt(rsaKey(key), out, in, len)
                                              : E_RSA_Private_Decrypt_Implicit(rsaKey(key), out, in, len);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_OAEP_Encrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    if (mode != QREL_MODE_PUBLIC) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = E_RSA_OAEP_Encrypt(rsaKey(key), ctx->hashIndex, out, in, len, nullptr, 0);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_OAEP_Decrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    if (mode != QREL_MODE_PRIVATE) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = E_RSA_OAEP_Decrypt(rsaKey(key), ctx->hashIndex, out, in, len, nullptr, 0);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

// DER DigestInfo prefixes (RFC 3447, section 9.2, note 1).
static const unsigned char kPrefixMD5[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                           0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
static const unsigned char kPrefixSHA1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                            0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
static const unsigned char kPrefixSHA256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
static const unsigned char kPrefixSHA512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

int RSA_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    if (!out || !outLen) return 1;
    const unsigned char* prefix;
    size_t plen;
    QREL_DIGESTFINAL_FN fin;
    switch (ctx->hashIndex) {
    case QREL_HASH_MD5: prefix = kPrefixMD5; plen = sizeof kPrefixMD5; fin = MD5_DigestFinal; break;
    case QREL_HASH_SHA1: prefix = kPrefixSHA1; plen = sizeof kPrefixSHA1; fin = SHA1_DigestFinal; break;
    case QREL_HASH_SHA256: prefix = kPrefixSHA256; plen = sizeof kPrefixSHA256; fin = SHA256_DigestFinal; break;
    case QREL_HASH_SHA512: prefix = kPrefixSHA512; plen = sizeof kPrefixSHA512; fin = SHA512_DigestFinal; break;
    default: return 1;
    }
    unsigned char digest[64];
    int32_t n = 0;
    if (fin(ctx, digest, &n)) return 1;
    memmove(out + plen, digest, (size_t)n);
    memcpy(out, prefix, plen);
    *outLen = (int32_t)plen + n;
    QREL_Wipe(digest, sizeof digest);
    return 0;
}

int RSA_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest, int32_t digestLen) {
    if (rsaRoom(ctx, key, sigLen)) return 1;
    int32_t n = 0;
    if (E_RSA_Sign(rsaKey(key), sig, &n, digest, digestLen) != 1 || n < 0)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *sigLen = n;
    return 0;
}

int RSA_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
               int32_t digestLen) {
    if (E_RSA_Verify(rsaKey(key), digest, digestLen, sig, sigLen) != 1) return SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    return 0;
}

int RSA_PSS_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                 int32_t digestLen) {
    if (rsaRoom(ctx, key, sigLen)) return 1;
    int32_t n = 0;
    if (E_RSA_PSS_Sign(rsaKey(key), ctx->hashIndex, sig, &n, digest, digestLen, ctx->digestLen) != 1 || n < 0)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *sigLen = n;
    return 0;
}

int RSA_PSS_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                   int32_t digestLen) {
    if (E_RSA_PSS_Verify(rsaKey(key), ctx->hashIndex, digest, digestLen, sig, sigLen, ctx->digestLen) != 1)
        return SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    return 0;
}

int RSA_PSS_VerifySalt(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                       int32_t digestLen, int32_t saltLen) {
    if (saltLen < 0) return SetError(&ctx->errorCode, QREL_INVALID_SIGNATURE);
    if (E_RSA_PSS_Verify(rsaKey(key), ctx->hashIndex, digest, digestLen, sig, sigLen, saltLen) != 1)
        return SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    return 0;
}

namespace {

uint32_t rsaExponent(const unsigned char* params, int32_t paramsLen) {
    uint32_t e = 65537;
    if (params && paramsLen >= 1) {
        uint32_t decoded = 0;
        if (E_ASN1_GetRSAPublicExponent(&decoded, params, paramsLen) == 1) e = decoded;
    }
    return e;
}

int putRSAKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen) {
    return putKeyPair<RSAKEY>(ctx, rsaKey(ctx->keyArea.bytes), E_ASN1_GetRSAPublicKeyBytes, E_ASN1_GetRSAPrivateKeyBytes,
                              E_ASN1_PutRSAPublicKey, E_ASN1_PutRSAPrivateKey, pub, pubLen, priv, privLen);
}

}  // namespace

int RSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                        const unsigned char* params, int32_t paramsLen) {
    if (E_RSA_GenerateKey(rsaKey(ctx->keyArea.bytes), ctx->keyBits, rsaExponent(params, paramsLen)) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putRSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

int RSA_GenerateKeyPair2(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                         const unsigned char* params, int32_t paramsLen) {
    if (E_RSA_GenerateKey2(rsaKey(ctx->keyArea.bytes), ctx->keyBits, rsaExponent(params, paramsLen),
                           ctx->primeCount) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putRSAKeyPair(ctx, pub, pubLen, priv, privLen);
}
