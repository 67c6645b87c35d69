// Modular inverses of integers and GF(2) polynomials, greatest common divisor
// and least common multiple.
#include "ENUM.h"
#include "EN_Kernel.h"

#include <string.h>

using namespace enk;

namespace {

bool isOneValue(const ENUM* a) {
    return nlen(a) == 1 && a->word[0] == 1 && !a->sign;
}

bool isOdd(const ENUM* a) {
    return nlen(a) > 0 && (a->word[0] & 1u);
}

// w[0..n) >>= k for 0 < k < 32.
void shiftDown(uint32_t* w, int32_t n, int k) {
    for (int32_t i = 0; i < n - 1; ++i) w[i] = (w[i] >> k) | (w[i + 1] << (32 - k));
    w[n - 1] >>= k;
}

bool isZeroW(const uint32_t* w, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (w[i]) return false;
    return true;
}

// x = x 2^-k mod N for 0 <= x < N, 0 < k < 32, N odd of nl words; ninv = N^-1 mod 2^32.
// x has room for nl + 1 words.
void halveMod(uint32_t* x, int k, const uint32_t* N, int32_t nl, uint32_t ninv) {
    uint32_t mask = (k == 32) ? 0xffffffffu : ((1u << k) - 1u);
    uint32_t m = (0u - x[0] * ninv) & mask;  // x + m N = 0 (mod 2^k)
    x[nl] = NMulAdd(x, N, nl, m);
    shiftDown(x, nl + 1, k);
    if (cmp(x, top(x, nl + 1), N, nl) >= 0) sub(x, x, nl + 1, N, nl);
}

// x = x - y mod N for x, y in [0, N).
void subMod(uint32_t* x, const uint32_t* y, const uint32_t* N, int32_t nl) {
    if (sub(x, x, nl, y, nl)) add(x, x, nl, N, nl);
}

// Inverse modulo an odd N > 0 by the binary extended GCD: with x1 a = u and
// x2 a = v (mod N) throughout, v ends as gcd(a, N). Returns false when the
// gcd is not 1. a is reduced below N.
bool binaryInverse(uint32_t* out, const uint32_t* a, int32_t la, const uint32_t* N, int32_t nl) {
    uint32_t u[ENUM_MAX_WORDS], v[ENUM_MAX_WORDS], x1[ENUM_MAX_WORDS + 1], x2[ENUM_MAX_WORDS + 1];
    memset(u, 0, (size_t)nl * 4);
    memcpy(u, a, (size_t)la * 4);
    memcpy(v, N, (size_t)nl * 4);
    memset(x1, 0, sizeof(uint32_t) * (size_t)(nl + 1));
    memset(x2, 0, sizeof(uint32_t) * (size_t)(nl + 1));
    x1[0] = 1;
    uint32_t ninv = N[0];
    for (int i = 0; i < 5; ++i) ninv *= 2u - N[0] * ninv;
    if (nl == 1 && N[0] == 1) x1[0] = 0;  // everything is 0 modulo 1
    while (!isZeroW(u, nl)) {
        while (!(u[0] & 1u)) {
            int k = u[0] ? __builtin_ctz(u[0]) : 31;
            shiftDown(u, nl, k);
            halveMod(x1, k, N, nl, ninv);
        }
        while (!(v[0] & 1u)) {
            int k = v[0] ? __builtin_ctz(v[0]) : 31;
            shiftDown(v, nl, k);
            halveMod(x2, k, N, nl, ninv);
        }
        if (cmp(u, top(u, nl), v, top(v, nl)) >= 0) {
            sub(u, u, nl, v, nl);
            subMod(x1, x2, N, nl);
        } else {
            sub(v, v, nl, u, nl);
            subMod(x2, x1, N, nl);
        }
    }
    bool ok = top(v, nl) == 1 && v[0] == 1;
    if (ok) memcpy(out, x2, (size_t)nl * 4);
    wipe(x1, sizeof x1);
    wipe(x2, sizeof x2);
    wipe(u, sizeof u);
    return ok;
}

// Degree (bit length - 1) of a polynomial, -1 for zero.
int32_t degree(const uint32_t* w, int32_t n) {
    return bitlen(w, n) - 1;
}

// w ^= s << j over n words (s of sn words), for polynomials that stay within n words.
void xorShifted(uint32_t* w, const uint32_t* s, int32_t sn, int32_t j) {
    int32_t ws = j / 32, t = j % 32;
    for (int32_t i = 0; i < sn; ++i) {
        uint32_t x = s[i];
        if (!x) continue;
        w[i + ws] ^= x << t;
        if (t) {
            uint32_t hi = x >> (32 - t);
            if (hi) w[i + ws + 1] ^= hi;
        }
    }
}

}  // namespace

