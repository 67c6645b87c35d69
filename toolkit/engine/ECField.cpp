// Kernels of the fixed-size field arithmetic: carry-less products (portable
// and with the PCLMULQDQ instruction), the arithmetic-path setting and wiping.
#include "ECField.h"

#include "ECurve.h"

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

// 64 x 64 -> 128-bit carry-less product, 4-bit windows over b.
inline void mul1x1(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    u128 tab[16];
    tab[0] = 0;
    tab[1] = a;
    for (int i = 2; i < 16; i += 2) {
        tab[i] = tab[i / 2] << 1;
        tab[i + 1] = tab[i] ^ (u128)a;
    }
    u128 r = 0;
    for (int i = 60; i >= 0; i -= 4) {
        r = (r << 4) ^ tab[(b >> i) & 15u];
    }
    *lo = (uint64_t)r;
    *hi = (uint64_t)(r >> 64);
}

// Spreads the bits of a byte over 16 bits (bit i -> bit 2i).
struct SpreadTable {
    uint16_t v[256];
    SpreadTable() {
        for (int b = 0; b < 256; ++b) {
            uint16_t s = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (1 << i)) s |= (uint16_t)(1u << (2 * i));
            v[b] = s;
        }
    }
};
const SpreadTable kSpread;

inline uint64_t spread32(uint32_t x) {
    return (uint64_t)kSpread.v[x & 0xff] | ((uint64_t)kSpread.v[(x >> 8) & 0xff] << 16) |
           ((uint64_t)kSpread.v[(x >> 16) & 0xff] << 32) | ((uint64_t)kSpread.v[x >> 24] << 48);
}

}  // namespace

int arithmeticMode() { return g_mode; }

bool useClmul() { return g_mode >= 2 && cpuHasClmul(); }

void portableMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n) {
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
