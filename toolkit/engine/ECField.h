// Fixed-size field arithmetic behind the elliptic-curve point routines.
//
// The point routines take and return ENUM records and reach the field through
// the curve record's slots. For scalar multiplications, which make thousands
// of field operations, they move the coordinates into fixed arrays of 64-bit
// limbs and work there instead:
//   Fp<N>   GF(p) for an odd p of at most 64 N bits, Montgomery form;
//   F2m<N>  GF(2^m) for m <= 64 N with a sparse reduction polynomial
//           (trinomial or pentanomial), with a carry-less multiply
//           instruction when the processor has one.
// Results are the same as those of the slot arithmetic; only the speed
// differs. EC_SetArithmeticMode (ECurve.h) selects the path, for tests.
#pragma once
#include <stdint.h>
#include <string.h>

#include "ConstTime.h"
#include "CtFault.h"
#include "SecureWipe.h"

#include "ENUM.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace ecf {

typedef unsigned __int128 u128;

// 0: record slots only; 1: fixed limbs, portable; 2: fixed limbs with
// processor extensions when present (default).
int arithmeticMode();
// True when the carry-less multiply path is to be used.
bool useClmul();

using qx_mem::wipe;

// Normalised word count of an ENUM (length clamped to the record).
inline int32_t wordLen(const ENUM* a) {
    int32_t n = a->length;
    if (n < 0) n = 0;
    if (n > ENUM_MAX_WORDS) n = ENUM_MAX_WORDS;
    while (n > 0 && a->word[n - 1] == 0) --n;
    return n;
}

inline bool enumIsZero(const ENUM* a) { return wordLen(a) == 0; }

// Bit length of an ENUM's magnitude.
inline int32_t enumBits(const ENUM* a) {
    int32_t n = wordLen(a);
    if (n == 0) return 0;
    return 32 * (n - 1) + (32 - __builtin_clz(a->word[n - 1]));
}

inline int enumBit(const ENUM* a, int32_t i) {
    if (i < 0 || i >= 32 * wordLen(a)) return 0;
    return (a->word[i >> 5] >> (i & 31)) & 1u;
}

// Magnitude comparison of normalised values (-1, 0, 1).
inline int enumCmp(const ENUM* a, const ENUM* b) {
    int32_t na = wordLen(a), nb = wordLen(b);
    if (na != nb) return na < nb ? -1 : 1;
    for (int32_t i = na - 1; i >= 0; --i)
        if (a->word[i] != b->word[i]) return a->word[i] < b->word[i] ? -1 : 1;
    return 0;
}

// Word count of a scalar by its record's length alone (clamped), never by
// the words' values: the constant-time paths take the length as public.
inline int32_t scalarWords(const ENUM* k) {
    int32_t n = k->length;
    if (n < 0) n = 0;
    if (n > ENUM_MAX_WORDS) n = ENUM_MAX_WORDS;
    return n;
}

// Bit i of a scalar without a branch on its value.
inline unsigned scalarBit(const ENUM* k, int32_t i) {
    if (i < 0 || (i >> 5) >= scalarWords(k)) return 0;
    return (k->word[i >> 5] >> (i & 31)) & 1u;
}

// True when the scalar has no bit at or above bit `bits`. The answer is
// made public: every private scalar lies below the curve's order and gets
// true; only an out-of-range value from a caller gets false.
inline bool scalarFits(const ENUM* k, int32_t bits) {
    const int32_t n = scalarWords(k);
    uint32_t high = 0;
    for (int32_t i = bits >> 5; i < n; ++i) {
        uint32_t w = k->word[i];
        if (i == (bits >> 5) && (bits & 31)) w >>= (bits & 31);
        high |= w;
    }
    return ct::declassified(high == 0);
}

// Limbs of a scalar (any value below 2^(64 N) in at most N limbs; false
// otherwise, by its record's length), with no branch on its words.
template <int N>
inline bool scalarLimbs(uint64_t* out, const ENUM* k) {
    const int32_t n = scalarWords(k);
    uint32_t w[2 * N + ENUM_MAX_WORDS];
    for (int32_t i = 0; i < 2 * N + ENUM_MAX_WORDS; ++i) w[i] = i < n ? k->word[i] : 0;
    uint32_t high = 0;
    for (int32_t i = 2 * N; i < n; ++i) high |= w[i];
    if (!ct::declassified(high == 0)) return false;
    for (int i = 0; i < N; ++i) out[i] = (uint64_t)w[2 * i] | ((uint64_t)w[2 * i + 1] << 32);
    wipe(w, sizeof w);
    return true;
}

