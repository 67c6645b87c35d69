// Almost Montgomery multiplication over 28-bit digits in the 64-bit lanes of
// AVX2 registers, operand scanning: for each digit a[i] of one operand, the
// row a[i] b and the row m[i] N are added into the double-length sum T, whose
// digit i then is a multiple of 2^28; after D rows T / 2^(28 D) is the
// product. Every row is added whole by vector multiplies (vpmuludq: four
// 32 x 32-bit products at once) into T's lanes; the digits m[i] of the
// reduction factor come from a scalar chain that reads digit i of T once.
//
// The shifted operand: row i lands at digit offset i, which is lane i % 4 of
// vector i / 4; each operand is therefore kept in four copies, shifted up by
// 0 to 3 lanes, and row i reads copy i % 4. The rows run in groups of four
// over a window of V + 1 vectors of T (W[k] = T[g + k] in group g) that
// moves up one vector per group, the vectors below it holding only digits
// already read: a loop small enough for the decoded-instruction cache, the
// window in registers. The products of b for two groups are made together,
// each vector of b loaded once for both: the loads, not the multiplies, are
// what bounds the speed.
//
// Hiding the scalar chain: m[i] needs digit i complete, which needs the row
// m[i - 1] N. The vector rows of m run three digits late: digit i is read
// from T when the rows of m[0 .. i - 4] are in, and the scalar chain adds
// m[i - 1] N[1] + m[i - 2] N[2] + m[i - 3] N[3] itself. The late vector rows
// also add these into lanes already read, which are not read again.
//
// Bounds (no lane may overflow 64 bits): digits of the inputs are below
// 2^28 + 2^9 (the outputs' bound, below), the m[i] and the digits of N below
// 2^28, so every product is below 2^56.01. A lane of T takes at most D
// products of a b and D of m N, D <= 55: below 110 2^56.01 < 2^62.8, plus
// the scalar carry (below 2^36): no lane ever reaches 2^63. The outputs are
// the lanes D .. 2D - 1 of T, carried twice over the lanes (each lane keeps
// its low 28 bits and adds the bits above 28 of the lane below): after the
// first pass a lane is below 2^28 + 2^35, after the second below 2^28 + 2^8.
//
// The value: with a, b < 2N and 4N <= R = 2^(28 D), (a b + m N) / R <
// (4N^2 + R N) / R <= 2N, so outputs stay below 2N with no subtraction; the
// final product by 1 (or by a value below N) and one subtraction under a mask
// give the result below N.
#include "EN_MontAvx2.h"

#include "ConstTime.h"
#include "CtFault.h"
#include "EN_MontFixed.h"
#include "SecureWipe.h"

#include <string.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EN_HAVE_AVX2_EXP 1
#endif

