// Point encoding and decoding, square roots and quadratic solutions for
// decompression, on-curve tests, trace and x-only compression.
#include "PointCode.h"

#include <string.h>

#include "ECField.h"

extern "C" {
// Process-wide switch read by encode: 1 selects the compressed form, any other value the
// uncompressed one. Decoding goes by the leading octet and ignores it.
int32_t Point_Compress_Flag = 0;
}

namespace {

using ecf::enumBit;
using ecf::enumBits;
using ecf::enumCmp;
using ecf::enumIsZero;
using ecf::enumSetWord;

// Octets per coordinate; 0 when the record's field size is out of range.
int32_t coordLen(const ECURVE* c) {
    // The limit of 255 octets per coordinate matches the fixed buffer in encode. A 521-bit field
    // gives (521 + 7) / 8 = 66 octets.
    if (c->fieldBits <= 0 || c->fieldBits > 8 * 255) return 0;
    return (c->fieldBits + 7) / 8;
}

bool validRecord(const ENUM* a) { return a->length >= 0 && a->length <= ENUM_MAX_WORDS; }

void normaliseZero(ENUM* a) {
    if (enumIsZero(a)) enumSetWord(a, 0);
}

// Range check of a decoded coordinate: below p, or of degree below m.
bool inField(const ECURVE* c, const ENUM* v, bool binary) {
    // A polynomial of degree below m has at most m bits, so counting bits is enough here; a prime
    // field needs the comparison with p.
    if (binary) return enumBits(v) <= c->fieldBits;
    return enumCmp(v, &c->modulus) < 0;
}

// Copies v reduced into the field when it is not already below the modulus
// (or of degree below m), so that the slot products get operands in range.
void reduced(const ECURVE* c, ENUM* out, const ENUM* v, bool binary) {
    // A record with an impossible length is replaced by zero before any of its words are read.
    if (!validRecord(v)) {
        enumSetWord(out, 0);
        return;
    }
    // A negative non-zero value goes through Mod even when its magnitude is small; a zero that
    // carries a sign is just copied and cleaned.
    if (inField(c, v, binary) && !(v->sign && !enumIsZero(v))) {
        ENUM_Dump(out, v);
        out->sign = 0;
        normaliseZero(out);
        return;
    }
    c->Mod(out, v, &c->modulus);
    normaliseZero(out);
}

// Builds the octet string and returns it as one big-endian integer. On a bad field size or record,
// out stays unchanged. A 256-bit field gives 33 octets compressed and 65 uncompressed.
void encode(const ECURVE* c, ENUM* out, const ENUM* x, const ENUM* y, bool binary) {
    const int32_t L = coordLen(c);
    if (L == 0 || !validRecord(x) || !validRecord(y)) return;
    uint8_t buf[2 * 255 + 2];
    memset(buf, 0, sizeof buf);
    int32_t n;
    if (Point_Compress_Flag == 1) {
        uint32_t bit = 0;
        if (binary)
            EB_CompressY(c, &bit, x, y);
        else
            EN_CompressY(c, &bit, x, y);
        buf[0] = bit ? 0x03 : 0x02;
        ENUMToU82(buf + 1, x, L);
        n = 1 + L;
    } else {
        buf[0] = 0x04;
        ENUMToU82(buf + 1, x, L);
        ENUMToU82(buf + 1 + L, y, L);
        n = 1 + 2 * L;
    }
    U8ToENUM(out, buf, n);
    ecf::wipe(buf, sizeof buf);
}

// Picks the form by the leading octet; that octet is never zero in a valid encoding, so the
// integer form keeps the full length. x and y may already have been overwritten when 0 is
// returned.
int decode(const ECURVE* c, ENUM* x, ENUM* y, const ENUM* in, bool binary) {
    const int32_t L = coordLen(c);
    if (L == 0 || !validRecord(in)) return 0;
    uint8_t buf[ENUM_MAX_BYTES];
    int32_t n = ENUMToU8(buf, in);
    if (n <= 0) return 0;
    int ok = 0;
    const uint8_t pc = buf[0];
    if (pc == 0x04) {
        if (n == 1 + 2 * L) {
            U8ToENUM(x, buf + 1, L);
            U8ToENUM(y, buf + 1 + L, L);
            normaliseZero(x);
            normaliseZero(y);
            // The curve tests reduce their inputs and would also accept x + p, so the range check
            // has to come first to give each point a single accepted encoding.
            if (inField(c, x, binary) && inField(c, y, binary)) {
                EPOINT P;
                ENUM_Dump(&P.x, x);
                ENUM_Dump(&P.y, y);
                ok = binary ? EBP_IsCurvePoint(c, &P) : ENP_IsCurvePoint(c, &P);
            }
        }
    } else if (pc == 0x02 || pc == 0x03) {
        if (n == 1 + L) {
            U8ToENUM(x, buf + 1, L);
            normaliseZero(x);
            if (inField(c, x, binary)) {
                // No separate curve test is needed, since y is solved from the curve equation for
                // this x.
                uint32_t bit = pc & 1u;
                ok = binary ? EB_DecompressY(c, y, x, bit) : EN_DecompressY(c, y, x, bit);
            }
        }
    }
    ecf::wipe(buf, (size_t)n);
    return ok ? 1 : 0;
}

// r = x^3 + a x + b mod p, formed unreduced and reduced once.
void primeRhs(const ECURVE* c, ENUM* r, const ENUM* x) {
    // x must already be reduced, which bounds x^3 to three times the length of p before the single
    // reduction.
    ENUM t, u;
    EN_Mul(&t, x, x);
    EN_Mul(&u, &t, x);       // x^3
    EN_Mul(&t, &c->a, x);    // a x
    EN_Add(&u, &u, &t);
    EN_Add(&u, &u, &c->b);
    c->Mod(r, &u, &c->modulus);
}

bool isOne(const ENUM* a) { return ecf::wordLen(a) == 1 && a->word[0] == 1; }

// Square root of r modulo p by Tonelli and Shanks (p = 1 mod 4).
int tonelliShanks(const ECURVE* c, ENUM* y, const ENUM* r) {
    const ENUM* p = &c->modulus;
    ENUM q, pm1, e, z, cc, t, R, b, tmp;
    EN_SubU32(&pm1, p, 1);
    ENUM_Dump(&q, &pm1);
    int32_t s = 0;
    // Splits p - 1 into q * 2^s with q odd; p = 13 gives q = 3, s = 2. The cap on s bounds the
    // loop.
    while (!enumBit(&q, 0)) {
        ENUM_RShift1(&q, &q);
        ++s;
        if (s > 4096) return 0;
    }
    // a quadratic non-residue z: z^((p-1)/2) = p - 1
    ENUM_RShift1(&e, &pm1);
    // Half of the non-zero residues of a prime are non-squares, so a small z is normally found at
    // once; the limit ends the search for an unsuitable modulus.
    uint32_t zc = 2;
    for (;; ++zc) {
        if (zc > 1000) return 0;
        enumSetWord(&z, zc);
        if (!EN_ExpMod_Window(&tmp, &z, &e, p)) return 0;
        if (enumCmp(&tmp, &pm1) == 0) break;
    }
    int32_t M = s;
    EN_ExpMod_Window(&cc, &z, &q, p);
    EN_ExpMod_Window(&t, r, &q, p);
    EN_AddU32(&e, &q, 1);
    ENUM_RShift1(&e, &e);
    EN_ExpMod_Window(&R, r, &e, p);
    // The loop keeps R^2 = r t, so R is the root once t = 1. For p = 13, r = 10, z = 2: cc = 8, t
    // = 12, R = 9; one pass has i = 1, b = 8, then t = 144 mod 13 = 1 and R = 72 mod 13 = 7, and
    // 7^2 = 49 = 10 mod 13.
    while (!isOne(&t)) {
        int32_t i = 0;
        ENUM_Dump(&tmp, &t);
        while (!isOne(&tmp)) {
            c->SqrMod(&tmp, &tmp, p);
            if (++i >= M) return 0;  // r is not a square
        }
        ENUM_Dump(&b, &cc);
        // Raises cc to the power 2^(M-i-1), so that b^2 cancels the highest remaining power of two
        // in the order of t. M then drops to i, which is smaller, so the loop ends.
        for (int32_t j = 0; j < M - i - 1; ++j) c->SqrMod(&b, &b, p);
        M = i;
        c->SqrMod(&cc, &b, p);
        c->MulMod(&t, &t, &cc, p);
        c->MulMod(&R, &R, &b, p);
    }
    ENUM_Dump(y, &R);
    return 1;
}

}  // namespace

