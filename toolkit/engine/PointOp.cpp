// Point arithmetic on the prime curves.
//
// ENP_Add_Projective works with affine operands and result and forms the sum
// with the projective formulas of IEEE 1363 (A.10.4 doubling, A.10.5 full
// addition) taking Z = 1 for the operands. The scalar multiplications run
// the same sliding window and comb over Jacobian coordinates in fixed-size
// Montgomery limbs (ECField.h) and invert once at the end; with the
// arithmetic mode set to 0 they run on the record's slots and the affine
// addition instead. Both give the same points. On secp224r1 the base point
// has comb tables of its own (made on first use) and verification forms
// u1 G + u2 Q in one chain of doublings (ecp::verifyBase).
#include "PointOp.h"

#include <string.h>

#include <new>

#include "ECField.h"

namespace {

using ecf::enumBit;
using ecf::enumBits;
using ecf::enumCmp;
using ecf::enumIsZero;
using ecf::enumSetWord;

/* ------------------------------------------------------------------ */
/* Slot arithmetic (affine results)                                    */
/* ------------------------------------------------------------------ */

// v reduced below p (a copy when already reduced).
void slotReduce(const ECURVE* c, ENUM* out, const ENUM* v) {
    if (!(v->sign && !enumIsZero(v)) && enumCmp(v, &c->modulus) < 0) {
        ENUM_Dump(out, v);
        out->sign = 0;
    } else {
        c->Mod(out, v, &c->modulus);
    }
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
    const ENUM* p = &c->modulus;
    ENUM x1, y1, x2, y2;
    slotReduce(c, &x1, &Pin->x);
    slotReduce(c, &y1, &Pin->y);
    slotReduce(c, &x2, &Qin->x);
    slotReduce(c, &y2, &Qin->y);
    ENUM X, Y, t, u, zi, x3, y3;
    if (enumCmp(&x1, &x2) == 0) {
        if (enumCmp(&y1, &y2) != 0) {
            EPOINT_SetInfinity(R);
            return;
        }
        // doubling
        ENUM M, Z, Z2, Z3, S, T;
        c->SqrMod(&t, &x1, p);
        ENUM_LShift1(&M, &t);
        EN_Add(&M, &M, &t);
        EN_Add(&M, &M, &c->a);
        c->Mod(&M, &M, p);
        ENUM_LShift1(&Z, &y1);
        c->Mod(&Z, &Z, p);
        c->SqrMod(&Z2, &Z, p);
        c->MulMod(&Z3, &Z2, &Z, p);
        c->MulMod(&S, &Z2, &x1, p);
        c->SqrMod(&t, &M, p);
        ENUM_LShift1(&u, &S);
        c->Mod(&u, &u, p);
        EN_SubMod(&X, &t, &u, p);
        c->MulMod(&T, &Z3, &y1, p);
        EN_SubMod(&t, &S, &X, p);
        c->MulMod(&t, &M, &t, p);
        EN_SubMod(&Y, &t, &T, p);
        c->Inv(&zi, &Z2, p);
        c->MulMod(&x3, &X, &zi, p);
        c->Inv(&zi, &Z3, p);
        c->MulMod(&y3, &Y, &zi, p);
    } else {
        ENUM W, V, T, N, W2, W3, C, U, D, two, inv2;
        EN_SubMod(&W, &x1, &x2, p);
        EN_SubMod(&V, &y1, &y2, p);
        EN_Add(&T, &x1, &x2);
        c->Mod(&T, &T, p);
        EN_Add(&N, &y1, &y2);
        c->Mod(&N, &N, p);
        c->SqrMod(&W2, &W, p);
        c->MulMod(&C, &W2, &T, p);
        c->SqrMod(&t, &V, p);
        EN_SubMod(&X, &t, &C, p);
        ENUM_LShift1(&t, &X);
        c->Mod(&t, &t, p);
        EN_SubMod(&U, &C, &t, p);
        c->MulMod(&W3, &W2, &W, p);
        c->MulMod(&t, &U, &V, p);
        c->MulMod(&u, &W3, &N, p);
        EN_SubMod(&D, &t, &u, p);
        enumSetWord(&two, 2);
        c->Inv(&inv2, &two, p);
        c->MulMod(&Y, &D, &inv2, p);
        c->Inv(&zi, &W2, p);
        c->MulMod(&x3, &X, &zi, p);
        c->Inv(&zi, &W3, p);
        c->MulMod(&y3, &Y, &zi, p);
    }
    if (enumIsZero(&x3)) enumSetWord(&x3, 0);
    if (enumIsZero(&y3)) enumSetWord(&y3, 0);
    ENUM_Dump(&R->x, &x3);
    ENUM_Dump(&R->y, &y3);
}

// The sliding window over the record's PointAdd slot.
void slotSlidingWindow(const ECURVE* c, EPOINT* R, const ENUM* k, const EPOINT* P) {
    int32_t bits = enumBits(k);
    if (bits == 0 || EPOINT_IsInfinity(P)) {
        EPOINT_SetInfinity(R);
        return;
    }
    // T[1], T[2] and the odd multiples up to T[31]
    EPOINT* T = new (std::nothrow) EPOINT[32];
    if (!T) {
        EPOINT_SetInfinity(R);
        return;
    }
    EPOINT_Dump(&T[1], P);
    c->PointAdd(c, &T[2], &T[1], &T[1]);
    for (int w = 3; w < 32; w += 2) c->PointAdd(c, &T[w], &T[w - 2], &T[2]);
    EPOINT acc;
    bool set = false;
    int32_t i = bits - 1;
    while (i >= 0) {
        if (!enumBit(k, i)) {
            if (set) c->PointAdd(c, &acc, &acc, &acc);
            --i;
            continue;
        }
        int32_t j = i - 4 > 0 ? i - 4 : 0;
        while (!enumBit(k, j)) ++j;
        unsigned w = 0;
        for (int32_t b = i; b >= j; --b) w = (w << 1) | (unsigned)enumBit(k, b);
        if (!set) {
            EPOINT_Dump(&acc, &T[w]);
            set = true;
        } else {
            for (int32_t d = 0; d < i - j + 1; ++d) c->PointAdd(c, &acc, &acc, &acc);
            c->PointAdd(c, &acc, &acc, &T[w]);
        }
        i = j - 1;
    }
    EPOINT_Dump(R, &acc);
    delete[] T;
}

// Reads comb table entry idx into an affine point.
void readEntry(const uint32_t* table, int words, int idx, EPOINT* E) {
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

// Comb column index: bit i of each of the eight teeth of length t (no
// branch on the scalar's value).
inline unsigned combIndex(const ENUM* k, int i, int t) {
    unsigned idx = 0;
    for (int j = 0; j < 8; ++j) idx |= ecf::scalarBit(k, t * j + i) << j;
    return idx;
}

void slotComb(const ECURVE* c, EPOINT* R, const ENUM* k, const uint32_t* table, int words, int t) {
    EPOINT Q, E;
    bool inf = true;
    for (int i = t - 1; i >= 0; --i) {
        unsigned idx = combIndex(k, i, t);
        if (inf) {
            if (idx) {
                readEntry(table, words, (int)idx, &Q);
                inf = false;
            }
            continue;
        }
        c->PointAdd(c, &Q, &Q, &Q);
        if (idx) {
            readEntry(table, words, (int)idx, &E);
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
/* Fixed-size Jacobian arithmetic                                      */
/* ------------------------------------------------------------------ */

template <int N>
struct Jac {
    uint64_t X[N], Y[N], Z[N];  // Z = 0: the point at infinity
};

template <int N>
struct PCurve {
    ecf::Fp<N> F;
    uint64_t a[N];
    bool aMinus3;

    bool init(const ECURVE* c) {
        if (!F.init(&c->modulus)) return false;
        if (!F.load(a, &c->a, &c->modulus)) return false;
        uint64_t three[N] = {3}, m3[N], z[N];
        ecf::zeroL<N>(z);
        F.toMont(m3, three);
        F.sub(m3, z, m3);
        aMinus3 = ecf::equalL<N>(m3, a);
        return true;
    }

    void dbl(Jac<N>* R, const Jac<N>* P) const {
        uint64_t XX[N], YY[N], YYYY[N], ZZ[N], S[N], M[N], t[N], u[N];
        F.sqr(YY, P->Y);
        F.sqr(ZZ, P->Z);
        F.mul(S, P->X, YY);
        F.add(S, S, S);
        F.add(S, S, S);  // 4 X Y^2
        if (aMinus3) {
            F.sub(t, P->X, ZZ);
            F.add(u, P->X, ZZ);
            F.mul(M, t, u);
            F.add(t, M, M);
            F.add(M, t, M);  // 3 (X - Z^2)(X + Z^2)
        } else {
            F.sqr(XX, P->X);
            F.add(M, XX, XX);
            F.add(M, M, XX);
            F.sqr(t, ZZ);
            F.mul(t, t, a);
            F.add(M, M, t);  // 3 X^2 + a Z^4
        }
        F.sqr(YYYY, YY);
        F.mul(u, P->Y, P->Z);
        F.add(R->Z, u, u);  // 2 Y Z
        F.sqr(t, M);
        F.sub(t, t, S);
        F.sub(R->X, t, S);  // M^2 - 2 S
        F.sub(t, S, R->X);
        F.mul(t, M, t);
        F.add(YYYY, YYYY, YYYY);
        F.add(YYYY, YYYY, YYYY);
        F.add(YYYY, YYYY, YYYY);
        F.sub(R->Y, t, YYYY);  // M (S - X3) - 8 Y^4
    }

    void addJ(Jac<N>* R, const Jac<N>* P, const Jac<N>* Q) const { add(R, P, Q->X, Q->Y, Q->Z, false, 0); }

    // R = P + Q, Q affine (x2, y2) when qAffine, else Jacobian, with no
    // branch on the operands. Either may be the point at infinity (P by
    // Z = 0; Q by Z = 0, or qInf all ones for an affine Q); the general
    // formula runs and masks pick the other operand then. P = Q, which a
    // multiplication by a scalar below the order does not reach (the
    // multiples added never equal the accumulated one), goes to the
    // doubling through a test made public. R may alias P.
    void add(Jac<N>* R, const Jac<N>* P, const uint64_t* x2, const uint64_t* y2, const uint64_t* z2,
               bool qAffine, uint64_t qInf) const {
        const uint64_t pInf = ct::zeroMaskL(P->Z, N);
        if (!qAffine) qInf = ct::zeroMaskL(z2, N);
        uint64_t Z1Z1[N], U1[N], U2[N], S1[N], S2[N], H[N], r[N], t[N];
        F.sqr(Z1Z1, P->Z);
        F.mul(U2, x2, Z1Z1);
        F.mul(t, P->Z, Z1Z1);
        F.mul(S2, y2, t);
        if (qAffine) {
            ecf::copyL<N>(U1, P->X);
            ecf::copyL<N>(S1, P->Y);
        } else {
            uint64_t Z2Z2[N];
            F.sqr(Z2Z2, z2);
            F.mul(U1, P->X, Z2Z2);
            F.mul(t, z2, Z2Z2);
            F.mul(S1, P->Y, t);
        }
        F.sub(H, U2, U1);
        F.sub(r, S2, S1);
        const uint64_t same = ct::zeroMaskL(H, N) & ct::zeroMaskL(r, N) & ~pInf & ~qInf;
        if (ct::declassified(same != 0)) {
            dbl(R, P);
            return;
        }
        uint64_t HH[N], HHH[N], V[N], X3[N], Y3[N], Z3[N];
        F.sqr(HH, H);
        F.mul(HHH, H, HH);
        F.mul(V, U1, HH);
        F.sqr(X3, r);
        F.sub(X3, X3, HHH);
        F.sub(X3, X3, V);
        F.sub(X3, X3, V);
        F.sub(t, V, X3);
        F.mul(t, r, t);
        F.mul(S1, S1, HHH);
        F.sub(Y3, t, S1);
        if (qAffine) {
            F.mul(Z3, P->Z, H);
        } else {
            F.mul(t, P->Z, z2);
            F.mul(Z3, t, H);
        }
        ct::selectL(X3, x2, pInf, N);
        ct::selectL(Y3, y2, pInf, N);
        ct::selectL(Z3, qAffine ? F.one : z2, pInf, N);
        ct::selectL(X3, P->X, qInf, N);
        ct::selectL(Y3, P->Y, qInf, N);
        ct::selectL(Z3, P->Z, qInf, N);
        ecf::copyL<N>(R->X, X3);
        ecf::copyL<N>(R->Y, Y3);
        ecf::copyL<N>(R->Z, Z3);
    }

    // storePoint for a point computed from a secret scalar: it is the
    // operation's result (a public key, the point whose x gives r, the
    // shared point handed to the caller), so whether it is the point at
    // infinity and its affine coordinates are made public here, before the
    // record's length is set from them. The inversion is by Fermat.
    void storeResult(EPOINT* R, const Jac<N>* J) const {
        uint64_t zi[N], zi2[N], x[N], y[N];
        F.inv(zi, J->Z);
        F.sqr(zi2, zi);
        F.mul(x, J->X, zi2);
        F.mul(zi2, zi2, zi);
        F.mul(y, J->Y, zi2);
        const bool inf = ct::declassified(ct::zeroMaskL(J->Z, N) != 0);
        if (inf) {
            EPOINT_SetInfinity(R);
        } else {
            ct::declassify(x, sizeof x);
            ct::declassify(y, sizeof y);
            F.store(&R->x, x);
            F.store(&R->y, y);
        }
        ecf::wipe(zi, sizeof zi);
        ecf::wipe(zi2, sizeof zi2);
    }

    bool loadPoint(Jac<N>* J, const EPOINT* P, const ENUM* p) const {
        if (EPOINT_IsInfinity(P)) {
            ecf::zeroL<N>(J->X);
            ecf::zeroL<N>(J->Y);
            ecf::zeroL<N>(J->Z);
            return true;
        }
        if (!F.load(J->X, &P->x, p) || !F.load(J->Y, &P->y, p)) return false;
        ecf::copyL<N>(J->Z, F.one);
        return true;
    }

    void storePoint(EPOINT* R, const Jac<N>* J) const {
        if (ecf::isZeroL<N>(J->Z)) {
            EPOINT_SetInfinity(R);
            return;
        }
        uint64_t zi[N], zi2[N], t[N];
        F.inv(zi, J->Z);
        F.sqr(zi2, zi);
        F.mul(t, J->X, zi2);
        F.store(&R->x, t);
        F.mul(zi2, zi2, zi);
        F.mul(t, J->Y, zi2);
        F.store(&R->y, t);
    }
};

template <int N>
bool fastAdd(const ECURVE* c, EPOINT* R, const EPOINT* P, const EPOINT* Q) {
    PCurve<N> C;
    Jac<N> A, B;
    if (!C.init(c) || !C.loadPoint(&A, P, &c->modulus) || !C.loadPoint(&B, Q, &c->modulus)) return false;
    C.addJ(&A, &A, &B);
    C.storePoint(R, &A);
    return true;
}

// Scalar bits covered by the fixed windows, in whole windows of four: the
// order's length for every scalar below 2^(that length) (all private ones),
// else the record's words (their count is public).
inline int32_t windowedBits(const ECURVE* c, const ENUM* k) {
    const int32_t bits = (enumBits(&c->order) + 3) & ~3;
    if (bits > 0 && ecf::scalarFits(k, bits)) return bits;
    return 32 * ecf::scalarWords(k);
}

// Four bits of k from bit 4 w, without a branch on its value.
inline unsigned nibbleAt(const ENUM* k, int32_t w) {
    const int32_t word = w >> 3;
    if (word >= ecf::scalarWords(k)) return 0;
    return (k->word[word] >> (4 * (w & 7))) & 15u;
}

// E = T[idx] by reading every entry under a mask (no index on idx).
template <int N>
void lookupJac(const Jac<N>* T, int count, unsigned idx, Jac<N>* E) {
    ecf::zeroL<N>(E->X);
    ecf::zeroL<N>(E->Y);
    ecf::zeroL<N>(E->Z);
    for (int i = 0; i < count; ++i) {
        const uint64_t m = ct::equalMask((uint64_t)i, idx);
        ct::selectL(E->X, T[i].X, m, N);
        ct::selectL(E->Y, T[i].Y, m, N);
        ct::selectL(E->Z, T[i].Z, m, N);
    }
}

// R = k P with fixed windows of four bits over the multiples 0 .. 15 P:
// four doublings and one addition per window whatever the digits, each
// multiple read by lookupJac and added by add.
template <int N>
bool fastFixedWindow(const ECURVE* c, EPOINT* R, const ENUM* k, const EPOINT* P) {
    PCurve<N> C;
    if (!C.init(c)) return false;
    Jac<N> T[16];
    ecf::zeroL<N>(T[0].X);
    ecf::zeroL<N>(T[0].Y);
    ecf::zeroL<N>(T[0].Z);
    if (!C.loadPoint(&T[1], P, &c->modulus)) return false;
    if (ecf::isZeroL<N>(T[1].Z)) {
        EPOINT_SetInfinity(R);
        return true;
    }
    // the multiples of the public P: branches here depend on P alone
    C.dbl(&T[2], &T[1]);
    for (int i = 3; i < 16; ++i) C.addJ(&T[i], &T[i - 1], &T[1]);
    Jac<N> acc, E;
    ecf::zeroL<N>(acc.X);
    ecf::zeroL<N>(acc.Y);
    ecf::zeroL<N>(acc.Z);
    for (int32_t w = windowedBits(c, k) / 4 - 1; w >= 0; --w) {
        for (int d = 0; d < 4; ++d) C.dbl(&acc, &acc);
        const unsigned digit = nibbleAt(k, w);
        lookupJac<N>(T, 16, digit, &E);
        ctfault::readAt(ctfault::kEcWindowRead, T[0].X, (uint64_t)digit * (sizeof T[0] / 8), sizeof T / 8);
        // the planted branch: no addition for a zero digit
        if (ctfault::planted(ctfault::kEcWindowBranch) && digit == 0) continue;
        C.add(&acc, &acc, E.X, E.Y, E.Z, false, 0);
    }
    C.storeResult(R, &acc);
    ecf::wipe(T, sizeof T);
    ecf::wipe(&acc, sizeof acc);
    ecf::wipe(&E, sizeof E);
    return true;
}

template <int N>
bool fastComb(const ECURVE* c, EPOINT* R, const ENUM* k, const uint32_t* table, int words, int t) {
    PCurve<N> C;
    if (!C.init(c) || words != EC_COMB160_WORDS || words > 2 * N) return false;
    Jac<N> Q;
    ecf::zeroL<N>(Q.X);
    ecf::zeroL<N>(Q.Y);
    ecf::zeroL<N>(Q.Z);
    uint64_t ex[N], ey[N];
    for (int i = t - 1; i >= 0; --i) {
        const unsigned idx = combIndex(k, i, t);
        C.dbl(&Q, &Q);
        ecf::combEntry<N, EC_COMB160_WORDS>(table, idx, ex, ey);
        // the table's coordinates are reduced: into the field's form
        C.F.toMont(ex, ex);
        C.F.toMont(ey, ey);
        C.add(&Q, &Q, ex, ey, nullptr, true, ct::zeroMask(idx));
    }
    C.storeResult(R, &Q);
    ecf::wipe(&Q, sizeof Q);
    ecf::wipe(ex, sizeof ex);
    ecf::wipe(ey, sizeof ey);
    return true;
}

// A comb table of G with eight teeth, affine, in the Montgomery form of the
// curve's field: entry i = sum over set bits j of i of 2^(tooth j) G.
template <int N>
struct BaseTable {
    bool ready;
    int tooth;
    uint64_t x[256][N], y[256][N];
};

bool sameEnum(const ENUM* a, const ENUM* b) { return enumCmp(a, b) == 0 && !a->sign == !b->sign; }

// The record holds secp224r1 with its own base point.
bool isSecp224r1Base(const ECURVE* c, const EPOINT* P) {
    static const ECURVE ref = [] {
        ECURVE r;
        memset(&r, 0, sizeof r);
        EN_Init224_12(&r);
        return r;
    }();
    return sameEnum(&c->modulus, &ref.modulus) && sameEnum(&c->a, &ref.a) && sameEnum(&P->x, &ref.G.x) &&
           sameEnum(&P->y, &ref.G.y) && sameEnum(&c->G.x, &ref.G.x) && sameEnum(&c->G.y, &ref.G.y);
}

template <int N>
void fillBaseTable(const PCurve<N>& C, const EPOINT* G, const ENUM* p, int tooth, BaseTable<N>* T, Jac<N>* J,
                   uint64_t (*prefix)[N]);

template <int N>
void buildBaseTable(const PCurve<N>& C, const EPOINT* G, const ENUM* p, int tooth, BaseTable<N>* T) {
    T->ready = false;
    T->tooth = tooth;
    struct Scratch {
        Jac<N> J[256];
        uint64_t prefix[256][N];
    };
    Scratch* w = new (std::nothrow) Scratch;
    if (!w) return;
    Jac<N>* J = w->J;
    uint64_t(*prefix)[N] = w->prefix;
    fillBaseTable<N>(C, G, p, tooth, T, J, prefix);
    delete w;
}

template <int N>
void fillBaseTable(const PCurve<N>& C, const EPOINT* G, const ENUM* p, int tooth, BaseTable<N>* T, Jac<N>* J,
                   uint64_t (*prefix)[N]) {
    if (!C.loadPoint(&J[1], G, p)) return;
    ecf::zeroL<N>(J[0].Z);
    for (int j = 1; j < 8; ++j) {
        J[1 << j] = J[1 << (j - 1)];
        for (int d = 0; d < tooth; ++d) C.dbl(&J[1 << j], &J[1 << j]);
    }
    for (int i = 3; i < 256; ++i) {
        if ((i & (i - 1)) == 0) continue;
        int low = i & -i;
        C.addJ(&J[i], &J[i - low], &J[low]);
    }
    // one inversion for all: prefix products of the Z
    ecf::copyL<N>(prefix[1], J[1].Z);
    for (int i = 2; i < 256; ++i) {
        if (ecf::isZeroL<N>(J[i].Z)) return;  // cannot happen for a point of large order
        C.F.mul(prefix[i], prefix[i - 1], J[i].Z);
    }
    uint64_t inv[N], zi[N], zi2[N];
    C.F.inv(inv, prefix[255]);
    for (int i = 255; i >= 1; --i) {
        if (i > 1) {
            C.F.mul(zi, inv, prefix[i - 1]);
            C.F.mul(inv, inv, J[i].Z);
        } else {
            ecf::copyL<N>(zi, inv);
        }
        C.F.sqr(zi2, zi);
        C.F.mul(T->x[i], J[i].X, zi2);
        C.F.mul(zi2, zi2, zi);
        C.F.mul(T->y[i], J[i].Y, zi2);
    }
    ecf::zeroL<N>(T->x[0]);
    ecf::zeroL<N>(T->y[0]);
    T->ready = true;
}

// The table of secp224r1's G, made on first use (thread-safe statics): one
// in Montgomery form and one in the plain form of the dedicated reduction,
// whichever the field in use keeps its elements in.
const BaseTable<4>* secp224r1Table(const PCurve<4>& C, const ECURVE* c) {
    if (C.F.p224) {
        static const BaseTable<4>* plain = [&] {
            static BaseTable<4> t;
            buildBaseTable<4>(C, &c->G, &c->modulus, 28, &t);
            return &t;
        }();
        return plain->ready ? plain : nullptr;
    }
    static const BaseTable<4>* mont = [&] {
        static BaseTable<4> t;
        buildBaseTable<4>(C, &c->G, &c->modulus, 28, &t);
        return &t;
    }();
    return mont->ready ? mont : nullptr;
}

// The second table of the two-table comb: the comb table of 2^14 G, so
// that column i of both tables covers bits i and i + 14 of every tooth.
const BaseTable<4>* secp224r1UpperTable(const PCurve<4>& C, const ECURVE* c) {
    auto build = [&](BaseTable<4>* t) {
        t->ready = false;
        Jac<4> J;
        if (!C.loadPoint(&J, &c->G, &c->modulus)) return;
        for (int d = 0; d < 14; ++d) C.dbl(&J, &J);
        EPOINT G14;
        C.storePoint(&G14, &J);
        buildBaseTable<4>(C, &G14, &c->modulus, 28, t);
    };
    if (C.F.p224) {
        static const BaseTable<4>* plain = [&] {
            static BaseTable<4> t;
            build(&t);
            return &t;
        }();
        return plain->ready ? plain : nullptr;
    }
    static const BaseTable<4>* mont = [&] {
        static BaseTable<4> t;
        build(&t);
        return &t;
    }();
    return mont->ready ? mont : nullptr;
}

// x, y = entry idx of T, reading all 256 entries and masking out all but
// the wanted one.
template <int N>
void lookupBase(const BaseTable<N>* T, unsigned idx, uint64_t* x, uint64_t* y) {
    ctfault::branchOn(ctfault::kEcCombBranch, idx);
    ctfault::readAt(ctfault::kEcCombRead, T->x[0], (uint64_t)idx * N, 256 * N);
    ecf::zeroL<N>(x);
    ecf::zeroL<N>(y);
    for (int i = 0; i < 256; ++i) {
        const uint64_t m = ct::equalMask((uint64_t)i, idx);
        for (int j = 0; j < N; ++j) {
            x[j] |= T->x[i][j] & m;
            y[j] |= T->y[i][j] & m;
        }
    }
}

// Q += column entry idx of T (entry 0: the point at infinity).
template <int N>
void addColumn(const PCurve<N>& C, Jac<N>* Q, const BaseTable<N>* T, unsigned idx) {
    uint64_t x[N], y[N];
    lookupBase<N>(T, idx, x, y);
    C.add(Q, Q, x, y, nullptr, true, ct::zeroMask(idx));
    ecf::wipe(x, sizeof x);
    ecf::wipe(y, sizeof y);
}

// Q = k G for k below 2^224 from the two tables: 14 doublings, two additions
// per column.
void combWithTwoTables(const PCurve<4>& C, Jac<4>* Q, const ENUM* k, const BaseTable<4>* T,
                       const BaseTable<4>* U) {
    ecf::zeroL<4>(Q->X);
    ecf::zeroL<4>(Q->Y);
    ecf::zeroL<4>(Q->Z);
    for (int i = 13; i >= 0; --i) {
        C.dbl(Q, Q);
        addColumn<4>(C, Q, T, combIndex(k, i, 28));
        addColumn<4>(C, Q, U, combIndex(k, i + 14, 28));
    }
}

template <int N>
void combWithTable(const PCurve<N>& C, Jac<N>* Q, const ENUM* k, const BaseTable<N>* T) {
    ecf::zeroL<N>(Q->X);
    ecf::zeroL<N>(Q->Y);
    ecf::zeroL<N>(Q->Z);
    for (int i = T->tooth - 1; i >= 0; --i) {
        C.dbl(Q, Q);
        addColumn<N>(C, Q, T, combIndex(k, i, T->tooth));
    }
}

bool fastBaseComb224(const ECURVE* c, EPOINT* R, const ENUM* k) {
    PCurve<4> C;
    if (!C.init(c)) return false;
    const BaseTable<4>* T = secp224r1Table(C, c);
    if (!T) return false;
    const BaseTable<4>* U = secp224r1UpperTable(C, c);
    Jac<4> Q;
    if (U)
        combWithTwoTables(C, &Q, k, T, U);
    else
        combWithTable<4>(C, &Q, k, T);
    C.storeResult(R, &Q);
    ecf::wipe(&Q, sizeof Q);
    return true;
}

// Width-5 signed digits of k (k = sum d[i] 2^i, each d[i] zero or odd in
// -15 .. 15, any two non-zero digits at least five places apart). Returns
// the number of digits, at most the bit length of k plus one. For public
// scalars: the digits are found with branches on the scalar's bits.
int signedWindow5(int8_t* d, const ENUM* k) {
    const int32_t nw = ecf::wordLen(k);
    uint32_t w[ENUM_MAX_WORDS + 1];
    for (int32_t i = 0; i < nw; ++i) w[i] = k->word[i];
    w[nw] = 0;
    const int32_t n = nw + 1;
    int count = 0;
    auto nonZero = [&w, n] {
        for (int32_t i = 0; i < n; ++i)
            if (w[i]) return true;
        return false;
    };
    while (nonZero()) {
        int8_t digit = 0;
        if (w[0] & 1u) {
            int v = (int)(w[0] & 31u);
            if (v >= 16) v -= 32;
            digit = (int8_t)v;
            // k -= v (v is k mod 32 or that minus 32: no borrow beyond word 0)
            if (v > 0) {
                w[0] -= (uint32_t)v;
            } else {
                uint32_t add = (uint32_t)(-v);
                for (int32_t i = 0; i < n && add; ++i) {
                    uint32_t sum = w[i] + add;
                    add = sum < add ? 1u : 0u;
                    w[i] = sum;
                }
            }
        }
        d[count++] = digit;
        for (int32_t i = 0; i < n; ++i) w[i] = (w[i] >> 1) | (i + 1 < n ? w[i + 1] << 31 : 0);
    }
    return count;
}

// acc = u1 G + u2 Q (Jacobian) on secp224r1: one chain of doublings as long
// as u2, the comb columns of G added in its last 28 steps and the signed
// digits of u2 over the odd multiples Q .. 15Q. C is initialised here.
bool jointBase224(const ECURVE* c, PCurve<4>* C, Jac<4>* acc, const ENUM* u1, const ENUM* u2, const EPOINT* Q) {
    if (!C->init(c)) return false;
    const BaseTable<4>* T = secp224r1Table(*C, c);
    if (!T || enumBits(u1) > 8 * T->tooth) return false;
    Jac<4> odd[8], twice;
    if (!C->loadPoint(&odd[0], Q, &c->modulus)) return false;
    C->dbl(&twice, &odd[0]);
    for (int i = 1; i < 8; ++i) C->addJ(&odd[i], &odd[i - 1], &twice);
    int8_t digits[32 * ENUM_MAX_WORDS + 40];
    const int nd = signedWindow5(digits, u2);
    int top = nd - 1 > T->tooth - 1 ? nd - 1 : T->tooth - 1;
    ecf::zeroL<4>(acc->X);
    ecf::zeroL<4>(acc->Y);
    ecf::zeroL<4>(acc->Z);
    uint64_t zero[4];
    ecf::zeroL<4>(zero);
    for (int i = top; i >= 0; --i) {
        C->dbl(acc, acc);
        if (i < T->tooth) {
            unsigned idx = combIndex(u1, i, T->tooth);
            if (idx) C->add(acc, acc, T->x[idx], T->y[idx], nullptr, true, 0);
        }
        if (i < nd && digits[i]) {
            int v = digits[i];
            const Jac<4>& P = odd[(v < 0 ? -v : v) / 2];
            if (v > 0) {
                C->addJ(acc, acc, &P);
            } else {
                uint64_t negY[4];
                C->F.sub(negY, zero, P.Y);
                C->add(acc, acc, P.X, negY, P.Z, false, 0);
            }
        }
    }
    return true;
}

bool fastEnabled() { return ecf::arithmeticMode() >= 1; }

int limbsFor(const ECURVE* c) {
    int32_t bits = enumBits(&c->modulus);
    if (bits <= 192) return 3;
    if (bits <= 256) return 4;
    return 0;
}

bool validPoint(const EPOINT* P) {
    return P->x.length >= 0 && P->x.length <= ENUM_MAX_WORDS && P->y.length >= 0 && P->y.length <= ENUM_MAX_WORDS;
}

bool validScalar(const ENUM* k) { return k->length >= 0 && k->length <= ENUM_MAX_WORDS; }

}  // namespace

extern "C" {

void ENP_Add_Projective(const ECURVE* curve, EPOINT* R, const EPOINT* P, const EPOINT* Q) {
    if (!validPoint(P) || !validPoint(Q)) {
        EPOINT_SetInfinity(R);
        return;
    }
    if (fastEnabled()) {
        int n = limbsFor(curve);
        if (n == 3 && fastAdd<3>(curve, R, P, Q)) return;
        if (n == 4 && fastAdd<4>(curve, R, P, Q)) return;
    }
    slotAdd(curve, R, P, Q);
}

void ENP_Mul_SlidingWindow(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P) {
    if (!validPoint(P) || !validScalar(k)) {
        EPOINT_SetInfinity(R);
        return;
    }
    if (fastEnabled()) {
        int n = limbsFor(curve);
        if (n == 4 && isSecp224r1Base(curve, P) && ecf::scalarFits(k, 224) && fastBaseComb224(curve, R, k)) return;
        if (n == 3 && fastFixedWindow<3>(curve, R, k, P)) return;
        if (n == 4 && fastFixedWindow<4>(curve, R, k, P)) return;
    }
    slotSlidingWindow(curve, R, k, P);
}

void ENP_Mul_FixedBasedComb160_2(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P) {
    (void)P;
    if (!validScalar(k)) {
        EPOINT_SetInfinity(R);
        return;
    }
    // The table covers scalars below 2^160; the order of secp160r1 is a
    // little above, so the rare longer scalar goes through the window.
    if (!ecf::scalarFits(k, 8 * 20)) {
        ENP_Mul_SlidingWindow(curve, R, k, &curve->G);
        return;
    }
    if (fastEnabled() && limbsFor(curve) == 3 && fastComb<3>(curve, R, k, PData160_2, EC_COMB160_WORDS, 20)) return;
    slotComb(curve, R, k, PData160_2, EC_COMB160_WORDS, 20);
}

void ENP_FBC_Precompute160_w8(const ECURVE* curve, EPOINT* table, EPOINT* spare, const EPOINT* G) {
    (void)spare;
    EPOINT_SetInfinity(&table[0]);
    EPOINT_Dump(&table[1], G);
    for (int j = 1; j < 8; ++j) {
        EPOINT* t = &table[1 << j];
        EPOINT_Dump(t, &table[1 << (j - 1)]);
        for (int d = 0; d < 20; ++d) curve->PointAdd(curve, t, t, t);
    }
    for (int i = 3; i < 256; ++i) {
        if ((i & (i - 1)) == 0) continue;
        int top = 31 - __builtin_clz((unsigned)i);
        EPOINT acc;
        EPOINT_Dump(&acc, &table[1 << top]);
        for (int j = top - 1; j >= 0; --j)
            if ((i >> j) & 1) curve->PointAdd(curve, &acc, &acc, &table[1 << j]);
        EPOINT_Dump(&table[i], &acc);
    }
}

}  // extern "C"

namespace ecp {

namespace {

bool jointApplies(const ECURVE* curve, const ENUM* u1, const ENUM* u2, const EPOINT* Q) {
    if (!validPoint(Q) || !validScalar(u1) || !validScalar(u2)) return false;
    if (curve->PointMul != ENP_Mul_SlidingWindow || curve->PointMulBase != ENP_Mul_SlidingWindow ||
        curve->PointAdd != ENP_Add_Projective)
        return false;
    if (!fastEnabled() || limbsFor(curve) != 4 || !isSecp224r1Base(curve, &curve->G)) return false;
    if ((u1->sign && !ecf::enumIsZero(u1)) || (u2->sign && !ecf::enumIsZero(u2))) return false;
    return enumBits(u2) <= 256;
}

}  // namespace

bool mulAddBase(const ECURVE* curve, EPOINT* R, const ENUM* u1, const ENUM* u2, const EPOINT* Q) {
    if (!jointApplies(curve, u1, u2, Q)) return false;
    PCurve<4> C;
    Jac<4> acc;
    if (!jointBase224(curve, &C, &acc, u1, u2, Q)) return false;
    C.storePoint(R, &acc);
    return true;
}

bool verifyBase(const ECURVE* curve, const ENUM* u1, const ENUM* u2, const EPOINT* Q, const ENUM* r, int* match) {
    if (!jointApplies(curve, u1, u2, Q) || !validScalar(r) || r->sign) return false;
    PCurve<4> C;
    Jac<4> acc;
    if (!jointBase224(curve, &C, &acc, u1, u2, Q)) return false;
    *match = 0;
    if (ecf::isZeroL<4>(acc.Z)) return true;
    // x = X / Z^2 is below p < 2n: x mod n = r exactly when X = r Z^2, or
    // X = (r + n) Z^2 where r + n < p. No inversion needed.
    uint64_t zz[4], rv[4], t[4];
    C.F.sqr(zz, acc.Z);
    for (int pass = 0; pass < 2; ++pass) {
        ENUM cand;
        if (pass == 0) {
            ENUM_Dump(&cand, r);
        } else {
            if (EN_Add(&cand, r, &curve->order) != 1 || enumCmp(&cand, &curve->modulus) >= 0) break;
        }
        if (enumCmp(&cand, &curve->modulus) >= 0 || !C.F.load(rv, &cand, &curve->modulus)) break;
        C.F.mul(t, rv, zz);
        if (ecf::equalL<4>(t, acc.X)) {
            *match = 1;
            break;
        }
    }
    return true;
}

}  // namespace ecp
