// Products and squares of ENUM integers and of GF(2) polynomials, with their
// word kernels.
#include "ENUM.h"
#include "EN_Kernel.h"

#include <string.h>

namespace enk {

// Low half of each sum goes to r and the high half stays in c as the carry. Even the largest step
// fits 64 bits: (2^32-1)^2 + (2^32-1) = 2^32 (2^32-1). The carry returned is word n of the
// product, which the caller must store. The loop of eight is the same step unrolled, and the
// second loop takes the remaining n % 8 words.
static inline uint32_t mulRow(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    uint64_t c = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        c += (uint64_t)a[i] * w;     r[i] = (uint32_t)c;     c >>= 32;
        c += (uint64_t)a[i + 1] * w; r[i + 1] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 2] * w; r[i + 2] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 3] * w; r[i + 3] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 4] * w; r[i + 4] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 5] * w; r[i + 5] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 6] * w; r[i + 6] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 7] * w; r[i + 7] = (uint32_t)c; c >>= 32;
    }
    for (; i < n; ++i) {
        c += (uint64_t)a[i] * w;
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    return (uint32_t)c;
}

// (2^32-1)^2 + 2(2^32-1) < 2^64, so word + product + carry never overflows.
static inline uint32_t mulAddRow(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    uint64_t c = 0;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        c += (uint64_t)a[i] * w + r[i];         r[i] = (uint32_t)c;     c >>= 32;
        c += (uint64_t)a[i + 1] * w + r[i + 1]; r[i + 1] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 2] * w + r[i + 2]; r[i + 2] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 3] * w + r[i + 3]; r[i + 3] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 4] * w + r[i + 4]; r[i + 4] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 5] * w + r[i + 5]; r[i + 5] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 6] * w + r[i + 6]; r[i + 6] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 7] * w + r[i + 7]; r[i + 7] = (uint32_t)c; c >>= 32;
    }
    for (; i < n; ++i) {
        c += (uint64_t)a[i] * w + r[i];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    return (uint32_t)c;
}

#if defined(__SIZEOF_INT128__)
// The product over 64-bit digits (pairs of words): a quarter of the digit
// products of the word form. Same contract as mul.
static void mul64(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb) {
    typedef unsigned __int128 u128;
    // Odd lengths round up, and limb supplies a zero for the absent high word. With na = 5 and nb
    // = 4, ma = 3 and mb = 2, so T covers 10 words while r receives just 9.
    const int32_t ma = (na + 1) / 2, mb = (nb + 1) / 2;
    uint64_t A[ENUM_MAX_WORDS / 2 + 1], B[ENUM_MAX_WORDS / 2 + 1], T[ENUM_MAX_WORDS + 2];
    auto limb = [](const uint32_t* w, int32_t n, int32_t i) -> uint64_t {
        uint64_t lo = 2 * i < n ? w[2 * i] : 0;
        uint64_t hi = 2 * i + 1 < n ? w[2 * i + 1] : 0;
        return lo | (hi << 32);
    };
    for (int32_t i = 0; i < ma; ++i) A[i] = limb(a, na, i);
    for (int32_t i = 0; i < mb; ++i) B[i] = limb(b, nb, i);
    for (int32_t i = 0; i < ma + mb; ++i) T[i] = 0;
    for (int32_t j = 0; j < mb; ++j) {
        uint64_t carry = 0;
        const uint64_t bj = B[j];
        for (int32_t i = 0; i < ma; ++i) {
            // The largest value is (2^64-1)^2 + 2(2^64-1) = 2^128 - 1, so adding the old digit and
            // the carry to the product cannot overflow.
            u128 x = (u128)A[i] * bj + T[i + j] + carry;
            T[i + j] = (uint64_t)x;
            carry = (uint64_t)(x >> 64);
        }
        T[ma + j] = carry;
    }
    // Digits go back to words with the low half first: k = 5 takes the high half of T[2]. The loop
    // stops at na + nb because r has no room for the padding word.
    for (int32_t k = 0; k < na + nb; ++k) r[k] = (uint32_t)(T[k / 2] >> (32 * (k % 2)));
}
#endif

