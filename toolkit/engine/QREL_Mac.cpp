// Engine API: MAC generation and verification, staged and one-shot.
#include "QREL_API.h"

namespace {

inline int fail(QREL_CTX* ctx, int code) { return SetError(&ctx->errorCode, code); }

int macInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId) {
    if (!ctx) return 1;
    QREL_CTX_Reset(ctx);
    if (GetMacContext(ctx, algId)) return 1;
    if (!key) return fail(ctx, QREL_INVALID_KEY_POINTER);
    if (keyLen < ctx->keyLen) return fail(ctx, QREL_INVALID_KEY);
    if (!ctx->MacInit || ctx->MacInit(ctx, key, keyLen)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    return 0;
}

int macUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    if (!ctx) return 1;
    if (!data) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (!ctx->MacUpdate || ctx->MacUpdate(ctx, data, dataLen)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    return 0;
}

int generateFinal(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen, bool staged) {
    if (!ctx) return 1;
    if (!mac || !macLen) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*macLen < ctx->outputLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    int32_t n = 0;
    if (!ctx->MacFinal || ctx->MacFinal(ctx, mac, &n)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    *macLen = n;
    if (staged) QREL_CTX_Cleanse(ctx);
    return 0;
}

int verifyFinal(QREL_CTX* ctx, const unsigned char* mac, int32_t macLen, bool staged) {
    if (!ctx) return 1;
    if (!mac) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (macLen < ctx->outputLen) return fail(ctx, QREL_INVALID_DATA);
    int32_t n = 0;
    if (!ctx->MacFinal || ctx->MacFinal(ctx, ctx->buffer, &n)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    // Lengths are public; the bytes are compared in constant time.
    const int differ = n != macLen || QREL_ConstTimeDiffer(ctx->buffer, mac, n);
    if (staged) QREL_CTX_Cleanse(ctx);
    return differ ? fail(ctx, QREL_VERIFY_FAIL) : 0;
}

}  // namespace

extern "C" {

int QREL_GenerateMACInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId) {
    return macInit(ctx, key, keyLen, algId);
}
int QREL_VerifyMACInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId) {
    return macInit(ctx, key, keyLen, algId);
}
int QREL_GenerateMACUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    return macUpdate(ctx, data, dataLen);
}
int QREL_VerifyMACUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    return macUpdate(ctx, data, dataLen);
}
int QREL_GenerateMACFinal(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen) {
    return generateFinal(ctx, mac, macLen, true);
}
int QREL_VerifyMACFinal(QREL_CTX* ctx, const unsigned char* mac, int32_t macLen) {
    return verifyFinal(ctx, mac, macLen, true);
}

int QREL_GenerateMAC(const unsigned char* key, int32_t keyLen, int32_t algId, unsigned char* mac, int32_t* macLen,
                     const unsigned char* data, int32_t dataLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (macInit(ctx, key, keyLen, algId))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (macUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (generateFinal(ctx, mac, macLen, false))
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

int QREL_VerifyMAC(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* mac, int32_t macLen,
                   const unsigned char* data, int32_t dataLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (macInit(ctx, key, keyLen, algId))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (macUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (verifyFinal(ctx, mac, macLen, false))
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

}  // extern "C"