extern "C" {

int EN_Inv(ENUM* r, const ENUM* a, const ENUM* n) {
    if ((a->sign && nlen(a)) || (n->sign && nlen(n))) return -1;
    if (nlen(n) == 0) return -1;
    if (n->word[0] & 1u) {
        // odd modulus: the binary method gives the same (unique) inverse faster
        int32_t nl = nlen(n);
        ENUM red;
        const ENUM* src = a;
        if (cmp(a->word, nlen(a), n->word, nl) >= 0) {
            EN_Mod(&red, a, n);
            src = &red;
        }
        uint32_t out[ENUM_MAX_WORDS];
        if (binaryInverse(out, src->word, nlen(src), n->word, nl)) {
            store(r, out, nl, 0);
            return 1;
        }
        setZero(r, 1);
        return -1;
    }
    ENUM A, B, X, Y, T, D, M;
    ENUM_Dump(&A, a);
    A.sign = 0;
    ENUM_Dump(&B, n);
    B.sign = 0;
    setZero(&X, 1);
    setWord(&Y, 1);
    int s = 1;
    while (nlen(&B) != 0) {
        if (!EN_Div(&D, &M, &A, &B)) return -1;
        if (!EN_Mul(&T, &D, &X) || !EN_Add(&T, &T, &Y)) return -1;
        ENUM_Dump(&A, &B);
        ENUM_Dump(&B, &M);
        ENUM_Dump(&Y, &X);
        ENUM_Dump(&X, &T);
        s = -s;
    }
    if (s < 0) EN_Sub(&Y, n, &Y);
    int ok;
    if (isOneValue(&A)) {
        EN_Mod(r, &Y, n);
        ok = 1;
    } else {
        setZero(r, 1);
        ok = -1;
    }
    wipe(&X, sizeof X);
    wipe(&Y, sizeof Y);
    wipe(&T, sizeof T);
    return ok;
}

int EN_Inv2(ENUM* r, const ENUM* a, const ENUM* n) {
    // binary method, odd positive modulus only
    if (!isOdd(n) || n->sign) return 0;
    ENUM u, v, x1, x2;
    if (!EN_Mod(&u, a, n)) return 0;
    ENUM_Dump(&v, n);
    setWord(&x1, 1);
    setZero(&x2, 1);
    auto halve = [n](ENUM* w, ENUM* x) {
        ENUM_RShift1(w, w);
        if (isOdd(x)) EN_Add(x, x, n);
        ENUM_RShift1(x, x);
    };
    while (nlen(&u) != 0) {
        while (!isOdd(&u)) halve(&u, &x1);
        while (!isOdd(&v)) halve(&v, &x2);
        if (cmp(u.word, nlen(&u), v.word, nlen(&v)) < 0) {
            EN_Sub(&v, &v, &u);
            EN_Sub(&x2, &x2, &x1);
            if (x2.sign) EN_Add(&x2, &x2, n);
        } else {
            EN_Sub(&u, &u, &v);
            EN_Sub(&x1, &x1, &x2);
            if (x1.sign) EN_Add(&x1, &x1, n);
        }
    }
    EN_Mod(r, &x2, n);
    return 1;
}

int EB_Inv(ENUM* r, const ENUM* a, const ENUM* f) {
    int32_t lf = nlen(f);
    if (lf == 0) return 0;
    // Euclid over GF(2)[x] by shifted additions, with u = g1 a and v = g2 a
    // (mod f) throughout; the inverse, when there is one, is unique.
    ENUM ar;
    if (!EB_Mod(&ar, a, f)) return 0;
    constexpr int32_t kW = 2 * (ENUM_MAX_WORDS + 2);
    uint32_t bu[kW], bv[kW], bg1[kW], bg2[kW];
    const int32_t n = lf + 1;
    memset(bu, 0, sizeof bu);
    memset(bv, 0, sizeof bv);
    memset(bg1, 0, sizeof bg1);
    memset(bg2, 0, sizeof bg2);
    memcpy(bu, ar.word, (size_t)nlen(&ar) * 4);
    memcpy(bv, f->word, (size_t)lf * 4);
    bg1[0] = 1;
    uint32_t *u = bu, *v = bv, *g1 = bg1, *g2 = bg2;
    int32_t l1 = 1, l2 = 0;  // word lengths (upper bounds) of g1 and g2
    int32_t du = degree(u, n), dv = degree(v, n);
    while (du > 0) {
        int32_t j = du - dv;
        if (j < 0) {
            uint32_t* t = u; u = v; v = t;
            t = g1; g1 = g2; g2 = t;
            int32_t d = du; du = dv; dv = d;
            d = l1; l1 = l2; l2 = d;
            j = -j;
        }
        xorShifted(u, v, (dv >> 5) + 1, j);
        // the cofactors stay below deg f; they get spare words all the same
        if (l2 > kW / 2) l2 = kW / 2;
        xorShifted(g1, g2, l2, j);
        if (l2 && l2 + j / 32 + 1 > l1) l1 = top(g1, l2 + j / 32 + 1);
        du = degree(u, n);
    }
    if (du == 0) {  // u = 1: g1 is the inverse
        ENUM g;
        int32_t gl = top(g1, kW);
        if (gl > ENUM_MAX_WORDS) gl = 0;  // cannot happen: deg g1 stays below deg f
        memcpy(g.word, g1, (size_t)(gl ? gl : 1) * 4);
        g.length = gl;
        g.sign = 0;
        EB_Mod(r, &g, f);
        wipe(&g, sizeof g);
    } else {
        setZero(r, 1);  // u reached 0: a shares a factor with f
    }
    wipe(bg1, sizeof bg1);
    wipe(bg2, sizeof bg2);
    return 1;
}

int Euclid(ENUM* r, ENUM* a, ENUM* b) {
    a->sign = 0;
    b->sign = 0;
    a->length = nlen(a);
    b->length = nlen(b);
    int32_t k = 0;
    while (b->length != 0) {
        bool ao = isOdd(a), bo = isOdd(b);
        if (!ao && !bo) {
            ENUM_RShift1(a, a);
            ENUM_RShift1(b, b);
            ++k;
            continue;
        }
        if (!ao) {
            ENUM_RShift1(a, a);
        } else if (bo) {
            NSub(a, a, b);
            ENUM_RShift1(a, a);
        } else {
            ENUM_RShift1(b, b);
        }
        if (cmp(b->word, b->length, a->word, a->length) > 0) {
            ENUM t;
            ENUM_Dump(&t, a);
            ENUM_Dump(a, b);
            ENUM_Dump(b, &t);
        }
    }
    return ENUM_LShift(r, a, k);
}

int EN_GCD(ENUM* r, const ENUM* a, const ENUM* b) {
    ENUM x, y;
    ENUM_Dump(&x, a);
    ENUM_Dump(&y, b);
    x.length = nlen(&x);
    y.length = nlen(&y);
    if (cmp(x.word, x.length, y.word, y.length) >= 0) return Euclid(r, &x, &y);
    return Euclid(r, &y, &x);
}

int EN_LCM(ENUM* r, const ENUM* a, const ENUM* b) {
    ENUM g, p, q;
    if (!EN_GCD(&g, a, b) || nlen(&g) == 0) return 0;
    if (!EN_Mul(&p, a, b)) return 0;
    p.sign = 0;
    if (!EN_Div(&q, nullptr, &p, &g)) return 0;
    ENUM_Dump(r, &q);
    return 1;
}

}  // extern "C"