namespace enk {

#if defined(EN_HAVE_AVX2_EXP)

namespace {

typedef uint64_t u64;

constexpr int kDigitBits = 28;
constexpr u64 kDigitMask = (1ull << kDigitBits) - 1;
// lanes of a value for the longest modulus (55 digits and room for a shift
// by three lanes)
constexpr int kMaxLanes = 60;

#define EN_AVX2 __attribute__((target("avx2")))
#define EN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The shape of values of D digits: V vectors, lanes D .. 4V - 1 zero.
template <int D>
struct Shape {
    static constexpr int V = (D + 6) / 4;
    static constexpr int L = 4 * V;
    static_assert(D + 3 <= L, "room for the copy shifted by three lanes");
    static_assert(D % 4 == 1 || D % 4 == 3, "the outputs are T's lanes from D, moved down one or three lanes");
};

// N's four shifted copies (copy s: digit j in lane j + s) and k0 = -N^-1 mod
// 2^28.
struct alignas(32) DigitModulus {
    u64 Ns[4][kMaxLanes];
    u64 k0;
};

// The lanes of cur moved up by 1, 2 or 3 lanes, the lowest filled from prev,
// the vector below.
EN_AVX2_INLINE __m256i up2(__m256i cur, __m256i prev) { return _mm256_permute2x128_si256(cur, prev, 0x03); }
EN_AVX2_INLINE __m256i up1(__m256i cur, __m256i prev) { return _mm256_alignr_epi8(cur, up2(cur, prev), 8); }
EN_AVX2_INLINE __m256i up3(__m256i cur, __m256i prev) { return _mm256_alignr_epi8(up2(cur, prev), prev, 8); }
// The lanes of cur moved down s = 1 or 3 lanes, the highest filled from next.
EN_AVX2_INLINE __m256i down(__m256i cur, __m256i next, int s) {
    if (s == 3) return up1(next, cur);
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(cur, next, 0x21), cur, 8);
}

EN_AVX2_INLINE u64 lane(__m256i v, int s) {
    switch (s) {
        case 0: return (u64)_mm256_extract_epi64(v, 0);
        case 1: return (u64)_mm256_extract_epi64(v, 1);
        case 2: return (u64)_mm256_extract_epi64(v, 2);
        default: return (u64)_mm256_extract_epi64(v, 3);
    }
}

// t += x p (the low 32 bits of each lane), in one piece so that the compiler
// keeps the sums as rows and does not regroup them into trees of products,
// which would need more registers than there are.
EN_AVX2_INLINE void madd(__m256i& t, __m256i x, const u64* p) {
    __m256i tmp;
    __asm__("vpmuludq %[p], %[x], %[tmp]\n\t"
            "vpaddq %[tmp], %[t], %[t]"
            : [t] "+x"(t), [tmp] "=&x"(tmp)
            : [x] "x"(x), [p] "m"(*(const __m256i*)p));
}

// t += x y, as madd.
EN_AVX2_INLINE void maddReg(__m256i& t, __m256i x, __m256i y) {
    __m256i tmp;
    __asm__("vpmuludq %[y], %[x], %[tmp]\n\t"
            "vpaddq %[tmp], %[t], %[t]"
            : [t] "+x"(t), [tmp] "=&x"(tmp)
            : [x] "x"(x), [y] "x"(y));
}

EN_AVX2_INLINE __m256i load(const u64* p) { return _mm256_load_si256((const __m256i*)p); }
EN_AVX2_INLINE void store(u64* p, __m256i v) { _mm256_store_si256((__m256i*)p, v); }

// out[s] = x shifted up s lanes, for values of V vectors.
template <int V, int L>
EN_AVX2_INLINE void shiftedCopies(u64 (*out)[L], const u64* x) {
    __m256i prev = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) {
        const __m256i cur = load(x + 4 * k);
        store(out[0] + 4 * k, cur);
        store(out[1] + 4 * k, up1(cur, prev));
        store(out[2] + 4 * k, up2(cur, prev));
        store(out[3] + 4 * k, up3(cur, prev));
        prev = cur;
    }
}

// r = the lanes D .. of the sum (from lane D % 4 of T0[0]) plus the carry c
// into lane D, each lane carried twice over the lanes: below 2^28 + 2^8.
template <int D>
EN_AVX2_INLINE void finishProduct(u64* r, const __m256i* T0, u64 c) {
    constexpr int V = Shape<D>::V;
    __m256i out[V];
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) out[k] = down(T0[k], T0[k + 1], D % 4);
    out[0] = _mm256_add_epi64(out[0], _mm256_set_epi64x(0, 0, 0, (long long)c));
    const __m256i mask = _mm256_set1_epi64x((long long)kDigitMask);
#pragma GCC unroll 2
    for (int pass = 0; pass < 2; ++pass) {
        __m256i prev = _mm256_setzero_si256();
#pragma GCC unroll 16
        for (int k = 0; k < V; ++k) {
            const __m256i carry = _mm256_srli_epi64(out[k], kDigitBits);
            out[k] = _mm256_add_epi64(_mm256_and_si256(out[k], mask), up1(carry, prev));
            prev = carry;
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) store(r + 4 * k, out[k]);
}