extern "C" {

// p is odd, so y and p - y differ in parity and the low bit tells them apart. y must be below p.
void EN_CompressY(const ECURVE* curve, uint32_t* bit, const ENUM* x, const ENUM* y) {
    (void)curve;
    (void)x;
    *bit = (uint32_t)enumBit(y, 0);
}

// The bit is the lowest one of y / x. The other point with this x has y + x, whose quotient is
// larger by 1, so the bit differs. For x = 0 there is no inverse and only one y, hence bit 0.
void EB_CompressY(const ECURVE* curve, uint32_t* bit, const ENUM* x, const ENUM* y) {
    if (enumIsZero(x)) {
        *bit = 0;
        return;
    }
    ENUM xr, yr, t;
    reduced(curve, &xr, x, true);
    reduced(curve, &yr, y, true);
    curve->Inv(&t, &xr, &curve->modulus);
    curve->MulMod(&t, &t, &yr, &curve->modulus);
    *bit = (uint32_t)enumBit(&t, 0);
}

void EN_Compress(const ECURVE* curve, ENUM* out, const ENUM* x, const ENUM* y) { encode(curve, out, x, y, false); }

void EB_Compress(const ECURVE* curve, ENUM* out, const ENUM* x, const ENUM* y) { encode(curve, out, x, y, true); }

void ENP_Compress(const ECURVE* curve, ENUM* out, const EPOINT* P) { encode(curve, out, &P->x, &P->y, false); }

void EBP_Compress(const ECURVE* curve, ENUM* out, const EPOINT* P) { encode(curve, out, &P->x, &P->y, true); }

int EN_Decompress(const ECURVE* curve, ENUM* x, ENUM* y, const ENUM* in) { return decode(curve, x, y, in, false); }

int EB_Decompress(const ECURVE* curve, ENUM* x, ENUM* y, const ENUM* in) { return decode(curve, x, y, in, true); }

int ENP_Decompress(const ECURVE* curve, EPOINT* P, const ENUM* in) { return decode(curve, &P->x, &P->y, in, false); }

int EBP_Decompress(const ECURVE* curve, EPOINT* P, const ENUM* in) { return decode(curve, &P->x, &P->y, in, true); }

// Returns one of the two roots without looking at bit; EN_DecompressY makes the choice.
int EN_FindY1(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit) {
    (void)bit;
    const ENUM* p = &curve->modulus;
    if (enumBits(p) < 2 || !enumBit(p, 0)) return 0;
    ENUM xr, r, cand, chk;
    reduced(curve, &xr, x, false);
    primeRhs(curve, &r, &xr);
    // Zero is handled apart because the Tonelli-Shanks loop waits for t = 1, which t = 0 never
    // reaches.
    if (enumIsZero(&r)) {
        enumSetWord(y, 0);
        return 1;
    }
    if (enumBit(p, 1)) {
        // p = 3 mod 4: y = r^((p >> 2) + 1)
        ENUM e;
        // (p >> 2) + 1 equals (p + 1) / 4 here. For p = 23 it is 6; r = 2 gives 2^6 mod 23 = 18,
        // and 18^2 = 324 = 2 mod 23.
        ENUM_RShift(&e, p, 2);
        EN_AddU32(&e, &e, 1);
        if (!EN_ExpMod_Window(&cand, &r, &e, p)) return 0;
    } else if (!tonelliShanks(curve, &cand, &r)) {
        return 0;
    }
    // The exponent formula yields a value for non-squares too; only squaring it again shows that x
    // has no point on the curve.
    curve->SqrMod(&chk, &cand, p);
    if (enumCmp(&chk, &r) != 0) return 0;
    normaliseZero(&cand);
    ENUM_Dump(y, &cand);
    return 1;
}

int EN_DecompressY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit) {
    ENUM r;
    // Goes through the curve record's FindY, which may return either root.
    if (!curve->FindY(curve, &r, x, bit)) return 0;
    if ((uint32_t)enumBit(&r, 0) != (bit & 1u)) {
        if (enumIsZero(&r)) return 0;  // y = 0 has no partner with the other bit
        // p is odd, so p - r has the other parity.
        EN_Sub(&r, &curve->modulus, &r);
    }
    ENUM_Dump(y, &r);
    return 1;
}

