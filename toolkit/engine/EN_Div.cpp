// Division and modular reduction of ENUM integers and GF(2) polynomials.
#include "ENUM.h"
#include "EN_Kernel.h"

#include <string.h>

namespace enk {

// __builtin_clz is undefined for 0, so that case is answered with 32 here.
static inline int clz32(uint32_t x) {
    return x ? __builtin_clz(x) : 32;
}

#if defined(__SIZEOF_INT128__)
typedef unsigned __int128 u128;

// (hi 2^64 + lo) / d for hi < d; *r receives the remainder.
static inline uint64_t div128(uint64_t hi, uint64_t lo, uint64_t d, uint64_t* r) {
#if defined(__x86_64__)
    uint64_t q, rr;
    // divq divides the 128-bit pair in rdx:rax and leaves the quotient in rax and the remainder in
    // rdx. A quotient wider than 64 bits raises a divide error, which is why hi < d is required.
    __asm__("divq %4" : "=a"(q), "=d"(rr) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    *r = rr;
    return q;
#else
    u128 n = ((u128)hi << 64) | lo;
    uint64_t q = (uint64_t)(n / d);
    *r = lo - q * d;
    return q;
#endif
}

// Algorithm D over 64-bit digits (the 32-bit words paired), for divisors
// of three words and more: a quarter of the digit products of the 32-bit
// form. Same contract as divmod.
static void divmod64(uint32_t* q, uint32_t* rem, const uint32_t* a, int32_t na, const uint32_t* d, int32_t nd) {
    // Rounded up: three divisor words make two limbs, the second with a zero upper half supplied
    // by limb().
    const int32_t ma = (na + 1) / 2, md = (nd + 1) / 2;
    uint64_t vn[kMaxScratch / 2 + 1];
    uint64_t un[kMaxScratch / 2 + 2];
    auto limb = [](const uint32_t* w, int32_t n, int32_t i) -> uint64_t {
        uint64_t lo = 2 * i < n ? w[2 * i] : 0;
        uint64_t hi = 2 * i + 1 < n ? w[2 * i + 1] : 0;
        return lo | (hi << 32);
    };
    for (int32_t i = 0; i < md; ++i) vn[i] = limb(d, nd, i);
    for (int32_t i = 0; i < ma; ++i) un[i] = limb(a, na, i);
    // Shifts both numbers so that the divisor's top bit is set, which keeps the quotient estimates
    // close. The top divisor word must be nonzero, as __builtin_clzll is undefined for 0.
    const int s = __builtin_clzll(vn[md - 1]);
    if (s) {
        for (int32_t i = md - 1; i > 0; --i) vn[i] = (vn[i] << s) | (vn[i - 1] >> (64 - s));
        vn[0] <<= s;
        // The extra limb takes the bits shifted out of the top, so it has to be filled before
        // un[ma - 1] is shifted. The s = 0 case is separate because a shift by 64 is undefined.
        un[ma] = un[ma - 1] >> (64 - s);
        for (int32_t i = ma - 1; i > 0; --i) un[i] = (un[i] << s) | (un[i - 1] >> (64 - s));
        un[0] <<= s;
    } else {
        un[ma] = 0;
    }
    const uint64_t y1 = vn[md - 1], y2 = vn[md - 2];
    // The limb loop can yield more words than the contract allows: na = 5 and nd = 4 give two
    // quotient limbs, thus four words, while the caller has room for qw = 2.
    const int32_t qw = na - nd + 1;  // quotient words the caller reads
    for (int32_t j = ma - md; j >= 0; --j) {
        uint64_t qhat, rhat;
        bool rhatBig = false;
        // Here the quotient would not fit a limb and div128 must not be called, so the largest
        // limb is taken as the estimate.
        if (un[j + md] >= y1) {
            qhat = ~(uint64_t)0;
            // rhat = num - qhat y1 = un[j+md-1] + y1 (un[j+md] = y1 here)
            rhat = un[j + md - 1] + y1;
            // A wrapped sum means that rhat is 2^64 or more. The correction test below can then no
            // longer hold, so it is skipped.
            rhatBig = rhat < y1;
        } else {
            qhat = div128(un[j + md], un[j + md - 1], y1, &rhat);
        }
        // Checks the estimate against the divisor's second limb and lowers it while it is too
        // large. This leaves at most one excess, which the add-back removes.
        while (!rhatBig && (u128)qhat * y2 > (((u128)rhat << 64) | un[j + md - 2])) {
            --qhat;
            rhat += y1;
            rhatBig = rhat < y1;
        }
        // un[j..j+md] -= qhat * vn
        uint64_t mc = 0, br = 0;
        for (int32_t i = 0; i < md; ++i) {
            u128 p = (u128)qhat * vn[i] + mc;
            mc = (uint64_t)(p >> 64);
            uint64_t pl = (uint64_t)p, u = un[i + j];
            uint64_t t = u - pl;
            uint64_t b1 = u < pl;
            uint64_t t2 = t - br;
            // At most one of the two borrows occurs: when u < pl, the wrapped t is at least 1, so
            // taking off br cannot wrap again.
            br = b1 | (t < br);
            un[i + j] = t2;
        }
        uint64_t u = un[j + md];
        uint64_t t = u - mc;
        uint64_t b1 = u < mc;
        un[j + md] = t - br;
        const bool negative = b1 | (t < br);
        if (negative) {
            // the estimate was one too large: add the divisor back
            --qhat;
            uint64_t c = 0;
            for (int32_t i = 0; i < md; ++i) {
                u128 sum = (u128)un[i + j] + vn[i] + c;
                un[i + j] = (uint64_t)sum;
                c = (uint64_t)(sum >> 64);
            }
            // The carry cancels the borrow left by the subtraction that went negative.
            un[j + md] += c;
        }
        if (q) {
            if (2 * j < qw) q[2 * j] = (uint32_t)qhat;
            if (2 * j + 1 < qw) q[2 * j + 1] = (uint32_t)(qhat >> 32);
        }
    }
    // The remainder stands in the low limbs of un, still shifted left by s, so it is shifted back
    // before being split into nd words.
    if (rem) {
        uint64_t r64[kMaxScratch / 2 + 1];
        for (int32_t i = 0; i < md - 1; ++i) r64[i] = s ? (un[i] >> s) | (un[i + 1] << (64 - s)) : un[i];
        r64[md - 1] = un[md - 1] >> s;
        for (int32_t i = 0; i < nd; ++i) rem[i] = (uint32_t)(r64[i / 2] >> (32 * (i % 2)));
    }
}
#endif

// Knuth's Algorithm D over 32-bit digits with 64-bit intermediates.
void divmod(uint32_t* q, uint32_t* rem, const uint32_t* a, int32_t na, const uint32_t* d, int32_t nd) {
#if defined(__SIZEOF_INT128__)
    if (nd >= 3 && kernelLevel() != 1) {
        divmod64(q, rem, a, na, d, nd);
        return;
    }
#endif
    // One-word divisors go apart because the general method reads a second divisor digit. rr stays
    // below dv, so each quotient fits a word: {0, 1} / 3 gives rr = 1, then 2^32 / 3 = 0x55555555
    // remainder 1.
    if (nd == 1) {
        uint64_t rr = 0, dv = d[0];
        for (int32_t i = na - 1; i >= 0; --i) {
            uint64_t cur = (rr << 32) | a[i];
            uint64_t qq = cur / dv;
            rr = cur - qq * dv;
            if (q) q[i] = (uint32_t)qq;
        }
        if (rem) rem[0] = (uint32_t)rr;
        return;
    }
    // Same normalisation as in divmod64, with s from 0 to 31.
    int s = clz32(d[nd - 1]);
    uint32_t vn[kMaxScratch];
    uint32_t un[kMaxScratch + 1];
    for (int32_t i = nd - 1; i > 0; --i) vn[i] = (d[i] << s) | (s ? (uint32_t)((uint64_t)d[i - 1] >> (32 - s)) : 0);
    vn[0] = d[0] << s;
    un[na] = s ? (uint32_t)((uint64_t)a[na - 1] >> (32 - s)) : 0;
    for (int32_t i = na - 1; i > 0; --i) un[i] = (a[i] << s) | (s ? (uint32_t)((uint64_t)a[i - 1] >> (32 - s)) : 0);
    un[0] = a[0] << s;

    const uint64_t y1 = vn[nd - 1], y2 = vn[nd - 2];
    for (int32_t j = na - nd; j >= 0; --j) {
        uint64_t num = ((uint64_t)un[j + nd] << 32) | un[j + nd - 1];
        uint64_t qhat, rhat;
        if (un[j + nd] >= y1) {
            // the estimate would not fit a digit
            qhat = 0xffffffffull;
            rhat = num - qhat * y1;
        } else {
            qhat = num / y1;
            rhat = num - qhat * y1;
        }
        // The bound on rhat keeps rhat << 32 within 64 bits; beyond it the estimate needs no more
        // lowering.
        while (rhat < (1ull << 32) && qhat * y2 > ((rhat << 32) | un[j + nd - 2])) {
            --qhat;
            rhat += y1;
        }
        // un[j..j+nd] -= qhat * vn
        uint64_t mc = 0;
        int64_t br = 0;
        for (int32_t i = 0; i < nd; ++i) {
            uint64_t p = qhat * vn[i] + mc;
            mc = p >> 32;
            // br is 0 or -1. The arithmetic shift of t yields the next one, so the borrow is
            // added, not subtracted.
            int64_t t = (int64_t)un[i + j] - (int64_t)(uint32_t)p + br;
            un[i + j] = (uint32_t)t;
            br = t >> 32;
        }
        int64_t t = (int64_t)un[j + nd] - (int64_t)mc + br;
        un[j + nd] = (uint32_t)t;
        if (t < 0) {
            // the estimate was one too large: add the divisor back
            --qhat;
            uint64_t c = 0;
            for (int32_t i = 0; i < nd; ++i) {
                c += (uint64_t)un[i + j] + vn[i];
                un[i + j] = (uint32_t)c;
                c >>= 32;
            }
            // Drops the carry out of this word on purpose: it cancels the borrow that made t
            // negative.
            un[j + nd] += (uint32_t)c;
        }
        if (q) q[j] = (uint32_t)qhat;
    }
    if (rem) {
        for (int32_t i = 0; i < nd - 1; ++i) rem[i] = (un[i] >> s) | (s ? (uint32_t)((uint64_t)un[i + 1] << (32 - s)) : 0);
        rem[nd - 1] = un[nd - 1] >> s;
    }
}

// Remainder of a polynomial r[0..n) (in place) modulo f of bit length df,
// optionally collecting the quotient bits into q (cleared by the caller).
static void polyDivmod(uint32_t* q, uint32_t* r, int32_t n, const uint32_t* f, int32_t lf, int32_t df) {
    int32_t da = bitlen(r, n);
    // Bitwise long division. With r = 1011 and f = 101 in binary, da = 4 and df = 3. At k = 1 bit
    // 3 is set, so r ^= 1010 leaves 0001 and quotient bit 1 is set; at k = 0 bit 2 is clear.
    // Quotient x, remainder 1.
    for (int32_t k = da - df; k >= 0; --k) {
        int32_t bit = df - 1 + k;
        if (!((r[bit / 32] >> (bit % 32)) & 1u)) continue;
        int32_t ws = k / 32, t = k % 32;
        // r ^= f << k
        for (int32_t i = 0; i < lf; ++i) r[i + ws] ^= f[i] << t;
        // Bits that cross into the next word. With t = 0 there are none, and a shift by 32 would
        // be undefined.
        if (t)
            for (int32_t i = 0; i < lf; ++i) {
                uint32_t v = f[i] >> (32 - t);
                // The test avoids touching a word past r when nothing spills over; a nonzero v
                // falls within the current bit length of r.
                if (v) r[i + ws + 1] ^= v;
            }
        if (q) q[k / 32] |= 1u << (k % 32);
    }
}

}  // namespace enk

using namespace enk;

// Words from the least significant up: 2^224 - 2^96 fills words 3 to 6 with ones, and the + 1 sets
// word 0.
static const uint32_t kP224[7] = {1u, 0u, 0u, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};

extern "C" {

// Saturates instead of failing: a zero divisor, or a quotient above 32 bits such as hi = 1, lo =
// 0, d = 1, gives 0xffffffff.
uint32_t Diver(uint32_t hi, uint32_t lo, uint32_t d) {
    if (d == 0) return 0xffffffffu;
    uint64_t qq = (((uint64_t)hi << 32) | lo) / d;
    return qq > 0xffffffffull ? 0xffffffffu : (uint32_t)qq;
}

// Truncates toward zero: the quotient's sign is the XOR of both signs and the remainder takes the
// sign of a, so -7 / 2 gives -3 and -1. q is required, rem is optional, and a zero divisor returns
// 0.
int EN_Div(ENUM* q, ENUM* rem, const ENUM* a, const ENUM* d) {
    int32_t la = nlen(a), ld = nlen(d);
    if (ld == 0 || !q) return 0;
    uint32_t sa = la ? (a->sign & 1u) : 0u, sd = d->sign & 1u;
    if (cmp(a->word, la, d->word, ld) < 0) {
        // The remainder is a itself and is copied before q is cleared, since q may be the same
        // object as a.
        if (rem) {
            ENUM_Dump(rem, a);
            rem->length = la;
            rem->sign = sa;
        }
        setZero(q, 1);
        return 1;
    }
    // Results go to local buffers first, so q and rem may share storage with the operands.
    uint32_t qw[ENUM_MAX_WORDS + 1];
    uint32_t rw[ENUM_MAX_WORDS];
    divmod(qw, rem ? rw : nullptr, a->word, la, d->word, ld);
    if (rem) store(rem, rw, ld, sa);
    store(q, qw, la - ld + 1, sa ^ sd);
    return 1;
}

uint32_t EN_ModU32(const ENUM* a, uint32_t w) {
    if (w == 0) return 0;
    uint64_t rr = 0;
    // Works from the top word down. rr stays below w, so (rr << 32) plus a word fits 64 bits. The
    // sign of a plays no part.
    for (int32_t i = len(a) - 1; i >= 0; --i) rr = ((rr << 32) | a->word[i]) % w;
    return (uint32_t)rr;
}

/* ---------------------------------------------------------------- windows */

int ENUMP_UComp(ENUMP* w, ENUM* b) {
    // For the window only the length is adjusted, and only if its first word already is zero, so
    // the words it covers are not written. b gets both its length and its word set.
    if (w->length <= 0 && w->word[0] == 0) w->length = 1;
    if (b->length <= 0) {
        b->length = 1;
        b->word[0] = 0;
    }
    int32_t lw = w->length > 0 ? w->length : 0, lb = len(b);
    if (lw != lb) return lw - lb;
    for (int32_t i = lw - 1; i >= 0; --i)
        if (w->word[i] != b->word[i]) return w->word[i] > b->word[i] ? 1 : -1;
    return 0;
}

void NSubP(ENUMP* w, const ENUMP* x, const ENUM* b) {
    int32_t lx = x->length > 0 ? top(x->word, x->length) : 0, lb = nlen(b);
    // Returns with w unchanged and no signal when x is smaller than b, so the caller has to know
    // the order beforehand.
    if (cmp(x->word, lx, b->word, lb) < 0) return;
    sub(w->word, x->word, lx, b->word, lb);
    w->length = top(w->word, lx);
}

void NAddP(ENUMP* w, const ENUMP* x, const ENUM* b) {
    int32_t lx = x->length > 0 ? x->length : 0, lb = len(b);
    if (lx < lb) return;
    uint32_t c = add(w->word, x->word, lx, b->word, lb);
    // The carry goes into the word just above the window, which must therefore be available for
    // writing.
    if (c) w->word[lx++] = 1;
    w->length = lx;
}

void NSubP2(ENUMP* w, const ENUM* a, const ENUMP* y) {
    int32_t la = nlen(a), ly = y->length > 0 ? top(y->word, y->length) : 0;
    // Operands the other way round from NSubP, with the same silent return when the difference
    // would be negative.
    if (cmp(a->word, la, y->word, ly) < 0) return;
    sub(w->word, a->word, la, y->word, ly);
    w->length = top(w->word, la);
}

/* ---------------------------------------------------------------- reduction */

// Least non-negative residue of the signed magnitude (w, n, sign) modulo |m|.
static void reduceInto(ENUM* r, const uint32_t* w, int32_t n, uint32_t sign, const uint32_t* m, int32_t lm) {
    n = top(w, n);
    uint32_t rw[ENUM_MAX_WORDS];
    int32_t rl;
    // A value already below the modulus needs no division, and divmod would not accept one with
    // fewer words than the modulus.
    if (cmp(w, n, m, lm) < 0) {
        memcpy(rw, w, (size_t)n * 4);
        rl = n;
    } else {
        divmod(nullptr, rw, w, n, m, lm);
        rl = top(rw, lm);
    }
    // A negative value maps to m minus the residue: -7 mod 5 has residue 2 and becomes 3. A zero
    // residue is left out, as it would turn into m itself, which is out of range.
    if (sign && rl) {
        sub(rw, m, lm, rw, rl);
        rl = top(rw, lm);
    }
    // r is written last, so it may be the operand or the modulus.
    store(r, rw, rl, 0);
}

int EN_Mod(ENUM* r, const ENUM* a, const ENUM* m) {
    int32_t lm = nlen(m);
    if (lm == 0) return 0;
    reduceInto(r, a->word, nlen(a), a->sign & 1u, m->word, lm);
    return 1;
}

int EN_MulMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m) {
    int32_t lm = nlen(m);
    if (lm == 0) return 0;
    int32_t la = nlen(a), lb = nlen(b);
    if (la == 0 || lb == 0) {
        setZero(r, 0);
        return 1;
    }
    uint32_t p[kMaxScratch];
    if (a == b)
        sqr(p, a->word, la);
    else
        mul(p, a->word, la, b->word, lb);
    int32_t n = top(p, la + lb);
    // The result keeps the sign of the product, unlike EN_Mod: -3 times 4 modulo 5 gives -2, not
    // 3.
    uint32_t sign = (a->sign ^ b->sign) & 1u;
    // Besides saving a division, this keeps products shorter than the modulus away from divmod.
    if (cmp(p, n, m->word, lm) < 0) {
        store(r, p, n, sign);
        return 1;
    }
    uint32_t rw[ENUM_MAX_WORDS];
    divmod(nullptr, rw, p, n, m->word, lm);
    store(r, rw, lm, sign);
    return 1;
}

int EN_SqrMod(ENUM* r, const ENUM* a, const ENUM* m) {
    return EN_MulMod(r, a, a, m);
}

int EN_SubMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m) {
    int32_t lm = nlen(m);
    if (lm == 0) return 0;
    // (a mod m) - (b mod m), both least non-negative, then corrected into [0, m):
    // the same residue as reducing a - b, without forming a - b at full size
    ENUM x, t;
    reduceInto(&x, a->word, nlen(a), a->sign & 1u, m->word, lm);
    reduceInto(&t, b->word, nlen(b), b->sign & 1u, m->word, lm);
    int32_t lx = x.length, lt = t.length;
    // Both residues lie in [0, m), so one correction is enough. For a = 2, b = 4, m = 5 the other
    // branch forms 4 - 2 = 2 and then 5 - 2 = 3.
    if (cmp(x.word, lx, t.word, lt) >= 0) {
        sub(x.word, x.word, lx, t.word, lt);
        store(r, x.word, lx, 0);
    } else {
        // m - (t - x)
        sub(t.word, t.word, lt, x.word, lx);
        int32_t d = top(t.word, lt);
        uint32_t w[ENUM_MAX_WORDS];
        sub(w, m->word, lm, t.word, d);
        store(r, w, lm, 0);
    }
    return 1;
}

