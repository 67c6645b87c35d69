// Montgomery exponentiation over 64-bit limbs for odd moduli: the record's
// 32-bit words are paired into 64-bit limbs and the products accumulate in
// 128-bit column sums. Results equal those of the 32-bit-word path.
#include "ConstTime.h"
#include "CtFault.h"
#include "ENUM.h"
#include "EN_Kernel.h"
#include "EN_MontAdx.h"
#include "EN_MontAvx2.h"
#include "EN_MontFixed.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string.h>
#include <vector>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace enk {

#if defined(__SIZEOF_INT128__)

typedef unsigned __int128 u128;
typedef uint64_t u64;

namespace {

constexpr int kMaxLimbs = ENUM_MAX_WORDS / 2;

struct Mont64 {
    int n;
    u64 N[kMaxLimbs];
    u64 n0;
    // the fixed-size kernels for n limbs, where they are used
    FixedMulFn fixedMul;
    FixedSqrFn fixedSqr;
};
static_assert(kMaxLimbs == kTableLimbs, "table entries as EN_MontFixed.h reads them");

#if defined(__x86_64__)
#define EN_HAVE_ADX_KERNEL 1

// t[0..n) += a[0..n) * b, returning the word carried out of the top; two carry
// chains (CF through adcx for the high halves, OF through adox for the running
// sum) with the loop steered by jrcxz so that neither flag is disturbed.
inline u64 adxRow(u64* t, const u64* a, long n, u64 b) {
    u64 carry;
    long n4 = n >> 2, rest = n & 3;
    __asm__ volatile(
        "xorq %%r10, %%r10\n\t"
        "movq %[n4], %%rcx\n\t"
        "jrcxz 2f\n\t"
        "1:\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        "adcxq %%r10, %%r8\n\t"
        "adoxq 0(%[t]), %%r8\n\t"
        "movq %%r8, 0(%[t])\n\t"
        "mulxq 8(%[a]), %%r8, %%r10\n\t"
        "adcxq %%r9, %%r8\n\t"
        "adoxq 8(%[t]), %%r8\n\t"
        "movq %%r8, 8(%[t])\n\t"
        "mulxq 16(%[a]), %%r8, %%r9\n\t"
        "adcxq %%r10, %%r8\n\t"
        "adoxq 16(%[t]), %%r8\n\t"
        "movq %%r8, 16(%[t])\n\t"
        "mulxq 24(%[a]), %%r8, %%r10\n\t"
        "adcxq %%r9, %%r8\n\t"
        "adoxq 24(%[t]), %%r8\n\t"
        "movq %%r8, 24(%[t])\n\t"
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movq %[rest], %%rcx\n\t"
        "jrcxz 4f\n\t"
        "3:\n\t"
        "mulxq 0(%[a]), %%r8, %%r9\n\t"
        "adcxq %%r10, %%r8\n\t"
        "adoxq 0(%[t]), %%r8\n\t"
        "movq %%r8, 0(%[t])\n\t"
        "movq %%r9, %%r10\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 4f\n\t"
        "jmp 3b\n\t"
        "4:\n\t"
        "movq $0, %%r8\n\t"
        "adcxq %%r8, %%r10\n\t"
        "adoxq %%r8, %%r10\n\t"
        "movq %%r10, %[c]\n\t"
        : [a] "+r"(a), [t] "+r"(t), [c] "=&r"(carry)
        : "d"(b), [n4] "r"(n4), [rest] "r"(rest)
        : "rcx", "r8", "r9", "r10", "cc", "memory");
    return carry;
}

// Montgomery reduction of t[0..2n) in place; the result is t[n..2n) with the
// returned top carry.
inline u64 adxRedc(u64* t, const Mont64& M) {
    const int n = M.n;
    u64 topc = 0;
    for (int i = 0; i < n; ++i) {
        u64 m = t[i] * M.n0;
        u64 c = adxRow(t + i, M.N, n, m);
        u128 s = (u128)t[i + n] + c + topc;
        t[i + n] = (u64)s;
        topc = (u64)(s >> 64);
    }
    return topc;
}

void finalSub(u64* r, const u64* t, u64 topc, const u64* N, int n);

void adxMontMul(u64* r, const u64* a, const u64* b, const Mont64& M) {
    const int n = M.n;
    u64 t[2 * kMaxLimbs];
    ctfault::branchOn(ctfault::kAdxMulxBranch, b[0]);
    ctfault::readAt(ctfault::kAdxMulxRead, M.N, b[0], n);
    memset(t, 0, (size_t)n * 8);
    for (int i = 0; i < n; ++i) t[n + i] = adxRow(t + i, a, n, b[i]);
    u64 topc = adxRedc(t, M);
    finalSub(r, t + n, topc, M.N, n);
}

void adxMontSqr(u64* r, const u64* a, const Mont64& M) {
    const int n = M.n;
    u64 t[2 * kMaxLimbs];
    // cross products a[i] a[j], i < j
    memset(t, 0, (size_t)(n + 1) * 8);
    t[2 * n - 1] = 0;
    for (int i = 0; i < n - 1; ++i) t[n + i] = adxRow(t + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    // double and add the squares
    u64 hi = 0;
    u128 c = 0;
    for (int i = 0; i < n; ++i) {
        u128 s = (u128)a[i] * a[i];
        u64 lo = t[2 * i], up = t[2 * i + 1];
        u64 d0 = (lo << 1) | hi;
        u64 d1 = (up << 1) | (lo >> 63);
        hi = up >> 63;
        c += (u128)d0 + (u64)s;
        t[2 * i] = (u64)c;
        c >>= 64;
        c += (u128)d1 + (u64)(s >> 64);
        t[2 * i + 1] = (u64)c;
        c >>= 64;
    }
    u64 topc = adxRedc(t, M);
    finalSub(r, t + n, topc, M.N, n);
}

#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define EN_HAVE_IFMA_KERNEL 1

// Montgomery arithmetic in 52-bit limbs on the AVX-512 IFMA multiply-add:
// eight limbs to a register, up to six registers (moduli up to 2078 bits).
// Products are "almost" reduced (below 2N, with R = 2^(52 L) >= 4N), and the
// limbs of the running sum are left unnormalised inside a product.
constexpr int kIfmaMaxLimbs = 40;
constexpr int kIfmaRegs = kIfmaMaxLimbs / 8 + 1;
constexpr int kIfmaLimbs = 8 * kIfmaRegs;
constexpr u64 kMask52 = (1ull << 52) - 1;

struct alignas(64) Ifma {
    int L;  // limbs in use
    u64 k0; // -N^-1 mod 2^52
    u64 N[kIfmaLimbs];
};

// G independent products r[g] = a[g] b[g] / R mod M[g] (G = 1 or 2) in one
// loop, so that each one's multiply-adds fill the latency of the other's
// reduction chain. Lane 0 of each running sum is kept in a scalar register
// and computed there in full (its next value needs lane 1 of the vector sum
// from one step before, which is long ready): the chain from one reduction
// factor y to the next has no move between vector and scalar registers. The
// high halves of the products are summed apart and added after the running
// sum has moved down one lane, with the operands in place. The vector's own
// lane 0 is never read.
template <int K, int G>
__attribute__((target("avx512f,avx512ifma"))) void ifmaAmmG(u64* const* r, const u64* const* a, const u64* const* b,
                                                             const Ifma* const* M) {
    __m512i A[G][K], Nv[G][K], acc[G][K];
    u64 a0[G], a1[G], n0[G], n1[G], k0[G], z[G];
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < K; ++j) {
            A[g][j] = _mm512_loadu_si512((const void*)(a[g] + 8 * j));
            Nv[g][j] = _mm512_loadu_si512((const void*)(M[g]->N + 8 * j));
            acc[g][j] = _mm512_setzero_si512();
        }
        a0[g] = a[g][0];
        a1[g] = a[g][1];
        n0[g] = M[g]->N[0];
        n1[g] = M[g]->N[1];
        k0[g] = M[g]->k0;
        z[g] = 0;
    }
    const int L = M[0]->L;
    for (int i = 0; i < L; ++i) {
        __m512i B[G], Y[G];
        u64 bi[G], lane1[G];
        for (int g = 0; g < G; ++g) {
            bi[g] = b[g][i];
            B[g] = _mm512_set1_epi64((long long)bi[g]);
#if defined(QX_CT_MSAN)
            // MemorySanitizer checks the operands of inline assembly
            lane1[g] = (u64)_mm_extract_epi64(_mm512_castsi512_si128(acc[g][0]), 1);
#else
            __asm__("vpextrq $1, %x1, %0" : "=r"(lane1[g]) : "v"(acc[g][0]));
#endif
        }
        ctfault::branchOn(ctfault::kIfmaAmmBranch, bi[0]);
        ctfault::readAt(ctfault::kIfmaAmmRead, M[0]->N, bi[0], 8);
        // the high halves go to a sum of their own, so that the running sum
        // sees two multiply-adds, a lane move and an addition per step
        __m512i V[G][K];
        for (int j = 0; j < K; ++j)
            for (int g = 0; g < G; ++g) {
                acc[g][j] = _mm512_madd52lo_epu64(acc[g][j], A[g][j], B[g]);
                V[g][j] = _mm512_madd52hi_epu64(_mm512_setzero_si512(), A[g][j], B[g]);
            }
        for (int g = 0; g < G; ++g) {
            const u128 p = (u128)a0[g] * bi[g];
            const u64 t = z[g] + ((u64)p & kMask52);
            const u64 y = (t * k0[g]) & kMask52;
            Y[g] = _mm512_set1_epi64((long long)y);
            const u128 q = (u128)n0[g] * y;
            // lane 0 of the next sum: the carry out of this lane, lane 1 with
            // its low product halves, and the high halves of the lane-0 products
            z[g] = ((t + ((u64)q & kMask52)) >> 52) + lane1[g] + ((a1[g] * bi[g]) & kMask52) +
                   ((n1[g] * y) & kMask52) + (u64)(p >> 52) + (u64)(q >> 52);
        }
        for (int j = 0; j < K; ++j)
            for (int g = 0; g < G; ++g) {
                acc[g][j] = _mm512_madd52lo_epu64(acc[g][j], Nv[g][j], Y[g]);
                V[g][j] = _mm512_madd52hi_epu64(V[g][j], Nv[g][j], Y[g]);
            }
        for (int g = 0; g < G; ++g) {
            for (int j = 0; j < K - 1; ++j) acc[g][j] = _mm512_maskz_alignr_epi64(0xff, acc[g][j + 1], acc[g][j], 1);
            acc[g][K - 1] = _mm512_maskz_alignr_epi64(0x7f, acc[g][K - 1], acc[g][K - 1], 1);
            for (int j = 0; j < K; ++j) acc[g][j] = _mm512_add_epi64(acc[g][j], V[g][j]);
        }
    }
    // Normalisation to 52-bit limbs in the vector registers: each lane's
    // carry (below 2^12) moves up one lane, which leaves every lane below
    // 2^53; the carries of one that remain are found for all lanes at once by
    // an addition on the lane masks (generate: above 2^52 - 1, propagate:
    // exactly 2^52 - 1). What is carried out of the top lane is dropped.
    const __m512i mask = _mm512_set1_epi64((long long)kMask52);
    const __m512i one = _mm512_set1_epi64(1);
    for (int g = 0; g < G; ++g) {
        acc[g][0] = _mm512_mask_set1_epi64(acc[g][0], 1, (long long)z[g]);
        __m512i u[K];
        uint64_t gen = 0, prop = 0;
        __m512i below = _mm512_setzero_si512();
        for (int j = 0; j < K; ++j) {
            const __m512i c = _mm512_maskz_srli_epi64(0xff, acc[g][j], 52);
            u[j] = _mm512_add_epi64(_mm512_and_si512(acc[g][j], mask), _mm512_maskz_alignr_epi64(0xff, c, below, 7));
            below = c;
            gen |= (uint64_t)_mm512_cmpgt_epu64_mask(u[j], mask) << (8 * j);
            prop |= (uint64_t)_mm512_cmpeq_epu64_mask(u[j], mask) << (8 * j);
        }
        const uint64_t carryIn = ((gen << 1) + prop) ^ prop;
        for (int j = 0; j < K; ++j) {
            const __m512i v = _mm512_mask_add_epi64(u[j], (__mmask8)(carryIn >> (8 * j)), u[j], one);
            _mm512_storeu_si512((void*)(r[g] + 8 * j), _mm512_and_si512(v, mask));
        }
    }
}

