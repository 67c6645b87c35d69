// SHA-256 message digest (FIPS 180-2).
#include "SHA256.h"

#include "HashCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#define QX_SHA256_X86 1
#include <immintrin.h>
#else
#define QX_SHA256_X86 0
#endif

namespace {

using qx_hash::load_be32;
using qx_hash::rotr32;
using qx_hash::store_be32;

alignas(16) const uint32_t K256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

const uint32_t H_INIT[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                            0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

#define S256_BSIG0(x) (rotr32((x), 2) ^ rotr32((x), 13) ^ rotr32((x), 22))
#define S256_BSIG1(x) (rotr32((x), 6) ^ rotr32((x), 11) ^ rotr32((x), 25))
#define S256_SSIG0(x) (rotr32((x), 7) ^ rotr32((x), 18) ^ ((x) >> 3))
#define S256_SSIG1(x) (rotr32((x), 17) ^ rotr32((x), 19) ^ ((x) >> 10))
#define S256_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define S256_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

// Schedule word t (t >= 16) in a rolling window of 16 words.
#define S256_W(t)                                                                         \
    (w[(t) & 15] += S256_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + S256_SSIG0(w[((t) + 1) & 15]))

#define S256_STEP(a, b, c, d, e, f, g, h, t, x)                         \
    do {                                                                \
        const uint32_t t1 = (h) + S256_BSIG1(e) + S256_CH(e, f, g) + K256[t] + (x); \
        (d) += t1;                                                      \
        (h) = t1 + S256_BSIG0(a) + S256_MAJ(a, b, c);                   \
    } while (0)

#define S256_8(t, xf)                                   \
    S256_STEP(a, b, c, d, e, f, g, h, (t) + 0, xf((t) + 0)); \
    S256_STEP(h, a, b, c, d, e, f, g, (t) + 1, xf((t) + 1)); \
    S256_STEP(g, h, a, b, c, d, e, f, (t) + 2, xf((t) + 2)); \
    S256_STEP(f, g, h, a, b, c, d, e, (t) + 3, xf((t) + 3)); \
    S256_STEP(e, f, g, h, a, b, c, d, (t) + 4, xf((t) + 4)); \
    S256_STEP(d, e, f, g, h, a, b, c, (t) + 5, xf((t) + 5)); \
    S256_STEP(c, d, e, f, g, h, a, b, (t) + 6, xf((t) + 6)); \
    S256_STEP(b, c, d, e, f, g, h, a, (t) + 7, xf((t) + 7))

#define S256_WIN(t) (w[t])

void SHA256_Round_portable(uint32_t st[8], const uint8_t* p, size_t blocks) {
    uint32_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
                 h = st[7];
        S256_8(0, S256_WIN);
        S256_8(8, S256_WIN);
        S256_8(16, S256_W);
        S256_8(24, S256_W);
        S256_8(32, S256_W);
        S256_8(40, S256_W);
        S256_8(48, S256_W);
        S256_8(56, S256_W);
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
        p += 64;
    }
    qx_hash::wipe(w, sizeof(w));
}

#if QX_SHA256_X86

// Compression with the SHA extensions: two sha256rnds2 per group of four
// steps, the schedule in four registers.
__attribute__((target("sha,sse4.1"))) void SHA256_Round_ni(uint32_t st[8], const uint8_t* p,
                                                            size_t blocks) {
    const __m128i MASK = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st + 4));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);          // CDAB
    s1 = _mm_shuffle_epi32(s1, 0x1B);            // EFGH
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);    // ABEF
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);         // CDGH
    __m128i m0, m1, m2, m3, msg;

#define NI_LOAD(i) _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * (i))), MASK)
#define NI_K(i) _mm_load_si128(reinterpret_cast<const __m128i*>(K256 + 4 * (i)))
    // Group i of four steps on message register MCUR; MNEXT is finished for
    // group i + 1 and MPREV begins its way to group i + 3.
