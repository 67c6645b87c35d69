// SHA-512 message digest (FIPS 180-2).
#include "SHA512.h"

#include <atomic>

#include "HashCommon.h"

#if defined(__x86_64__) || defined(__i386__)
#define QX_SHA512_X86 1
#include <cpuid.h>
#include <immintrin.h>
#else
#define QX_SHA512_X86 0
#endif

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

// The round constants in pairs, each pair twice (for both 128-bit lanes).
struct K512Pairs {
    alignas(32) uint64_t v[160];
    K512Pairs() {
        for (int t = 0; t < 80; t += 2) {
            v[2 * t] = K512[t];
            v[2 * t + 1] = K512[t + 1];
            v[2 * t + 2] = K512[t];
            v[2 * t + 3] = K512[t + 1];
        }
    }
};
const K512Pairs K512x2_table;
const uint64_t* const K512x2 = K512x2_table.v;

const uint64_t H_INIT[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                            0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                            0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

#define S512_BSIG0(x) (rotr64((x), 28) ^ rotr64((x), 34) ^ rotr64((x), 39))
#define S512_BSIG1(x) (rotr64((x), 14) ^ rotr64((x), 18) ^ rotr64((x), 41))
#define S512_SSIG0(x) (rotr64((x), 1) ^ rotr64((x), 8) ^ ((x) >> 7))
#define S512_SSIG1(x) (rotr64((x), 19) ^ rotr64((x), 61) ^ ((x) >> 6))

#define S512_W(t)                                                                         \
    (w[(t) & 15] += S512_SSIG1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + S512_SSIG0(w[((t) + 1) & 15]))

// Keeps the compiler from reassociating a sum across this point, so that
// the additions run in the order that keeps the dependency chains short.
#define S512_PIN(v) __asm__("" : "+r"(v))

// One step; x is the message word plus the round constant. The new e is
// ((d + h + x) + Ch) + Sigma1(e), four operations deep from e; the new a is
// T1 + (a & b) + (c & (a ^ b)) + Sigma0(a) (the two terms of Maj have no
// common bits, so they may be added), four deep from a.
#define S512_STEP(a, b, c, d, e, f, g, h, x)                                   \
    do {                                                                       \
        const uint64_t hx = (h) + (x);                                         \
        uint64_t u = (d) + hx;                                                 \
        const uint64_t ch = (g) ^ ((e) & ((f) ^ (g)));                         \
        const uint64_t s1 = S512_BSIG1(e);                                     \
        u += ch;                                                               \
        S512_PIN(u);                                                           \
        (d) = u + s1;                                                          \
        uint64_t t1 = hx + ch;                                                 \
        S512_PIN(t1);                                                          \
        t1 += s1;                                                              \
        t1 += (a) & (b);                                                       \
        S512_PIN(t1);                                                          \
        t1 += (c) & ((a) ^ (b));                                               \
        S512_PIN(t1);                                                          \
        (h) = t1 + S512_BSIG0(a);                                              \
    } while (0)

#define S512_8(t, xf)                                                      \
    S512_STEP(a, b, c, d, e, f, g, h, xf((t) + 0));                        \
    S512_STEP(h, a, b, c, d, e, f, g, xf((t) + 1));                        \
    S512_STEP(g, h, a, b, c, d, e, f, xf((t) + 2));                        \
    S512_STEP(f, g, h, a, b, c, d, e, xf((t) + 3));                        \
    S512_STEP(e, f, g, h, a, b, c, d, xf((t) + 4));                        \
    S512_STEP(d, e, f, g, h, a, b, c, xf((t) + 5));                        \
    S512_STEP(c, d, e, f, g, h, a, b, xf((t) + 6));                        \
    S512_STEP(b, c, d, e, f, g, h, a, xf((t) + 7))

// Message word plus constant for step r + j of the current group of 16
// (j constant, r a multiple of 16 held in kp / wk).
#define S512_WIN(j) (w[j] + kp[j])
#define S512_WNEXT(j) (S512_W(j) + kp[j])
#define S512_WK(j) (wk[j])

// Portable compression: 80 steps in groups of 16 (the code of one group
// stays small enough for the processor's decoded-instruction cache), the
// schedule in a rolling window of 16 words. Each message word is the
// big-endian 64-bit value of its 8 bytes (the high 32-bit half first).
__attribute__((always_inline)) inline void sha512_portable_body(uint64_t st[8], const uint8_t* p,
                                                                size_t blocks) {
    uint64_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; i++) w[i] = load_be64(p + 8 * i);
        uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
                 h = st[7];
                const uint64_t* kp = K512;
        S512_8(0, S512_WIN);
        S512_8(8, S512_WIN);
        for (int r = 16; r < 80; r += 16) {
            kp = K512 + r;
            S512_8(0, S512_WNEXT);
            S512_8(8, S512_WNEXT);
        }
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

void SHA512_Round_portable(uint64_t st[8], const uint8_t* p, size_t blocks) {
    sha512_portable_body(st, p, blocks);
}

#if QX_SHA512_X86

// Steps over a precomputed array of message words plus round constants.
__attribute__((target("avx2,bmi,bmi2"), noinline)) void sha512_rounds_wk(uint64_t st[8],
                                                                        const uint64_t* wkAll) {
    uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
             h = st[7];
        for (int r = 0; r < 80; r += 16) {
        const uint64_t* wk = wkAll + r;
        S512_8(0, S512_WK);
        S512_8(8, S512_WK);
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

#define V_ROR(x, n) _mm256_or_si256(_mm256_srli_epi64((x), (n)), _mm256_slli_epi64((x), 64 - (n)))

// Schedule pair i of the group of 16 words starting at t0 (t = t0 + 2i):
// x[i] holds words t-16, t-15; x[i+1] t-14, t-13; x[i+4] t-8, t-7;
// x[i+5] t-6, t-5; x[i+7] t-2, t-1. The low 128-bit lane belongs to the
// first block, the high lane to the second; W[t] + K[t] of each is stored.
#define S512_SCHED(i, t0)                                                                       \
    do {                                                                                        \
        const __m256i w15 = _mm256_alignr_epi8(x##i##_1, x##i##_0, 8);                          \
        const __m256i w7 = _mm256_alignr_epi8(x##i##_5, x##i##_4, 8);                           \
        x##i##_0 = _mm256_add_epi64(_mm256_add_epi64(x##i##_0, S512_LANES_SSIG0(w15)),                   \
                                    _mm256_add_epi64(w7, S512_LANES_SSIG1(x##i##_7)));                   \
        const __m256i v = _mm256_add_epi64(x##i##_0, _mm256_load_si256(kv + (t0) / 2 + (i)));   \
        _mm_store_si128(reinterpret_cast<__m128i*>(wk0 + (t0) + 2 * (i)), _mm256_castsi256_si128(v)); \
        _mm_store_si128(reinterpret_cast<__m128i*>(wk1 + (t0) + 2 * (i)),                      \
                        _mm256_extracti128_si256(v, 1));                                        \
    } while (0)

// Names of the eight schedule registers as seen from pair i: x<i>_<k> is
// register (i + k) mod 8.
#define X_ALIAS(i, k0, k1, k4, k5, k7)                                          \
    __m256i& x##i##_0 = x##k0;                                                  \
    __m256i& x##i##_1 = x##k1;                                                  \
    __m256i& x##i##_4 = x##k4;                                                  \
    __m256i& x##i##_5 = x##k5;                                                  \
    __m256i& x##i##_7 = x##k7;

#define S512_LANES_NAME sha512_two_blocks_avx2
#define S512_LANES_TARGET "avx2,bmi,bmi2"
#define S512_LANES_SSIG0(x) \
    _mm256_xor_si256(_mm256_xor_si256(V_ROR((x), 1), V_ROR((x), 8)), _mm256_srli_epi64((x), 7))
#define S512_LANES_SSIG1(x) \
    _mm256_xor_si256(_mm256_xor_si256(V_ROR((x), 19), V_ROR((x), 61)), _mm256_srli_epi64((x), 6))
#include "SHA512_Lanes.inc"
#undef S512_LANES_NAME
#undef S512_LANES_TARGET
#undef S512_LANES_SSIG0
#undef S512_LANES_SSIG1

// With AVX-512VL the vector rotations and three-way XORs are single
// instructions.
#define S512_LANES_NAME sha512_two_blocks_avx512
#define S512_LANES_TARGET "avx512f,avx512vl,avx2,bmi,bmi2"
#define S512_LANES_SSIG0(x)                                                                \
    _mm256_ternarylogic_epi64(_mm256_ror_epi64((x), 1), _mm256_ror_epi64((x), 8),           \
                              _mm256_srli_epi64((x), 7), 0x96)
#define S512_LANES_SSIG1(x)                                                                \
    _mm256_ternarylogic_epi64(_mm256_ror_epi64((x), 19), _mm256_ror_epi64((x), 61),         \
                              _mm256_srli_epi64((x), 6), 0x96)
#include "SHA512_Lanes.inc"
#undef S512_LANES_NAME
#undef S512_LANES_TARGET
#undef S512_LANES_SSIG0
#undef S512_LANES_SSIG1

typedef void (*TwoBlocksFn)(uint64_t*, const uint8_t*, const uint8_t*, bool, uint64_t*, uint64_t*);

void SHA512_Round_vector(uint64_t st[8], const uint8_t* p, size_t blocks, TwoBlocksFn two) {
    alignas(32) uint64_t wk[2][80];
    while (blocks >= 2) {
        two(st, p, p + 128, true, wk[0], wk[1]);
        p += 256;
        blocks -= 2;
    }
    if (blocks) two(st, p, p, false, wk[0], wk[1]);
    qx_hash::wipe(wk, sizeof(wk));
}

// 0: portable only, 1: AVX2 with BMI1/BMI2, 2: also AVX-512F/VL.
int cpu_vector_level() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
    if (!osxsave || !avx) return 0;
    unsigned xlo, xhi;
    __asm__("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
    if ((xlo & 6) != 6) return 0;  // the OS saves xmm and ymm state
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return 0;
    const bool bmi1 = (ebx >> 3) & 1, avx2 = (ebx >> 5) & 1, bmi2 = (ebx >> 8) & 1;
    if (!bmi1 || !avx2 || !bmi2) return 0;
    const bool avx512f = (ebx >> 16) & 1, avx512vl = (ebx >> 31) & 1;
    // opmask, upper halves of zmm0-15 and zmm16-31 saved by the OS
    if (avx512f && avx512vl && (xlo & 0xE0) == 0xE0) return 2;
    return 1;
}

const int g_vectorLevel = cpu_vector_level();
#else
const int g_vectorLevel = 0;
#endif

std::atomic<int> g_accel{2};  // highest level allowed

inline int vector_level() {
    const int cap = g_accel.load(std::memory_order_relaxed);
    return cap < g_vectorLevel ? cap : g_vectorLevel;
}

void SHA512_Round(uint64_t st[8], const uint8_t* p, size_t blocks) {
#if QX_SHA512_X86
    switch (vector_level()) {
        case 2: SHA512_Round_vector(st, p, blocks, sha512_two_blocks_avx512); return;
        case 1: SHA512_Round_vector(st, p, blocks, sha512_two_blocks_avx2); return;
        default: break;
    }
#endif
    SHA512_Round_portable(st, p, blocks);
}

}  // namespace

extern "C" {

int E_SHA512_SetAccel(int maxLevel) {
    return g_accel.exchange(maxLevel < 0 ? 0 : maxLevel > 2 ? 2 : maxLevel);
}

int E_SHA512_AccelActive(void) { return vector_level(); }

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