// 1 <= v < n for a secret v (n public), by a borrow chain over the words
// with no branch on v's; only the answer is made public (a value out of
// range is refused, which the caller sees anyway). A record with its sign
// set is refused by the sign alone.
inline bool scalarInRange(const ENUM* v, const ENUM* n) {
    if (v->length < 0 || v->length > ENUM_MAX_WORDS || v->sign) return false;
    const int32_t nv = scalarWords(v), nn = wordLen(n);
    const int32_t L = nv > nn ? nv : nn;
    uint32_t any = 0;
    uint64_t borrow = 0;
    for (int32_t i = 0; i < L; ++i) {
        const uint64_t a = i < nv ? v->word[i] : 0, b = i < nn ? n->word[i] : 0;
        any |= (uint32_t)a;
        borrow = ((a - b - borrow) >> 63) & 1;
    }
    return ct::declassified(any != 0 && borrow != 0);
}

// Stores N limbs of a secret value (sign 0): the record's length is found
// under masks and only that word count is made public.
template <int N>
inline void scalarStore(ENUM* r, const uint64_t* v) {
    int32_t n = 1;
    for (int i = 0; i < N; ++i) {
        r->word[2 * i] = (uint32_t)v[i];
        r->word[2 * i + 1] = (uint32_t)(v[i] >> 32);
    }
    for (int32_t i = 1; i < 2 * N; ++i) n ^= (int32_t)((uint32_t)(n ^ (i + 1)) & ~(uint32_t)ct::zeroMask(r->word[i]));
    r->length = ct::declassified(n);
    r->sign = 0;
}

// Entry idx of a fixed-base comb table of 256 affine points in plain words
// (W words per coordinate, x then y; W <= 2 N), as limbs: every entry is
// read and all but the wanted one masked out, so no address depends on idx.
template <int N, int W>
inline void combEntry(const uint32_t* table, unsigned idx, uint64_t* x, uint64_t* y) {
    uint32_t e[2 * W] = {0};
    ctfault::branchOn(ctfault::kEcCombBranch, idx);
    ctfault::readAt(ctfault::kEcCombRead, reinterpret_cast<const uint64_t*>(table), (uint64_t)idx * W, 256 * W);
    for (int i = 0; i < 256; ++i) {
        const uint32_t m = (uint32_t)ct::equalMask((uint64_t)i, idx);
        const uint32_t* t = table + (size_t)i * 2 * W;
        for (int j = 0; j < 2 * W; ++j) e[j] |= t[j] & m;
    }
    for (int i = 0; i < N; ++i) {
        x[i] = (2 * i < W ? (uint64_t)e[2 * i] : 0) | (2 * i + 1 < W ? (uint64_t)e[2 * i + 1] << 32 : 0);
        y[i] = (2 * i < W ? (uint64_t)e[W + 2 * i] : 0) | (2 * i + 1 < W ? (uint64_t)e[W + 2 * i + 1] << 32 : 0);
    }
    wipe(e, sizeof e);
}

inline void enumSetWord(ENUM* r, uint32_t w) {
    r->sign = 0;
    r->word[0] = w;
    r->length = 1;
}

// Limbs <-> ENUM. toLimbs fails when the value needs more than N limbs.
template <int N>
inline bool toLimbs(uint64_t* out, const ENUM* a) {
    int32_t n = wordLen(a);
    if (n > 2 * N) return false;
    for (int i = 0; i < N; ++i) {
        uint64_t lo = (2 * i < n) ? a->word[2 * i] : 0;
        uint64_t hi = (2 * i + 1 < n) ? a->word[2 * i + 1] : 0;
        out[i] = lo | (hi << 32);
    }
    return true;
}