// z with z^2 + z = beta, by the half-trace; 0 when there is none.
static int halfTrace(const ECURVE* c, ENUM* z, const ENUM* beta) {
    // Sums beta^(4^i) for i = 0 .. (m-1)/2, which needs m odd; m = 5 gives beta + beta^4 +
    // beta^16. z must not be the same record as beta, which is added again in each pass.
    const ENUM* f = &c->modulus;
    ENUM w;
    ENUM_Dump(z, beta);
    for (int32_t i = 0; i < (c->fieldBits - 1) / 2; ++i) {
        c->SqrMod(z, z, f);
        c->SqrMod(z, z, f);
        EB_Add(z, z, beta);
    }
    // z^2 + z equals beta plus its trace, so the comparison fails exactly when the trace is 1 and
    // no solution exists.
    c->SqrMod(&w, z, f);
    EB_Add(&w, &w, z);
    ENUM bt;
    ENUM_Dump(&bt, beta);
    return EB_IsEqual(&w, &bt);
}

// beta = x + a + b / x^2 for x != 0.
static void binaryBeta(const ECURVE* c, ENUM* beta, const ENUM* x) {
    // Dividing y^2 + x y = x^3 + a x^2 + b by x^2 and putting z = y / x leaves z^2 + z = beta.
    const ENUM* f = &c->modulus;
    ENUM t;
    c->SqrMod(&t, x, f);
    c->Inv(&t, &t, f);
    c->MulMod(&t, &t, &c->b, f);
    EB_Add(&t, &t, x);
    EB_Add(beta, &t, &c->a);
}

