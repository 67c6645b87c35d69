// Engine API: random bytes from the engine's generators.
#include "QREL_API.h"

extern "C" int QREL_GenerateRandom(int32_t algId, unsigned char* out, int32_t len, const unsigned char* seed,
                                   int32_t seedLen) {
    QREL_CTX* ctx = QREL_CTX_New();
    if (!ctx) return QREL_MEMORY_ERROR;
    int rc = 0;
    if (GetRandomContext(ctx, algId))
        rc = (int)ctx->errorCode;
    else if (len < 0)
        rc = QREL_INVALID_DATA;
    else if (len > 0 && !out)
        rc = QREL_INVALID_DATA_POINTER;
    else if (!ctx->Random || ctx->Random(out, len, seed, seedLen))
        rc = QREL_STAGED_OPERATION_FAILED;
    QREL_CTX_Free(ctx);
    return rc;
}