// Stores the value with sign 0 and length at least 1.
template <int N>
inline void fromLimbs(ENUM* r, const uint64_t* v) {
    int32_t n = 2 * N;
    for (int i = 0; i < N; ++i) {
        r->word[2 * i] = (uint32_t)v[i];
        r->word[2 * i + 1] = (uint32_t)(v[i] >> 32);
    }
    while (n > 1 && r->word[n - 1] == 0) --n;
    r->length = n;
    r->sign = 0;
}

template <int N>
inline bool isZeroL(const uint64_t* a) {
    uint64_t acc = 0;
    for (int i = 0; i < N; ++i) acc |= a[i];
    return acc == 0;
}

template <int N>
inline bool equalL(const uint64_t* a, const uint64_t* b) {
    uint64_t acc = 0;
    for (int i = 0; i < N; ++i) acc |= a[i] ^ b[i];
    return acc == 0;
}

template <int N>
inline void copyL(uint64_t* r, const uint64_t* a) {
    for (int i = 0; i < N; ++i) r[i] = a[i];
}

template <int N>
inline void zeroL(uint64_t* r) {
    for (int i = 0; i < N; ++i) r[i] = 0;
}

// Swaps a and b when c is 1, without a branch on c.
template <int N>
inline void cswapL(uint64_t* a, uint64_t* b, uint64_t c) {
    uint64_t mask = 0 - c;
    for (int i = 0; i < N; ++i) {
        uint64_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

// Add and subtract with carry / borrow.
inline unsigned char addc(unsigned char c, uint64_t a, uint64_t b, uint64_t* out) {
#if defined(__x86_64__)
    unsigned long long o;
    c = _addcarry_u64(c, a, b, &o);
    *out = o;
    return c;
#else
    u128 s = (u128)a + b + c;
    *out = (uint64_t)s;
    return (unsigned char)(s >> 64);
#endif
}

inline unsigned char subb(unsigned char c, uint64_t a, uint64_t b, uint64_t* out) {
#if defined(__x86_64__)
    unsigned long long o;
    c = _subborrow_u64(c, a, b, &o);
    *out = o;
    return c;
#else
    u128 s = (u128)a - b - c;
    *out = (uint64_t)s;
    return (unsigned char)((s >> 64) & 1);
#endif
}

/* ------------------------------------------------------------------ */
/* GF(p) for p = 2^224 - 2^96 + 1 (secp224r1), plain form, 4 limbs.    */
/* ------------------------------------------------------------------ */

// True for the limbs of 2^224 - 2^96 + 1.
inline bool isP224(const uint64_t* p) {
    return p[0] == 1 && p[1] == 0xFFFFFFFF00000000ull && p[2] == ~0ull && p[3] == 0xFFFFFFFFull;
}

// The dedicated arithmetic (ECField.cpp), built for processors with MULX
// and ADX and used only where p224Kernels() says the processor has them.
// Elements are reduced (below p) and in plain form; results likewise.
bool p224Kernels();
void mulP224(uint64_t* r, const uint64_t* a, const uint64_t* b);
void sqrP224(uint64_t* r, const uint64_t* a);

/* ------------------------------------------------------------------ */
/* GF(p), Montgomery form with R = 2^(64 N).                           */
/* ------------------------------------------------------------------ */
template <int N>
struct Fp {
    uint64_t p[N];
    uint64_t n0;      // -p^-1 mod 2^64
    uint64_t rr[N];   // R^2 mod p
    uint64_t one[N];  // R mod p (Montgomery form of 1)
    // p is secp224r1's prime and the dedicated reduction is in use: elements
    // are kept in plain form (R = 1) and products reduced by the prime's
    // shape. Set by init in arithmetic mode 2.
    bool p224 = false;

    // Fails when p is even, below 3 or longer than 64 N bits.
    bool init(const ENUM* modulus) {
        if (enumBits(modulus) < 2 || enumBits(modulus) > 64 * N || !(modulus->word[0] & 1u)) return false;
        toLimbs<N>(p, modulus);
        p224 = false;
        if constexpr (N == 4) {
            if (arithmeticMode() >= 2 && isP224(p) && p224Kernels()) {
                p224 = true;
                n0 = 0;
                zeroL<N>(rr);
                zeroL<N>(one);
                rr[0] = 1;
                one[0] = 1;
                return true;
            }
        }
        uint64_t x = p[0];  // inverse of p[0] modulo 2^64 by Newton's iteration
        for (int i = 0; i < 6; ++i) x *= 2 - p[0] * x;
        n0 = 0 - x;
        ENUM t;
        enumSetWord(&t, 1);
        if (!ENUM_LShift(&t, &t, 128 * N) || !EN_Mod(&t, &t, modulus)) return false;
        toLimbs<N>(rr, &t);
        uint64_t unit[N] = {1};
        mul(one, rr, unit);
        return true;
    }

    // r = a b R^-1 mod p for a, b < p. r may alias a or b.
    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const {
        if constexpr (N == 4) {
            if (p224) {
                mulP224(r, a, b);
                return;
            }
        }
        ctfault::branchOn(ctfault::kFpBranch, b[0]);
        ctfault::readAt(ctfault::kFpRead, p, b[0], N);
        uint64_t t[N + 2];
        for (int i = 0; i < N + 2; ++i) t[i] = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t carry = 0;
            const uint64_t bi = b[i];
            for (int j = 0; j < N; ++j) {
                u128 c = (u128)a[j] * bi + t[j] + carry;
                t[j] = (uint64_t)c;
                carry = (uint64_t)(c >> 64);
            }
            unsigned char cf = addc(0, t[N], carry, &t[N]);
            t[N + 1] = cf;
            const uint64_t m = t[0] * n0;
            u128 c = (u128)m * p[0] + t[0];
            carry = (uint64_t)(c >> 64);
            for (int j = 1; j < N; ++j) {
                c = (u128)m * p[j] + t[j] + carry;
                t[j - 1] = (uint64_t)c;
                carry = (uint64_t)(c >> 64);
            }
            cf = addc(0, t[N], carry, &t[N - 1]);
            t[N] = t[N + 1] + cf;
        }
        // t < 2p: subtract p once when needed
        uint64_t d[N];
        unsigned char bf = 0;
        for (int j = 0; j < N; ++j) bf = subb(bf, t[j], p[j], &d[j]);
        const uint64_t keep = ct::bitMask(bf) & ct::zeroMask(t[N]);
        for (int j = 0; j < N; ++j) r[j] = d[j] ^ ((d[j] ^ t[j]) & keep);
    }

    void sqr(uint64_t* r, const uint64_t* a) const {
        if constexpr (N == 4) {
            if (p224) {
                sqrP224(r, a);
                return;
            }
        }
        mul(r, a, a);
    }

    // r = a^(2^k) (k squarings).
    void sqrn(uint64_t* r, const uint64_t* a, int k) const {
        copyL<N>(r, a);
        for (int i = 0; i < k; ++i) sqr(r, r);
    }

    // a^(p-2) for p224, p - 2 = 2^224 - 2^96 - 1 (127 ones, a zero, 96
    // ones): an addition chain of 223 squarings and 11 products over
    // x_k = a^(2^k - 1).
    void invP224(uint64_t* r, const uint64_t* a) const {
        uint64_t x1[N], x3[N], x6[N], x24[N], x48[N], x96[N], t[N];
        copyL<N>(x1, a);
        sqr(t, x1);
        mul(t, t, x1);  // x2
        sqr(t, t);
        mul(x3, t, x1);
        sqrn(t, x3, 3);
        mul(x6, t, x3);
        sqrn(t, x6, 6);
        mul(t, t, x6);  // x12
        sqrn(x24, t, 12);
        mul(x24, x24, t);
        sqrn(t, x24, 24);
        mul(x48, t, x24);
        sqrn(t, x48, 48);
        mul(x96, t, x48);
        sqrn(t, x96, 24);
        mul(t, t, x24);  // x120
        sqrn(t, t, 6);
        mul(t, t, x6);  // x126
        sqr(t, t);
        mul(t, t, x1);  // x127
        sqrn(t, t, 97);
        mul(r, t, x96);
        wipe(x1, sizeof x1);
        wipe(x3, sizeof x3);
        wipe(x6, sizeof x6);
        wipe(x24, sizeof x24);
        wipe(x48, sizeof x48);
        wipe(x96, sizeof x96);
        wipe(t, sizeof t);
    }

    void add(uint64_t* r, const uint64_t* a, const uint64_t* b) const {
        uint64_t s[N], d[N];
        unsigned char cf = 0, bf = 0;
        for (int j = 0; j < N; ++j) cf = addc(cf, a[j], b[j], &s[j]);
        for (int j = 0; j < N; ++j) bf = subb(bf, s[j], p[j], &d[j]);
        // a + b < p: add p back to the difference (a carry chain, no select)
        const uint64_t mask = 0 - (uint64_t)(bf & !cf);
        unsigned char c = 0;
        for (int j = 0; j < N; ++j) c = addc(c, d[j], p[j] & mask, &r[j]);
    }

    void sub(uint64_t* r, const uint64_t* a, const uint64_t* b) const {
        uint64_t d[N];
        unsigned char bf = 0, cf = 0;
        for (int j = 0; j < N; ++j) bf = subb(bf, a[j], b[j], &d[j]);
        const uint64_t mask = 0 - (uint64_t)bf;
        for (int j = 0; j < N; ++j) cf = addc(cf, d[j], p[j] & mask, &r[j]);
    }

    // Reduces a plain value below 2^(64 N) modulo p and converts it.
    void toMont(uint64_t* r, const uint64_t* a) const { mul(r, a, rr); }
    void fromMont(uint64_t* r, const uint64_t* a) const {
        uint64_t unit[N] = {1};
        mul(r, a, unit);
    }

    // r = a^-1 (0 for 0), by Fermat's little theorem with 4-bit windows.
    void inv(uint64_t* r, const uint64_t* a) const {
        if constexpr (N == 4) {
            if (p224) {
                invP224(r, a);
                return;
            }
        }
        uint64_t e[N];
        copyL<N>(e, p);
        // e = p - 2 (p odd and at least 3)
        uint64_t borrow = 2;
        for (int j = 0; j < N && borrow; ++j) {
            uint64_t old = e[j];
            e[j] = old - borrow;
            borrow = old < borrow ? 1 : 0;
        }
        uint64_t tab[16][N];
        copyL<N>(tab[0], one);
        copyL<N>(tab[1], a);
        for (int i = 2; i < 16; ++i) mul(tab[i], tab[i - 1], a);
        uint64_t acc[N];
        copyL<N>(acc, one);
        bool started = false;
        for (int w = 16 * N - 1; w >= 0; --w) {
            unsigned nib = (unsigned)(e[w / 16] >> (4 * (w % 16))) & 15u;
            if (started) {
                sqr(acc, acc);
                sqr(acc, acc);
                sqr(acc, acc);
                sqr(acc, acc);
            }
            if (nib || started) {
                mul(acc, acc, tab[nib]);
                started = true;
            }
        }
        copyL<N>(r, acc);
        wipe(tab, sizeof tab);
    }

    // ENUM (any non-negative value) -> Montgomery form.
    bool load(uint64_t* r, const ENUM* a, const ENUM* modulus) const {
        uint64_t v[N];
        if (a->sign && !enumIsZero(a)) {
            ENUM t;
            if (!EN_Mod(&t, a, modulus) || !toLimbs<N>(v, &t)) return false;
        } else if (!toLimbs<N>(v, a)) {
            ENUM t;
            if (!EN_Mod(&t, a, modulus) || !toLimbs<N>(v, &t)) return false;
        }
        toMont(r, v);  // a value below 2^(64N) is reduced by the product with R^2
        return true;
    }

    void store(ENUM* r, const uint64_t* a) const {
        uint64_t v[N];
        fromMont(v, a);
        fromLimbs<N>(r, v);
    }
};

/* ------------------------------------------------------------------ */
/* GF(2^m) with a sparse reduction polynomial.                         */
/* ------------------------------------------------------------------ */

// 64 x 64 -> 128-bit carry-less products into t[0 .. 2n), schoolbook.
void clmulMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n);
void clmulSqr(uint64_t* t, const uint64_t* a, int n);
void portableMul(uint64_t* t, const uint64_t* a, const uint64_t* b, int n);
void portableSqr(uint64_t* t, const uint64_t* a, int n);