int EB_DecompressY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit) {
    if (enumIsZero(x)) {
        // At x = 0 the equation is y^2 = b, with the single root held in the curve record; bit
        // plays no part.
        ENUM_Dump(y, &curve->sqrtB);
        return 1;
    }
    ENUM xr, beta, z, one;
    reduced(curve, &xr, x, true);
    binaryBeta(curve, &beta, &xr);
    if (!halfTrace(curve, &z, &beta)) return 0;
    // The solutions are z and z + 1, so adding 1 switches to the one with the wanted low bit.
    if ((uint32_t)enumBit(&z, 0) != (bit & 1u)) {
        enumSetWord(&one, 1);
        EB_Add(&z, &z, &one);
    }
    curve->MulMod(y, &xr, &z, &curve->modulus);
    normaliseZero(y);
    return 1;
}

// Like EB_DecompressY but takes whichever z the half-trace yields, so the result may be either y
// or x + y.
int EB_FindY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit) {
    (void)bit;
    if (enumIsZero(x)) {
        ENUM_Dump(y, &curve->sqrtB);
        return 1;
    }
    ENUM xr, beta, z;
    reduced(curve, &xr, x, true);
    binaryBeta(curve, &beta, &xr);
    if (!halfTrace(curve, &z, &beta)) return 0;
    curve->MulMod(y, &z, &xr, &curve->modulus);
    normaliseZero(y);
    return 1;
}