template <int K>
void ifmaAmm(u64* r, const u64* a, const u64* b, const Ifma& M) {
    u64* const rs[1] = {r};
    const u64* const as[1] = {a};
    const u64* const bs[1] = {b};
    const Ifma* const ms[1] = {&M};
    ifmaAmmG<K, 1>(rs, as, bs, ms);
}

// Two independent products, r1 = a1 b1 / R mod M1 and r2 = a2 b2 / R mod M2,
// interleaved.
template <int K>
void ifmaAmm2(u64* r1, const u64* a1, const u64* b1, const Ifma& M1, u64* r2, const u64* a2, const u64* b2,
              const Ifma& M2) {
    u64* const rs[2] = {r1, r2};
    const u64* const as[2] = {a1, a2};
    const u64* const bs[2] = {b1, b2};
    const Ifma* const ms[2] = {&M1, &M2};
    ifmaAmmG<K, 2>(rs, as, bs, ms);
}

typedef void (*AmmFn)(u64*, const u64*, const u64*, const Ifma&);
typedef void (*Amm2Fn)(u64*, const u64*, const u64*, const Ifma&, u64*, const u64*, const u64*, const Ifma&);

Amm2Fn ifmaKernel2(int L) {
    if (L > kIfmaMaxLimbs) return nullptr;
    switch (L / 8 + 1) {
        case 1: return ifmaAmm2<1>;
        case 2: return ifmaAmm2<2>;
        case 3: return ifmaAmm2<3>;
        case 4: return ifmaAmm2<4>;
        case 5: return ifmaAmm2<5>;
        case 6: return ifmaAmm2<6>;
        default: return nullptr;
    }
}

AmmFn ifmaKernel(int L) {
    if (L > kIfmaMaxLimbs) return nullptr;
    switch (L / 8 + 1) {
        case 1: return ifmaAmm<1>;
        case 2: return ifmaAmm<2>;
        case 3: return ifmaAmm<3>;
        case 4: return ifmaAmm<4>;
        case 5: return ifmaAmm<5>;
        case 6: return ifmaAmm<6>;
        default: return nullptr;
    }
}

bool ifmaSupported() {
    static const bool ok = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        bool f = ((b >> 16) & 1u) && ((b >> 21) & 1u);  // AVX512F, AVX512IFMA
        if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1u)) return false;  // OSXSAVE
        unsigned lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return f && (lo & 0xe6u) == 0xe6u;  // XMM, YMM and the three AVX-512 states enabled
    }();
    return ok;
}

// 32-bit words <-> 52-bit limbs (count limbs, zero padded to kIfmaLimbs).
void wordsTo52(u64* d, const uint32_t* w, int32_t nw) {
    memset(d, 0, kIfmaLimbs * 8);
    for (int32_t i = 0; i < nw; ++i) {
        int bit = 32 * i;
        int k = bit / 52, s = bit % 52;
        d[k] |= ((u64)w[i] << s) & kMask52;
        if (s + 32 > 52 && k + 1 < kIfmaLimbs) d[k + 1] |= (u64)w[i] >> (52 - s);
    }
}

void limbs52ToWords(uint32_t* w, int32_t nw, const u64* d) {
    for (int32_t i = 0; i < nw; ++i) {
        int bit = 32 * i;
        int k = bit / 52, s = bit % 52;
        u64 v = d[k] >> s;
        if (s + 32 > 52 && k + 1 < kIfmaLimbs) v |= d[k + 1] << (52 - s);
        w[i] = (uint32_t)v;
    }
}
#endif

// r[0..n) = t[0..n) - N when t (with top carry) >= N, else t.
void finalSub(u64* r, const u64* t, u64 topc, const u64* N, int n) {
    u64 d[kMaxLimbs];
    u64 br = 0;
    for (int i = 0; i < n; ++i) {
        u128 x = (u128)t[i] - N[i] - br;
        d[i] = (u64)x;
        br = (u64)(x >> 64) & 1;
    }
    // t - N is non-negative exactly when no borrow is left beyond the top carry
    // (topc >= br, both 0 or 1); the choice is a mask, not an address
    const u64 keep = ct::bitMask(br & ~topc);
    for (int i = 0; i < n; ++i) r[i] = d[i] ^ ((d[i] ^ t[i]) & keep);
}

// Montgomery product in product-scanning form: r = a b R^-1 mod N, R = 2^(64n).
// Column sums are kept as two 128-bit accumulators (low and high halves of
// the partial products) so that the two carry chains run independently.
void montMulC(u64* r, const u64* a, const u64* b, const Mont64& M) {
    const int n = M.n;
    const u64* N = M.N;
    ctfault::branchOn(ctfault::kMontCBranch, b[0]);
    ctfault::readAt(ctfault::kMontCRead, N, b[0], n);
    u64 m[kMaxLimbs];
    u64 t[kMaxLimbs];
    u128 carry = 0;
    for (int k = 0; k < n; ++k) {
        u128 lo = carry, hi = 0;
        for (int j = 0; j < k; ++j) {
            u128 p = (u128)a[j] * b[k - j];
            u128 q = (u128)m[j] * N[k - j];
            lo += (u64)p;
            hi += (u64)(p >> 64);
            lo += (u64)q;
            hi += (u64)(q >> 64);
        }
        u128 p = (u128)a[k] * b[0];
        lo += (u64)p;
        hi += (u64)(p >> 64);
        u64 mk = (u64)lo * M.n0;
        m[k] = mk;
        u128 q = (u128)mk * N[0];
        lo += (u64)q;
        hi += (u64)(q >> 64);
        // low word of the column is now zero
        carry = (lo >> 64) + hi;
    }
    for (int k = n; k < 2 * n; ++k) {
        u128 lo = (u64)carry, hi = carry >> 64;
        for (int j = k - n + 1; j < n; ++j) {
            u128 p = (u128)a[j] * b[k - j];
            u128 q = (u128)m[j] * N[k - j];
            lo += (u64)p;
            hi += (u64)(p >> 64);
            lo += (u64)q;
            hi += (u64)(q >> 64);
        }
        t[k - n] = (u64)lo;
        carry = (lo >> 64) + hi;
    }
    finalSub(r, t, (u64)carry, N, n);
}

