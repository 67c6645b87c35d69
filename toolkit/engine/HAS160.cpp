// HAS-160 message digest (TTAS.KO-12.0011/R2) and the HAS-160 seed expander.
#include "HAS160.h"

#include "HashCommon.h"

namespace {

using qx_hash::load_le32;
using qx_hash::rotl32;
using qx_hash::store_le32;

#define HAS_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define HAS_H(x, y, z) ((x) ^ (y) ^ (z))
#define HAS_G(x, y, z) ((y) ^ ((x) | ~(z)))

// One step: E += rotl(A, s) + f(B, C, D) + X + K; B = rotl(B, sb). The
// callers rotate the roles of A..E instead of moving values.
#define HAS_STEP(f, k, sb, a, b, c, d, e, x, s)                \
    do {                                                      \
        (e) += rotl32((a), (s)) + f((b), (c), (d)) + (x) + (k); \
        (b) = rotl32((b), (sb));                              \
    } while (0)

// One round of 20 steps; X0..X19 name the message words in the round's order.
#define HAS_ROUND(f, k, sb, X0, X1, X2, X3, X4, X5, X6, X7, X8, X9, X10, X11, X12, X13, X14, X15, \
                  X16, X17, X18, X19)                                                              \
    HAS_STEP(f, k, sb, a, b, c, d, e, X0, 5);                                                      \
    HAS_STEP(f, k, sb, e, a, b, c, d, X1, 11);                                                     \
    HAS_STEP(f, k, sb, d, e, a, b, c, X2, 7);                                                      \
    HAS_STEP(f, k, sb, c, d, e, a, b, X3, 15);                                                     \
    HAS_STEP(f, k, sb, b, c, d, e, a, X4, 6);                                                      \
    HAS_STEP(f, k, sb, a, b, c, d, e, X5, 13);                                                     \
    HAS_STEP(f, k, sb, e, a, b, c, d, X6, 8);                                                      \
    HAS_STEP(f, k, sb, d, e, a, b, c, X7, 14);                                                     \
    HAS_STEP(f, k, sb, c, d, e, a, b, X8, 7);                                                      \
    HAS_STEP(f, k, sb, b, c, d, e, a, X9, 12);                                                     \
    HAS_STEP(f, k, sb, a, b, c, d, e, X10, 9);                                                     \
    HAS_STEP(f, k, sb, e, a, b, c, d, X11, 11);                                                    \
    HAS_STEP(f, k, sb, d, e, a, b, c, X12, 8);                                                     \
    HAS_STEP(f, k, sb, c, d, e, a, b, X13, 15);                                                    \
    HAS_STEP(f, k, sb, b, c, d, e, a, X14, 6);                                                     \
    HAS_STEP(f, k, sb, a, b, c, d, e, X15, 12);                                                    \
    HAS_STEP(f, k, sb, e, a, b, c, d, X16, 9);                                                     \
    HAS_STEP(f, k, sb, d, e, a, b, c, X17, 14);                                                    \
    HAS_STEP(f, k, sb, c, d, e, a, b, X18, 5);                                                     \
    HAS_STEP(f, k, sb, b, c, d, e, a, X19, 13)