// Fast reduction modulo p = 2^224 - 2^96 + 1.
int EN_MulMod224_12(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* p) {
    int32_t la = nlen(a), lb = nlen(b);
    // The word formulas below hold for this prime alone and for products of at most 14 words;
    // other inputs take the general route.
    if (nlen(p) != 7 || memcmp(p->word, kP224, sizeof kP224) != 0 || la > 7 || lb > 7)
        return EN_MulMod(r, a, b, p);
    if (la == 0 || lb == 0) {
        setZero(r, 0);
        return 1;
    }
    uint32_t c[14] = {0};
    if (a == b)
        sqr(c, a->word, la);
    else
        mul(c, a->word, la, b->word, lb);
    for (int32_t i = la + lb; i < 14; ++i) c[i] = 0;
    // x = T + S1 + S2 - D1 - D2, word by word with a signed carry
    int64_t acc[7];
    // These sums follow from 2^224 = 2^96 - 1 (mod p). c[7] has weight 2^224, so it is added to
    // word 3 and taken from word 0. c[11] has weight 2^352 = 2^96 - 1 - 2^128, so it also comes
    // off word 4.
    acc[0] = (int64_t)c[0] - c[7] - c[11];
    acc[1] = (int64_t)c[1] - c[8] - c[12];
    acc[2] = (int64_t)c[2] - c[9] - c[13];
    acc[3] = (int64_t)c[3] + c[7] + c[11] - c[10];
    acc[4] = (int64_t)c[4] + c[8] + c[12] - c[11];
    acc[5] = (int64_t)c[5] + c[9] + c[13] - c[12];
    acc[6] = (int64_t)c[6] + c[10] - c[13];
    uint32_t x[7];
    int64_t carry = 0;
    // Each pass turns the signed sums into 32-bit words and a signed carry of weight 2^224, which
    // is folded back in until none is left.
    for (;;) {
        carry = 0;
        for (int i = 0; i < 7; ++i) {
            int64_t v = acc[i] + carry;
            x[i] = (uint32_t)v;
            carry = v >> 32;  // arithmetic shift
        }
        // With no carry, x lies in [0, 2^224), and subtracting p below brings it under p.
        if (carry == 0) break;
        // carry * 2^224 = carry * (2^96 - 1) mod p
        for (int i = 0; i < 7; ++i) acc[i] = x[i];
        acc[3] += carry;
        acc[0] -= carry;
    }
    while (cmp(x, top(x, 7), kP224, 7) >= 0) sub(x, x, 7, kP224, 7);
    store(r, x, 7, 0);
    return 1;
}