// Montgomery square: cross products counted once and doubled per column.
void montSqrC(u64* r, const u64* a, const Mont64& M) {
    const int n = M.n;
    const u64* N = M.N;
    u64 m[kMaxLimbs];
    u64 t[kMaxLimbs];
    u128 carry = 0;
    for (int k = 0; k < 2 * n; ++k) {
        // sum over i < j, i + j = k of a[i] a[j], doubled, plus a[k/2]^2
        int jlo = k < n ? 0 : k - n + 1;
        u128 clo = 0, chi = 0;
        for (int i = jlo, j = k - jlo; i < j; ++i, --j) {
            u128 p = (u128)a[i] * a[j];
            clo += (u64)p;
            chi += (u64)(p >> 64);
        }
        // the cross sum is clo + chi 2^64 with both halves below 2^72: double each
        clo <<= 1;
        chi <<= 1;
        u128 lo = (u64)carry, hi = carry >> 64;
        lo += (u64)clo;
        hi += (clo >> 64) + chi;
        if ((k & 1) == 0) {
            u128 p = (u128)a[k / 2] * a[k / 2];
            lo += (u64)p;
            hi += (u64)(p >> 64);
        }
        // reduction terms m[j] N[k-j]
        int mlo = k < n ? 0 : k - n + 1;
        int mhi = k < n ? k - 1 : n - 1;
        for (int j = mlo; j <= mhi; ++j) {
            u128 q = (u128)m[j] * N[k - j];
            lo += (u64)q;
            hi += (u64)(q >> 64);
        }
        if (k < n) {
            u64 mk = (u64)lo * M.n0;
            m[k] = mk;
            u128 q = (u128)mk * N[0];
            lo += (u64)q;
            hi += (u64)(q >> 64);
        } else {
            t[k - n] = (u64)lo;
        }
        carry = (lo >> 64) + hi;
    }
    finalSub(r, t, (u64)carry, N, n);
}

// The fixed-size kernels behind the interface of the others.
void fixedMontMul(u64* r, const u64* a, const u64* b, const Mont64& M) { M.fixedMul(r, a, b, M.N, M.n0); }

void fixedMontSqr(u64* r, const u64* a, const Mont64& M) { M.fixedSqr(r, a, M.N, M.n0); }

typedef void (*MontMulFn)(u64*, const u64*, const u64*, const Mont64&);
typedef void (*MontSqrFn)(u64*, const u64*, const Mont64&);

// The product and square for M's limb count at a kernel level: 2 the
// 128-bit C kernel; 4 MULX/ADCX/ADOX where the processor has them; 0 and 3
// the fixed-size assembly on MULX/ADCX/ADOX for their limb counts where the
// processor has them, else as 5; 5 and 6 the fixed-size (Comba) kernels for
// their limb counts, else as 4. Sets M's fixed-size kernels when they are
// chosen; true when the assembly is.
bool pickKernels(Mont64& M, int level, MontMulFn* mul, MontSqrFn* sqr) {
    *mul = montMulC;
    *sqr = montSqrC;
    if (level == 1 || level == 2) return false;
#if defined(EN_HAVE_ADX_KERNEL)
    if ((level == 0 || level == 3) && adxUsable() && adxFixedKernels(M.n, &M.fixedMul, &M.fixedSqr)) {
        *mul = fixedMontMul;
        *sqr = fixedMontSqr;
        return true;
    }
#endif
    if (level != 4 && fixedKernels(M.n, &M.fixedMul, &M.fixedSqr)) {
        *mul = fixedMontMul;
        *sqr = fixedMontSqr;
        return false;
    }
#if defined(EN_HAVE_ADX_KERNEL)
    if (adxUsable()) {
        *mul = adxMontMul;
        *sqr = adxMontSqr;
    }
#endif
    return false;
}

inline void toLimbs(u64* d, const uint32_t* w, int32_t nw, int n) {
    for (int i = 0; i < n; ++i) {
        u64 lo = 2 * i < nw ? w[2 * i] : 0;
        u64 hi = 2 * i + 1 < nw ? w[2 * i + 1] : 0;
        d[i] = lo | (hi << 32);
    }
}

inline bool bitOf(const uint32_t* e, int32_t i) {
    return (e[i / 32] >> (i % 32)) & 1u;
}

// The window width and table entries (odd powers) of a public exponent of
// eb bits.
int publicWindow(int32_t eb, int* entries) {
    if (eb > 255) { *entries = 16; return 5; }
    if (eb >= 128) { *entries = 8; return 4; }
    if (eb >= 18) { *entries = 4; return 3; }
    *entries = 1;
    return 1;
}

}  // namespace

// Bit length of a modulus whose size is public, from its record's top word
// without a branch (a zero top word only lengthens pow2Mod's walk); the
// length is made public.
static int32_t publicBits(const uint32_t* Nw, int32_t nl) {
    return ct::declassified(32 * (nl - 1) + (int32_t)ct::bitLength(Nw[nl - 1] | 1u));
}

// rem (nl words) = 2^a mod N for a >= the bit length of N - 1. For a secret
// N by doublings each followed by a subtraction of N under a mask: no
// division by N, no branch on its words; for a public one by one division.
static void pow2Mod(uint32_t* rem, int32_t a, const uint32_t* Nw, int32_t nl, bool secretN) {
    if (!secretN) {
        const int32_t rl = a / 32 + 1;
        uint32_t big[kMaxScratch];
        memset(big, 0, (size_t)rl * 4);
        big[a / 32] = 1u << (a % 32);
        divmod(nullptr, rem, big, rl, Nw, nl);
        return;
    }
    const int n = (nl + 1) / 2;
    u64 N[kMaxLimbs], v[kMaxLimbs];
    for (int i = 0; i < n; ++i) {
        N[i] = (u64)Nw[2 * i] | (2 * i + 1 < nl ? (u64)Nw[2 * i + 1] << 32 : 0);
        v[i] = 0;
    }
    const int32_t start = publicBits(Nw, nl) - 1;
    v[start / 64] = (u64)1 << (start % 64);
    for (int32_t i = start; i < a; ++i) {
        const u64 carry = v[n - 1] >> 63;
        for (int j = n - 1; j > 0; --j) v[j] = (v[j] << 1) | (v[j - 1] >> 63);
        v[0] <<= 1;
        finalSub(v, v, carry, N, n);
    }
    for (int32_t k = 0; k < nl; ++k) rem[k] = (uint32_t)(v[k / 2] >> (32 * (k % 2)));
    wipe(v, sizeof v);
}

#if defined(EN_HAVE_IFMA_KERNEL)
// Limbs of 52 bits the kernel uses for a modulus: R = 2^(52 L) >= 4N. The
// modulus may be secret (a CRT prime): its length is taken from the record's
// top word without a branch (a zero top word only lengthens L).
static int ifmaLimbs(const uint32_t* Nw, int32_t nl) { return (publicBits(Nw, nl) + 2 + 51) / 52; }

// Fills the kernel's view of the modulus and RR = R^2 mod N (up to a
// multiple of N).
static void ifmaSetup(Ifma* M, u64* RR, int L, const uint32_t* Nw, int32_t nl, u64 n0, AmmFn amm, bool secretN) {
    M->L = L;
    M->k0 = n0 & kMask52;
    wordsTo52(M->N, Nw, nl);
    // With 52 L = s 2^k, X = 2^(52 L + s) mod N by a short division, and each
    // product X X / R doubles the part of the exponent above 52 L.
    int k = 0;
    int32_t s = 52 * L;
    while ((s & 1) == 0 && s > 64) {
        s >>= 1;
        ++k;
    }
    uint32_t rem[ENUM_MAX_WORDS];
    pow2Mod(rem, 52 * L + s, Nw, nl, secretN);
    wordsTo52(RR, rem, nl);
    for (int j = 0; j < k; ++j) amm(RR, RR, RR, *M);
}

// r (nl words) = acc mod N for acc (52-bit limbs) below 2N: acc - N is
// taken and kept or dropped by the borrow's mask, the words above N's
// included, whatever acc is.
static void reducedWords(uint32_t* r, const u64* acc, const uint32_t* Nw, int32_t nl) {
    uint32_t out[ENUM_MAX_WORDS + 1], d[ENUM_MAX_WORDS + 1];
    limbs52ToWords(out, nl + 1, acc);
    uint64_t br = 0;
    for (int32_t i = 0; i <= nl; ++i) {
        const uint64_t v = (uint64_t)out[i] - (i < nl ? Nw[i] : 0) - br;
        d[i] = (uint32_t)v;
        br = (v >> 63) & 1;
    }
    ct::select32(out, d, (uint32_t)ct::bitMask(br ^ 1), nl + 1);
    memcpy(r, out, (size_t)nl * 4);
    wipe(out, sizeof out);
    wipe(d, sizeof d);
}

