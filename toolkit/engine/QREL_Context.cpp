// Engine context life: reset, allocation, cleansing and release of a
// QREL_CTX, and the small byte helpers the engine API shares.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "QREL_Lib.h"
#include "SecureWipe.h"

// ---------------------------------------------------------------------------
// Context life
// ---------------------------------------------------------------------------

void QREL_Wipe(void* p, long n) {
    if (n > 0) qx_mem::wipe(p, (size_t)n);
}

int QREL_ConstTimeDiffer(const unsigned char* a, const unsigned char* b, long n) {
    volatile unsigned char acc = 0;
    for (long i = 0; i < n; ++i) acc = (unsigned char)(acc | (a[i] ^ b[i]));
    return acc != 0;
}

int32_t QREL_DerElementLength(const unsigned char* der, int32_t avail) {
    if (!der || avail < 2) return -1;
    if ((der[0] & 0x1f) == 0x1f) return -1;  // high tag numbers are not used by key encodings
    int64_t len;
    int32_t hdr;
    const unsigned char l0 = der[1];
    if (l0 < 0x80) {
        len = l0;
        hdr = 2;
    } else {
        const int n = l0 & 0x7f;
        if (n == 0 || n > 3 || avail < 2 + n) return -1;  // no indefinite or oversized lengths
        len = 0;
        for (int i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
        hdr = 2 + n;
    }
    if (len > (int64_t)avail - hdr) return -1;
    return (int32_t)(hdr + len);
}

void QREL_CTX_Reset(QREL_CTX* ctx) {
    memset(ctx, 0, offsetof(QREL_CTX, keyArea));
    memset(&ctx->Random, 0, offsetof(QREL_CTX, iv) - offsetof(QREL_CTX, Random));
    ctx->bufferedLen = 0;
    ctx->errorCode = 0;
}

QREL_CTX* QREL_CTX_New() {
    QREL_CTX* ctx = static_cast<QREL_CTX*>(malloc(sizeof(QREL_CTX)));
    if (ctx) QREL_CTX_Reset(ctx);
    return ctx;
}

static long clampLen(long n, long cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

void QREL_CTX_Cleanse(QREL_CTX* ctx) {
    if (!ctx) return;
    if (ctx->algClass != 0)
        QREL_Wipe(ctx->keyArea.bytes, sizeof ctx->keyArea);
    else
        QREL_Wipe(ctx->keyArea.bytes, clampLen(ctx->keyObjectLen, sizeof ctx->keyArea));
    QREL_Wipe(&ctx->hashState, sizeof ctx->hashState);
    QREL_Wipe(&ctx->macState, sizeof ctx->macState);
    QREL_Wipe(ctx->iv, clampLen(ctx->ivLen, sizeof ctx->iv));
    // The whole buffer: held-back blocks and padding may reach past its first
    // half, and a context reused after an asymmetric set-up still holds that
    // operation's data there.
    QREL_Wipe(ctx->buffer, (long)sizeof ctx->buffer);
    ctx->bufferedLen = 0;
}

void QREL_CTX_Free(QREL_CTX* ctx) {
    if (!ctx) return;
    QREL_CTX_Cleanse(ctx);
    free(ctx);
}