void HAS_Round(uint32_t st[5], const uint8_t* p, size_t blocks) {
    while (blocks--) {
        uint32_t x[16];
        for (int i = 0; i < 16; i++) x[i] = load_le32(p + 4 * i);
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];
        uint32_t t16, t17, t18, t19;

        t16 = x[0] ^ x[1] ^ x[2] ^ x[3];
        t17 = x[4] ^ x[5] ^ x[6] ^ x[7];
        t18 = x[8] ^ x[9] ^ x[10] ^ x[11];
        t19 = x[12] ^ x[13] ^ x[14] ^ x[15];
        HAS_ROUND(HAS_F, 0x00000000u, 10, t18, x[0], x[1], x[2], x[3], t19, x[4], x[5], x[6], x[7],
                  t16, x[8], x[9], x[10], x[11], t17, x[12], x[13], x[14], x[15]);

        t16 = x[3] ^ x[6] ^ x[9] ^ x[12];
        t17 = x[15] ^ x[2] ^ x[5] ^ x[8];
        t18 = x[11] ^ x[14] ^ x[1] ^ x[4];
        t19 = x[7] ^ x[10] ^ x[13] ^ x[0];
        HAS_ROUND(HAS_H, 0x5a827999u, 17, t18, x[3], x[6], x[9], x[12], t19, x[15], x[2], x[5],
                  x[8], t16, x[11], x[14], x[1], x[4], t17, x[7], x[10], x[13], x[0]);

        t16 = x[12] ^ x[5] ^ x[14] ^ x[7];
        t17 = x[0] ^ x[9] ^ x[2] ^ x[11];
        t18 = x[4] ^ x[13] ^ x[6] ^ x[15];
        t19 = x[8] ^ x[1] ^ x[10] ^ x[3];
        HAS_ROUND(HAS_G, 0x6ed9eba1u, 25, t18, x[12], x[5], x[14], x[7], t19, x[0], x[9], x[2],
                  x[11], t16, x[4], x[13], x[6], x[15], t17, x[8], x[1], x[10], x[3]);

        t16 = x[7] ^ x[2] ^ x[13] ^ x[8];
        t17 = x[3] ^ x[14] ^ x[9] ^ x[4];
        t18 = x[15] ^ x[10] ^ x[5] ^ x[0];
        t19 = x[11] ^ x[6] ^ x[1] ^ x[12];
        HAS_ROUND(HAS_H, 0x8f1bbcdcu, 30, t18, x[7], x[2], x[13], x[8], t19, x[3], x[14], x[9],
                  x[4], t16, x[15], x[10], x[5], x[0], t17, x[11], x[6], x[1], x[12]);

        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        p += 64;
        qx_hash::wipe(x, sizeof(x));
    }
}

}  // namespace

extern "C" {

void E_HAS160_Init(E_HAS160_CTX* ctx) {
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xc3d2e1f0u;
}

void E_HAS160_Update(E_HAS160_CTX* ctx, const unsigned char* data, uint32_t len) {
    qx_hash::blockUpdate(ctx, data, len, HAS_Round);
}

void E_HAS160_Final(E_HAS160_CTX* ctx, unsigned char* digest) {
    qx_hash::blockFinish(ctx, false, HAS_Round);
    for (int i = 0; i < 5; i++) store_le32(digest + 4 * i, ctx->state[i]);
    qx_hash::wipe(ctx, sizeof(*ctx));
}

void E_HAS160(unsigned char* digest, const unsigned char* data, uint32_t len) {
    E_HAS160_CTX ctx;
    E_HAS160_Init(&ctx);
    E_HAS160_Update(&ctx, data, len);
    E_HAS160_Final(&ctx, digest);
}

int E_HAS160_PRNG(unsigned char* out, int nbits, const unsigned char* seed, int seedLen) {
    if (nbits <= 0 || seedLen < 0 || out == nullptr || (seedLen > 0 && seed == nullptr)) return 0;
    const int nbytes = static_cast<int>((static_cast<int64_t>(nbits) + 7) / 8);
    const int blocks = static_cast<int>((static_cast<int64_t>(nbits) + 159) / 160);
    // D_i = HAS-160(seed || i). The seed is hashed in place and the counter
    // fed as a second update, so no working copy of the seed is needed.
    E_HAS160_CTX base;
    E_HAS160_Init(&base);
    E_HAS160_Update(&base, seed, static_cast<uint32_t>(seedLen));
    int remaining = nbytes;  // bytes of out still to fill, from the end backwards
    for (int i = 0; i < blocks && remaining > 0; i++) {
        E_HAS160_CTX ctx = base;
        const unsigned char counter = static_cast<unsigned char>(i);
        unsigned char d[20];
        E_HAS160_Update(&ctx, &counter, 1);
        E_HAS160_Final(&ctx, d);
        const int take = remaining < 20 ? remaining : 20;
        memcpy(out + remaining - take, d + 20 - take, static_cast<size_t>(take));
        remaining -= take;
        qx_hash::wipe(d, sizeof(d));
    }
    qx_hash::wipe(&base, sizeof(base));
    out[0] &= static_cast<unsigned char>(0xFFu >> ((8 - (nbits & 7)) & 7));
    return nbytes;
}

}  // extern "C"
