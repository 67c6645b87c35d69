// Point arithmetic on the binary curves.
//
// EBP_Add is the affine addition of ANSI X9.62. Scalar multiplication is the
// x-only Montgomery ladder of Lopez and Dahab, which costs one ladder step per
// bit whatever its value; the fixed-base combs of the 163-bit curves double
// and add along 21 columns. The multiplications run in fixed-size limbs
// (ECField.h): the ladder as it stands, with the swap of the two ladder
// points made without a branch on the scalar bit, and the comb in the
// projective coordinates of Lopez and Dahab (x = X/Z, y = Y/Z^2); with the
// arithmetic mode set to 0 they use the record's slots instead.
#include "PointOp2.h"

#include <string.h>

#include "ECField.h"

namespace {

using ecf::enumBit;
using ecf::enumBits;
using ecf::enumCmp;
using ecf::enumIsZero;
using ecf::enumSetWord;

/* ------------------------------------------------------------------ */
/* Slot arithmetic                                                     */
/* ------------------------------------------------------------------ */

void slotReduce(const ECURVE* c, ENUM* out, const ENUM* v) {
    if (enumBits(v) > c->fieldBits) {
        c->Mod(out, v, &c->modulus);
    } else {
        ENUM_Dump(out, v);
    }
    out->sign = 0;
    if (enumIsZero(out)) enumSetWord(out, 0);
}

void slotAdd(const ECURVE* c, EPOINT* R, const EPOINT* Pin, const EPOINT* Qin) {
    if (EPOINT_IsInfinity(Pin)) {
        EPOINT_Dump(R, Qin);
        return;
    }
    if (EPOINT_IsInfinity(Qin)) {
        EPOINT_Dump(R, Pin);
        return;
    }
    const ENUM* f = &c->modulus;
    EPOINT P, Q;
    slotReduce(c, &P.x, &Pin->x);
    slotReduce(c, &P.y, &Pin->y);
    slotReduce(c, &Q.x, &Qin->x);
    slotReduce(c, &Q.y, &Qin->y);
    ENUM x3, y3, s, t, lam;
    if (EBP_IsEqual(&P, &Q)) {
        // doubling: x3 = x1^2 + b / x1^2, lambda = x1 + y1 / x1
        c->SqrMod(&s, &P.x, f);
        c->Inv(&t, &s, f);
        c->MulMod(&t, &t, &c->b, f);
        EB_Add(&x3, &s, &t);
        c->Inv(&t, &P.x, f);
        c->MulMod(&t, &t, &P.y, f);
        EB_Add(&lam, &P.x, &t);
        c->MulMod(&y3, &lam, &x3, f);
        EB_Add(&y3, &y3, &s);
        EB_Add(&y3, &y3, &x3);
    } else if (enumCmp(&P.x, &Q.x) == 0) {
        EPOINT_SetInfinity(R);
        return;
    } else {
        ENUM A;
        EB_Add(&A, &P.x, &Q.x);
        EB_Add(&t, &P.y, &Q.y);
        c->Inv(&s, &A, f);
        c->MulMod(&lam, &t, &s, f);
        c->SqrMod(&x3, &lam, f);
        EB_Add(&x3, &x3, &lam);
        EB_Add(&x3, &x3, &A);
        EB_Add(&x3, &x3, &c->a);
        EB_Add(&t, &P.x, &x3);
        c->MulMod(&y3, &lam, &t, f);
        EB_Add(&y3, &y3, &x3);
        EB_Add(&y3, &y3, &P.y);
    }
    if (enumIsZero(&x3)) enumSetWord(&x3, 0);
    if (enumIsZero(&y3)) enumSetWord(&y3, 0);
    ENUM_Dump(&R->x, &x3);
    ENUM_Dump(&R->y, &y3);
}

void slotLadder(const ECURVE* c, EPOINT* R, const ENUM* k, const EPOINT* Pin) {
    const ENUM* f = &c->modulus;
    int32_t bits = enumBits(k);
    ENUM x, y;
    slotReduce(c, &x, &Pin->x);
    slotReduce(c, &y, &Pin->y);
    if (bits == 0 || enumIsZero(&x)) {
        EPOINT_SetInfinity(R);
        return;
    }
    ENUM X1, Z1, X2, Z2, t;
    ENUM_Dump(&X1, &x);
    enumSetWord(&Z1, 1);
    c->SqrMod(&Z2, &x, f);
    c->SqrMod(&X2, &Z2, f);
    EB_Add(&X2, &X2, &c->b);
    for (int32_t i = bits - 2; i >= 0; --i) {
        if (enumBit(k, i)) {
            BMadd(c, &X1, &Z1, &X2, &Z2, &x);
            BMdouble(c, &X2, &Z2);
        } else {
            BMadd(c, &X2, &Z2, &X1, &Z1, &x);
            BMdouble(c, &X1, &Z1);
        }
    }
    if (enumIsZero(&Z1)) {
        EPOINT_SetInfinity(R);
        return;
    }
    if (enumIsZero(&Z2)) {
        ENUM_Dump(&R->x, &x);
        EB_Add(&R->y, &x, &y);
        return;
    }
    ENUM T3, T4;
    c->MulMod(&T3, &Z1, &Z2, f);
    c->MulMod(&Z1, &Z1, &x, f);
    EB_Add(&Z1, &Z1, &X1);
    c->MulMod(&Z2, &Z2, &x, f);
    c->MulMod(&X1, &Z2, &X1, f);
    EB_Add(&Z2, &Z2, &X2);
    c->MulMod(&Z2, &Z2, &Z1, f);
    c->SqrMod(&t, &x, f);
    EB_Add(&t, &t, &y);
    c->MulMod(&T4, &t, &T3, f);
    EB_Add(&T4, &T4, &Z2);
    c->MulMod(&T3, &T3, &x, f);
    c->Inv(&T3, &T3, f);
    c->MulMod(&T4, &T3, &T4, f);
    ENUM x3, y3;
    c->MulMod(&x3, &X1, &T3, f);
    EB_Add(&t, &x3, &x);
    c->MulMod(&y3, &t, &T4, f);
    EB_Add(&y3, &y3, &y);
    if (enumIsZero(&x3)) enumSetWord(&x3, 0);
    if (enumIsZero(&y3)) enumSetWord(&y3, 0);
    ENUM_Dump(&R->x, &x3);
    ENUM_Dump(&R->y, &y3);
    ecf::wipe(&X1, sizeof X1);
    ecf::wipe(&X2, sizeof X2);
    ecf::wipe(&Z1, sizeof Z1);
    ecf::wipe(&Z2, sizeof Z2);
}

void readEntry(const uint32_t* table, int idx, EPOINT* E) {
    const int words = EC_COMB163_WORDS;
    const uint32_t* e = table + (size_t)idx * 2 * words;
    ENUM* c[2] = {&E->x, &E->y};
    for (int k = 0; k < 2; ++k) {
        int32_t n = words;
        for (int i = 0; i < words; ++i) c[k]->word[i] = e[k * words + i];
        while (n > 1 && c[k]->word[n - 1] == 0) --n;
        c[k]->length = n;
        c[k]->sign = 0;
    }
}

const int kTooth = 21;

inline unsigned combIndex(const ENUM* k, int i) {
    unsigned idx = 0;
    for (int j = 0; j < 8; ++j) idx |= ecf::scalarBit(k, kTooth * j + i) << j;
    return idx;
}

void slotComb(const ECURVE* c, EPOINT* R, const ENUM* k, const uint32_t* table) {
    EPOINT Q, E;
    bool inf = true;
    for (int i = kTooth - 1; i >= 0; --i) {
        unsigned idx = combIndex(k, i);
        if (inf) {
            if (idx) {
                readEntry(table, (int)idx, &Q);
                inf = false;
            }
            continue;
        }
        c->PointAdd(c, &Q, &Q, &Q);
        if (idx) {
            readEntry(table, (int)idx, &E);
            c->PointAdd(c, &Q, &Q, &E);
        }
        inf = EPOINT_IsInfinity(&Q);
    }
    if (inf)
        EPOINT_SetInfinity(R);
    else
        EPOINT_Dump(R, &Q);
}

/* ------------------------------------------------------------------ */
/* Fixed-size arithmetic                                               */
/* ------------------------------------------------------------------ */

template <int N>
struct BCurve {
    ecf::F2m<N> F;
    uint64_t a[N], b[N], sqrtB[N];
    uint64_t one[N];
    bool sqrtBIsOne;

