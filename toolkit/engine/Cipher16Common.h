// Internal helpers of the 16-byte block ciphers (SEED, ARIA, AES): big-endian
// word loads and stores, rotations, wiping and CPU feature checks.
// Not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "LoadStore.h"
#include "SecureWipe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QX_C16_X86 1
#else
#define QX_C16_X86 0
#endif

namespace qx_c16 __attribute__((visibility("hidden"))) {

using qx_mem::load_be32;
using qx_mem::store_be32;
using qx_mem::wipe;

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }

inline void xor16(unsigned char* dst, const unsigned char* a, const unsigned char* b) {
    uint64_t x[2], y[2];
    memcpy(x, a, 16);
    memcpy(y, b, 16);
    x[0] ^= y[0];
    x[1] ^= y[1];
    memcpy(dst, x, 16);
}

// GF(2^8) arithmetic for building the constant tables at compile time.
constexpr uint8_t gfMul(uint8_t a, uint8_t b, unsigned poly) {
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1) r ^= x;
        b = static_cast<uint8_t>(b >> 1);
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return static_cast<uint8_t>(r);
}

constexpr uint8_t gfPow(uint8_t a, unsigned e, unsigned poly) {
    uint8_t r = 1;
    while (e) {
        if (e & 1) r = gfMul(r, a, poly);
        a = gfMul(a, a, poly);
        e >>= 1;
    }
    return r;
}

// Affine map y -> A*y + c over GF(2), A given by the images of the unit bits.
constexpr uint8_t gfAffine(const uint8_t (&cols)[8], uint8_t y, uint8_t c) {
    uint8_t r = c;
    for (int j = 0; j < 8; ++j)
        if ((y >> j) & 1) r = static_cast<uint8_t>(r ^ cols[j]);
    return r;
}

// The AES S-box of FIPS 197: inversion in GF(2^8) modulo x^8+x^4+x^3+x+1
// followed by the affine map with constant 0x63.
constexpr uint8_t aesSbox(uint8_t x) {
    const unsigned inv = gfPow(x, 254, 0x11b);
    unsigned r = inv;
    for (int i = 1; i <= 4; ++i) r ^= ((inv << i) | (inv >> (8 - i))) & 0xff;
    return static_cast<uint8_t>(r ^ 0x63);
}

// CPU features used by the accelerated paths (x86 only; elsewhere all false).
struct CpuFeatures {
    bool aesni = false;   // AES-NI and SSE4.1
    bool gfni = false;    // GFNI, SSSE3 and SSE4.1 (128-bit forms)
    bool avx512 = false;  // AVX-512 F/BW/VL/VBMI with OS support for the state
    bool vaes = false;    // VAES on 512-bit vectors (with avx512 and aesni)
};

inline CpuFeatures detectCpu() {
    CpuFeatures f;
#if QX_C16_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const bool sse41 = (c & (1u << 19)) != 0;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool aes = (c & (1u << 25)) != 0;
    const bool osxsave = (c & (1u << 27)) != 0;
    f.aesni = aes && sse41;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7)) {
        f.gfni = ((c7 & (1u << 8)) != 0) && ssse3 && sse41;
        const bool avx512f = (b7 & (1u << 16)) != 0;
        const bool avx512bw = (b7 & (1u << 30)) != 0;
        const bool avx512vl = (b7 & (1u << 31)) != 0;
        const bool avx512vbmi = (c7 & (1u << 1)) != 0;
        if (osxsave && avx512f && avx512bw && avx512vl && avx512vbmi) {
            unsigned lo, hi;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            (void)hi;
            // XMM, YMM, opmask, ZMM_Hi256 and Hi16_ZMM state enabled by the OS.
            f.avx512 = (lo & 0xE6u) == 0xE6u;
        }
        f.vaes = f.avx512 && f.aesni && (c7 & (1u << 9)) != 0;
    }
#endif
    return f;
}

inline const CpuFeatures& cpu() {
    static const CpuFeatures f = detectCpu();
    return f;
}

}  // namespace qx_c16
