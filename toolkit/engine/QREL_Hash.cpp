// Engine API: digests, staged and one-shot.
#include "QREL_API.h"

namespace {

inline int fail(QREL_CTX* ctx, int code) { return SetError(&ctx->errorCode, code); }

int digestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen, bool staged) {
    if (!ctx) return 1;
    if (!out || !outLen) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (*outLen < ctx->digestLen) return fail(ctx, QREL_NOT_ENOUGH_BUFFER);
    int32_t n = 0;
    if (!ctx->DigestFinal || ctx->DigestFinal(ctx, out, &n)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    *outLen = n;
    if (staged) QREL_CTX_Cleanse(ctx);
    return 0;
}

}  // namespace

extern "C" {

int QREL_DigestDataInit(QREL_CTX* ctx, int32_t algId) {
    if (!ctx) return 1;
    QREL_CTX_Reset(ctx);
    if (GetHashContext(ctx, algId)) return 1;
    if (!ctx->DigestInit || ctx->DigestInit(ctx)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    return 0;
}

int QREL_DigestDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen) {
    if (!ctx) return 1;
    if (!data) return fail(ctx, QREL_INVALID_DATA_POINTER);
    if (!ctx->DigestUpdate || ctx->DigestUpdate(ctx, data, dataLen)) return fail(ctx, QREL_STAGED_OPERATION_FAILED);
    return 0;
}

int QREL_DigestDataFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal(ctx, out, outLen, true);
}

int QREL_DigestData(int32_t algId, unsigned char* out, int32_t* outLen, const unsigned char* data, int32_t dataLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (QREL_DigestDataInit(ctx, algId))
        rc = QREL_STAGE_INIT + (int)ctx->errorCode;
    else if (QREL_DigestDataUpdate(ctx, data, dataLen))
        rc = QREL_STAGE_UPDATE + (int)ctx->errorCode;
    else if (digestFinal(ctx, out, outLen, false))
        rc = QREL_STAGE_FINAL + (int)ctx->errorCode;
    QREL_CTX_Free(ctx);
    return rc;
}

}  // extern "C"