    bool init(const ECURVE* c) {
        if (!F.init(&c->modulus, c->fieldBits)) return false;
        if (!F.load(a, &c->a, &c->modulus) || !F.load(b, &c->b, &c->modulus) ||
            !F.load(sqrtB, &c->sqrtB, &c->modulus))
            return false;
        ecf::zeroL<N>(one);
        one[0] = 1;
        sqrtBIsOne = ecf::equalL<N>(sqrtB, one);
        return true;
    }

    // (X1, Z1) += (X2, Z2), x the affine x of their difference.
    void mAdd(uint64_t* X1, uint64_t* Z1, const uint64_t* X2, const uint64_t* Z2, const uint64_t* x) const {
        uint64_t T[N];
        F.mul(X1, X1, Z2);
        F.mul(Z1, Z1, X2);
        F.mul(T, X1, Z1);
        F.add(Z1, Z1, X1);
        F.sqr(Z1, Z1);
        F.mul(X1, x, Z1);
        F.add(X1, X1, T);
    }

    // (X, Z) = 2 (X, Z): X = X^4 + b Z^4, Z = X^2 Z^2.
    void mDouble(uint64_t* X, uint64_t* Z) const {
        uint64_t T[N];
        F.sqr(X, X);
        F.sqr(Z, Z);
        if (sqrtBIsOne)
            ecf::copyL<N>(T, Z);
        else
            F.mul(T, Z, sqrtB);
        F.mul(Z, X, Z);
        F.sqr(T, T);
        F.sqr(X, X);
        F.add(X, X, T);
    }