// W += mj N shifted to digit j, lane sj of W[off] (off = -1 or 0), from
// vector `from` of the row on: 1 where the row's first vector holds only
// digits read, as W[-1] always does.
template <int D>
EN_AVX2_INLINE void addRowW(__m256i* W, u64 mj, int sj, int off, int from, const u64 (*Ns)[kMaxLanes]) {
    const __m256i m = _mm256_set1_epi64x((long long)mj);
#pragma GCC unroll 16
    for (int k = from; k < Shape<D>::V; ++k) madd(W[off + k], m, Ns[sj] + 4 * k);
}

// W += ai b at row i = 4g + s of group g.
template <int D, int s>
EN_AVX2_INLINE void productRow(__m256i* W, u64 ai, const u64 (*bs)[Shape<D>::L]) {
    const __m256i av = _mm256_set1_epi64x((long long)ai);
#pragma GCC unroll 16
    for (int k = 0; k < Shape<D>::V; ++k) madd(W[k], av, bs[s] + 4 * k);
}

// The rows i and i + 4 at once: the same copy of b, the second row one
// vector higher; each vector of b read once for both.
template <int D, int s>
EN_AVX2_INLINE void productRowPair(__m256i* W, u64 ai, u64 ai4, const u64 (*bs)[Shape<D>::L]) {
    const __m256i av = _mm256_set1_epi64x((long long)ai), av4 = _mm256_set1_epi64x((long long)ai4);
#pragma GCC unroll 16
    for (int k = 0; k < Shape<D>::V; ++k) {
        const __m256i v = load(bs[s] + 4 * k);
        maddReg(W[k], av, v);
        maddReg(W[k + 1], av4, v);
    }
}

// The reduction at row i = 4g + s of group g, its products in: m[i] from
// digit i, then the row of m[i - 3]. m1, m2, m3 = m[i - 1], m[i - 2],
// m[i - 3] (zero before the first row), moved on by one.
template <int D, int s>
EN_AVX2_INLINE void reduceRow(__m256i* W, u64& m1, u64& m2, u64& m3, u64& c, const DigitModulus& M) {
    const u64 x = lane(W[0], s) + c + m1 * M.Ns[0][1] + m2 * M.Ns[0][2] + m3 * M.Ns[0][3];
    const u64 mi = (x * M.k0) & kDigitMask;
    c = (x + mi * M.Ns[0][0]) >> kDigitBits;
    // row j = i - 3: lane (s + 1) % 4 of the vector below, or lane 0 of W[0]
    addRowW<D>(W, m3, (s + 1) % 4, s < 3 ? -1 : 0, 1, M.Ns);
    m3 = m2;
    m2 = m1;
    m1 = mi;
}

// The window moved up one vector.
template <int V>
EN_AVX2_INLINE void moveWindow(__m256i* W) {
#pragma GCC unroll 16
    for (int k = 0; k < V; ++k) W[k] = W[k + 1];
    W[V] = _mm256_setzero_si256();
}