int EN_SqrMod224_12(ENUM* r, const ENUM* a, const ENUM* p) {
    return EN_MulMod224_12(r, a, a, p);
}

/* ---------------------------------------------------------------- GF(2) */

int EB_Div(ENUM* q, ENUM* rem, const ENUM* a, const ENUM* f) {
    int32_t lf = nlen(f);
    if (lf == 0 || !q) return 0;
    int32_t df = bitlen(f->word, lf);
    int32_t la = len(a);
    int32_t da = bitlen(a->word, la);
    // The quotient is zero, kept as one word. rem is filled before q is cleared, as q may be a.
    if (da < df) {
        if (rem && rem != a) {
            ENUM_Dump(rem, a);
            rem->sign = 0;
        } else if (rem) {
            rem->sign = 0;
        }
        setZero(q, 1);
        return 1;
    }
    uint32_t rw[ENUM_MAX_WORDS + 1];
    uint32_t qw[ENUM_MAX_WORDS];
    int32_t na = top(a->word, la);
    memcpy(rw, a->word, (size_t)na * 4);
    rw[na] = 0;
    // The quotient has da - df + 1 bits: a difference of 32 means 33 bits and so two words.
    int32_t nq = (da - df) / 32 + 1;
    memset(qw, 0, (size_t)nq * 4);
    polyDivmod(qw, rw, na, f->word, lf, df);
    if (rem) {
        // The remainder has a lower degree than f, so it fits in lf words.
        int32_t rl = top(rw, lf);
        if (rl == 0) rl = 1;  // polynomial zero keeps one word
        memcpy(rem->word, rw, (size_t)rl * 4);
        rem->length = rl;
        rem->sign = 0;
    }
    int32_t ql = top(qw, nq);
    if (ql == 0) ql = 1;
    memcpy(q->word, qw, (size_t)ql * 4);
    q->length = ql;
    q->sign = 0;
    return 1;
}

