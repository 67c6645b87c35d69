// DES-CBC-MAC with zero padding: streaming and one-shot forms.
#include "DES_CBC_MAC.h"

#include <string.h>

#include "Cipher8Common.h"
#include "DES_Local.h"

using qx_c8::load_le32;
using qx_c8::store_le32;

namespace {

// XORs the 8 bytes at p into the chaining block and encrypts it.
inline void absorb(const qx_des::Enc& enc, uint32_t& v0, uint32_t& v1, const unsigned char* p) {
    v0 ^= load_le32(p);
    v1 ^= load_le32(p + 4);
    enc(v0, v1);
}

}  // namespace

extern "C" {

int E_DES_CBC_MAC1_Init_PaddingZero(E_DES_MAC_CTX* ctx, const unsigned char* key) {
    // The result is held back until the other fields are reset, so a refused key still leaves an
    // empty buffer and a zero chaining block.
    int rc = E_DES_GenerateKey(&ctx->ks, key);
    ctx->iv[0] = 0;
    ctx->iv[1] = 0;
    ctx->num = 0;
    memset(ctx->buf, 0, sizeof ctx->buf);
    return rc;
}

void E_DES_CBC_MAC1_Update(E_DES_MAC_CTX* ctx, const unsigned char* data, int32_t len) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    int32_t num = ctx->num;
    if (num < 0 || num > 7) num = 0;  // a context not set up by Init
    const qx_des::Enc enc{ctx->ks.roundKeys};
    uint32_t v0 = ctx->iv[0], v1 = ctx->iv[1];
    if (num > 0) {
        size_t need = 8 - (size_t)num;
        // Still no whole block: with num 5 and n 2 the bytes land at buf[5] and buf[6] and num
        // becomes 7. The chaining block has not changed, so returning without writing it back
        // loses nothing.
        if (n < need) {
            memcpy(ctx->buf + num, data, n);
            ctx->num = num + (int32_t)n;
            return;
        }
        memcpy(ctx->buf + num, data, need);
        absorb(enc, v0, v1, ctx->buf);
        data += need;
        n -= need;
    }
    // Whole blocks are absorbed straight from the input as soon as they are complete, so at most 7
    // bytes remain for the buffer and num never reaches 8.
    for (; n >= 8; n -= 8, data += 8) absorb(enc, v0, v1, data);
    memcpy(ctx->buf, data, n);
    ctx->num = (int32_t)n;
    ctx->iv[0] = v0;
    ctx->iv[1] = v1;
}

void E_DES_CBC_MAC1_Final_PaddingZero(E_DES_MAC_CTX* ctx, unsigned char* mac) {
    int32_t num = ctx->num;
    // With num 0 the data ended on a block boundary and no padding block is added; the chaining
    // block already is the MAC.
    if (num > 0 && num < 8) {
        memset(ctx->buf + num, 0, 8 - (size_t)num);
        uint32_t v0 = ctx->iv[0], v1 = ctx->iv[1];
        absorb(qx_des::Enc{ctx->ks.roundKeys}, v0, v1, ctx->buf);
        ctx->iv[0] = v0;
        ctx->iv[1] = v1;
    }
    store_le32(mac, ctx->iv[0]);
    store_le32(mac + 4, ctx->iv[1]);
    // The chaining block keeps the MAC; what derives from the key goes.
    qx_c8::wipe(&ctx->ks, sizeof ctx->ks);
    qx_c8::wipe(ctx->buf, sizeof ctx->buf);
    ctx->num = 0;
}

void E_DES_CBC_MAC1_PaddingZero(unsigned char* mac, const unsigned char* key, const unsigned char* data,
                                int32_t len) {
    E_DES_KEY ks;
    // A refused key leaves ks unwritten, so this early return has no schedule to wipe.
    if (E_DES_GenerateKey(&ks, key) != 1) {
        memset(mac, 0, 8);
        return;
    }
    const qx_des::Enc enc{ks.roundKeys};
    uint32_t v0 = 0, v1 = 0;
    size_t n = len > 0 ? (size_t)len : 0;
    for (; n >= 8; n -= 8, data += 8) absorb(enc, v0, v1, data);
    // Length 11 leaves n at 3 and pads one more block; length 8 leaves 0 and adds none. The test
    // on len is there for empty input, where n is 0 but one zero block must still be encrypted.
    if (n > 0 || len < 8) {
        unsigned char blk[8] = {0};
        // Skipped for empty input, so data is not touched then and blk stays all zero.
        if (n > 0) memcpy(blk, data, n);
        absorb(enc, v0, v1, blk);
        qx_c8::wipe(blk, sizeof blk);
    }
    store_le32(mac, v0);
    store_le32(mac + 4, v1);
    qx_c8::wipe(&ks, sizeof ks);
}

}  // extern "C"
