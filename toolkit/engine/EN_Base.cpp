// ENUM representation operations: byte conversion, copy, comparison, bit
// access, shifts, signed addition and subtraction, and their word kernels.
#include "ENUM.h"
#include "EN_Kernel.h"

#include <string.h>

extern "C" {

// Bit length of each byte value.
extern const uint8_t bits[256];
// Indexed by byte value: bits[0] is 0, bits[1] is 1, bits[255] is 8. The extern declaration before
// it matters, since C++ would otherwise give a const array internal linkage.
const uint8_t bits[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

}  // extern "C"

namespace enk {

// Finds the highest nonzero byte and adds the bits below it: 0x00012345 has 1 in bits 16 to 23, so
// the result is 16 + 1 = 17. Zero gives 0.
static inline int32_t wordBits(uint32_t w) {
    if (w >> 24) return 24 + bits[w >> 24];
    if (w >> 16) return 16 + bits[(w >> 16) & 0xff];
    if (w >> 8) return 8 + bits[(w >> 8) & 0xff];
    return bits[w & 0xff];
}

// Leading zero words are dropped first, so n need not be exact. For {5, 1} and n = 2 the result is
// 32 + 1 = 33.
int32_t bitlen(const uint32_t* a, int32_t n) {
    n = top(a, n);
    if (n == 0) return 0;
    return 32 * (n - 1) + wordBits(a[n - 1]);
}

// The word counts decide first, so both numbers must come without leading zero words; {1, 0} with
// na = 2 would rank above {2} with nb = 1.
int cmp(const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb) {
    if (na != nb) return na > nb ? 1 : -1;
    for (int32_t i = na - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

// Needs na >= nb. Writes na words to r and returns the carry (0 or 1) instead of storing it. r may
// be a or b, because each word pair is read before r[i] is written.
uint32_t add(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb) {
    uint64_t c = 0;
    int32_t i = 0;
    // Four words per pass. The carry in is at most 1, so each sum stays below 2^33 and c >> 32 is
    // again 0 or 1.
    for (; i + 4 <= nb; i += 4) {
        c += (uint64_t)a[i] + b[i];         r[i] = (uint32_t)c;     c >>= 32;
        c += (uint64_t)a[i + 1] + b[i + 1]; r[i + 1] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 2] + b[i + 2]; r[i + 2] = (uint32_t)c; c >>= 32;
        c += (uint64_t)a[i + 3] + b[i + 3]; r[i + 3] = (uint32_t)c; c >>= 32;
    }
    for (; i < nb; ++i) {
        c += (uint64_t)a[i] + b[i];
        r[i] = (uint32_t)c;
        c >>= 32;
    }
    // Past the end of b only the carry is left. It moves on exactly when a word was 0xffffffff and
    // wraps to 0; otherwise the loop ends early.
    for (; i < na && c; ++i) {
        uint32_t v = a[i] + 1;
        r[i] = v;
        c = (v == 0);
    }
    // In place, the remaining words of a are already where they belong.
    if (r != a)
        for (; i < na; ++i) r[i] = a[i];
    return (uint32_t)c;
}

// Needs na >= nb, and returns the last borrow. With |a| >= |b| that is 0; otherwise r holds the
// difference modulo 2^(32 na).
uint32_t sub(uint32_t* r, const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb) {
    uint64_t br = 0;
    int32_t i = 0;
    for (; i + 4 <= nb; i += 4) {
        uint64_t d;
        // A negative difference wraps in 64 bits, so bit 32 is the borrow: 0 - 1 gives the word
        // 0xffffffff with bit 32 set.
        d = (uint64_t)a[i] - b[i] - br;         r[i] = (uint32_t)d;     br = (d >> 32) & 1;
        d = (uint64_t)a[i + 1] - b[i + 1] - br; r[i + 1] = (uint32_t)d; br = (d >> 32) & 1;
        d = (uint64_t)a[i + 2] - b[i + 2] - br; r[i + 2] = (uint32_t)d; br = (d >> 32) & 1;
        d = (uint64_t)a[i + 3] - b[i + 3] - br; r[i + 3] = (uint32_t)d; br = (d >> 32) & 1;
    }
    for (; i < nb; ++i) {
        uint64_t d = (uint64_t)a[i] - b[i] - br;
        r[i] = (uint32_t)d;
        br = (d >> 32) & 1;
    }
    // The borrow passes through zero words, each becoming 0xffffffff, and stops at the first
    // nonzero one.
    for (; i < na && br; ++i) {
        uint32_t v = a[i];
        r[i] = v - 1;
        br = (v == 0);
    }
    if (r != a)
        for (; i < na; ++i) r[i] = a[i];
    return (uint32_t)br;
}

}  // namespace enk

using namespace enk;

// A comparison treats a zero of length 0 as length 1 and rewrites it so.
static inline void zeroLenToOne(ENUM* a) {
    if (a->length <= 0) {
        a->length = 1;
        // The word has to be cleared along with the new length, because the comparison is about to
        // read it. This write is why the comparing functions take non-const operands.
        a->word[0] = 0;
    }
}

extern "C" {

/* ---------------------------------------------------------------- conversion */

int U8ToENUM(ENUM* r, const uint8_t* buf, int32_t n) {
    if (!r) return 0;
    if (n < 0 || (n > 0 && !buf)) {
        // Bad input leaves r as zero, not with its previous value.
        setZero(r, 0);
        return 0;
    }
    // Leading zero bytes do not count against the capacity.
    while (n > 0 && buf[0] == 0) {
        ++buf;
        --n;
    }
    if (n > ENUM_MAX_BYTES) {
        setZero(r, 0);
        return 0;
    }
    int32_t words = (n + 3) / 4;
    // The words are cleared first because the bytes are ORed into them.
    for (int32_t i = 0; i < words; ++i) r->word[i] = 0;
    for (int32_t k = 0; k < n; ++k) {
        // byte k from the least significant end
        uint32_t v = buf[n - 1 - k];
        // The input is big-endian and the words run from the least significant up. For bytes 01 02
        // 03 04 05, the 01 has k = 4 and lands in word[1], giving {0x02030405, 1}.
        r->word[k / 4] |= v << (8 * (k % 4));
    }
    r->sign = 0;
    r->length = top(r->word, words);
    return 1;
}

void U32ToENUM(ENUM* r, uint32_t w) {
    setWord(r, w);
}

// Writes the magnitude big-endian without leading zeros and returns the byte count. No buffer size
// is passed, so out must have room for (bit length + 7) / 8 bytes. Zero writes nothing and returns
// 0.
int ENUMToU8(uint8_t* out, const ENUM* a) {
    int32_t nbits = bitlen(a->word, len(a));
    int32_t nbytes = (nbits + 7) / 8;
    if (nbytes > 0 && !out) return 0;
    for (int32_t k = 0; k < nbytes; ++k)
        out[nbytes - 1 - k] = (uint8_t)(a->word[k / 4] >> (8 * (k % 4)));
    return nbytes;
}

// Copies just the words in use; what r holds above them stays. The early return keeps memcpy from
// being given overlapping buffers.
void ENUM_Dump(ENUM* r, const ENUM* a) {
    if (r == a) return;
    int32_t n = len(a);
    if (n > 0) memcpy(r->word, a->word, (size_t)n * 4);
    r->sign = a->sign;
    r->length = n;
}

// Fixed-width form of ENUMToU8: exactly L bytes, padded with zeros on the left. The value 0x0102
// with L = 4 gives 00 00 01 02. A value that needs more than L bytes is refused before anything is
// written.
int ENUMToU82(uint8_t* out, const ENUM* v, int32_t L) {
    if (L < 0 || !out) return 0;
    int32_t nbits = bitlen(v->word, len(v));
    int32_t nbytes = (nbits + 7) / 8;
    if (nbytes > L) return 0;
    memset(out, 0, (size_t)(L - nbytes));
    uint8_t* p = out + (L - nbytes);
    for (int32_t k = 0; k < nbytes; ++k)
        p[nbytes - 1 - k] = (uint8_t)(v->word[k / 4] >> (8 * (k % 4)));
    return 1;
}

/* ---------------------------------------------------------------- comparison */

int ENUM_UComp(ENUM* a, ENUM* b) {
    zeroLenToOne(a);
    zeroLenToOne(b);
    int32_t la = len(a), lb = len(b);
    // The result is not limited to -1, 0 and 1: lengths 3 and 1 give 2. Callers may rely on its
    // sign alone.
    if (la != lb) return la - lb;
    for (int32_t i = la - 1; i >= 0; --i)
        if (a->word[i] != b->word[i]) return a->word[i] > b->word[i] ? 1 : -1;
    return 0;
}

int ENUM_Comp(ENUM* a, ENUM* b) {
    zeroLenToOne(a);
    zeroLenToOne(b);
    uint32_t sa = a->sign & 1u, sb = b->sign & 1u;
    if (sa != sb) return sa ? -1 : 1;
    int c = ENUM_UComp(a, b);
    // Brought down to -1, 0 or 1 before the sign is applied. For two negatives the order turns
    // round: -5 against -3 has the larger magnitude, so 1 becomes -1.
    c = c > 0 ? 1 : (c < 0 ? -1 : 0);
    return sa ? -c : c;
}

int EB_IsEqual(ENUM* a, ENUM* b) {
    zeroLenToOne(a);
    zeroLenToOne(b);
    int32_t la = len(a);
    if (la != len(b)) return 0;
    // memcmp serves for equality here, where the byte order inside a word does not matter. The
    // signs are not looked at; EN_IsEqual checks them before calling.
    return memcmp(a->word, b->word, (size_t)la * 4) == 0 ? 1 : 0;
}

int EN_IsEqual(ENUM* a, ENUM* b) {
    zeroLenToOne(a);
    zeroLenToOne(b);
    if (a->sign != b->sign) return 0;
    return EB_IsEqual(a, b);
}

// Const counterpart of ENUM_UComp for EB_GE and EB_GT: it orders the bit patterns as unsigned
// numbers and does not rewrite its operands.
static int ebCompare(const ENUM* u, const ENUM* v) {
    int32_t lu = len(u), lv = len(v);
    if (lu != lv) return lu > lv ? 1 : -1;
    for (int32_t i = lu - 1; i >= 0; --i)
        if (u->word[i] != v->word[i]) return u->word[i] > v->word[i] ? 1 : -1;
    return 0;
}

int EB_GE(const ENUM* u, const ENUM* v) {
    return ebCompare(u, v) >= 0 ? 1 : 0;
}

int EB_GT(const ENUM* u, const ENUM* v) {
    return ebCompare(u, v) > 0 ? 1 : 0;
}

/* ---------------------------------------------------------------- bits */

int ENUM_GetFilledBitNum(const ENUM* a) {
    int32_t n = len(a);
    // Expects a nonzero top word; with a zero one the answer is 0, and lower words are not
    // searched.
    if (n == 0 || a->word[n - 1] == 0) return 0;
    return 32 * (n - 1) + wordBits(a->word[n - 1]);
}

int ENUM_IsBitSet(const ENUM* a, int32_t i) {
    // Bits outside the stored words read as 0. Inside, i = 37 means bit 5 of word 1.
    if (i < 0 || i / 32 >= len(a)) return 0;
    return (int)((a->word[i / 32] >> (i % 32)) & 1u);
}

// Keeps the low n bits of the magnitude. Returns 0 and leaves a alone when n is negative or word n
// / 32 lies past the stored words, where there is nothing to cut off.
int ENUM_MaskBit(ENUM* a, int32_t n) {
    if (n < 0) return 0;
    int32_t w = n / 32;
    if (w >= len(a)) return 0;
    if (n % 32 == 0) {
        a->length = w;  // top zero words are kept here
        if (top(a->word, w) == 0) a->sign = 0;
        return 1;
    }
    // For n = 40, w is 1 and the mask is 0xff, so word 0 stays whole and word 1 keeps 8 bits. The
    // length is then recounted, since the kept part may be zero.
    a->word[w] &= (1u << (n % 32)) - 1u;
    a->length = top(a->word, w + 1);
    if (a->length == 0) a->sign = 0;
    return 1;
}

/* ---------------------------------------------------------------- shifts */

int ENUM_LShift(ENUM* r, const ENUM* a, int32_t n) {
    if (n < 0) return 0;
    int32_t la = nlen(a);
    if (la == 0) {
        setZero(r, 0);
        return 1;
    }
    int32_t s = n / 32, t = n % 32;
    int32_t nbits = bitlen(a->word, la);
    // Added in 64 bits, so a large n cannot overflow the sum. The check comes before any write, so
    // a refusal leaves r unchanged.
    if ((int64_t)nbits + n > ENUM_MAX_BITS) return 0;
    uint32_t sign = a->sign;
    int32_t rl = la + s;
    // Bits pushed out of the top word. For {0x80000001} and n = 33, s and t are 1, hi is 1, and
    // the result is {0, 2, 1}. With t = 0 a shift by 32 would be undefined, hence the test.
    uint32_t hi = t ? (a->word[la - 1] >> (32 - t)) : 0;
    if (hi) r->word[rl] = hi;
    // Runs from the top down: word i + s is written when just words i and below are still to be
    // read, which lets r be a.
    for (int32_t i = la - 1; i >= 0; --i) {
        uint32_t v = a->word[i] << t;
        if (t && i > 0) v |= a->word[i - 1] >> (32 - t);
        r->word[i + s] = v;
    }
    for (int32_t i = 0; i < s; ++i) r->word[i] = 0;
    store(r, r->word, rl + (hi ? 1 : 0), sign);
    return 1;
}

int ENUM_RShift(ENUM* r, const ENUM* a, int32_t n) {
    if (n < 0) return 0;
    int32_t la = len(a);
    int32_t s = n / 32, t = n % 32;
    if (s > la) {
        setZero(r, 1);
        return 1;
    }
    // Read before r is stored, since r may be a. The shift works on the magnitude, so -5 shifted
    // by 1 gives -2, rounding toward zero.
    uint32_t sign = a->sign;
    int32_t rl = la - s;
    // Runs from the bottom up, the reverse of ENUM_LShift, so that in place each word is read
    // before it is overwritten. The top word has no neighbour above and takes in zeros.
    for (int32_t i = 0; i < rl; ++i) {
        uint32_t v = a->word[i + s] >> t;
        if (t && i + s + 1 < la) v |= a->word[i + s + 1] << (32 - t);
        r->word[i] = v;
    }
    store(r, r->word, rl, sign);
    return 1;
}

int ENUM_LShift1(ENUM* r, const ENUM* a) {
    return ENUM_LShift(r, a, 1);
}

int ENUM_RShift1(ENUM* r, const ENUM* a) {
    return ENUM_RShift(r, a, 1);
}

/* ---------------------------------------------------------------- kernels */

// |r| = |a| + |b| with a the longer; refuses a carry beyond the capacity.
static int magAdd(ENUM* r, const ENUM* a, const ENUM* b) {
    int32_t la = len(a), lb = len(b);
    if (la < lb) {
        const ENUM* t = a; a = b; b = t;
        int32_t x = la; la = lb; lb = x;
    }
    // At full length a carry has nowhere to go. The sum is formed in tmp, so a refusal leaves r
    // untouched even when it is also an operand.
    if (la == ENUM_MAX_WORDS) {
        uint32_t tmp[ENUM_MAX_WORDS];
        if (add(tmp, a->word, la, b->word, lb)) return 0;
        memcpy(r->word, tmp, sizeof tmp);
        r->length = la;
        return 1;
    }
    uint32_t c = add(r->word, a->word, la, b->word, lb);
    // la is below ENUM_MAX_WORDS here, so the carry word fits. The sign of r is left to the
    // caller.
    if (c) r->word[la++] = 1;
    r->length = la;
    return 1;
}

int NAdd(ENUM* r, const ENUM* a, const ENUM* b) {
    return magAdd(r, a, b);
}

int NSub(ENUM* r, const ENUM* a, const ENUM* b) {
    int32_t la = nlen(a), lb = nlen(b);
    // A negative result is refused with r unchanged. On success the magnitude and length are set,
    // but not the sign.
    if (cmp(a->word, la, b->word, lb) < 0) return 0;
    sub(r->word, a->word, la, b->word, lb);
    r->length = top(r->word, la);
    return 1;
}

int BAdd(ENUM* r, const ENUM* a, const ENUM* b) {
    int32_t la = len(a), lb = len(b);
    if (la < lb) {
        const ENUM* t = a; a = b; b = t;
        int32_t x = la; la = lb; lb = x;
    }
    // Addition of GF(2) polynomials is XOR without carries, so the result is no longer than the
    // longer operand, and adding is the same as subtracting.
    for (int32_t i = 0; i < lb; ++i) r->word[i] = a->word[i] ^ b->word[i];
    if (r != a)
        for (int32_t i = lb; i < la; ++i) r->word[i] = a->word[i];
    // Equal top words cancel, so the length is recounted. A zero sum is kept as one zero word.
    int32_t n = top(r->word, la);
    if (n == 0) {
        r->word[0] = 0;
        n = 1;
    }
    r->length = n;
    return 1;
}

/* ---------------------------------------------------------------- addition */

// r = (-1)^sa |a| + (-1)^sb |b|
static int signedAdd(ENUM* r, const ENUM* a, uint32_t sa, const ENUM* b, uint32_t sb) {
    sa &= 1u;
    sb &= 1u;
    if (sa == sb) {
        if (!magAdd(r, a, b)) return 0;
        r->length = top(r->word, r->length);
        // Zero gets sign 0, so there is no negative zero.
        r->sign = r->length ? sa : 0;
        return 1;
    }
    int32_t la = nlen(a), lb = nlen(b);
    int c = cmp(a->word, la, b->word, lb);
    if (c == 0) {
        setZero(r, 0);
        return 1;
    }
    // The smaller magnitude is taken from the larger, whose sign the result gets: 3 + (-5) has c <
    // 0, forms 5 - 3 = 2 and stores -2.
    if (c > 0) {
        sub(r->word, a->word, la, b->word, lb);
        store(r, r->word, la, sa);
    } else {
        sub(r->word, b->word, lb, a->word, la);
        store(r, r->word, lb, sb);
    }
    return 1;
}

int EN_Add(ENUM* r, const ENUM* a, const ENUM* b) {
    return signedAdd(r, a, a->sign, b, b->sign);
}

int EN_Sub(ENUM* r, const ENUM* a, const ENUM* b) {
    // The sign is flipped in the argument, so b itself does not change.
    return signedAdd(r, a, a->sign, b, b->sign ^ 1u);
}

// Adds w to the magnitude and keeps the sign: -5 with w = 3 gives -8, not -2. Returns 0 if the sum
// would outgrow the capacity.
int EN_AddU32(ENUM* r, const ENUM* a, uint32_t w) {
    int32_t la = len(a);
    uint32_t sign = a->sign & 1u;
    if (la == 0) {
        setWord(r, w);
        r->sign = w ? sign : 0;
        return 1;
    }
    if (la == ENUM_MAX_WORDS) {
        // refuse a carry out of the last word before writing anything
        bool allOnes = (uint64_t)a->word[0] + w > 0xffffffffull;
        for (int32_t i = 1; i < la && allOnes; ++i) allOnes = a->word[i] == 0xffffffffu;
        if (allOnes) return 0;
    }
    uint64_t c = (uint64_t)a->word[0] + w;
    r->word[0] = (uint32_t)c;
    c >>= 32;
    int32_t i = 1;
    for (; i < la && c; ++i) {
        uint32_t v = a->word[i] + 1;
        r->word[i] = v;
        c = (v == 0);
    }
    if (r != a)
        for (; i < la; ++i) r->word[i] = a->word[i];
    // A carry left at this point implies la < ENUM_MAX_WORDS, because the full-length case with a
    // carry out was refused above.
    if (c) r->word[la++] = 1;
    store(r, r->word, la, sign);
    return 1;
}

// Takes w from the magnitude and keeps the sign: -5 with w = 3 gives -2. A w larger than |a| is
// refused.
int EN_SubU32(ENUM* r, const ENUM* a, uint32_t w) {
    int32_t la = nlen(a);
    if (la == 0 || (la == 1 && a->word[0] < w)) {
        if (w != 0) return 0;  // |a| < w
        setZero(r, 0);
        return 1;
    }
    uint32_t sign = a->sign & 1u;
    // Saved because r may be a, in which case the next line overwrites the word that the borrow
    // test needs.
    uint32_t v0 = a->word[0];
    r->word[0] = v0 - w;
    uint32_t br = v0 < w;
    int32_t i = 1;
    for (; i < la && br; ++i) {
        uint32_t v = a->word[i];
        r->word[i] = v - 1;
        br = (v == 0);
    }
    if (r != a)
        for (; i < la; ++i) r->word[i] = a->word[i];
    store(r, r->word, la, sign);
    return 1;
}

int EB_Add(ENUM* r, const ENUM* a, const ENUM* b) {
    BAdd(r, a, b);
    // BAdd leaves the sign as it was, and polynomials carry sign 0.
    r->sign = 0;
    return 1;
}

}  // extern "C"