// r receives na + nb words, leading zeros included. In the word form r must not overlap a or b,
// since rows are written while both are still being read. Both lengths must be at least 1.
void mul(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb) {
    // After the swap a is the longer operand, so the inner loop gets the long run and the size
    // checks below need to test just nb >= 4 and na against the maximum.
    if (na < nb) {
        const uint32_t* t = a; a = b; b = t;
        int32_t x = na; na = nb; nb = x;
    }
#if defined(__SIZEOF_INT128__)
    if (nb >= 4 && na <= ENUM_MAX_WORDS && kernelLevel() != 1) {
        mul64(r, a, na, b, nb);
        return;
    }
#endif
    // The first row uses mulRow, which overwrites r, so r needs no clearing. Row j then adds into
    // r[j] to r[na + j - 1] and puts its carry in r[na + j], a word no earlier row has written.
    r[na] = mulRow(r, a, na, b[0]);
    for (int32_t j = 1; j < nb; ++j) r[na + j] = mulAddRow(r + j, a, na, b[j]);
}

// Squaring computes each product a[i] a[j] with i < j once and doubles the sum, about half the
// word products of mul. r takes 2n words and must not overlap a.
void sqr(uint32_t* r, const uint32_t* a, int32_t n) {
    if (n == 1) {
        uint64_t s = (uint64_t)a[0] * a[0];
        r[0] = (uint32_t)s;
        r[1] = (uint32_t)(s >> 32);
        return;
    }
    // cross products a[i] a[j], i < j
    r[0] = 0;
    // The rows below fill r[1] to r[2n-2]. The two end words are read by the doubling loop, so
    // they must be zero before it.
    r[2 * n - 1] = 0;
    r[n] = mulRow(r + 1, a + 1, n - 1, a[0]);
    // Row i starts at word 2i + 1, the place of a[i] a[i+1], and its carry lands in r[n + i], one
    // word above the end of the previous row.
    for (int32_t i = 1; i < n - 1; ++i) r[n + i] = mulAddRow(r + 2 * i + 1, a + i + 1, n - 1 - i, a[i]);
    // double, and add the squares of single words
    uint32_t hi = 0;
    uint64_t c = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t s = (uint64_t)a[i] * a[i];
        uint32_t lo = r[2 * i], up = r[2 * i + 1];
        // The pair is shifted left by one bit, with hi bringing in the top bit of the pair below.
        // Both words were read first because they are overwritten here. For a = {3, 2} the cross
        // sum r[1] = 6 doubles to 12, and the squares 9 and 4 give r = {9, 12, 4, 0}.
        uint32_t d0 = (lo << 1) | hi;
        uint32_t d1 = (up << 1) | (lo >> 31);
        hi = up >> 31;
        c += (uint64_t)d0 + (uint32_t)s;
        r[2 * i] = (uint32_t)c;
        c >>= 32;
        c += (uint64_t)d1 + (uint32_t)(s >> 32);
        r[2 * i + 1] = (uint32_t)c;
        c >>= 32;
    }
}

// Carry-less product by a 4-bit window over b.
uint64_t clmul32(uint32_t a, uint32_t b) {
    uint64_t tab[16];
    tab[0] = 0;
    tab[1] = a;
    // tab[i] is the carry-less product of i and a: an even entry is half its index shifted by one,
    // an odd entry adds a by XOR. For a = 3, tab[2] = 6 and tab[3] = 6 ^ 3 = 5.
    for (int i = 2; i < 16; i += 2) {
        tab[i] = tab[i >> 1] << 1;
        tab[i + 1] = tab[i] ^ a;
    }
    uint64_t r = 0;
    // Windows run from the top four bits down, moving the sum up four places each time. With a = 3
    // and b = 0x13, tab[1] = 3 becomes 0x30, and XOR with tab[3] = 5 gives 0x35.
    for (int s = 28; s >= 0; s -= 4) r = (r << 4) ^ tab[(b >> s) & 15];
    return r;
}

}  // namespace enk

using namespace enk;

extern "C" {

uint32_t NMul(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    if (n <= 0) return 0;
    return mulRow(r, a, n, w);
}

// The carry out is returned, not added to r[n]; the caller has to place it. With n <= 0 nothing is
// written.
uint32_t NMulAdd(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    if (n <= 0) return 0;
    return mulAddRow(r, a, n, w);
}

// Squares the single words and leaves out the cross products, so this is not the square of the
// whole number unless n is 1. It runs upwards, so r must not be a: the first step would overwrite
// a[1].
void NSqrer(uint32_t* r, const uint32_t* a, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint64_t s = (uint64_t)a[i] * a[i];
        r[2 * i] = (uint32_t)s;
        r[2 * i + 1] = (uint32_t)(s >> 32);
    }
}