    bool loadAffine(uint64_t* x, uint64_t* y, const EPOINT* P, const ENUM* f) const {
        return F.load(x, &P->x, f) && F.load(y, &P->y, f);
    }

    void storeAffine(EPOINT* R, const uint64_t* x, const uint64_t* y) const {
        F.store(&R->x, x);
        F.store(&R->y, y);
    }

    // Lopez-Dahab doubling: Z3 = X^2 Z^2, X3 = X^4 + b Z^4,
    // Y3 = b Z^4 Z3 + X3 (a Z3 + Y^2 + b Z^4).
    void ldDouble(uint64_t* X, uint64_t* Y, uint64_t* Z) const {
        uint64_t XX[N], ZZ[N], bZ4[N], Z3[N], t[N];
        F.sqr(XX, X);
        F.sqr(ZZ, Z);
        F.mul(Z3, XX, ZZ);
        F.sqr(bZ4, ZZ);
        F.mul(bZ4, bZ4, b);
        F.sqr(X, XX);
        F.add(X, X, bZ4);  // X3
        F.mul(t, a, Z3);
        F.sqr(ZZ, Y);
        F.add(t, t, ZZ);
        F.add(t, t, bZ4);
        F.mul(t, X, t);
        F.mul(Y, bZ4, Z3);
        F.add(Y, Y, t);
        ecf::copyL<N>(Z, Z3);
    }

    // (X, Y, Z) += (x2, y2) affine with no branch on the operands: (X, Y,
    // Z) may be the point at infinity (Z = 0) and so may (x2, y2) (qInf all
    // ones); masks pick the other operand then. Equal operands, which the
    // comb does not reach for a scalar below the order, go to the doubling
    // through a test made public.
    void ldAddAffine(uint64_t* X, uint64_t* Y, uint64_t* Z, const uint64_t* x2, const uint64_t* y2,
                       uint64_t qInf) const {
        const uint64_t pInf = ct::zeroMaskL(Z, N);
        uint64_t T1[N], T2[N], T3[N], A[N], B[N];
        F.mul(T1, Z, x2);
        F.sqr(T2, Z);
        F.add(B, X, T1);
        F.mul(T1, Z, B);
        F.mul(T3, T2, y2);
        F.add(A, Y, T3);
        const uint64_t same = ct::zeroMaskL(B, N) & ct::zeroMaskL(A, N) & ~pInf & ~qInf;
        if (ct::declassified(same != 0)) {
            ecf::copyL<N>(X, x2);
            ecf::copyL<N>(Y, y2);
            ecf::copyL<N>(Z, one);
            ldDouble(X, Y, Z);
            return;
        }
        uint64_t Z3[N], E[N], D[N], X3[N], Fv[N], Y3[N];
        F.sqr(Z3, T1);
        F.mul(E, T1, A);
        F.mul(T2, a, T2);
        F.add(T1, T1, T2);
        F.sqr(D, B);
        F.mul(D, D, T1);
        F.sqr(X3, A);
        F.add(X3, X3, D);
        F.add(X3, X3, E);
        F.mul(Fv, x2, Z3);
        F.add(Fv, Fv, X3);
        F.add(E, E, Z3);
        F.mul(Y3, E, Fv);
        F.add(T2, x2, y2);
        F.sqr(T3, Z3);
        F.mul(T3, T3, T2);
        F.add(Y3, Y3, T3);
        ct::selectL(X3, x2, pInf, N);
        ct::selectL(Y3, y2, pInf, N);
        ct::selectL(Z3, one, pInf, N);
        ct::selectL(X3, X, qInf, N);
        ct::selectL(Y3, Y, qInf, N);
        ct::selectL(Z3, Z, qInf, N);
        ecf::copyL<N>(X, X3);
        ecf::copyL<N>(Y, Y3);
        ecf::copyL<N>(Z, Z3);
    }