// The exponentiation of montExpWide with a public exponent in 52-bit limbs
// (sliding windows: the squarings, products and table entries follow the
// exponent's bits). The modulus is public; the base, mul and the result may
// be secret (RSA's blinding factor and blinded values): no branch and no
// address depends on them, the last subtraction included. False when the
// modulus is too long for the kernel.
static bool ifmaExp(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t eb,
             const uint32_t* Nw, int32_t nl, u64 n0, int w, int entries, const uint32_t* mul, int32_t nm) {
    const int L = ifmaLimbs(Nw, nl);
    AmmFn amm = ifmaKernel(L);
    if (!amm) return false;
    Ifma M;
    alignas(64) u64 RR[kIfmaLimbs];
    ifmaSetup(&M, RR, L, Nw, nl, n0, amm, false);
    alignas(64) u64 tab[16][kIfmaLimbs];
    alignas(64) u64 x[kIfmaLimbs];
    alignas(64) u64 acc[kIfmaLimbs];
    wordsTo52(x, base, nb);
    amm(tab[0], x, RR, M);
    if (entries > 1) {
        alignas(64) u64 s[kIfmaLimbs];
        amm(s, tab[0], tab[0], M);
        for (int i = 1; i < entries; ++i) amm(tab[i], tab[i - 1], s, M);
        wipe(s, sizeof s);
    }
    bool untouched = true;
    int32_t i = eb - 1;
    while (i >= 0) {
        if (!bitOf(e, i)) {
            if (!untouched) amm(acc, acc, acc, M);
            --i;
            continue;
        }
        uint32_t value = 1;
        int span = 0;
        for (int j = 1; j < w && i - j >= 0; ++j)
            if (bitOf(e, i - j)) {
                value = (value << (j - span)) + 1;
                span = j;
            }
        if (untouched) {
            memcpy(acc, tab[value >> 1], sizeof acc);
            untouched = false;
        } else {
            for (int k = 0; k <= span; ++k) amm(acc, acc, acc, M);
            amm(acc, acc, tab[value >> 1], M);
        }
        i -= span + 1;
    }
    alignas(64) u64 one[kIfmaLimbs];
    memset(one, 0, sizeof one);
    one[0] = 1;
    if (untouched) amm(acc, RR, one, M);
    // Out of the Montgomery domain, times mul when there is one: with acc
    // below 2N and mul below N, (acc mul / R) mod N is below 2N (at most N
    // for mul = 1), so one subtraction under a mask completes it.
    if (mul) wordsTo52(x, mul, nm);
    amm(acc, acc, mul ? x : one, M);
    ctfault::branchOn(ctfault::kIfmaPubExpBranch, acc[0]);
    ctfault::readAt(ctfault::kIfmaPubExpRead, tab[0], acc[0], 16 * kIfmaLimbs);
    reducedWords(r, acc, Nw, nl);
    wipe(tab, sizeof tab);
    wipe(acc, sizeof acc);
    wipe(x, sizeof x);
    return true;
}

// -N^-1 mod 2^64 for odd N, by Newton iteration.
static u64 negInverse64(const uint32_t* Nw, int32_t nl) {
    const u64 n = (u64)Nw[0] | (nl > 1 ? (u64)Nw[1] << 32 : 0);
    u64 inv = n;
    for (int i = 0; i < 6; ++i) inv *= 2 - n * inv;
    return (u64)0 - inv;
}

// Bits pos .. pos + 4 of e (ne words); bits beyond e read as zero.
static uint32_t window5(const uint32_t* e, int32_t ne, int32_t pos) {
    uint32_t v = 0;
    for (int b = 0; b < 5; ++b) {
        int32_t i = pos + b;
        if (i / 32 < ne) v |= ((e[i / 32] >> (i % 32)) & 1u) << b;
    }
    return v;
}

// r = r - N when r >= N (both nl words), the choice under a mask.
static void subtractIfNotBelow(uint32_t* r, const uint32_t* N, int32_t nl) {
    uint32_t d[ENUM_MAX_WORDS];
    uint64_t br = 0;
    for (int32_t i = 0; i < nl; ++i) {
        const uint64_t v = (uint64_t)r[i] - N[i] - br;
        d[i] = (uint32_t)v;
        br = (v >> 63) & 1;
    }
    ct::select32(r, d, (uint32_t)ct::bitMask(br ^ 1), nl);
    wipe(d, sizeof d);
}

// out1 = tab1[idx1] and out2 = tab2[idx2] for secret indices over K
// registers: every entry of both tables is read and the wanted ones kept by
// masks, so neither the addresses nor the branches depend on the indices.
template <int K>
__attribute__((target("avx512f"))) static void ifmaSelect2(u64* out1, const u64 (*tab1)[kIfmaLimbs], uint32_t idx1,
                                                    u64* out2, const u64 (*tab2)[kIfmaLimbs], uint32_t idx2) {
    ctfault::branchOn(ctfault::kIfmaSelectBranch, idx1);
    ctfault::readAt(ctfault::kIfmaSelectRead, tab1[0], (u64)idx1 * kIfmaLimbs, 32 * kIfmaLimbs);
    // the planted copy: the wanted entry taken by its index (overwritten below)
    if (ctfault::planted(ctfault::kIfmaSelectCopy)) memcpy(out1, tab1[idx1 % 32], K * 64);
    __m512i acc1[K], acc2[K];
    for (int j = 0; j < K; ++j) {
        acc1[j] = _mm512_setzero_si512();
        acc2[j] = _mm512_setzero_si512();
    }
    const __m512i want1 = _mm512_set1_epi64((long long)idx1);
    const __m512i want2 = _mm512_set1_epi64((long long)idx2);
    const __m512i step = _mm512_set1_epi64(1);
    __m512i entry = _mm512_setzero_si512();
    for (uint32_t i = 0; i < 32; ++i) {
        const __mmask8 k1 = _mm512_cmpeq_epi64_mask(entry, want1);
        const __mmask8 k2 = _mm512_cmpeq_epi64_mask(entry, want2);
        for (int j = 0; j < K; ++j) {
            acc1[j] = _mm512_mask_mov_epi64(acc1[j], k1, _mm512_load_si512((const void*)(tab1[i] + 8 * j)));
            acc2[j] = _mm512_mask_mov_epi64(acc2[j], k2, _mm512_load_si512((const void*)(tab2[i] + 8 * j)));
        }
        entry = _mm512_add_epi64(entry, step);
    }
    for (int j = 0; j < K; ++j) {
        _mm512_store_si512((void*)(out1 + 8 * j), acc1[j]);
        _mm512_store_si512((void*)(out2 + 8 * j), acc2[j]);
    }
}

typedef void (*Select2Fn)(u64*, const u64 (*)[kIfmaLimbs], uint32_t, u64*, const u64 (*)[kIfmaLimbs], uint32_t);

static Select2Fn ifmaSelector2(int regs) {
    switch (regs) {
        case 1: return ifmaSelect2<1>;
        case 2: return ifmaSelect2<2>;
        case 3: return ifmaSelect2<3>;
        case 4: return ifmaSelect2<4>;
        case 5: return ifmaSelect2<5>;
        case 6: return ifmaSelect2<6>;
        default: return nullptr;
    }
}

