// Kernels of the fixed-size field arithmetic: carry-less products (portable
// and with the PCLMULQDQ instruction), the arithmetic-path setting and wiping.
#include "ECField.h"

#include "ECurve.h"
#include "EN_Kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ECF_X86 1
#endif

namespace ecf {

namespace {

int g_mode = 2;

bool cpuHasClmul() {
#ifdef ECF_X86
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

// 64 x 64 -> 128-bit carry-less product, bit by bit over b under masks: no
// branch and no table index on either operand.
inline void mul1x1(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    uint64_t rl = 0, rh = 0;
    for (int i = 0; i < 64; ++i) {
        const uint64_t m = ct::bitMask(b >> i);
        rl ^= (a << i) & m;
        rh ^= (i ? a >> (64 - i) : 0) & m;
    }
    *lo = rl;
    *hi = rh;
}

// Spreads the bits of x over 64 bits (bit i -> bit 2i) by shifts and masks
// (no table indexed by the value).
inline uint64_t spread32(uint32_t x) {
    uint64_t v = x;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
}

}  // namespace

/* ---- GF(p) of secp224r1, p = 2^224 - 2^96 + 1 ---- */

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define P224_KERNEL __attribute__((target("bmi2,adx")))
#else
#define P224_KERNEL
#endif

namespace {

// Adds the signed value v 2^(64 k) (|v| small) to the four limbs r, in two's
// complement over 256 bits.
P224_KERNEL inline __attribute__((always_inline)) void addSignedAt(uint64_t* r, int64_t v, int k) {
    const uint64_t ext = (uint64_t)(v >> 63);
    unsigned char c = 0;
    for (int j = 0; j < 4; ++j) {
        uint64_t w = j < k ? 0 : (j == k ? (uint64_t)v : ext);
        c = addc(c, r[j], w, &r[j]);
    }
}

// r = t mod p for the product t (8 limbs, t < 2^448) of two reduced
// elements, by 2^224 = 2^96 - 1 (mod p): with L the low 224 bits of t and H
// = t >> 224, Hl and Hh its low 128 and high 96 bits, t = L + (Hl + Hh) 2^96
// - H - Hh (mod p). What stands above bit 224 then is folded twice more the
// same way, and one masked subtraction brings the value below p. No branch
// depends on the value.
P224_KERNEL inline __attribute__((always_inline)) void reduceP224(uint64_t* r, const uint64_t* t) {
    const uint64_t M32 = 0xFFFFFFFFull;
    const uint64_t H0 = (t[3] >> 32) | (t[4] << 32), H1 = (t[4] >> 32) | (t[5] << 32);
    const uint64_t H2 = (t[5] >> 32) | (t[6] << 32), H3 = t[6] >> 32;
    // S = Hl + Hh (129 bits)
    uint64_t S0, S1;
    unsigned char c = addc(0, H0, H2, &S0);
    c = addc(c, H1, H3, &S1);
    const uint64_t S2 = c;
    // A = L + S 2^96
    uint64_t A[4];
    A[0] = t[0];
    c = addc(0, t[1], S0 << 32, &A[1]);
    c = addc(c, t[2], (S0 >> 32) | (S1 << 32), &A[2]);
    A[3] = (t[3] & M32) + ((S1 >> 32) | (S2 << 32)) + c;
    // B = H + Hh
    uint64_t B[4];
    c = addc(0, H0, H2, &B[0]);
    c = addc(c, H1, H3, &B[1]);
    c = addc(c, H2, 0, &B[2]);
    B[3] = H3 + c;
    // v = A - B, the top limb signed
    uint64_t v[4];
    unsigned char br = subb(0, A[0], B[0], &v[0]);
    br = subb(br, A[1], B[1], &v[1]);
    br = subb(br, A[2], B[2], &v[2]);
    v[3] = A[3] - B[3] - br;
    for (int fold = 0; fold < 2; ++fold) {
        // v = low 224 bits + top 2^224, top = top (2^96 - 1)
        const int64_t top = (int64_t)v[3] >> 32;
        v[3] &= M32;
        addSignedAt(v, (int64_t)((uint64_t)top << 32), 1);
        addSignedAt(v, -top, 0);
    }
    static const uint64_t P[4] = {1, 0xFFFFFFFF00000000ull, ~0ull, 0xFFFFFFFFull};
    // v - p, and p added back under a mask when that borrowed (v < p)
    uint64_t d[4];
    br = 0;
    for (int j = 0; j < 4; ++j) br = subb(br, v[j], P[j], &d[j]);
    const uint64_t mask = 0 - (uint64_t)br;
    c = 0;
    for (int j = 0; j < 4; ++j) c = addc(c, d[j], P[j] & mask, &r[j]);
}

}  // namespace

// r = a b mod p224 for reduced a, b.
P224_KERNEL void mulP224(uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    ctfault::branchOn(ctfault::kP224Branch, b[0]);
    ctfault::readAt(ctfault::kP224Read, a, b[0], 4);
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            u128 x = (u128)a[i] * b[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        t[i + 4] = carry;
    }
    reduceP224(r, t);
}

// r = a^2 mod p224: the cross products once, doubled, and the squares.
P224_KERNEL void sqrP224(uint64_t* r, const uint64_t* a) {
    uint64_t t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        uint64_t carry = 0;
        for (int j = i + 1; j < 4; ++j) {
            u128 x = (u128)a[i] * a[j] + t[i + j] + carry;
            t[i + j] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        t[i + 4] = carry;
    }
    uint64_t hi = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t v = t[i];
        t[i] = (v << 1) | hi;
        hi = v >> 63;
    }
    unsigned char cf = 0;
    for (int i = 0; i < 4; ++i) {
        u128 s = (u128)a[i] * a[i];
        cf = addc(cf, t[2 * i], (uint64_t)s, &t[2 * i]);
        cf = addc(cf, t[2 * i + 1], (uint64_t)(s >> 64), &t[2 * i + 1]);
    }
    reduceP224(r, t);
}

bool p224Kernels() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The same answer as the big-number kernels on MULX/ADX get, so that the
    // constant-time check's seam brings these in too.
    return enk::adxUsable();
#else
    return false;
#endif
}

