// SHA-1 message digest (FIPS 180-2) and the FIPS 186-2 G function.
#include "SHA1.h"

#include "HashCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#define QX_SHA1_X86 1
#include <immintrin.h>
#else
#define QX_SHA1_X86 0
#endif

namespace {

using qx_hash::load_be32;
using qx_hash::rotl32;
using qx_hash::store_be32;

const uint32_t H_INIT[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};

// Portable compression: 80 unrolled steps with the schedule kept in a
// rolling window of 16 words.
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define SHA1_F4(b, c, d) ((b) ^ (c) ^ (d))

#define SHA1_W(t) \
    (w[(t) & 15] = rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))

#define SHA1_STEP(f, k, a, b, c, d, e, x)                     \
    do {                                                      \
        (e) += rotl32((a), 5) + f((b), (c), (d)) + (x) + (k); \
        (b) = rotl32((b), 30);                                \
    } while (0)

#define SHA1_5(f, k, t, xf)                       \
    SHA1_STEP(f, k, a, b, c, d, e, xf((t) + 0));  \
    SHA1_STEP(f, k, e, a, b, c, d, xf((t) + 1));  \
    SHA1_STEP(f, k, d, e, a, b, c, xf((t) + 2));  \
    SHA1_STEP(f, k, c, d, e, a, b, xf((t) + 3));  \
    SHA1_STEP(f, k, b, c, d, e, a, xf((t) + 4))

#define SHA1_WIN(t) (w[t])

void SHA1_Round_portable(uint32_t st[5], const uint8_t* p, size_t blocks) {
    uint32_t a, b, c, d, e;
    uint32_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
        a = st[0];
        b = st[1];
        c = st[2];
        d = st[3];
        e = st[4];
        const uint32_t K1 = 0x5a827999u, K2 = 0x6ed9eba1u, K3 = 0x8f1bbcdcu, K4 = 0xca62c1d6u;
        SHA1_5(SHA1_F1, K1, 0, SHA1_WIN);
        SHA1_5(SHA1_F1, K1, 5, SHA1_WIN);
        SHA1_5(SHA1_F1, K1, 10, SHA1_WIN);
        SHA1_STEP(SHA1_F1, K1, a, b, c, d, e, w[15]);
        SHA1_STEP(SHA1_F1, K1, e, a, b, c, d, SHA1_W(16));
        SHA1_STEP(SHA1_F1, K1, d, e, a, b, c, SHA1_W(17));
        SHA1_STEP(SHA1_F1, K1, c, d, e, a, b, SHA1_W(18));
        SHA1_STEP(SHA1_F1, K1, b, c, d, e, a, SHA1_W(19));
        SHA1_5(SHA1_F2, K2, 20, SHA1_W);
        SHA1_5(SHA1_F2, K2, 25, SHA1_W);
        SHA1_5(SHA1_F2, K2, 30, SHA1_W);
        SHA1_5(SHA1_F2, K2, 35, SHA1_W);
        SHA1_5(SHA1_F3, K3, 40, SHA1_W);
        SHA1_5(SHA1_F3, K3, 45, SHA1_W);
        SHA1_5(SHA1_F3, K3, 50, SHA1_W);
        SHA1_5(SHA1_F3, K3, 55, SHA1_W);
        SHA1_5(SHA1_F4, K4, 60, SHA1_W);
        SHA1_5(SHA1_F4, K4, 65, SHA1_W);
        SHA1_5(SHA1_F4, K4, 70, SHA1_W);
        SHA1_5(SHA1_F4, K4, 75, SHA1_W);
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        p += 64;
    }
    qx_hash::wipe(w, sizeof(w));
}

#if QX_SHA1_X86

// Compression with the SHA extensions: four steps per sha1rnds4, the
// schedule in four registers (msg1 / xor / msg2 build each next group).
__attribute__((target("sha,sse4.1"))) void SHA1_Round_ni(uint32_t st[5], const uint8_t* p,
                                                          size_t blocks) {
    const __m128i MASK = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(st[4]), 0, 0, 0);
    __m128i e1;
    __m128i m0, m1, m2, m3;

#define NI_LOAD(i) _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * (i))), MASK)
    // One group of four steps. EIN carries E (plus the message) into the
    // steps, EOUT saves ABCD for the next group's E.