// The two exponentiations of montExpWide2 in lock step over fixed 5-bit
// windows (as many windows for both, set by the longer modulus or exponent),
// each product of the one paired with the same product of the other.
static bool ifmaExp2(const WideExpJob& J1, const WideExpJob& J2) {
    const int L1 = ifmaLimbs(J1.N, J1.nl), L2 = ifmaLimbs(J2.N, J2.nl);
    // R = 2^(52 L) >= 4N holds for the shorter modulus too
    const int L = L1 > L2 ? L1 : L2;
    AmmFn amm = ifmaKernel(L);
    Amm2Fn amm2 = ifmaKernel2(L);
    const Select2Fn select2 = ifmaSelector2(L / 8 + 1);
    if (!amm || !amm2 || !select2) return false;
    Ifma M1, M2;
    alignas(64) u64 RR1[kIfmaLimbs], RR2[kIfmaLimbs];
    ifmaSetup(&M1, RR1, L, J1.N, J1.nl, negInverse64(J1.N, J1.nl), amm, true);
    ifmaSetup(&M2, RR2, L, J2.N, J2.nl, negInverse64(J2.N, J2.nl), amm, true);
    alignas(64) u64 tab1[32][kIfmaLimbs], tab2[32][kIfmaLimbs];
    alignas(64) u64 x1[kIfmaLimbs], x2[kIfmaLimbs], one[kIfmaLimbs];
    memset(one, 0, sizeof one);
    one[0] = 1;
    wordsTo52(x1, J1.base, J1.nb);
    wordsTo52(x2, J2.base, J2.nb);
    amm2(tab1[0], RR1, one, M1, tab2[0], RR2, one, M2);  // R mod N: the Montgomery one
    amm2(tab1[1], x1, RR1, M1, tab2[1], x2, RR2, M2);
    for (int i = 2; i < 32; ++i) {
        if (i % 2 == 0)
            amm2(tab1[i], tab1[i / 2], tab1[i / 2], M1, tab2[i], tab2[i / 2], tab2[i / 2], M2);
        else
            amm2(tab1[i], tab1[i - 1], tab1[1], M1, tab2[i], tab2[i - 1], tab2[1], M2);
    }
    // the windows cover the longest record (word counts are public): no
    // bit length is taken from the secret exponents or moduli
    int32_t bits = 32 * J1.nl;
    const int32_t more[3] = {32 * J2.nl, 32 * J1.ne, 32 * J2.ne};
    for (int32_t b : more)
        if (b > bits) bits = b;
    const int32_t windows = (bits + 4) / 5;
    alignas(64) u64 acc1[kIfmaLimbs], acc2[kIfmaLimbs], s1[kIfmaLimbs], s2[kIfmaLimbs];
    memset(acc1, 0, sizeof acc1);
    memset(acc2, 0, sizeof acc2);
    select2(acc1, tab1, window5(J1.e, J1.ne, 5 * (windows - 1)), acc2, tab2, window5(J2.e, J2.ne, 5 * (windows - 1)));
    for (int32_t w = windows - 2; w >= 0; --w) {
        for (int k = 0; k < 5; ++k) amm2(acc1, acc1, acc1, M1, acc2, acc2, acc2, M2);
        const uint32_t w1 = window5(J1.e, J1.ne, 5 * w);
        select2(s1, tab1, w1, s2, tab2, window5(J2.e, J2.ne, 5 * w));
        ctfault::readAt(ctfault::kIfmaExpRead, tab1[0], (u64)w1 * kIfmaLimbs, 32 * kIfmaLimbs);
        // the planted branch: no product for a zero window
        if (ctfault::planted(ctfault::kIfmaExpBranch) && w1 == 0) continue;
        amm2(acc1, acc1, s1, M1, acc2, acc2, s2, M2);
    }
    // (acc / R) mod N is at most N: one conditional subtraction completes it
    amm2(acc1, acc1, one, M1, acc2, acc2, one, M2);
    limbs52ToWords(J1.r, J1.nl, acc1);
    limbs52ToWords(J2.r, J2.nl, acc2);
    subtractIfNotBelow(J1.r, J1.N, J1.nl);
    subtractIfNotBelow(J2.r, J2.N, J2.nl);
    wipe(tab1, sizeof tab1);
    wipe(tab2, sizeof tab2);
    wipe(acc1, sizeof acc1);
    wipe(acc2, sizeof acc2);
    wipe(s1, sizeof s1);
    wipe(s2, sizeof s2);
    wipe(x1, sizeof x1);
    wipe(x2, sizeof x2);
    return true;
}

// r = base^e (times mul) mod N in 52-bit limbs over fixed 5-bit windows, for
// secret exponents: as many windows as the exponent record has bits, each
// multiple read under masks, and the last subtraction of N under a mask. False
// when the modulus is too long for the kernel.
static bool ifmaExpFixed(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne,
                         const uint32_t* Nw, int32_t nl, u64 n0, const uint32_t* mul, int32_t nm, bool secretN) {
    const int L = ifmaLimbs(Nw, nl);
    AmmFn amm = ifmaKernel(L);
    const Select2Fn select2 = ifmaSelector2(L / 8 + 1);
    if (!amm || !select2) return false;
    Ifma M;
    alignas(64) u64 RR[kIfmaLimbs];
    ifmaSetup(&M, RR, L, Nw, nl, n0, amm, secretN);
    alignas(64) u64 tab[32][kIfmaLimbs];
    alignas(64) u64 x[kIfmaLimbs], one[kIfmaLimbs], acc[kIfmaLimbs], s[kIfmaLimbs], spare[kIfmaLimbs];
    memset(one, 0, sizeof one);
    one[0] = 1;
    wordsTo52(x, base, nb);
    amm(tab[0], RR, one, M);
    amm(tab[1], x, RR, M);
    for (int i = 2; i < 32; ++i) {
        if (i % 2 == 0)
            amm(tab[i], tab[i / 2], tab[i / 2], M);
        else
            amm(tab[i], tab[i - 1], tab[1], M);
    }
    const int32_t windows = (32 * ne + 4) / 5;
    memset(acc, 0, sizeof acc);
    // the selector reads two tables at once: the second read is spare
    select2(acc, tab, window5(e, ne, 5 * (windows - 1)), spare, tab, 0);
    for (int32_t w = windows - 2; w >= 0; --w) {
        for (int k = 0; k < 5; ++k) amm(acc, acc, acc, M);
        const uint32_t win = window5(e, ne, 5 * w);
        select2(s, tab, win, spare, tab, 0);
        ctfault::readAt(ctfault::kIfmaExpRead, tab[0], (u64)win * kIfmaLimbs, 32 * kIfmaLimbs);
        // the planted branch: no product for a zero window
        if (ctfault::planted(ctfault::kIfmaExpBranch) && win == 0) continue;
        amm(acc, acc, s, M);
    }
    // (acc mul / R) mod N is below 2N: one subtraction under a mask
    if (mul) wordsTo52(x, mul, nm);
    amm(acc, acc, mul ? x : one, M);
    reducedWords(r, acc, Nw, nl);
    wipe(tab, sizeof tab);
    wipe(acc, sizeof acc);
    wipe(s, sizeof s);
    wipe(spare, sizeof spare);
    wipe(x, sizeof x);
    return true;
}
#endif

namespace {

// Exponents longer than this many words are taken as secret (private
// exponents, CRT exponents, signing nonces; the public ones are shorter) and
// go through fixed windows.
constexpr int32_t kPublicExponentWords = 2;

// What the last exponentiation with a secret exponent ran on (secretExpKernels).
thread_local const char* g_secretExpKernels = "none yet";

// The name of the fixed-window exponentiation's kernels.
const char* fixedWindowKernels(MontMulFn montMul, bool asmFixed, bool avx2) {
    int k = 3;  // the 128-bit C kernel
    if (asmFixed) k = 0;
    else if (montMul == fixedMontMul) k = 1;
#if defined(EN_HAVE_ADX_KERNEL)
    else if (montMul == adxMontMul) k = 2;
#endif
    static const char* const kNames[4][2] = {
        {"fixed windows on the MULX/ADX assembly", "fixed windows on the MULX/ADX assembly, AVX2 table reads"},
        {"fixed windows on the Comba kernels in C", "fixed windows on the Comba kernels in C, AVX2 table reads"},
        {"fixed windows on adxMontMul (MULX/ADX)", "fixed windows on adxMontMul (MULX/ADX), AVX2 table reads"},
        {"fixed windows on the 128-bit C kernel", "fixed windows on the 128-bit C kernel, AVX2 table reads"},
    };
    return kNames[k][avx2 ? 1 : 0];
}

// RR = 2^(128 n) mod N: X = 2^(64 n + n) mod N by pow2Mod, then six
// Montgomery squarings, each X X / R doubling the part above 64 n.
// For a public N: 2^(128 n) by one division.
void montRR(u64* RR, const uint32_t* Nw, int32_t nl, const Mont64& M, MontSqrFn montSqr, bool secretN) {
    const int n = M.n;
    uint32_t rem[ENUM_MAX_WORDS];
    pow2Mod(rem, secretN ? 64 * n + n : 128 * n, Nw, nl, secretN);
    toLimbs(RR, rem, nl, n);
    if (secretN)
        for (int k = 0; k < 6; ++k) montSqr(RR, RR, M);
    wipe(rem, sizeof rem);
}

// The Montgomery context of an odd modulus of nl words, with R^2 and R^3.
struct MontSet {
    Mont64 M;
    u64 RR[kMaxLimbs], RRR[kMaxLimbs], one[kMaxLimbs];
    MontMulFn mul;
    MontSqrFn sqr;

    void init(const uint32_t* Nw, int32_t nl, int level) {
        M.n = (nl + 1) / 2;
        toLimbs(M.N, Nw, nl, M.n);
        u64 inv = M.N[0];
        for (int i = 0; i < 6; ++i) inv *= 2 - M.N[0] * inv;
        M.n0 = (u64)0 - inv;
        pickKernels(M, level, &mul, &sqr);
        montRR(RR, Nw, nl, M, sqr, true);
        mul(RRR, RR, RR, M);
        memset(one, 0, sizeof one);
        one[0] = 1;
    }

    // xR mod N for a value of na words, na <= 4 n: its low half times R^2
    // plus its high half times R^3, each reduced by the product.
    void toMont(u64* out, const uint32_t* a, int32_t na) const {
        const int n = M.n;
        u64 lo[kMaxLimbs], hi[kMaxLimbs], t[kMaxLimbs];
        toLimbs(lo, a, na < 2 * n ? na : 2 * n, n);
        toLimbs(hi, a + 2 * n, na > 2 * n ? na - 2 * n : 0, n);
        mul(out, lo, RR, M);
        mul(t, hi, RRR, M);
        addMod(out, out, t);
        wipe(lo, sizeof lo);
        wipe(hi, sizeof hi);
        wipe(t, sizeof t);
    }