template <int N>
struct F2m {
    int m;
    int nterms;     // exponents of f below m (the constant term included)
    int terms[8];
    bool clmul;
    uint64_t topMask;  // bits of word (m-1)/64 that belong to an element

    // Fails when f does not have degree m, has more than 9 terms, or its
    // terms lie too high for the word-wise reduction.
    bool init(const ENUM* f, int32_t fieldBits) {
        m = fieldBits;
        if (m < 65 || m > 64 * N || m <= 64 * (N - 1) || enumBits(f) != m + 1) return false;
        nterms = 0;
        for (int i = m - 1; i >= 0; --i) {
            if (enumBit(f, i)) {
                if (nterms == 8) return false;
                terms[nterms++] = i;
            }
        }
        if (nterms == 0 || terms[nterms - 1] != 0) return false;
        // a folded word must land wholly below the bits still to be reduced
        if (terms[0] + 64 > m) return false;
        topMask = (m % 64) ? ((uint64_t)1 << (m % 64)) - 1 : ~(uint64_t)0;
        clmul = useClmul();
        return true;
    }

    static void xorAt(uint64_t* v, uint64_t w, int pos) {
        int q = pos >> 6, s = pos & 63;
        v[q] ^= w << s;
        if (s) v[q + 1] ^= w >> (64 - s);
    }