    // Stores the affine x, y of a point computed from a secret scalar: the
    // operation's result, made public here before the records' lengths are
    // set from it.
    void storeResult(EPOINT* R, const uint64_t* x, const uint64_t* y) const {
        uint64_t px[N], py[N];
        ecf::copyL<N>(px, x);
        ecf::copyL<N>(py, y);
        ct::declassify(px, sizeof px);
        ct::declassify(py, sizeof py);
        storeAffine(R, px, py);
    }
};

template <int N>
bool fastAdd(const ECURVE* c, EPOINT* R, const EPOINT* Pin, const EPOINT* Qin) {
    BCurve<N> C;
    if (!C.init(c)) return false;
    uint64_t x1[N], y1[N], x2[N], y2[N];
    if (!C.loadAffine(x1, y1, Pin, &c->modulus) || !C.loadAffine(x2, y2, Qin, &c->modulus)) return false;
    const auto& F = C.F;
    uint64_t x3[N], y3[N], t[N], s[N], lam[N];
    if (ecf::equalL<N>(x1, x2)) {
        if (!ecf::equalL<N>(y1, y2)) {
            EPOINT_SetInfinity(R);
            return true;
        }
        // doubling; x1 = 0 gives (0, 0)
        F.inv(t, x1);            // 1 / x1
        F.sqr(s, x1);
        F.sqr(x3, t);            // 1 / x1^2
        F.mul(x3, x3, C.b);
        F.add(x3, x3, s);
        F.mul(lam, t, y1);
        F.add(lam, lam, x1);
        F.mul(y3, lam, x3);
        F.add(y3, y3, s);
        F.add(y3, y3, x3);
    } else {
        uint64_t A[N];
        F.add(A, x1, x2);
        F.add(t, y1, y2);
        F.inv(s, A);
        F.mul(lam, t, s);
        F.sqr(x3, lam);
        F.add(x3, x3, lam);
        F.add(x3, x3, A);
        F.add(x3, x3, C.a);
        F.add(t, x1, x3);
        F.mul(y3, lam, t);
        F.add(y3, y3, x3);
        F.add(y3, y3, y1);
    }
    C.storeAffine(R, x3, y3);
    return true;
}

// Ladder steps over the scalar: the order's length for every scalar below
// 2^(that length) (all private ones), else the record's words (their count
// is public).
int32_t ladderBits(const ECURVE* c, const ENUM* k) {
    const int32_t bits = enumBits(&c->order);
    if (bits > 0 && ecf::scalarFits(k, bits)) return bits;
    return 32 * ecf::scalarWords(k);
}

// R = k P by the ladder from (O, P) over a fixed number of steps: the same
// step whatever each bit, the swap under a mask, and the recovery of y
// without a branch on the result but whether it is the point at infinity.
template <int N>
bool fastLadder(const ECURVE* c, EPOINT* R, const ENUM* k, const EPOINT* Pin) {
    BCurve<N> C;
    if (!C.init(c)) return false;
    uint64_t x[N], y[N];
    if (!C.loadAffine(x, y, Pin, &c->modulus)) return false;
    const auto& F = C.F;
    if (ecf::isZeroL<N>(x)) {
        EPOINT_SetInfinity(R);
        return true;
    }
    // (X1, Z1) = O as (1, 0), (X2, Z2) = P
    uint64_t X1[N], Z1[N], X2[N], Z2[N];
    ecf::copyL<N>(X1, C.one);
    ecf::zeroL<N>(Z1);
    ecf::copyL<N>(X2, x);
    ecf::copyL<N>(Z2, C.one);
    for (int32_t i = ladderBits(c, k) - 1; i >= 0; --i) {
        uint64_t swap = (uint64_t)(ecf::scalarBit(k, i) ^ 1u);
        ctfault::branchOn(ctfault::kLadderBranch, swap);
        ctfault::readAt(ctfault::kLadderRead, X1, swap, N);
        ecf::cswapL<N>(X1, X2, swap);
        ecf::cswapL<N>(Z1, Z2, swap);
        C.mAdd(X1, Z1, X2, Z2, x);
        C.mDouble(X2, Z2);
        ecf::cswapL<N>(X1, X2, swap);
        ecf::cswapL<N>(Z1, Z2, swap);
    }
    // (k + 1) P = O: k P = -P = (x, x + y); the general recovery otherwise
    const uint64_t nextInf = ct::zeroMaskL(Z2, N);
    const bool inf = ct::declassified(ct::zeroMaskL(Z1, N) != 0);
    if (inf) {
        EPOINT_SetInfinity(R);
    } else {
        uint64_t T3[N], T4[N], t[N], x3[N], y3[N];
        F.mul(T3, Z1, Z2);
        F.mul(Z1, Z1, x);
        F.add(Z1, Z1, X1);
        F.mul(Z2, Z2, x);
        F.mul(X1, Z2, X1);
        F.add(Z2, Z2, X2);
        F.mul(Z2, Z2, Z1);
        F.sqr(t, x);
        F.add(t, t, y);
        F.mul(T4, t, T3);
        F.add(T4, T4, Z2);
        F.mul(T3, T3, x);
        F.inv(T3, T3);
        F.mul(T4, T3, T4);
        F.mul(x3, X1, T3);
        F.add(t, x3, x);
        F.mul(y3, t, T4);
        F.add(y3, y3, y);
        uint64_t ny[N];
        F.add(ny, x, y);
        ct::selectL(x3, x, nextInf, N);
        ct::selectL(y3, ny, nextInf, N);
        C.storeResult(R, x3, y3);
        ecf::wipe(x3, sizeof x3);
        ecf::wipe(y3, sizeof y3);
        ecf::wipe(T3, sizeof T3);
        ecf::wipe(T4, sizeof T4);
    }
    ecf::wipe(X1, sizeof X1);
    ecf::wipe(X2, sizeof X2);
    ecf::wipe(Z1, sizeof Z1);
    ecf::wipe(Z2, sizeof Z2);
    return true;
}

// R = k G along the 21 columns: a doubling and an addition of the column's
// entry (read by ecf::combEntry, added by ldAddAffine) per column.
template <int N>
bool fastComb(const ECURVE* c, EPOINT* R, const ENUM* k, const uint32_t* table) {
    BCurve<N> C;
    if (!C.init(c) || EC_COMB163_WORDS > 2 * N) return false;
    uint64_t X[N], Y[N], Z[N], ex[N], ey[N];
    ecf::zeroL<N>(X);
    ecf::zeroL<N>(Y);
    ecf::zeroL<N>(Z);
    for (int i = kTooth - 1; i >= 0; --i) {
        const unsigned idx = combIndex(k, i);
        C.ldDouble(X, Y, Z);  // the point at infinity (Z = 0) stays so
        ecf::combEntry<N, EC_COMB163_WORDS>(table, idx, ex, ey);
        C.ldAddAffine(X, Y, Z, ex, ey, ct::zeroMask(idx));
    }
    const bool inf = ct::declassified(ct::zeroMaskL(Z, N) != 0);
    if (inf) {
        EPOINT_SetInfinity(R);
    } else {
        const auto& F = C.F;
        uint64_t zi[N], x[N], y[N];
        F.inv(zi, Z);
        F.mul(x, X, zi);
        F.sqr(zi, zi);
        F.mul(y, Y, zi);
        C.storeResult(R, x, y);
        ecf::wipe(zi, sizeof zi);
    }
    ecf::wipe(X, sizeof X);
    ecf::wipe(Y, sizeof Y);
    ecf::wipe(Z, sizeof Z);
    ecf::wipe(ex, sizeof ex);
    ecf::wipe(ey, sizeof ey);
    return true;
}

bool fastEnabled() { return ecf::arithmeticMode() >= 1; }

int limbsFor(const ECURVE* c) {
    if (c->fieldBits > 128 && c->fieldBits <= 192) return 3;
    if (c->fieldBits > 192 && c->fieldBits <= 256) return 4;
    return 0;
}

bool validPoint(const EPOINT* P) {
    return P->x.length >= 0 && P->x.length <= ENUM_MAX_WORDS && P->y.length >= 0 && P->y.length <= ENUM_MAX_WORDS;
}

bool validScalar(const ENUM* k) { return k->length >= 0 && k->length <= ENUM_MAX_WORDS; }

void comb163(const ECURVE* curve, EPOINT* R, const ENUM* k, const uint32_t* table) {
    if (!validScalar(k)) {
        EPOINT_SetInfinity(R);
        return;
    }
    // The comb covers 8 x 21 = 168 bits; longer scalars take the ladder.
    if (!ecf::scalarFits(k, 8 * kTooth)) {
        EBP_Mul_Projective(curve, R, k, &curve->G);
        return;
    }
    if (fastEnabled() && limbsFor(curve) == 3 && fastComb<3>(curve, R, k, table)) return;
    slotComb(curve, R, k, table);
}

}  // namespace

