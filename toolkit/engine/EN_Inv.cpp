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

}  // namespace

extern "C" {

int EN_Inv(ENUM* r, const ENUM* a, const ENUM* n) {
    if ((a->sign && nlen(a)) || (n->sign && nlen(n))) return -1;
    if (nlen(n) == 0) return -1;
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
    if (nlen(f) == 0) return 0;
    ENUM A, B, X, Y, T, D, M;
    ENUM_Dump(&A, a);
    A.sign = 0;
    ENUM_Dump(&B, f);
    B.sign = 0;
    setZero(&X, 1);
    setWord(&Y, 1);
    int s = 1;
    while (nlen(&B) != 0) {
        if (!EB_Div(&D, &M, &A, &B)) return 0;
        if (!EB_Mul(&T, &D, &X)) return 0;
        EB_Add(&T, &T, &Y);
        ENUM_Dump(&A, &B);
        ENUM_Dump(&B, &M);
        ENUM_Dump(&Y, &X);
        ENUM_Dump(&X, &T);
        s = -s;
    }
    if (s < 0) EB_Add(&Y, f, &Y);
    if (isOneValue(&A))
        EB_Mod(r, &Y, f);
    else
        setZero(r, 1);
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
