// Fixed-size Montgomery products in product-scanning form (Comba): column k
// of a b + m N is summed in three registers (c0, c1, c2), its low limb gives
// the reduction factor m[k] = c0 n0 while k < n, and above n it is a limb of
// the result. Every loop bound is a constant, so the compiler lays the whole
// product out without loops; the operands are read at fixed places only.
#include "EN_MontFixed.h"

#include "ConstTime.h"
#include "CtFault.h"
#include "SecureWipe.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define EN_HAVE_FIXED_KERNELS 1
#endif

namespace enk {

#if defined(EN_HAVE_FIXED_KERNELS)

namespace {

typedef uint64_t u64;

// (c2:c1:c0) += x y.
__attribute__((always_inline)) inline void mac(u64& c0, u64& c1, u64& c2, u64 x, u64 y) {
    __asm__("mulq %[y]\n\t"
            "addq %%rax, %[c0]\n\t"
            "adcq %%rdx, %[c1]\n\t"
            "adcq $0, %[c2]"
            : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), "+a"(x)
            : [y] "rm"(y)
            : "rdx", "cc");
}

// (c2:c1:c0) += 2 (d2:d1:d0).
__attribute__((always_inline)) inline void addTwice(u64& c0, u64& c1, u64& c2, u64 d0, u64 d1, u64 d2) {
    __asm__("addq %[d0], %[d0]\n\t"
            "adcq %[d1], %[d1]\n\t"
            "adcq %[d2], %[d2]\n\t"
            "addq %[d0], %[c0]\n\t"
            "adcq %[d1], %[c1]\n\t"
            "adcq %[d2], %[c2]"
            : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), [d0] "+r"(d0), [d1] "+r"(d1), [d2] "+r"(d2)
            :
            : "cc");
}

// The column sum moved down one limb, for the next column.
__attribute__((always_inline)) inline void nextColumn(u64& c0, u64& c1, u64& c2) {
    c0 = c1;
    c1 = c2;
    c2 = 0;
}

// r = t (n limbs, top carry topc) less N when that is not negative, the
// choice under a mask.
template <int n>
__attribute__((always_inline)) inline void subtractOnce(u64* r, const u64* t, u64 topc, const u64* N) {
    u64 d[n];
    u64 br = 0;
#pragma GCC unroll 64
    for (int i = 0; i < n; ++i) {
        const unsigned __int128 x = (unsigned __int128)t[i] - N[i] - br;
        d[i] = (u64)x;
        br = (u64)(x >> 64) & 1;
    }
    const u64 keep = ct::bitMask(br & ~topc);
#pragma GCC unroll 64
    for (int i = 0; i < n; ++i) r[i] = d[i] ^ ((d[i] ^ t[i]) & keep);
    qx_mem::wipe(d, sizeof d);
}

template <int n>
void combaMul(u64* r, const u64* a, const u64* b, const u64* N, u64 n0) {
    u64 m[n], t[n];
    ctfault::branchOn(ctfault::kCombaBranch, b[0]);
    ctfault::readAt(ctfault::kCombaRead, N, b[0], n);
    u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
    for (int k = 0; k < n; ++k) {
#pragma GCC unroll 64
        for (int j = 0; j <= k; ++j) mac(c0, c1, c2, a[j], b[k - j]);
#pragma GCC unroll 64
        for (int j = 0; j < k; ++j) mac(c0, c1, c2, m[j], N[k - j]);
        m[k] = c0 * n0;
        mac(c0, c1, c2, m[k], N[0]);  // leaves c0 = 0
        nextColumn(c0, c1, c2);
    }
#pragma GCC unroll 64
    for (int k = n; k < 2 * n - 1; ++k) {
#pragma GCC unroll 64
        for (int j = k - n + 1; j < n; ++j) {
            mac(c0, c1, c2, a[j], b[k - j]);
            mac(c0, c1, c2, m[j], N[k - j]);
        }
        t[k - n] = c0;
        nextColumn(c0, c1, c2);
    }
    t[n - 1] = c0;
    subtractOnce<n>(r, t, c1, N);
    qx_mem::wipe(m, sizeof m);
    qx_mem::wipe(t, sizeof t);
}