    // r = t mod f for t of 2N words (t is clobbered).
    void reduce(uint64_t* r, uint64_t* t) const {
        int i0 = m >> 6;
        // every word is folded, zero or not: no branch on the value
        for (int i = 2 * N - 1; i > i0; --i) {
            uint64_t w = t[i];
            t[i] = 0;
            // x^(64 i) = x^(64 i - m) * (f - x^m)
            int base = 64 * i - m;
            for (int k = 0; k < nterms; ++k) xorAt(t, w, base + terms[k]);
        }
        int s = m & 63;
        uint64_t w = t[i0] >> s;
        if (s == 0) w = t[i0];
        t[i0] &= (s == 0) ? 0 : (((uint64_t)1 << s) - 1);
        for (int k = 0; k < nterms; ++k) xorAt(t, w, terms[k]);
        for (int j = 0; j < N; ++j) r[j] = t[j];
    }

    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const {
        uint64_t t[2 * N + 1];
        t[2 * N] = 0;
        if (clmul)
            clmulMul(t, a, b, N);
        else
            portableMul(t, a, b, N);
        reduce(r, t);
    }

    void sqr(uint64_t* r, const uint64_t* a) const {
        uint64_t t[2 * N + 1];
        t[2 * N] = 0;
        if (clmul)
            clmulSqr(t, a, N);
        else
            portableSqr(t, a, N);
        reduce(r, t);
    }