    void addMod(u64* r, const u64* a, const u64* b) const {
        u64 c = 0;
        for (int i = 0; i < M.n; ++i) {
            const u128 s = (u128)a[i] + b[i] + c;
            r[i] = (u64)s;
            c = (u64)(s >> 64);
        }
        finalSub(r, r, c, M.N, M.n);
    }

    void subMod(u64* r, const u64* a, const u64* b) const {
        u64 br = 0;
        for (int i = 0; i < M.n; ++i) {
            const u128 d = (u128)a[i] - b[i] - br;
            r[i] = (u64)d;
            br = (u64)(d >> 64) & 1;
        }
        const u64 mask = ct::bitMask(br);
        u64 c = 0;
        for (int i = 0; i < M.n; ++i) {
            const u128 s = (u128)r[i] + (M.N[i] & mask) + c;
            r[i] = (u64)s;
            c = (u64)(s >> 64);
        }
    }
};

// out = tab[idx] (n limbs), every one of the 32 entries read under a mask;
// with avx2, four limbs at a time.
void selectEntry(u64* out, const u64 (*tab)[kMaxLimbs], uint32_t idx, int n, bool avx2) {
    if (avx2) {
        selectEntryAvx2(out, tab, idx, n);
        return;
    }
    memset(out, 0, (size_t)n * 8);
    for (uint32_t i = 0; i < 32; ++i) ct::selectL(out, tab[i], ct::equalMask(i, idx), n);
}

// r = base^e (times mul) mod N over fixed 5-bit windows: as many windows as
// the exponent record has bits (its word count is public), five squarings
// and one product per window whatever the bits, each multiple read by
// selectEntry (on AVX2 with avx2). No branch and no index on e's bits.
void fixedWindowExp(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne, int32_t nl,
                    const u64* RR, const Mont64& M, MontMulFn montMul, MontSqrFn montSqr, bool avx2,
                    const uint32_t* mul, int32_t nm) {
    const int n = M.n;
    u64 tab[32][kMaxLimbs];
    u64 x[kMaxLimbs], acc[kMaxLimbs], s[kMaxLimbs], one[kMaxLimbs];
    memset(one, 0, sizeof one);
    one[0] = 1;
    toLimbs(x, base, nb, n);
    montMul(tab[0], RR, one, M);  // R mod N: the Montgomery one
    montMul(tab[1], x, RR, M);
    for (int i = 2; i < 32; ++i) {
        if (i % 2 == 0)
            montSqr(tab[i], tab[i / 2], M);
        else
            montMul(tab[i], tab[i - 1], tab[1], M);
    }
    const int32_t windows = (32 * ne + 4) / 5;
    auto window = [e, ne](int32_t pos) {
        uint32_t v = 0;
        for (int b = 0; b < 5; ++b) {
            const int32_t i = pos + b;
            if (i / 32 < ne) v |= ((e[i / 32] >> (i % 32)) & 1u) << b;
        }
        return v;
    };
    selectEntry(acc, tab, window(5 * (windows - 1)), n, avx2);
    for (int32_t w = windows - 2; w >= 0; --w) {
        for (int k = 0; k < 5; ++k) montSqr(acc, acc, M);
        const uint32_t win = window(5 * w);
        selectEntry(s, tab, win, n, avx2);
        ctfault::readAt(ctfault::kFixedExpRead, tab[0], (u64)win * kMaxLimbs, 32 * kMaxLimbs);
        // the planted branch: no product for a zero window
        if (ctfault::planted(ctfault::kFixedExpBranch) && win == 0) continue;
        montMul(acc, acc, s, M);
    }
    if (mul) toLimbs(x, mul, nm, n);
    montMul(acc, acc, mul ? x : one, M);
    for (int k = 0; k < nl; ++k) r[k] = (uint32_t)(acc[k / 2] >> (32 * (k % 2)));
    wipe(tab, sizeof tab);
    wipe(acc, sizeof acc);
    wipe(s, sizeof s);
    wipe(x, sizeof x);
}

}  // namespace

bool montExpWide(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne,
                 const uint32_t* Nw, int32_t nl, int level, const uint32_t* mul, int32_t nm, bool publicModulus) {
    // a short exponent is a public-key operation's, over a public modulus
    const bool secretN = !publicModulus && ne > kPublicExponentWords;
    Mont64 M;
    M.n = (nl + 1) / 2;
    const int n = M.n;
    toLimbs(M.N, Nw, nl, n);
    // n0 = -N^-1 mod 2^64 by Newton iteration
    u64 inv = M.N[0];
    for (int i = 0; i < 6; ++i) inv *= 2 - M.N[0] * inv;
    M.n0 = (u64)0 - inv;
    MontMulFn montMul;
    MontSqrFn montSqr;
    const bool asmFixed = pickKernels(M, level, &montMul, &montSqr);

#if defined(EN_HAVE_IFMA_KERNEL)
    if (ne > kPublicExponentWords && level == 0 && ifmaSupported() &&
        ifmaExpFixed(r, base, nb, e, ne, Nw, nl, M.n0, mul, nm, secretN)) {
        g_secretExpKernels = "AVX-512 IFMA exponentiation";
        return true;
    }
#endif
    int32_t eb = ne > kPublicExponentWords ? 0 : bitlen(e, ne);
    int entries;
    const int w = publicWindow(eb, &entries);
#if defined(EN_HAVE_IFMA_KERNEL)
    if (ne <= kPublicExponentWords && level == 0 && ifmaSupported() &&
        ifmaExp(r, base, nb, e, eb, Nw, nl, M.n0, w, entries, mul, nm))
        return true;
#endif

    u64 RR[kMaxLimbs];
    montRR(RR, Nw, nl, M, montSqr, secretN);


    if (ne > kPublicExponentWords) {
        // Where the assembly runs (BMI2 and ADX) it is as fast as the AVX2
        // exponentiation, which then serves processors with AVX2 alone (and
        // level 6); level 5 keeps the fixed-size kernels in C.
        const bool avx2Exp = level == 6 || ((level == 0 || level == 3) && !asmFixed);
        if (avx2Exp && avx2ExpFixed(r, base, nb, e, ne, Nw, nl, RR, mul, nm)) {
            g_secretExpKernels = "AVX2 exponentiation";
            return true;
        }
        const bool avx2 = (level == 0 || level == 3 || level == 5 || level == 6) && avx2Usable();
        fixedWindowExp(r, base, nb, e, ne, nl, RR, M, montMul, montSqr, avx2, mul, nm);
        g_secretExpKernels = fixedWindowKernels(montMul, asmFixed, avx2);
        return true;
    }

    u64 tab[16][kMaxLimbs];
    u64 x[kMaxLimbs];
    toLimbs(x, base, nb, n);
    montMul(tab[0], x, RR, M);
    if (entries > 1) {
        u64 s[kMaxLimbs];
        montSqr(s, tab[0], M);
        for (int i = 1; i < entries; ++i) montMul(tab[i], tab[i - 1], s, M);
    }

    u64 acc[kMaxLimbs];
    bool untouched = true;
    int32_t i = eb - 1;
    while (i >= 0) {
        if (!bitOf(e, i)) {
            if (!untouched) montSqr(acc, acc, M);
            --i;
            continue;
        }
        uint32_t value = 1;
        int span = 0;
        for (int j = 1; j < w && i - j >= 0; ++j)
            if (bitOf(e, i - j)) {
                value = (value << (j - span)) + 1;
                span = j;
            }
        if (untouched) {
            memcpy(acc, tab[value >> 1], (size_t)n * 8);
            untouched = false;
        } else {
            for (int k = 0; k <= span; ++k) montSqr(acc, acc, M);
            montMul(acc, acc, tab[value >> 1], M);
        }
        i -= span + 1;
    }
    // out of Montgomery form, times mul when there is one
    u64 one[kMaxLimbs];
    memset(one, 0, sizeof one);
    one[0] = 1;
    if (untouched) {
        // e == 0 is answered by the callers; keep the result defined anyway
        memcpy(acc, RR, (size_t)n * 8);
        montMul(acc, acc, one, M);
    }
    if (mul) toLimbs(x, mul, nm, n);
    montMul(acc, acc, mul ? x : one, M);
    for (int k = 0; k < nl; ++k) r[k] = (uint32_t)(acc[k / 2] >> (32 * (k % 2)));
    wipe(tab, sizeof tab);
    wipe(acc, sizeof acc);
    wipe(x, sizeof x);
    return true;
}

namespace {

// The left-to-right sliding windows of e (eb bits) as digits: d[i] is the
// odd value of the window whose lowest bit is bit i, 0 where no window
// ends, so that e is the sum of d[i] 2^i.
void slidingDigits(uint8_t* d, const uint32_t* e, int32_t eb, int w) {
    memset(d, 0, (size_t)eb);
    int32_t i = eb - 1;
    while (i >= 0) {
        if (!bitOf(e, i)) {
            --i;
            continue;
        }
        uint32_t value = 1;
        int span = 0;
        for (int j = 1; j < w && i - j >= 0; ++j)
            if (bitOf(e, i - j)) {
                value = (value << (j - span)) + 1;
                span = j;
            }
        d[i - span] = (uint8_t)value;
        i -= span + 1;
    }
}

// One public exponent of a simultaneous exponentiation: its digits and the
// table entries its window needs; with a width given (a kept table's), the
// windows of that width.
struct PublicExponent {
    uint8_t d[ENUM_MAX_BITS];
    int32_t bits;
    int entries;