// r = a b / 2^(28 D) mod N, below 2N, for a, b below 2N; r may be a or b.
// bs: room for b's shifted copies, left holding them (the caller wipes it
// once, at the end). The groups go in pairs, the products of the second
// group made with those of the first.
template <int D>
EN_AVX2 void amm(u64* r, const u64* a, const u64* b, const DigitModulus& M, u64 (*bs)[Shape<D>::L]) {
    constexpr int V = Shape<D>::V, L = Shape<D>::L, G = D / 4;
    shiftedCopies<V, L>(bs, b);
    __m256i W[V + 1];
#pragma GCC unroll 16
    for (int k = 0; k <= V; ++k) W[k] = _mm256_setzero_si256();
    u64 m1 = 0, m2 = 0, m3 = 0, c = 0;
    for (int g = 0; g + 1 < G; g += 2) {
        const u64* ag = a + 4 * g;
        productRowPair<D, 0>(W, ag[0], ag[4], bs);
        reduceRow<D, 0>(W, m1, m2, m3, c, M);
        productRowPair<D, 1>(W, ag[1], ag[5], bs);
        reduceRow<D, 1>(W, m1, m2, m3, c, M);
        productRowPair<D, 2>(W, ag[2], ag[6], bs);
        reduceRow<D, 2>(W, m1, m2, m3, c, M);
        productRowPair<D, 3>(W, ag[3], ag[7], bs);
        reduceRow<D, 3>(W, m1, m2, m3, c, M);
        moveWindow<V>(W);
        reduceRow<D, 0>(W, m1, m2, m3, c, M);
        reduceRow<D, 1>(W, m1, m2, m3, c, M);
        reduceRow<D, 2>(W, m1, m2, m3, c, M);
        reduceRow<D, 3>(W, m1, m2, m3, c, M);
        moveWindow<V>(W);
    }
    if (G % 2 == 1) {
        const u64* ag = a + 4 * (G - 1);
        productRow<D, 0>(W, ag[0], bs);
        reduceRow<D, 0>(W, m1, m2, m3, c, M);
        productRow<D, 1>(W, ag[1], bs);
        reduceRow<D, 1>(W, m1, m2, m3, c, M);
        productRow<D, 2>(W, ag[2], bs);
        reduceRow<D, 2>(W, m1, m2, m3, c, M);
        productRow<D, 3>(W, ag[3], bs);
        reduceRow<D, 3>(W, m1, m2, m3, c, M);
        moveWindow<V>(W);
    }
    // the last D % 4 rows, then the rows of the last three m
    productRow<D, 0>(W, a[4 * G], bs);
    reduceRow<D, 0>(W, m1, m2, m3, c, M);
    if (D % 4 == 3) {
        productRow<D, 1>(W, a[4 * G + 1], bs);
        reduceRow<D, 1>(W, m1, m2, m3, c, M);
        productRow<D, 2>(W, a[4 * G + 2], bs);
        reduceRow<D, 2>(W, m1, m2, m3, c, M);
        // digits D - 3 .. D of W[0], digit D not read
        addRowW<D>(W, m3, 0, 0, 0, M.Ns);
        addRowW<D>(W, m2, 1, 0, 0, M.Ns);
        addRowW<D>(W, m1, 2, 0, 0, M.Ns);
    } else {
        addRowW<D>(W, m3, 2, -1, 1, M.Ns);
        addRowW<D>(W, m2, 3, -1, 1, M.Ns);
        addRowW<D>(W, m1, 0, 0, 0, M.Ns);
    }
    finishProduct<D>(r, W, c);
}

// out (B vectors) = the vectors of tab[idx] (idx < 32, all set in want's
// lanes), every entry read and the wanted one kept under a mask: no address
// and no branch depends on idx. Each entry's mask is made once for B vectors.
template <int B, int L>
EN_AVX2_INLINE void selectBlock(u64* out, const u64* tab, __m256i want) {
    const __m256i step = _mm256_set1_epi64x(1);
    __m256i acc[B];
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) acc[b] = _mm256_setzero_si256();
    __m256i entry = _mm256_setzero_si256();
    for (int i = 0; i < 32; ++i) {
        const __m256i keep = _mm256_cmpeq_epi64(entry, want);
#pragma GCC unroll 8
        for (int b = 0; b < B; ++b) acc[b] = _mm256_or_si256(acc[b], _mm256_and_si256(keep, load(tab + L * i + 4 * b)));
        entry = _mm256_add_epi64(entry, step);
    }
#pragma GCC unroll 8
    for (int b = 0; b < B; ++b) store(out + 4 * b, acc[b]);
}