// Column k of a^2: the cross products a[i] a[k-i] (i < k - i) summed apart
// and doubled, then the square a[k/2]^2 of an even column.
template <int n>
void combaSqr(u64* r, const u64* a, const u64* N, u64 n0) {
    u64 m[n], t[n];
    u64 c0 = 0, c1 = 0, c2 = 0;
#pragma GCC unroll 64
    for (int k = 0; k < 2 * n - 1; ++k) {
        const int lo = k < n ? 0 : k - n + 1;
        u64 d0 = 0, d1 = 0, d2 = 0;
#pragma GCC unroll 64
        for (int i = lo; i < k - i; ++i) mac(d0, d1, d2, a[i], a[k - i]);
        addTwice(c0, c1, c2, d0, d1, d2);
        if ((k & 1) == 0) mac(c0, c1, c2, a[k / 2], a[k / 2]);
        const int hi = k < n ? k - 1 : n - 1;
#pragma GCC unroll 64
        for (int j = lo; j <= hi; ++j) mac(c0, c1, c2, m[j], N[k - j]);
        if (k < n) {
            m[k] = c0 * n0;
            mac(c0, c1, c2, m[k], N[0]);
        } else {
            t[k - n] = c0;
        }
        nextColumn(c0, c1, c2);
    }
    t[n - 1] = c0;
    subtractOnce<n>(r, t, c1, N);
    qx_mem::wipe(m, sizeof m);
    qx_mem::wipe(t, sizeof t);
}

}  // namespace

bool fixedKernels(int n, FixedMulFn* mul, FixedSqrFn* sqr) {
    switch (n) {
        case 16:
            *mul = combaMul<16>;
            *sqr = combaSqr<16>;
            return true;
        case 24:
            *mul = combaMul<24>;
            *sqr = combaSqr<24>;
            return true;
        default:
            return false;
    }
}

bool avx2Usable() {
    static const bool ok = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1u)) return false;  // OSXSAVE
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !((b >> 5) & 1u)) return false;  // AVX2
        unsigned lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (lo & 6u) == 6u;  // XMM and YMM state enabled
    }();
    return ok;
}

__attribute__((target("avx2"))) void selectEntryAvx2(uint64_t* out, const uint64_t (*tab)[kTableLimbs], uint32_t idx,
                                                     int n) {
    ctfault::branchOn(ctfault::kAvx2SelectBranch, idx);
    ctfault::readAt(ctfault::kAvx2SelectRead, tab[0], (uint64_t)idx * kTableLimbs, 32 * kTableLimbs);
    const __m256i want = _mm256_set1_epi64x((long long)idx);
    const __m256i step = _mm256_set1_epi64x(1);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256i acc = _mm256_setzero_si256();
        __m256i entry = _mm256_setzero_si256();
        for (int i = 0; i < 32; ++i) {
            const __m256i keep = _mm256_cmpeq_epi64(entry, want);
            acc = _mm256_or_si256(acc, _mm256_and_si256(keep, _mm256_loadu_si256((const __m256i*)(tab[i] + j))));
            entry = _mm256_add_epi64(entry, step);
        }
        _mm256_storeu_si256((__m256i*)(out + j), acc);
    }
    for (; j < n; ++j) {
        __m256i acc = _mm256_setzero_si256();
        __m256i entry = _mm256_setzero_si256();
        for (int i = 0; i < 32; ++i) {
            const __m256i keep = _mm256_cmpeq_epi64(entry, want);
            acc = _mm256_or_si256(acc, _mm256_and_si256(keep, _mm256_set1_epi64x((long long)tab[i][j])));
            entry = _mm256_add_epi64(entry, step);
        }
        out[j] = (uint64_t)_mm256_extract_epi64(acc, 0);
    }
}

#else

bool fixedKernels(int, FixedMulFn*, FixedSqrFn*) { return false; }
bool avx2Usable() { return false; }
void selectEntryAvx2(uint64_t*, const uint64_t (*)[kTableLimbs], uint32_t, int) {}

#endif

}  // namespace enk