// r = (w[0..n)) mod f, for a polynomial of up to kMaxScratch - 1 words.
static int ebReduce(ENUM* r, uint32_t* w, int32_t n, const ENUM* f) {
    int32_t lf = nlen(f);
    if (lf == 0) return 0;
    int32_t df = bitlen(f->word, lf);
    n = top(w, n);
    // Gives polyDivmod a cleared word above the value, so w must have room for n + 1 words. The
    // buffer is overwritten by the reduction.
    w[n] = 0;
    polyDivmod(nullptr, w, n, f->word, lf, df);
    // Words of w above n are not part of the value, so a short polynomial is measured by its own
    // length and not by that of f.
    int32_t rl = top(w, n < lf ? n : lf);
    if (rl == 0) {
        setZero(r, 1);
        return 1;
    }
    if (rl > ENUM_MAX_WORDS) return 0;
    memcpy(r->word, w, (size_t)rl * 4);
    r->length = rl;
    r->sign = 0;
    return 1;
}

int EB_Mod(ENUM* r, const ENUM* a, const ENUM* f) {
    if (nlen(f) == 0) return 0;
    // The reduction works in place, so a is copied, with one spare word for ebReduce to clear.
    uint32_t w[ENUM_MAX_WORDS + 1];
    int32_t n = len(a);
    memcpy(w, a->word, (size_t)n * 4);
    return ebReduce(r, w, n, f);
}

int EB_MulMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* f) {
    if (nlen(f) == 0) return 0;
    int32_t la = nlen(a), lb = nlen(b);
    if (la == 0 || lb == 0) {
        setZero(r, 1);
        return 1;
    }
    uint32_t w[kMaxScratch];
    if (a == b) {
        BSqrer(w, a->word, la);
    } else {
        w[la] = BPreMul(w, a->word, la, b->word[0]);
        // Each row handles one word of b, shifted up by j words, and returns its top word for w[la
        // + j]. The rows must run in order, because w is not cleared and the next row reads the
        // word just stored.
        for (int32_t j = 1; j < lb; ++j) w[la + j] = BMulAdd(w + j, a->word, la, b->word[j]);
    }
    return ebReduce(r, w, la + lb, f);
}

int EB_SqrMod(ENUM* r, const ENUM* a, const ENUM* f) {
    return EB_MulMod(r, a, a, f);
}

}  // extern "C"
