// Slot functions of KCDSA: the hash start over the public key, signing,
// verification and key pairs.
#include <stdlib.h>
#include <string.h>

#include "ASN1_KCDSA.h"
#include "ASN1_Local.h"
#include "KCDSA.h"
#include "QREL_AsymKeys.h"

using namespace qrel_asym;

// ---------------------------------------------------------------------------
// KCDSA
// ---------------------------------------------------------------------------

int KCDSA_DigestInit(QREL_CTX* ctx) {
    // Z: the last l bytes of y (l = the hash's block), left-padded with zeros.
    const KCDSAKEY* key = kcdsaKey(ctx->keyArea.bytes);
    const int32_t l = ctx->hashIndex == QREL_HASH_SHA512 ? 128 : 64;
    if (byteLength(&key->y) > QREL_CTX_BUFFER_SIZE) return 1;
    const int32_t n = ENUMToU8(ctx->buffer, &key->y);
    unsigned char z[128];
    memset(z, 0, sizeof z);
    if (n >= l)
        memcpy(z, ctx->buffer + (n - l), (size_t)l);
    else if (n > 0)
        memcpy(z + (l - n), ctx->buffer, (size_t)n);
    int rc;
    switch (ctx->hashIndex) {
    case QREL_HASH_SHA1: rc = SHA1_DigestInit(ctx) || SHA1_DigestUpdate(ctx, z, l); break;
    case QREL_HASH_SHA256: rc = SHA256_DigestInit(ctx) || SHA256_DigestUpdate(ctx, z, l); break;
    case QREL_HASH_SHA512: rc = SHA512_DigestInit(ctx) || SHA512_DigestUpdate(ctx, z, l); break;
    default: rc = HAS160_DigestInit(ctx) || HAS160_DigestUpdate(ctx, z, l); break;
    }
    QREL_Wipe(ctx->buffer, n);
    return rc ? 1 : 0;
}

namespace {

typedef int (*KcdsaSignFn)(KCDSAKEY*, int, ENUM*, ENUM*, const uint8_t*, int32_t);
typedef int (*KcdsaVerifyFn)(KCDSAKEY*, int, const uint8_t*, int32_t, ENUM*, ENUM*);

int kcdsaSign(KcdsaSignFn fn, QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
              int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    int rc = 0;
    unsigned char* rb = nullptr;
    unsigned char* sb = nullptr;
    if (fn(kcdsaKey(key), ctx->hashIndex, &rs[0], &rs[1], digest, digestLen) != 1) {
        rc = SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    } else {
        // R as exactly digestLen bytes, S as the bytes of its significant bits.
        const int32_t sBits = ENUM_GetFilledBitNum(&rs[1]);
        const int32_t sLen = (sBits + 7) / 8;
        rb = static_cast<unsigned char*>(malloc((size_t)digestLen + 1));
        sb = static_cast<unsigned char*>(malloc((size_t)sLen + 1));
        if (!rb || !sb) {
            rc = SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
        } else if (ENUMToU82(rb, &rs[0], digestLen) != 1 || ENUMToU82(sb, &rs[1], sLen) != 1) {
            rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
        } else {
            const uint8_t* values[2] = {rb, sb};
            const int32_t bits[2] = {8 * digestLen, sBits};
            const int32_t size = E_ASN1_PutKCDSASign(values, bits, nullptr);
            if (size <= 0)
                rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
            else if (size > *sigLen)
                rc = SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
            else {
                const int32_t n = E_ASN1_PutKCDSASign(values, bits, sig);
                if (n <= 0)
                    rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
                else
                    *sigLen = n;
            }
        }
    }
    free(rb);
    free(sb);
    QREL_Wipe(rs, 2 * sizeof(ENUM));
    free(rs);
    return rc;
}

int kcdsaVerify(KcdsaVerifyFn fn, QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen,
                unsigned char* digest, int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    int rc = 0;
    // R takes exactly the digest's length on the wire, as the signer writes it.
    int32_t rOctets = 0;
    if (qx_der::derReadKcdsaSignature(&rs[0], &rs[1], sig, sigLen, &rOctets) != 1 || rOctets != digestLen)
        rc = SetError(&ctx->errorCode, QREL_INVALID_SIGNATURE);
    else if (fn(kcdsaKey(key), ctx->hashIndex, digest, digestLen, &rs[0], &rs[1]) != 1)
        rc = SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    free(rs);
    return rc;
}

int putKCDSAKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen) {
    return putKeyPair<KCDSAKEY>(ctx, kcdsaKey(ctx->keyArea.bytes), E_ASN1_GetKCDSAPublicKeyBytes,
                                E_ASN1_GetKCDSAPrivateKeyBytes, E_ASN1_PutKCDSAPublicKey, E_ASN1_PutKCDSAPrivateKey, pub,
                                pubLen, priv, privLen);
}

}  // namespace

int KCDSA1_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                int32_t digestLen) {
    return kcdsaSign(E_KCDSA1_Sign, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                  int32_t digestLen) {
    return kcdsaVerify(E_KCDSA1_Verify, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Sign_Lorvi(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                      int32_t digestLen) {
    return kcdsaSign(E_KCDSA1_Sign_Lorvi, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Verify_Lorvi(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                        int32_t digestLen) {
    return kcdsaVerify(E_KCDSA1_Verify_Lorvi, ctx, key, sig, sigLen, digest, digestLen);
}

int KCDSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                          const unsigned char*, int32_t) {
    const int32_t qBits = ctx->keyBits == 512 ? 128 : (ctx->keyBits == 2048 ? 256 : 160);
    if (E_KCDSA_GenerateKeyPair(kcdsaKey(ctx->keyArea.bytes), ctx->keyBits, qBits) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKCDSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

int KCDSA_GenerateKeyPairPQG(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv,
                             int32_t* privLen, const unsigned char* params, int32_t paramsLen) {
    KCDSAKEY* key = kcdsaKey(ctx->keyArea.bytes);
    memset(key, 0, sizeof *key);
    if (!params || paramsLen < 1 || E_ASN1_GetKCDSAParams(key, params, paramsLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    if (E_KCDSA_GenerateKeyPairPQG(key) != 1) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKCDSAKeyPair(ctx, pub, pubLen, priv, privLen);
}
