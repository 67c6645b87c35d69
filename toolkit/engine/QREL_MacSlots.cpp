// Slot functions of the MACs: HMAC over the context's digest slots and the
// DES CBC-MAC with zero padding.
#include <string.h>

#include "QREL_Lib.h"

// ---------------------------------------------------------------------------
// MACs
// ---------------------------------------------------------------------------

// HMAC (RFC 2104) over the context's digest slots; the outer pad is kept in
// the first hash block of the buffer and the inner pad in the second.
int HashMAC_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen) {
    const int32_t B = ctx->blockLen / 8;
    if (B <= 0 || 2 * B > QREL_CTX_BUFFER_SIZE / 2 || keyLen < 0 || (keyLen > 0 && !key)) return 1;
    if (!ctx->DigestInit || !ctx->DigestUpdate || !ctx->DigestFinal) return 1;
    unsigned char kb[128];
    memset(kb, 0, sizeof kb);
    int rc = 0;
    if (keyLen > B) {
        int32_t n = 0;
        rc = ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, key, keyLen) || ctx->DigestFinal(ctx, kb, &n);
    } else if (keyLen > 0) {
        memcpy(kb, key, (size_t)keyLen);
    }
    if (rc == 0) {
        for (int32_t i = 0; i < B; ++i) {
            ctx->buffer[i] = (unsigned char)(kb[i] ^ 0x5c);
            ctx->buffer[B + i] = (unsigned char)(kb[i] ^ 0x36);
        }
        rc = ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, ctx->buffer + B, B);
    }
    QREL_Wipe(kb, sizeof kb);
    return rc ? 1 : 0;
}

int HashMAC_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return ctx->DigestUpdate(ctx, data, len) ? 1 : 0;
}

int HashMAC_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen) {
    const int32_t B = ctx->blockLen / 8;
    if (!mac || !macLen || B <= 0) return 1;
    unsigned char inner[64];
    int32_t n = 0;
    int rc = ctx->DigestFinal(ctx, inner, &n) || ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, ctx->buffer, B) ||
             ctx->DigestUpdate(ctx, inner, n) || ctx->DigestFinal(ctx, mac, &n);
    QREL_Wipe(inner, sizeof inner);
    if (rc) return 1;
    *macLen = ctx->digestLen;
    return 0;
}

int DESCBCMAC1WithPaddingZero_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen) {
    if (!key || keyLen < 8) return 1;
    return E_DES_CBC_MAC1_Init_PaddingZero(&ctx->macState, key) < 0 ? 1 : 0;
}

int DESCBCMAC1WithPaddingZero_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    if (len < 0 || (len > 0 && !data)) return 1;
    if (len > 0) E_DES_CBC_MAC1_Update(&ctx->macState, data, len);
    return 0;
}

int DESCBCMAC1WithPaddingZero_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen) {
    if (!mac || !macLen) return 1;
    E_DES_CBC_MAC1_Final_PaddingZero(&ctx->macState, mac);
    *macLen = 8;
    return 0;
}
