// SHA-512 message digest (FIPS 180-2).
#include "SHA512.h"

#include "HashCommon.h"

namespace {

using qx_hash::load_be64;
using qx_hash::rotr64;
using qx_hash::store_be32;
using qx_hash::store_be64;

const uint64_t K512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

const uint64_t H_INIT[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                            0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                            0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

#define S512_BSIG0(x) (rotr64((x), 28) ^ rotr64((x), 34) ^ rotr64((x), 39))
#define S512_BSIG1(x) (rotr64((x), 14) ^ rotr64((x), 18) ^ rotr64((x), 41))
#define S512_SSIG0(x) (rotr64((x), 1) ^ rotr64((x), 8) ^ ((x) >> 7))
#define S512_SSIG1(x) (rotr64((x), 19) ^ rotr64((x), 61) ^ ((x) >> 6))
#define S512_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define S512_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

#define S512_W(t)                                                                         \
    (w[(t) & 15] += S512_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + S512_SSIG0(w[((t) + 1) & 15]))

#define S512_STEP(a, b, c, d, e, f, g, h, t, x)                                    \
    do {                                                                           \
        const uint64_t t1 = (h) + S512_BSIG1(e) + S512_CH(e, f, g) + K512[t] + (x); \
        (d) += t1;                                                                 \
        (h) = t1 + S512_BSIG0(a) + S512_MAJ(a, b, c);                              \
    } while (0)

#define S512_8(t, xf)                                        \
    S512_STEP(a, b, c, d, e, f, g, h, (t) + 0, xf((t) + 0)); \
    S512_STEP(h, a, b, c, d, e, f, g, (t) + 1, xf((t) + 1)); \
    S512_STEP(g, h, a, b, c, d, e, f, (t) + 2, xf((t) + 2)); \
    S512_STEP(f, g, h, a, b, c, d, e, (t) + 3, xf((t) + 3)); \
    S512_STEP(e, f, g, h, a, b, c, d, (t) + 4, xf((t) + 4)); \
    S512_STEP(d, e, f, g, h, a, b, c, (t) + 5, xf((t) + 5)); \
    S512_STEP(c, d, e, f, g, h, a, b, (t) + 6, xf((t) + 6)); \
    S512_STEP(b, c, d, e, f, g, h, a, (t) + 7, xf((t) + 7))

#define S512_WIN(t) (w[t])

// Compression: 80 unrolled steps, the schedule in a rolling window of 16
// words. Each message word is the big-endian 64-bit value of its 8 bytes
// (the high 32-bit half first).
void SHA512_Round(uint64_t st[8], const uint8_t* p, size_t blocks) {
    uint64_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; i++) w[i] = load_be64(p + 8 * i);
        uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
                 h = st[7];
        S512_8(0, S512_WIN);
        S512_8(8, S512_WIN);
        S512_8(16, S512_W);
        S512_8(24, S512_W);
        S512_8(32, S512_W);
        S512_8(40, S512_W);
        S512_8(48, S512_W);
        S512_8(56, S512_W);
        S512_8(64, S512_W);
        S512_8(72, S512_W);
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
        p += 128;
    }
    qx_hash::wipe(w, sizeof(w));
}

}  // namespace

extern "C" {

void E_SHA512_Init(E_SHA512_CTX* ctx) {
    ctx->count[0] = ctx->count[1] = ctx->count[2] = ctx->count[3] = 0;
    memcpy(ctx->state, H_INIT, sizeof(H_INIT));
}

void E_SHA512_Update(E_SHA512_CTX* ctx, const unsigned char* data, uint32_t len) {
    if (len == 0) return;
    const uint32_t index = (ctx->count[0] >> 3) & 127;
    // Add 8 * len to the 128-bit count, carrying into every higher word.
    uint64_t sum = static_cast<uint64_t>(ctx->count[0]) + (static_cast<uint64_t>(len) << 3);
    ctx->count[0] = static_cast<uint32_t>(sum);
    for (int i = 1; i < 4; i++) {
        sum = static_cast<uint64_t>(ctx->count[i]) + (sum >> 32);
        ctx->count[i] = static_cast<uint32_t>(sum);
    }

    if (index != 0) {
        const uint32_t fill = 128 - index;
        if (len < fill) {
            memcpy(ctx->buffer + index, data, len);
            return;
        }
        memcpy(ctx->buffer + index, data, fill);
        SHA512_Round(ctx->state, ctx->buffer, 1);
        data += fill;
        len -= fill;
    }
    if (len >= 128) {
        SHA512_Round(ctx->state, data, len / 128);
        data += len & ~127u;
        len &= 127;
    }
    if (len != 0) memcpy(ctx->buffer, data, len);
}

void E_SHA512_Final(E_SHA512_CTX* ctx, unsigned char* digest) {
    uint32_t index = (ctx->count[0] >> 3) & 127;
    ctx->buffer[index++] = 0x80;
    if (index > 112) {
        memset(ctx->buffer + index, 0, 128 - index);
        SHA512_Round(ctx->state, ctx->buffer, 1);
        index = 0;
    }
    memset(ctx->buffer + index, 0, 112 - index);
    for (int i = 0; i < 4; i++) store_be32(ctx->buffer + 112 + 4 * i, ctx->count[3 - i]);
    SHA512_Round(ctx->state, ctx->buffer, 1);
    for (int i = 0; i < 8; i++) store_be64(digest + 8 * i, ctx->state[i]);
    qx_hash::wipe(ctx, sizeof(*ctx));
}

void E_SHA512(unsigned char* digest, const unsigned char* data, uint32_t len) {
    E_SHA512_CTX ctx;
    E_SHA512_Init(&ctx);
    E_SHA512_Update(&ctx, data, len);
    E_SHA512_Final(&ctx, digest);
}

}  // extern "C"