    static void add(uint64_t* r, const uint64_t* a, const uint64_t* b) {
        for (int j = 0; j < N; ++j) r[j] = a[j] ^ b[j];
    }

    // r = a^(2^k) (k squarings).
    void sqrn(uint64_t* r, const uint64_t* a, int k) const {
        copyL<N>(r, a);
        for (int i = 0; i < k; ++i) sqr(r, r);
    }

    // r = a^-1 = a^(2^m - 2) (0 for 0), Itoh-Tsujii addition chain.
    void inv(uint64_t* r, const uint64_t* a) const {
        // b = a^(2^k - 1), growing k along the bits of m - 1
        int e = m - 1;
        int top = 31 - __builtin_clz((unsigned)e);
        uint64_t b[N], t[N];
        copyL<N>(b, a);
        int k = 1;
        for (int i = top - 1; i >= 0; --i) {
            sqrn(t, b, k);
            mul(b, t, b);
            k *= 2;
            if ((e >> i) & 1) {
                sqr(t, b);
                mul(b, t, a);
                k += 1;
            }
        }
        sqr(r, b);
    }

    // ENUM (any polynomial) -> limbs, reduced.
    bool load(uint64_t* r, const ENUM* a, const ENUM* f) const {
        if (enumBits(a) > m) {
            ENUM t;
            if (!EB_Mod(&t, a, f) || !toLimbs<N>(r, &t)) return false;
            return true;
        }
        return toLimbs<N>(r, a);
    }

    void store(ENUM* r, const uint64_t* a) const { fromLimbs<N>(r, a); }
};

}  // namespace ecf
