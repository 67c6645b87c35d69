// Engine API: signatures with DER keys, staged and one-shot.
#include "QREL_API.h"

namespace {

inline int fail(QREL_CTX* ctx, int code) { return SetError(&ctx->errorCode, code); }

int decodeKey(QREL_CTX* ctx, const unsigned char* key, bool publicKey) {
    QREL_GETASYMKEY_FN get = publicKey ? ctx->GetPublicKey : ctx->GetPrivateKey;
    if (!get || get(ctx, ctx->keyArea.bytes, key)) return fail(ctx, QREL_INVALID_KEY);
    return 0;
}

int signInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId, bool verify) {
    if (!ctx) return 1;
    QREL_CTX_Reset(ctx);
    if (GetSignContext(ctx, algId)) return 1;
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (verify && keyLen < ctx->publicKeyLen) return fail(ctx, QREL_INVALID_KEY);
    // The decoders read the key's own DER length, which must lie within keyLen.
    const int32_t der = QREL_DerElementLength(key, keyLen);
    if (der < 0) return fail(ctx, QREL_INVALID_KEY);
    ctx->publicKeyLen = der;
    ctx->privateKeyLen = der;
    if (decodeKey(ctx, key, verify)) return 1;
    if (!ctx->DigestInit || ctx->DigestInit(ctx)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    ctx->bufferedLen = 0;
    return 0;
}

int signUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    if (!ctx) return 1;
    if (!data) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (!ctx->DigestUpdate || ctx->DigestUpdate(ctx, data, dataLen)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    return 0;
}

// Decodes the key given to a staged Final again; it must be the key of Init.
int redecode(QREL_CTX* ctx, const unsigned char* key, bool publicKey) {
    const int32_t expected = ctx->publicKeyLen;
    if (QREL_DerElementLength(key, expected) != expected) return fail(ctx, QREL_INVALID_KEY);
    return decodeKey(ctx, key, publicKey);
}

int finishDigest(QREL_CTX* ctx) {
    int32_t n = 0;
    if (!ctx->DigestFinal || ctx->DigestFinal(ctx, ctx->buffer, &n)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    ctx->bufferedLen = n;
    return 0;
}

int signFinal(QREL_CTX* ctx, const unsigned char* key, unsigned char* sig, int32_t* sigLen, bool staged) {
    if (!ctx) return 1;
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (!sig || !sigLen) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*sigLen < ctx->outputLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    if (staged && redecode(ctx, key, false)) return 1;
    if (finishDigest(ctx)) return 1;
    int rc = 0;
    ctx->errorCode = 0;
    if (!ctx->Sign || ctx->Sign(ctx, ctx->keyArea.bytes, sig, sigLen, ctx->buffer, ctx->bufferedLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_STAGED_OPERATION_FAILED);
        rc = 1;
    }
    if (staged) QREL_CTX_Cleanse(ctx);
    return rc;
}

int verifyFinal(QREL_CTX* ctx, const unsigned char* key, const unsigned char* sig, int32_t sigLen, bool staged) {
    if (!ctx) return 1;
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (!sig) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (sigLen < 0) return fail(ctx, QREL_INVALID_SIGNATURE);
    if (staged && redecode(ctx, key, true)) return 1;
    if (finishDigest(ctx)) return 1;
    int rc = 0;
    ctx->errorCode = 0;
    if (!ctx->Verify || ctx->Verify(ctx, ctx->keyArea.bytes, sig, sigLen, ctx->buffer, ctx->bufferedLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_VERIFY_FAIL);
        rc = 1;
    }
    if (staged) QREL_CTX_Cleanse(ctx);
    return rc;
}

int verifyFinalPSS(QREL_CTX* ctx, const unsigned char* sig, int32_t sigLen, int32_t saltLen) {
    if (!sig) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (sigLen < 0) return fail(ctx, QREL_INVALID_SIGNATURE);
    if (ctx->Verify != RSA_PSS_Verify) return fail(ctx, QREL_INVALID_ALGORITHM);
    if (finishDigest(ctx)) return 1;
    ctx->errorCode = 0;
    if (RSA_PSS_VerifySalt(ctx, ctx->keyArea.bytes, sig, sigLen, ctx->buffer, ctx->bufferedLen, saltLen)) {
        if (ctx->errorCode == 0) fail(ctx, QREL_VERIFY_FAIL);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

int QREL_SignDataInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId) {
    return signInit(ctx, key, keyLen, algId, false);
}
int QREL_VerifyDataInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId) {
    return signInit(ctx, key, keyLen, algId, true);
}
int QREL_SignDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    return signUpdate(ctx, data, dataLen);
}
int QREL_VerifyDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    return signUpdate(ctx, data, dataLen);
}
int QREL_SignDataFinal(QREL_CTX* ctx, const unsigned char* key, unsigned char* sig, int32_t* sigLen) {
    return signFinal(ctx, key, sig, sigLen, true);
}
int QREL_VerifyDataFinal(QREL_CTX* ctx, const unsigned char* key, const unsigned char* sig, int32_t sigLen) {
    return verifyFinal(ctx, key, sig, sigLen, true);
}

int QREL_SignData(const unsigned char* key, int32_t keyLen, int32_t algId, unsigned char* sig, int32_t* sigLen,
                  const unsigned char* data, int32_t dataLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (signInit(ctx, key, keyLen, algId, false))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (signUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (signFinal(ctx, key, sig, sigLen, false))  // the key decoded by Init is still in place
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_VerifyData(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* sig,
                    int32_t sigLen, const unsigned char* data, int32_t dataLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (signInit(ctx, key, keyLen, algId, true))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (signUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (verifyFinal(ctx, key, sig, sigLen, false))
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_VerifyDataPSS(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* sig,
                       int32_t sigLen, const unsigned char* data, int32_t dataLen, int32_t saltLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (signInit(ctx, key, keyLen, algId, true))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (signUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (verifyFinalPSS(ctx, sig, sigLen, saltLen))
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

}  // extern "C"