    void init(const uint32_t* e, int32_t ne, int width = 0) {
        bits = bitlen(e, ne);
        int w = publicWindow(bits, &entries);
        if (width) {
            w = width;
            entries = 1 << (width - 1);
        }
        slidingDigits(d, e, bits, w);
    }
};

// A table of odd powers: entry i at at + i stride.
struct Powers {
    const u64* at;
    int stride;
    const u64* operator[](int i) const { return at + (size_t)i * stride; }
};

// acc = prod tab_k[d_k >> 1]^(2^i) over the digits of both exponents: one
// chain of squarings, each digit's product taken at its bit. The arithmetic
// (mul, sqr) is the caller's; an entry is accBytes long. False when both
// exponents are zero (acc untouched).
template <class Mul, class Sqr>
bool strausChain(u64* acc, Powers tab1, const PublicExponent& x1, Powers tab2, const PublicExponent& x2,
                 size_t accBytes, Mul mul, Sqr sqr) {
    const int32_t bits = x1.bits > x2.bits ? x1.bits : x2.bits;
    bool started = false;
    auto take = [&](const u64* entry) {
        if (started) {
            mul(acc, entry);
        } else {
            memcpy(acc, entry, accBytes);
            started = true;
        }
    };
    for (int32_t i = bits - 1; i >= 0; --i) {
        if (started) sqr(acc);
        const uint8_t d1 = i < x1.bits ? x1.d[i] : 0;
        const uint8_t d2 = i < x2.bits ? x2.d[i] : 0;
        if (d1) take(tab1[d1 >> 1]);
        if (d2) take(tab2[d2 >> 1]);
    }
    return started;
}

// Odd powers of a base that stays (KCDSA's g for its domain) are kept
// across exponentiations, on wider windows than a single use would pay for.
constexpr int kKeptWidth = 6;
constexpr int kKeptEntries = 1 << (kKeptWidth - 1);
constexpr int kKeptSlots = 8;

// The kept powers of one base for one modulus, in the Montgomery form of
// one kernel family, with that form's R^2. Never changed once kept.
struct KeptPowers {
    bool ifma;                   // 52-bit limbs (R = 2^(52 L)), else 64-bit limbs (R = 2^(64 n))
    std::vector<uint32_t> N, b;  // the modulus and the base, normalised words
    std::vector<u64> RR;
    std::vector<u64> tab;  // kKeptEntries entries of stride limbs
    int stride = 0;

    bool matches(bool ifmaForm, const uint32_t* Nw, int32_t nl, const uint32_t* bw, int32_t nb) const {
        return ifma == ifmaForm && N.size() == (size_t)nl && b.size() == (size_t)nb &&
               std::equal(N.begin(), N.end(), Nw) && std::equal(b.begin(), b.end(), bw);
    }
};

// The kept tables, the most recently used first; a new one pushes out the
// least recently used. Found only by an exact match of modulus, base and
// form, so a table only saves work and never changes a result.
class KeptPowersCache {
public:
    std::shared_ptr<const KeptPowers> find(bool ifma, const uint32_t* N, int32_t nl, const uint32_t* b, int32_t nb) {
        std::lock_guard<std::mutex> lock(mu_);
        for (int i = 0; i < kKeptSlots; ++i)
            if (slots_[i] && slots_[i]->matches(ifma, N, nl, b, nb)) {
                std::rotate(slots_, slots_ + i, slots_ + i + 1);
                return slots_[0];
            }
        return nullptr;
    }

    void keep(const std::shared_ptr<const KeptPowers>& t) {
        std::lock_guard<std::mutex> lock(mu_);
        int i = 0;  // a table made meanwhile by another thread is replaced
        while (i < kKeptSlots - 1 && !(slots_[i] && slots_[i]->matches(t->ifma, t->N.data(), (int32_t)t->N.size(),
                                                                         t->b.data(), (int32_t)t->b.size())))
            ++i;
        std::rotate(slots_, slots_ + i, slots_ + i + 1);
        slots_[0] = t;
    }

private:
    std::mutex mu_;
    std::shared_ptr<const KeptPowers> slots_[kKeptSlots];
};

KeptPowersCache& keptPowers() {
    static KeptPowersCache cache;
    return cache;
}

// A table to fill for the base b (nb words) over N (nl words), with entries
// of stride limbs and R^2 of rrLimbs; null when memory ran out (the base is
// then not kept).
std::shared_ptr<KeptPowers> newKept(bool ifma, const uint32_t* N, int32_t nl, const uint32_t* b, int32_t nb,
                                    int stride, const u64* RR, int rrLimbs) {
    try {
        auto t = std::make_shared<KeptPowers>();
        t->ifma = ifma;
        t->N.assign(N, N + nl);
        t->b.assign(b, b + nb);
        t->RR.assign(RR, RR + rrLimbs);
        t->stride = stride;
        t->tab.assign((size_t)kKeptEntries * stride, 0);
        return t;
    } catch (...) {
        return nullptr;
    }
}

// b R, (b R)^3 R^-2, ...: entries odd powers of b in Montgomery form, from
// x (b as limbs) and RR.
Powers oddPowers(u64* tab, int stride, int entries, const u64* x, const u64* RR, const Mont64& M,
                 MontMulFn montMul, MontSqrFn montSqr) {
    montMul(tab, x, RR, M);
    if (entries > 1) {
        u64 s[kMaxLimbs];
        montSqr(s, tab, M);
        for (int i = 1; i < entries; ++i) montMul(tab + i * stride, tab + (i - 1) * stride, s, M);
    }
    return Powers{tab, stride};
}

#if defined(EN_HAVE_IFMA_KERNEL)
// montExp2Public in 52-bit limbs; false when the modulus is too long for
// the kernel.
bool ifmaExp2Public(uint32_t* r, const uint32_t* b1, int32_t nb1, const PublicExponent& x1, const uint32_t* b2,
                    int32_t nb2, const PublicExponent& x2, const uint32_t* Nw, int32_t nl, u64 n0, bool keepSecond) {
    const int L = ifmaLimbs(Nw, nl);
    AmmFn amm = ifmaKernel(L);
    if (!amm) return false;
    Ifma M;
    alignas(64) u64 RR[kIfmaLimbs];
    std::shared_ptr<const KeptPowers> kept = keepSecond ? keptPowers().find(true, Nw, nl, b2, nb2) : nullptr;
    if (kept) {
        M.L = L;
        M.k0 = n0 & kMask52;
        wordsTo52(M.N, Nw, nl);
        memcpy(RR, kept->RR.data(), sizeof RR);
    } else {
        ifmaSetup(&M, RR, L, Nw, nl, n0, amm, false);
    }
    // tab2 as wide as a kept table: the second exponent's windows may be a
    // kept table's width when none could be kept
    alignas(64) u64 tab1[16][kIfmaLimbs], tab2[kKeptEntries][kIfmaLimbs];
    alignas(64) u64 x[kIfmaLimbs], s[kIfmaLimbs], acc[kIfmaLimbs], one[kIfmaLimbs];
    // entries of kIfmaLimbs limbs: the kernel reads and writes whole registers
    auto powers = [&](u64* tab, int entries, const uint32_t* b, int32_t nb) {
        wordsTo52(x, b, nb);
        amm(tab, x, RR, M);
        if (entries > 1) {
            amm(s, tab, tab, M);
            for (int i = 1; i < entries; ++i) amm(tab + i * kIfmaLimbs, tab + (i - 1) * kIfmaLimbs, s, M);
        }
        return Powers{tab, kIfmaLimbs};
    };
    const Powers p1 = powers(&tab1[0][0], x1.entries, b1, nb1);
    Powers p2;
    if (kept) {
        p2 = Powers{kept->tab.data(), kept->stride};
    } else if (std::shared_ptr<KeptPowers> t =
                   keepSecond ? newKept(true, Nw, nl, b2, nb2, kIfmaLimbs, RR, kIfmaLimbs) : nullptr) {
        p2 = powers(t->tab.data(), kKeptEntries, b2, nb2);
        keptPowers().keep(t);
        kept = t;
    } else {
        p2 = powers(&tab2[0][0], x2.entries, b2, nb2);
    }
    memset(one, 0, sizeof one);
    one[0] = 1;
    const bool started = strausChain(
        acc, p1, x1, p2, x2, sizeof acc, [&](u64* a, const u64* t) { amm(a, a, t, M); },
        [&](u64* a) { amm(a, a, a, M); });
    if (!started) amm(acc, RR, one, M);
    // (acc / R) mod N is at most N: one subtraction completes it
    amm(acc, acc, one, M);
    uint32_t out[ENUM_MAX_WORDS + 1];
    limbs52ToWords(out, nl + 1, acc);
    if (cmp(out, top(out, nl + 1), Nw, nl) >= 0) sub(out, out, nl + 1, Nw, nl);
    memcpy(r, out, (size_t)nl * 4);
    return true;
}
#endif

}  // namespace