// out (V vectors) = tab[idx] for a secret idx < 32, in blocks of five vectors.
template <int V, int L>
EN_AVX2 void selectEntry(u64* out, const u64 (*tab)[L], uint32_t idx) {
    static_assert(V % 5 == 0, "whole blocks");
    const __m256i want = _mm256_set1_epi64x((long long)idx);
#pragma GCC unroll 4
    for (int j = 0; j < V; j += 5) selectBlock<5, L>(out + 4 * j, tab[0] + 4 * j, want);
}

// d (L lanes) = the D digits of the value of nw words, lanes above zero.
template <int D>
void toDigits(u64* d, const uint32_t* w, int32_t nw) {
    for (int k = 0; k < Shape<D>::L; ++k) {
        const int32_t i = 28 * k / 32;
        u64 v = i < nw ? w[i] : 0;
        if (i + 1 < nw) v |= (u64)w[i + 1] << 32;
        d[k] = k < D ? (v >> (28 * k % 32)) & kDigitMask : 0;
    }
}

// d (D digits, each below 2^28 + 2^8) with the carries moved up: digits
// below 2^28, the same value.
template <int D>
void carryDigits(u64* d) {
    u64 c = 0;
    for (int k = 0; k < D; ++k) {
        const u64 x = d[k] + c;
        d[k] = x & kDigitMask;
        c = x >> kDigitBits;
    }
}

// d = d - N when d >= N (D digits below 2^28 each), the choice under a mask.
template <int D>
void subtractIfNotBelow(u64* d, const u64* N) {
    u64 t[D];
    u64 borrow = 0;
    for (int k = 0; k < D; ++k) {
        const u64 v = d[k] - N[k] - borrow;
        t[k] = v & kDigitMask;
        borrow = v >> 63;
    }
    const u64 keep = ct::bitMask(borrow);
    for (int k = 0; k < D; ++k) d[k] = t[k] ^ ((t[k] ^ d[k]) & keep);
    qx_mem::wipe(t, sizeof t);
}

// w (nw words) = the value of the D digits d, each below 2^28.
template <int D>
void toWords(uint32_t* w, int32_t nw, const u64* d) {
    u64 acc = 0;
    int bits = 0, k = 0;
    for (int32_t j = 0; j < nw; ++j) {
        while (bits < 32) {
            acc |= (k < D ? d[k] : 0) << bits;
            ++k;
            bits += kDigitBits;
        }
        w[j] = (uint32_t)acc;
        acc >>= 32;
        bits -= 32;
    }
}

// The working values of one exponentiation, wiped together.
template <int D>
struct ExpValues {
    static constexpr int L = Shape<D>::L;
    DigitModulus M;
    alignas(32) u64 tab[32][L];
    alignas(32) u64 bs[4][L];
    alignas(32) u64 x[L], y[L], one[L], RR[L], acc[L];
    uint32_t w[2 * kMaxLanes];
};