// Compares y^2 with the right-hand side after reducing both coordinates, so values outside the
// field are judged by their residue.
int ENP_IsCurvePoint(const ECURVE* curve, const EPOINT* P) {
    const ENUM* p = &curve->modulus;
    if (enumIsZero(p)) return 0;
    ENUM x, y, u, v;
    reduced(curve, &x, &P->x, false);
    reduced(curve, &y, &P->y, false);
    curve->SqrMod(&u, &y, p);
    primeRhs(curve, &v, &x);
    return enumCmp(&u, &v) == 0 ? 1 : 0;
}

int EBP_IsCurvePoint(const ECURVE* curve, const EPOINT* P) {
    const ENUM* f = &curve->modulus;
    if (enumIsZero(f)) return 0;
    ENUM x, y, t, u, v;
    reduced(curve, &x, &P->x, true);
    reduced(curve, &y, &P->y, true);
    // The products on each side are formed unreduced and reduced once, which makes the final
    // comparison one of unique residues.
    EB_Sqr(&u, &y);
    EB_Mul(&t, &x, &y);
    EB_Add(&u, &u, &t);
    curve->Mod(&u, &u, f);  // y^2 + x y
    EB_Sqr(&t, &x);         // x^2
    EB_Mul(&v, &t, &x);     // x^3
    EB_Mul(&t, &t, &curve->a);
    EB_Add(&v, &v, &t);
    EB_Add(&v, &v, &curve->b);
    curve->Mod(&v, &v, f);
    return enumCmp(&u, &v) == 0 ? 1 : 0;
}

void EB_Tr(const ECURVE* curve, ENUM* out, const ENUM* u) {
    ENUM ur, t;
    reduced(curve, &ur, u, true);
    ENUM_Dump(&t, &ur);
    // Squaring and adding m - 1 times yields u + u^2 + ... + u^(2^(m-1)), which is 0 or 1; m = 3
    // goes from u to u^2 + u to u^4 + u^2 + u.
    for (int32_t i = 0; i < curve->fieldBits - 1; ++i) {
        curve->SqrMod(&t, &t, &curve->modulus);
        EB_Add(&t, &t, &ur);
    }
    ENUM_Dump(out, &t);
}

void EB_CompressX(const ECURVE* curve, ENUM* out, const ENUM* x) {
    (void)curve;
    // Drops the lowest bit of x; EB_DecompressX works it out again from the trace.
    ENUM_RShift1(out, x);
    normaliseZero(out);
}

// Relies on Tr(x) = Tr(a), which holds for doubled points and so for the subgroup of odd order.
// With m odd, Tr(1) = 1, so flipping the low bit of v flips its trace and exactly one choice
// matches.
int EB_DecompressX(const ECURVE* curve, ENUM* x, const ENUM* c) {
    ENUM v, tx, ta;
    ENUM_LShift1(&v, c);
    v.sign = 0;
    normaliseZero(&v);
    EB_Tr(curve, &tx, &v);
    EB_Tr(curve, &ta, &curve->a);
    // The return value tells whether the low bit stayed 0; a result of 0 means that it was set to
    // 1, not that decoding failed.
    int kept = 1;
    if (enumCmp(&tx, &ta) != 0) {
        v.word[0] ^= 1u;
        // A zero value can have length 0, and the bit just set counts only once the length covers
        // word 0.
        if (v.length == 0) v.length = 1;
        kept = 0;
    }
    ENUM_Dump(x, &v);
    return kept;
}

}  // extern "C"