int arithmeticMode() { return g_mode; }

bool useClmul() { return g_mode >= 2 && cpuHasClmul(); }

void portableMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n) {
    ctfault::branchOn(ctfault::kBinFieldBranch, b[0]);
    ctfault::readAt(ctfault::kBinFieldRead, a, b[0], n);
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            uint64_t lo, hi;
            mul1x1(a[i], b[j], &lo, &hi);
            t[i + j] ^= lo;
            t[i + j + 1] ^= hi;
        }
    }
}

void portableSqr(uint64_t* t, const uint64_t* a, int n) {
    for (int i = 0; i < n; ++i) {
        t[2 * i] = spread32((uint32_t)a[i]);
        t[2 * i + 1] = spread32((uint32_t)(a[i] >> 32));
    }
}

#ifdef ECF_X86
__attribute__((target("pclmul,sse2"))) void clmulMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n) {
    ctfault::branchOn(ctfault::kBinFieldBranch, b[0]);
    ctfault::readAt(ctfault::kBinFieldRead, a, b[0], n);
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    for (int i = 0; i < n; ++i) {
        __m128i ai = _mm_set_epi64x(0, (long long)a[i]);
        for (int j = 0; j < n; ++j) {
            __m128i bj = _mm_set_epi64x(0, (long long)b[j]);
            __m128i p = _mm_clmulepi64_si128(ai, bj, 0x00);
            t[i + j] ^= (uint64_t)_mm_cvtsi128_si64(p);
            t[i + j + 1] ^= (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p));
        }
    }
}

__attribute__((target("pclmul,sse2"))) void clmulSqr(uint64_t* t, const uint64_t* a, int n) {
    for (int i = 0; i < n; ++i) {
        __m128i ai = _mm_set_epi64x(0, (long long)a[i]);
        __m128i p = _mm_clmulepi64_si128(ai, ai, 0x00);
        t[2 * i] = (uint64_t)_mm_cvtsi128_si64(p);
        t[2 * i + 1] = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p));
    }
}
#else
void clmulMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n) { portableMul(t, a, b, n); }
void clmulSqr(uint64_t* t, const uint64_t* a, int n) { portableSqr(t, a, n); }
#endif

}  // namespace ecf

extern "C" int EC_SetArithmeticMode(int mode) {
    int old = ecf::g_mode;
    if (mode >= 0 && mode <= 2) ecf::g_mode = mode;
    return old;
}