// The exponentiation of avx2ExpFixed for D digits; nl = 32 for D = 37, 48
// for D = 55 (N below R / 16).
template <int D>
EN_AVX2 void expFixed(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne,
                      const uint32_t* Nw, int32_t nl, const uint64_t* RR64, const uint32_t* mul, int32_t nm) {
    constexpr int V = Shape<D>::V, L = Shape<D>::L;
    static_assert(L <= kMaxLanes, "lanes of a table entry");
    ExpValues<D> S;
    memset(&S, 0, sizeof S);
    DigitModulus& M = S.M;
    toDigits<D>(S.x, Nw, nl);
    shiftedCopies<V, kMaxLanes>(M.Ns, S.x);
    u64 inv = S.x[0];
    for (int i = 0; i < 5; ++i) inv *= 2 - S.x[0] * inv;
    M.k0 = (0 - inv) & kDigitMask;
    // R^2 mod N, R = 2^(28 D), from R64^2 mod N, R64 = 2^(32 nl): the product
    // of R64^2 by itself is R64^4 / R, and the product of that by 2^k with k
    // = 4 (28 D - 32 nl) is R^2 (k < 32 nl: 2^k is below N)
    for (int32_t i = 0; i < nl; ++i) S.w[i] = (uint32_t)(RR64[i / 2] >> (32 * (i % 2)));
    toDigits<D>(S.RR, S.w, nl);
    amm<D>(S.RR, S.RR, S.RR, M, S.bs);
    const int k = 4 * (28 * D - 32 * nl);
    S.y[k / 28] = 1ull << (k % 28);
    amm<D>(S.RR, S.RR, S.y, M, S.bs);
    S.one[0] = 1;
    toDigits<D>(S.x, base, nb);
    amm<D>(S.tab[0], S.RR, S.one, M, S.bs);  // R mod N: the Montgomery one
    amm<D>(S.tab[1], S.x, S.RR, M, S.bs);
    for (int i = 2; i < 32; ++i) {
        if (i % 2 == 0)
            amm<D>(S.tab[i], S.tab[i / 2], S.tab[i / 2], M, S.bs);
        else
            amm<D>(S.tab[i], S.tab[i - 1], S.tab[1], M, S.bs);
    }
    // bits pos .. pos + 4 of e; bits beyond e read as zero
    auto window = [e, ne](int32_t pos) {
        const int32_t i = pos / 32;
        uint64_t v = i < ne ? e[i] : 0;
        if (i + 1 < ne) v |= (uint64_t)e[i + 1] << 32;
        return (uint32_t)(v >> (pos % 32)) & 31u;
    };
    const int32_t windows = (32 * ne + 4) / 5;
    selectEntry<V, L>(S.acc, S.tab, window(5 * (windows - 1)));
    for (int32_t i = windows - 2; i >= 0; --i) {
        for (int j = 0; j < 5; ++j) amm<D>(S.acc, S.acc, S.acc, M, S.bs);
        const uint32_t win = window(5 * i);
        selectEntry<V, L>(S.y, S.tab, win);
        ctfault::readAt(ctfault::kAvx2ExpRead, S.tab[0], (uint64_t)win * L, 32 * L);
        // the planted branch: no product for a zero window
        if (ctfault::planted(ctfault::kAvx2ExpBranch) && win == 0) continue;
        amm<D>(S.acc, S.acc, S.y, M, S.bs);
    }
    // times mul, or by one out of the Montgomery form: below 2N
    if (mul) toDigits<D>(S.x, mul, nm);
    amm<D>(S.acc, S.acc, mul ? S.x : S.one, M, S.bs);
    carryDigits<D>(S.acc);
    subtractIfNotBelow<D>(S.acc, M.Ns[0]);
    toWords<D>(r, nl, S.acc);
    qx_mem::wipe(&S, sizeof S);
}

}  // namespace

bool avx2ExpAvailable(int32_t nl) { return (nl == 32 || nl == 48) && avx2Usable(); }

bool avx2ExpFixed(uint32_t* r, const uint32_t* base, int32_t nb, const uint32_t* e, int32_t ne, const uint32_t* N,
                  int32_t nl, const uint64_t* RR64, const uint32_t* mul, int32_t nm) {
    if (!avx2ExpAvailable(nl)) return false;
    if (nl == 32)
        expFixed<37>(r, base, nb, e, ne, N, nl, RR64, mul, nm);
    else
        expFixed<55>(r, base, nb, e, ne, N, nl, RR64, mul, nm);
    return true;
}

#else

bool avx2ExpAvailable(int32_t) { return false; }
bool avx2ExpFixed(uint32_t*, const uint32_t*, int32_t, const uint32_t*, int32_t, const uint32_t*, int32_t,
                  const uint64_t*, const uint32_t*, int32_t) {
    return false;
}

#endif

}  // namespace enk