#define NI_GROUP(g, EIN, EOUT, MCUR, MNEXT, MNEXT2, MNEXT3, F) \
    EIN = _mm_sha1nexte_epu32(EIN, MCUR);                      \
    EOUT = abcd;                                               \
    if ((g) >= 3 && (g) <= 18) MNEXT = _mm_sha1msg2_epu32(MNEXT, MCUR); \
    abcd = _mm_sha1rnds4_epu32(abcd, EIN, F);                  \
    if ((g) >= 1 && (g) <= 16) MNEXT3 = _mm_sha1msg1_epu32(MNEXT3, MCUR); \
    if ((g) >= 2 && (g) <= 17) MNEXT2 = _mm_xor_si128(MNEXT2, MCUR);

    while (blocks--) {
        const __m128i abcd_save = abcd;
        const __m128i e_save = e0;

        m0 = NI_LOAD(0);
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);

        m1 = NI_LOAD(1);
        NI_GROUP(1, e1, e0, m1, m2, m3, m0, 0);
        m2 = NI_LOAD(2);
        NI_GROUP(2, e0, e1, m2, m3, m0, m1, 0);
        m3 = NI_LOAD(3);
        NI_GROUP(3, e1, e0, m3, m0, m1, m2, 0);
        NI_GROUP(4, e0, e1, m0, m1, m2, m3, 0);
        NI_GROUP(5, e1, e0, m1, m2, m3, m0, 1);
        NI_GROUP(6, e0, e1, m2, m3, m0, m1, 1);
        NI_GROUP(7, e1, e0, m3, m0, m1, m2, 1);
        NI_GROUP(8, e0, e1, m0, m1, m2, m3, 1);
        NI_GROUP(9, e1, e0, m1, m2, m3, m0, 1);
        NI_GROUP(10, e0, e1, m2, m3, m0, m1, 2);
        NI_GROUP(11, e1, e0, m3, m0, m1, m2, 2);
        NI_GROUP(12, e0, e1, m0, m1, m2, m3, 2);
        NI_GROUP(13, e1, e0, m1, m2, m3, m0, 2);
        NI_GROUP(14, e0, e1, m2, m3, m0, m1, 2);
        NI_GROUP(15, e1, e0, m3, m0, m1, m2, 3);
        NI_GROUP(16, e0, e1, m0, m1, m2, m3, 3);
        NI_GROUP(17, e1, e0, m1, m2, m3, m0, 3);
        NI_GROUP(18, e0, e1, m2, m3, m0, m1, 3);
        NI_GROUP(19, e1, e0, m3, m0, m1, m2, 3);

        e0 = _mm_sha1nexte_epu32(e0, e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
        p += 64;
    }
#undef NI_GROUP
#undef NI_LOAD
    abcd = _mm_shuffle_epi32(abcd, 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st), abcd);
    st[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif

qx_hash::ShaNiSwitch g_ni;

inline bool use_ni() { return g_ni.active(); }

void SHA1_Round(uint32_t st[5], const uint8_t* p, size_t blocks) {
#if QX_SHA1_X86
    if (use_ni()) {
        SHA1_Round_ni(st, p, blocks);
        return;
    }
#endif
    SHA1_Round_portable(st, p, blocks);
}

}  // namespace

extern "C" {

int E_SHA1_SetAccel(int enable) { return g_ni.set(enable != 0); }

int E_SHA1_AccelActive(void) { return use_ni() ? 1 : 0; }

void E_SHA1_Init(E_SHA1_CTX* ctx) {
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    memcpy(ctx->state, H_INIT, sizeof(H_INIT));
}

void E_SHA1_Update(E_SHA1_CTX* ctx, const unsigned char* data, uint32_t len) {
    qx_hash::blockUpdate(ctx, data, len, SHA1_Round);
}

void E_SHA1_Final(E_SHA1_CTX* ctx, unsigned char* digest) {
    qx_hash::blockFinish(ctx, true, SHA1_Round);
    for (int i = 0; i < 5; i++) store_be32(digest + 4 * i, ctx->state[i]);
    qx_hash::wipe(ctx, sizeof(*ctx));
}

void E_SHA1(unsigned char* digest, const unsigned char* data, uint32_t len) {
    E_SHA1_CTX ctx;
    E_SHA1_Init(&ctx);
    E_SHA1_Update(&ctx, data, len);
    E_SHA1_Final(&ctx, digest);
}

void E_SHA1_G(unsigned char* out, const unsigned char* block) {
    uint32_t st[5];
    memcpy(st, H_INIT, sizeof(st));
    uint8_t copy[64];
    memcpy(copy, block, 64);  // out may overlap block
    SHA1_Round(st, copy, 1);
    for (int i = 0; i < 5; i++) store_be32(out + 4 * i, st[i]);
    qx_hash::wipe(st, sizeof(st));
    qx_hash::wipe(copy, sizeof(copy));
}

}  // extern "C"