#define NI_GROUP(i, MPREV, MCUR, MNEXT)                       \
    msg = _mm_add_epi32(MCUR, NI_K(i));                       \
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);                  \
    if ((i) >= 3 && (i) <= 14) {                              \
        tmp = _mm_alignr_epi8(MCUR, MPREV, 4);                \
        MNEXT = _mm_add_epi32(MNEXT, tmp);                    \
        MNEXT = _mm_sha256msg2_epu32(MNEXT, MCUR);            \
    }                                                         \
    msg = _mm_shuffle_epi32(msg, 0x0E);                       \
    s0 = _mm_sha256rnds2_epu32(s0, s1, msg);                  \
    if ((i) >= 1 && (i) <= 12) MPREV = _mm_sha256msg1_epu32(MPREV, MCUR);

    while (blocks--) {
        const __m128i abef_save = s0;
        const __m128i cdgh_save = s1;
        m0 = NI_LOAD(0);
        m1 = NI_LOAD(1);
        m2 = NI_LOAD(2);
        m3 = NI_LOAD(3);
        NI_GROUP(0, m3, m0, m1);
        NI_GROUP(1, m0, m1, m2);
        NI_GROUP(2, m1, m2, m3);
        NI_GROUP(3, m2, m3, m0);
        NI_GROUP(4, m3, m0, m1);
        NI_GROUP(5, m0, m1, m2);
        NI_GROUP(6, m1, m2, m3);
        NI_GROUP(7, m2, m3, m0);
        NI_GROUP(8, m3, m0, m1);
        NI_GROUP(9, m0, m1, m2);
        NI_GROUP(10, m1, m2, m3);
        NI_GROUP(11, m2, m3, m0);
        NI_GROUP(12, m3, m0, m1);
        NI_GROUP(13, m0, m1, m2);
        NI_GROUP(14, m1, m2, m3);
        NI_GROUP(15, m2, m3, m0);
        s0 = _mm_add_epi32(s0, abef_save);
        s1 = _mm_add_epi32(s1, cdgh_save);
        p += 64;
    }
#undef NI_GROUP
#undef NI_K
#undef NI_LOAD
    tmp = _mm_shuffle_epi32(s0, 0x1B);           // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);            // DCHG
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);         // DCBA
    s1 = _mm_alignr_epi8(s1, tmp, 8);            // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st + 4), s1);
}

#endif

qx_hash::ShaNiSwitch g_ni;

inline bool use_ni() { return g_ni.active(); }

void SHA256_Round(uint32_t st[8], const uint8_t* p, size_t blocks) {
#if QX_SHA256_X86
    if (use_ni()) {
        SHA256_Round_ni(st, p, blocks);
        return;
    }
#endif
    SHA256_Round_portable(st, p, blocks);
}

}  // namespace

extern "C" {

int E_SHA256_SetAccel(int enable) { return g_ni.set(enable != 0); }

int E_SHA256_AccelActive(void) { return use_ni() ? 1 : 0; }

void E_SHA256_Init(E_SHA256_CTX* ctx) {
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    memcpy(ctx->state, H_INIT, sizeof(H_INIT));
}

void E_SHA256_Update(E_SHA256_CTX* ctx, const unsigned char* data, uint32_t len) {
    qx_hash::blockUpdate(ctx, data, len, SHA256_Round);
}

void E_SHA256_Final(E_SHA256_CTX* ctx, unsigned char* digest) {
    qx_hash::blockFinish(ctx, true, SHA256_Round);
    for (int i = 0; i < 8; i++) store_be32(digest + 4 * i, ctx->state[i]);
    qx_hash::wipe(ctx, sizeof(*ctx));
}

void E_SHA256(unsigned char* digest, const unsigned char* data, uint32_t len) {
    E_SHA256_CTX ctx;
    E_SHA256_Init(&ctx);
    E_SHA256_Update(&ctx, data, len);
    E_SHA256_Final(&ctx, digest);
}

}  // extern "C"