int EN_Mul(ENUM* r, const ENUM* a, const ENUM* b) {
    int32_t la = nlen(a), lb = nlen(b);
    if (la == 0 || lb == 0) {
        setZero(r, 0);
        return 1;
    }
    // A product of la and lb words has la + lb or la + lb - 1 words. One word above the maximum is
    // therefore let through here, and the trimmed length is checked again after the product.
    if (la + lb > ENUM_MAX_WORDS + 1) return 0;
    uint32_t tmp[ENUM_MAX_WORDS + 1];
    if (a == b)
        sqr(tmp, a->word, la);
    else
        mul(tmp, a->word, la, b->word, lb);
    int32_t n = top(tmp, la + lb);
    if (n > ENUM_MAX_WORDS) return 0;
    // The product was built in tmp, so r may be a or b. Equal signs XOR to 0, and a refused
    // product leaves r as it was.
    store(r, tmp, n, a->sign ^ b->sign);
    return 1;
}

int EN_Sqr(ENUM* r, const ENUM* a) {
    int32_t la = nlen(a);
    if (la == 0) {
        setZero(r, 0);
        return 1;
    }
    if (2 * la > ENUM_MAX_WORDS + 1) return 0;
    uint32_t tmp[ENUM_MAX_WORDS + 1];
    sqr(tmp, a->word, la);
    int32_t n = top(tmp, 2 * la);
    if (n > ENUM_MAX_WORDS) return 0;
    store(r, tmp, n, 0);
    return 1;
}

int EN_Sqr2(ENUM* r, const ENUM* a) {
    ENUM c;
    // The copy has its own address, so EN_Mul takes the general product and not the squaring path.
    // The sign is cleared afterwards because a negative a times its absolute value comes out
    // negative.
    ENUM_Dump(&c, a);
    c.sign = 0;
    return EN_Mul(r, &c, a) ? (r->sign = 0, 1) : 0;
}

/* ---------------------------------------------------------------- GF(2) */

uint32_t BPreMul(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    uint32_t hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t p = clmul32(a[i], w);
        // Each word is the low half of its own product XOR the high half of the one before.
        // Nothing carries in GF(2), so the last high half is returned unchanged as word n.
        r[i] = (uint32_t)p ^ hi;
        hi = (uint32_t)(p >> 32);
    }
    return hi;
}

uint32_t BMulAdd(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w) {
    uint32_t hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t p = clmul32(a[i], w);
        r[i] ^= (uint32_t)p ^ hi;
        hi = (uint32_t)(p >> 32);
    }
    return hi;
}

// Puts a zero bit after each of the 16 low bits by halving the group size four times: 0x0f becomes
// 0x33, then 0x55.
static inline uint32_t spread16(uint32_t x) {
    x &= 0xffffu;
    x = (x | (x << 8)) & 0x00ff00ffu;
    x = (x | (x << 4)) & 0x0f0f0f0fu;
    x = (x | (x << 2)) & 0x33333333u;
    x = (x | (x << 1)) & 0x55555555u;
    return x;
}

// Over GF(2) each cross term appears twice and cancels, so a square is just the bits of a spaced
// out, bit i moving to bit 2i.
void BSqrer(uint32_t* r, const uint32_t* a, int32_t n) {
    // from the top down so that r may be a
    for (int32_t i = n - 1; i >= 0; --i) {
        uint32_t v = a[i];
        r[2 * i + 1] = spread16(v >> 16);
        r[2 * i] = spread16(v);
    }
}

int EB_Mul(ENUM* r, const ENUM* a, const ENUM* b) {
    int32_t la = nlen(a), lb = nlen(b);
    if (la == 0 || lb == 0) {
        setZero(r, 0);
        return 1;
    }
    if (la + lb > ENUM_MAX_WORDS + 1) return 0;
    uint32_t tmp[ENUM_MAX_WORDS + 1];
    if (a == b) {
        BSqrer(tmp, a->word, la);
    } else {
        tmp[la] = BPreMul(tmp, a->word, la, b->word[0]);
        // Same row scheme as the integer product, with XOR for addition: row j starts at word j
        // and its high word opens tmp[la + j].
        for (int32_t j = 1; j < lb; ++j) tmp[la + j] = BMulAdd(tmp + j, a->word, la, b->word[j]);
    }
    int32_t n = top(tmp, la + lb);
    if (n > ENUM_MAX_WORDS) return 0;
    store(r, tmp, n, 0);
    return 1;
}

int EB_Sqr(ENUM* r, const ENUM* a) {
    int32_t la = nlen(a);
    if (la == 0) {
        setZero(r, 0);
        return 1;
    }
    if (2 * la > ENUM_MAX_WORDS + 1) return 0;
    uint32_t tmp[ENUM_MAX_WORDS + 1];
    BSqrer(tmp, a->word, la);
    int32_t n = top(tmp, 2 * la);
    if (n > ENUM_MAX_WORDS) return 0;
    store(r, tmp, n, 0);
    return 1;
}

}  // extern "C"