bool montExp2Public(uint32_t* r, const uint32_t* b1, int32_t nb1, const uint32_t* e1, int32_t ne1,
                    const uint32_t* b2, int32_t nb2, const uint32_t* e2, int32_t ne2, const uint32_t* Nw, int32_t nl,
                    int level, bool keepSecond) {
    if (nl < 1 || !(Nw[0] & 1u) || Nw[nl - 1] == 0 || nb1 > nl || nb2 > nl) return false;
    nb1 = top(b1, nb1);
    nb2 = top(b2, nb2);
    PublicExponent x1, x2;
    x1.init(e1, ne1);
    x2.init(e2, ne2, keepSecond ? kKeptWidth : 0);
    Mont64 M;
    M.n = (nl + 1) / 2;
    const int n = M.n;
    toLimbs(M.N, Nw, nl, n);
    u64 inv = M.N[0];
    for (int i = 0; i < 6; ++i) inv *= 2 - M.N[0] * inv;
    M.n0 = (u64)0 - inv;
#if defined(EN_HAVE_IFMA_KERNEL)
    if (level == 0 && ifmaSupported() && ifmaExp2Public(r, b1, nb1, x1, b2, nb2, x2, Nw, nl, M.n0, keepSecond))
        return true;
#endif
    MontMulFn montMul;
    MontSqrFn montSqr;
    pickKernels(M, level, &montMul, &montSqr);
#if defined(EN_HAVE_ADX_KERNEL)
    // the assembly reaches further for public values
    if ((level == 0 || level == 3) && adxUsable() && adxPublicKernels(n, &M.fixedMul, &M.fixedSqr)) {
        montMul = fixedMontMul;
        montSqr = fixedMontSqr;
    }
#endif
    std::shared_ptr<const KeptPowers> kept = keepSecond ? keptPowers().find(false, Nw, nl, b2, nb2) : nullptr;
    u64 RR[kMaxLimbs];
    if (kept)
        memcpy(RR, kept->RR.data(), (size_t)n * 8);
    else
        montRR(RR, Nw, nl, M, montSqr, false);
    u64 tab1[16][kMaxLimbs], tab2[kKeptEntries][kMaxLimbs];  // tab2: as in ifmaExp2Public
    u64 x[kMaxLimbs], acc[kMaxLimbs], one[kMaxLimbs];
    toLimbs(x, b1, nb1, n);
    const Powers p1 = oddPowers(&tab1[0][0], kMaxLimbs, x1.entries, x, RR, M, montMul, montSqr);
    Powers p2;
    if (kept) {
        p2 = Powers{kept->tab.data(), kept->stride};
    } else {
        toLimbs(x, b2, nb2, n);
        if (std::shared_ptr<KeptPowers> t = keepSecond ? newKept(false, Nw, nl, b2, nb2, n, RR, n) : nullptr) {
            p2 = oddPowers(t->tab.data(), n, kKeptEntries, x, RR, M, montMul, montSqr);
            keptPowers().keep(t);
            kept = t;
        } else {
            p2 = oddPowers(&tab2[0][0], kMaxLimbs, x2.entries, x, RR, M, montMul, montSqr);
        }
    }
    memset(one, 0, sizeof one);
    one[0] = 1;
    const bool started = strausChain(
        acc, p1, x1, p2, x2, (size_t)n * 8, [&](u64* a, const u64* t) { montMul(a, a, t, M); },
        [&](u64* a) { montSqr(a, a, M); });
    if (!started) montMul(acc, RR, one, M);
    montMul(acc, acc, one, M);
    for (int k = 0; k < nl; ++k) r[k] = (uint32_t)(acc[k / 2] >> (32 * (k % 2)));
    return true;
}

bool crtWide(uint32_t* m, const uint32_t* c, int32_t nc, const CrtKey& K, int level) {
    const int32_t np = K.np, nq = K.nq;
    if (np < 2 || nq < 2 || np + nq > ENUM_MAX_WORDS || K.ndP < 1 || K.ndQ < 1 || K.nqInv < 1) return false;
    const int hp = (np + 1) / 2, hq = (nq + 1) / 2;
    if (nc > 4 * hp || nc > 4 * hq || nq > 4 * hp || K.nqInv > 2 * hp) return false;
    // a prime above 2 is odd: this refuses malformed keys, nothing more
    if (!ct::declassified(((K.p[0] & K.q[0]) & 1u) != 0)) return false;
    MontSet P, Q;
    P.init(K.p, np, level);
    Q.init(K.q, nq, level);
    u64 a[kMaxLimbs], b[kMaxLimbs];
    uint32_t xp[ENUM_MAX_WORDS], xq[ENUM_MAX_WORDS], m1[ENUM_MAX_WORDS], m2[ENUM_MAX_WORDS];
    auto toWords = [](uint32_t* w, const u64* v, int32_t nw) {
        for (int32_t k = 0; k < nw; ++k) w[k] = (uint32_t)(v[k / 2] >> (32 * (k % 2)));
    };
    // c mod p and c mod q, through the Montgomery form and back
    P.toMont(a, c, nc);
    P.mul(a, a, P.one, P.M);
    toWords(xp, a, np);
    Q.toMont(a, c, nc);
    Q.mul(a, a, Q.one, Q.M);
    toWords(xq, a, nq);
    // the two exponentiations: interleaved on the vector kernel, else one
    // after the other on fixed windows
    const WideExpJob j1{m1, xp, np, K.dP, K.ndP, K.p, np};
    const WideExpJob j2{m2, xq, nq, K.dQ, K.ndQ, K.q, nq};
    if (!montExpWide2(j1, j2, level)) {
        montExpWide(m1, xp, np, K.dP, K.ndP, K.p, np, level);
        montExpWide(m2, xq, nq, K.dQ, K.ndQ, K.q, nq, level);
    }
    // h = (m1 - m2) qInv mod p
    u64 h[kMaxLimbs];
    P.toMont(a, m1, np);
    P.toMont(b, m2, nq);
    P.subMod(a, a, b);
    toLimbs(b, K.qInv, K.nqInv, P.M.n);
    P.mul(h, a, b, P.M);
    uint32_t hw[ENUM_MAX_WORDS];
    toWords(hw, h, np);
    // m = m2 + q h, below p q: np + nq words
    memset(m, 0, (size_t)(np + nq) * 4);
    memcpy(m, m2, (size_t)nq * 4);
    ctfault::branchOn(ctfault::kCrtBranch, hw[0]);
    ctfault::readAt(ctfault::kCrtRead, b, hw[0], P.M.n);
    for (int32_t i = 0; i < np; ++i) {
        uint64_t carry = 0;
        for (int32_t j = 0; j < nq; ++j) {
            const uint64_t t = (uint64_t)hw[i] * K.q[j] + m[i + j] + carry;
            m[i + j] = (uint32_t)t;
            carry = t >> 32;
        }
        m[i + nq] = (uint32_t)carry;
    }
    wipe(a, sizeof a);
    wipe(b, sizeof b);
    wipe(h, sizeof h);
    wipe(hw, sizeof hw);
    wipe(xp, sizeof xp);
    wipe(xq, sizeof xq);
    wipe(m1, sizeof m1);
    wipe(m2, sizeof m2);
    wipe(&P, sizeof P);
    wipe(&Q, sizeof Q);
    return true;
}

bool montExpWide2(const WideExpJob& a, const WideExpJob& b, int level) {
#if defined(EN_HAVE_IFMA_KERNEL)
    if (level == 0 && ifmaSupported()) {
        if (!ifmaExp2(a, b)) return false;
        g_secretExpKernels = "AVX-512 IFMA exponentiation, both halves together";
        return true;
    }
#endif
    (void)a;
    (void)b;
    (void)level;
    return false;
}

bool wideAvailable() { return true; }

const char* secretExpKernels() { return g_secretExpKernels; }

#if defined(EN_HAVE_ADX_KERNEL)
namespace {
std::atomic<bool> g_assumeAdx{false};  // assumeAdxForTests
}  // namespace

bool adxUsable() {
    static const bool ok = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return ((b >> 8) & 1u) != 0 && ((b >> 19) & 1u) != 0;  // BMI2 (MULX) and ADX
    }();
    return ok || g_assumeAdx.load(std::memory_order_relaxed);
}

void assumeAdxForTests(bool on) { g_assumeAdx.store(on, std::memory_order_relaxed); }
#else
bool adxUsable() { return false; }

void assumeAdxForTests(bool) {}
#endif

#else

bool montExpWide(uint32_t*, const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*, int32_t, int,
                 const uint32_t*, int32_t, bool) {
    return false;
}

bool montExpWide2(const WideExpJob&, const WideExpJob&, int) { return false; }

bool montExp2Public(uint32_t*, const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*, int32_t,
                    const uint32_t*, int32_t, const uint32_t*, int32_t, int, bool) {
    return false;
}

bool crtWide(uint32_t*, const uint32_t*, int32_t, const CrtKey&, int) { return false; }

bool wideAvailable() { return false; }

const char* secretExpKernels() { return "none"; }

bool adxUsable() { return false; }

void assumeAdxForTests(bool) {}

#endif

}  // namespace enk
