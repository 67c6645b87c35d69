// Engine API: symmetric key objects, key pairs, ECDH shared secrets and the
// splitting of a secret into shares.
#include <stdlib.h>
#include <string.h>

#include "KEYSHARE.h"
#include "QREL_API.h"

namespace {

inline int fail(QREL_CTX* ctx, int code) { return SetError(&ctx->errorCode, code); }

}  // namespace

int qrel::generateKey(QREL_CTX* ctx, unsigned char* keyObject, int32_t* keyObjectLen, int32_t algId,
                      const unsigned char* rawKey, int32_t rawKeyLen) {
    if (GetEncContext(ctx, algId, QREL_MODE_CBC)) return 1;
    if (ctx->algClass != 0 || !ctx->GenerateKey) return fail(ctx, QREL_INVALID_ALGORITHM);
    if (!keyObject || !keyObjectLen) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (*keyObjectLen < ctx->keyObjectLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (!rawKey) return fail(ctx, QREL_INVALID_DATA_POINTER);
    // Fixed-length ciphers use the first keyLen bytes; RC4 takes the whole raw key.
    if (rawKeyLen < (ctx->keyLen > 0 ? ctx->keyLen : 1)) return fail(ctx, QREL_INVALID_DATA);
    if (ctx->GenerateKey(ctx, keyObject, rawKey, rawKeyLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_INVALID_KEY);
        return 1;
    }
    *keyObjectLen = ctx->keyObjectLen;
    return 0;
}

namespace {

int generateKeyPair(QREL_CTX* ctx, unsigned char* publicKey, int32_t* publicLen, unsigned char* privateKey,
                    int32_t* privateLen, int32_t algId, const unsigned char* params, int32_t paramsLen) {
    if (GetAsymmetricContext(ctx, algId)) return 1;
    if (!publicKey || !privateKey || !publicLen || !privateLen) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (ctx->keyLen > 0) {
        if (!params) return fail(ctx, QREL_INVALID_DATA_POINTER);
        if (paramsLen < ctx->keyLen) return fail(ctx, QREL_INVALID_DATA);
    }
    if (paramsLen < 0 || (paramsLen > 0 && !params)) {
        params = nullptr;
        paramsLen = 0;
    }
    if (!ctx->GenerateKeyPair) return fail(ctx, QREL_INVALID_ALGORITHM);
    if (ctx->GenerateKeyPair(ctx, publicKey, publicLen, privateKey, privateLen, params, paramsLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_STAGED_OPERATION_FAILED);
        return 1;
    }
    return 0;
}

int generateSharedKey(QREL_CTX* ctx, const unsigned char* privateKey, int32_t keyLen, int32_t algId,
                      unsigned char* out, int32_t* outLen, const unsigned char* peer, int32_t peerLen) {
    if (GetAsymmetricContext(ctx, algId)) return 1;
    if (!privateKey || !out || !outLen) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (*outLen < ctx->privateKeyLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (!peer) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (!ctx->GetPrivateKey || !ctx->GenerateSharedKey) return fail(ctx, QREL_INVALID_ALGORITHM);
    const int32_t der = QREL_DerElementLength(privateKey, keyLen);
    if (der < 0) return fail(ctx, QREL_ASN1_OPERATION_FAILED);
    ctx->privateKeyLen = der;
    ctx->errorCode = 0;
    if (ctx->GetPrivateKey(ctx, ctx->keyArea.bytes, privateKey)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_INVALID_KEY);
        return 1;
    }
    if (ctx->GenerateSharedKey(ctx, ctx->keyArea.bytes, out, outLen, peer, peerLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_STAGED_OPERATION_FAILED);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

int QREL_GenerateKey(unsigned char* keyObject, int32_t* keyObjectLen, int32_t algId, const unsigned char* rawKey,
                     int32_t rawKeyLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    const int rc = qrel::generateKey(ctx, keyObject, keyObjectLen, algId, rawKey, rawKeyLen) ? (int)ctx->errorCode : 0;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_GenerateKeyPair(unsigned char* publicKey, int32_t* publicLen, unsigned char* privateKey, int32_t* privateLen,
                         int32_t algId, const unsigned char* params, int32_t paramsLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    const int rc = generateKeyPair(ctx, publicKey, publicLen, privateKey, privateLen, algId, params, paramsLen)
                       ? (int)ctx->errorCode
                       : 0;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_GenerateSharedKey(const unsigned char* privateKey, int32_t keyLen, int32_t algId, unsigned char* out,
                           int32_t* outLen, const unsigned char* peerKey, int32_t peerLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    const int rc =
        generateSharedKey(ctx, privateKey, keyLen, algId, out, outLen, peerKey, peerLen) ? (int)ctx->errorCode : 0;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_SecretShareEncode(unsigned char* out, int32_t* totalLen, int32_t* shareLen, const unsigned char* secret,
                           int32_t secretLen, int32_t shareCount, int32_t threshold) {
    if (!out || !totalLen || !shareLen || !secret || secretLen < 1 || shareCount < 1 ||
        threshold < 1 || threshold > shareCount || secretLen > (INT32_MAX - 1) / 2 ||
        (int64_t)shareCount * 2 * secretLen > INT32_MAX)
        return 1;
    SecretBuffer* shares = static_cast<SecretBuffer*>(calloc((size_t)shareCount, sizeof *shares));
    if (!shares) return 1;
    int rc = 0;
    const int32_t cap = 2 * secretLen;
    for (int32_t i = 0; i < shareCount && rc == 0; ++i) {
        shares[i].data = static_cast<unsigned char*>(calloc((size_t)cap + 1, 1));
        shares[i].length = cap;
        if (!shares[i].data) rc = 1;
    }
    SecretBuffer in = {const_cast<unsigned char*>(secret), secretLen};
    if (rc == 0 && E_KeyShare_Encode(&in, shares, shareCount, threshold) == 1) {
        const int32_t n = shares[0].length;
        for (int32_t i = 0; i < shareCount; ++i) {
            if (shares[i].length != n) rc = 1;
        }
        if (rc == 0) {
            for (int32_t i = 0; i < shareCount; ++i) memcpy(out + (size_t)i * n, shares[i].data, (size_t)n);
            *shareLen = n;
            *totalLen = shareCount * n;
        }
    } else {
        rc = 1;
    }
    for (int32_t i = 0; i < shareCount; ++i) {
        if (shares[i].data) QREL_Wipe(shares[i].data, cap + 1);
        free(shares[i].data);
    }
    free(shares);
    return rc;
}

int QREL_SecretShareDecode(unsigned char* out, int32_t* outLen, const unsigned char* shares, int32_t totalLen,
                           int32_t shareCount) {
    if (!out || !outLen || !shares || shareCount < 1 || totalLen < 1 ||
        totalLen % shareCount != 0)
        return 1;
    const int32_t each = totalLen / shareCount;
    SecretBuffer* parts = static_cast<SecretBuffer*>(calloc((size_t)shareCount, sizeof *parts));
    unsigned char* result = static_cast<unsigned char*>(calloc((size_t)totalLen, 1));
    int rc = 1;
    if (parts && result) {
        for (int32_t i = 0; i < shareCount; ++i) {
            parts[i].data = const_cast<unsigned char*>(shares) + (size_t)i * each;
            parts[i].length = each;
        }
        SecretBuffer res = {result, each};
        if (E_KeyShare_Decode(parts, shareCount, &res) == 1 && res.length >= 0 && res.length <= each) {
            memcpy(out, result, (size_t)res.length);
            *outLen = res.length;
            rc = 0;
        }
    }
    if (result) QREL_Wipe(result, totalLen);
    free(result);
    free(parts);
    return rc;
}

}  // extern "C"