extern "C" {

void BMadd(const ECURVE* curve, ENUM* X1, ENUM* Z1, const ENUM* X2, const ENUM* Z2, const ENUM* x) {
    const ENUM* f = &curve->modulus;
    ENUM T;
    curve->MulMod(X1, X1, Z2, f);
    curve->MulMod(Z1, Z1, X2, f);
    curve->MulMod(&T, X1, Z1, f);
    EB_Add(Z1, Z1, X1);
    curve->SqrMod(Z1, Z1, f);
    curve->MulMod(X1, x, Z1, f);
    EB_Add(X1, X1, &T);
}

void BMdouble(const ECURVE* curve, ENUM* X, ENUM* Z) {
    const ENUM* f = &curve->modulus;
    ENUM T;
    curve->SqrMod(X, X, f);
    curve->SqrMod(Z, Z, f);
    curve->MulMod(&T, Z, &curve->sqrtB, f);
    curve->MulMod(Z, X, Z, f);
    curve->SqrMod(&T, &T, f);
    curve->SqrMod(X, X, f);
    EB_Add(X, X, &T);
}

void EBP_Add(const ECURVE* curve, EPOINT* R, const EPOINT* P, const EPOINT* Q) {
    if (!validPoint(P) || !validPoint(Q)) {
        EPOINT_SetInfinity(R);
        return;
    }
    if (EPOINT_IsInfinity(P)) {
        EPOINT_Dump(R, Q);
        return;
    }
    if (EPOINT_IsInfinity(Q)) {
        EPOINT_Dump(R, P);
        return;
    }
    if (fastEnabled()) {
        int n = limbsFor(curve);
        if (n == 3 && fastAdd<3>(curve, R, P, Q)) return;
        if (n == 4 && fastAdd<4>(curve, R, P, Q)) return;
    }
    slotAdd(curve, R, P, Q);
}

void EBP_Mul_Projective(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P) {
    if (!validPoint(P) || !validScalar(k)) {
        EPOINT_SetInfinity(R);
        return;
    }
    if (fastEnabled()) {
        int n = limbsFor(curve);
        if (n == 3 && fastLadder<3>(curve, R, k, P)) return;
        if (n == 4 && fastLadder<4>(curve, R, k, P)) return;
    }
    slotLadder(curve, R, k, P);
}

void EBP_Mul_FixedBasedComb163_1(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P) {
    (void)P;
    comb163(curve, R, k, PData163_1);
}

void EBP_Mul_FixedBasedComb163_4(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P) {
    (void)P;
    comb163(curve, R, k, PData163_4);
}

}  // extern "C"
