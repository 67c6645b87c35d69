// Polynomials over GF(2^8) of the secret sharing.
#include "POLYNOMIAL.h"

#include <string.h>

namespace {

// Limits to the highest valid index, 999, not to the number of coefficients.
int32_t clampIndex(int32_t i) {
    if (i < 0) return 0;
    if (i > POLY_MAX_COEFFICIENTS - 1) return POLY_MAX_COEFFICIENTS - 1;
    return i;
}

// Brings a record from outside into range before it is indexed.
void sanitise(POLY* P) {
    // The capacity is clamped first because the degree is then limited by it.
    P->capacity = clampIndex(P->capacity);
    P->degree = clampIndex(P->degree);
    if (P->degree > P->capacity) P->degree = P->capacity;
}

}  // namespace

extern "C" {

// Coefficients above d are left untouched, so nothing may read beyond the capacity.
void Poly_putDegree(POLY* P, int32_t d) {
    d = clampIndex(d);
    P->degree = d;
    P->capacity = d;
    for (int32_t i = 0; i <= d; ++i) P->coefficients[i] = 0;
}

int32_t Poly_getDegree(const POLY* P) { return P->degree; }

GF256 Poly_getCoefficient(const POLY* P, int32_t i) {
    if (i < 0 || i > P->capacity || i >= POLY_MAX_COEFFICIENTS) return 0;
    return P->coefficients[i];
}

// The capacity survives the reduction, so coefficients can be set in any order, including above
// the current degree.
void Poly_setCoefficient(POLY* P, int32_t i, GF256 v) {
    sanitise(P);
    if (i < 0 || i > P->capacity) return;
    P->coefficients[i] = v;
    Poly_reduce(P);
}

void Poly_reduce(POLY* P) {
    sanitise(P);
    // Searches down from the capacity, not the old degree, to find coefficients set above it. It
    // stops at index 0, which gives the zero polynomial degree 0.
    int32_t d = P->capacity;
    while (d > 0 && P->coefficients[d] == 0) --d;
    P->degree = d;
}

GF256 Poly_getAt(const POLY* P, GF256 x) {
    int32_t d = clampIndex(P->degree);
    GF256 acc = 0;
    // Horner's rule: for degree 2 this computes (c2 x + c1) x + c0.
    for (int32_t i = d; i >= 0; --i) acc = GF256_add(GF256_mul(acc, x), P->coefficients[i]);
    return acc;
}

void Poly_put(POLY* dst, POLY P) {
    sanitise(&P);
    dst->degree = P.degree;
    dst->capacity = P.capacity;
    memcpy(dst->coefficients, P.coefficients, sizeof(GF256) * (size_t)(P.capacity + 1));
}

POLY Poly_add(POLY A, POLY B) {
    sanitise(&A);
    sanitise(&B);
    POLY R;
    // R starts as a copy of the operand of higher degree, so every index up to lo.degree is
    // already within its capacity.
    const POLY& hi = A.degree > B.degree ? A : B;
    const POLY& lo = A.degree > B.degree ? B : A;
    Poly_put(&R, hi);
    for (int32_t i = 0; i <= lo.degree; ++i) R.coefficients[i] = GF256_add(A.coefficients[i], B.coefficients[i]);
    // Leading terms can cancel: (z + 1) + (z + 2) = 3 has degree 0.
    Poly_reduce(&R);
    return R;
}

// Subtraction equals addition in a field of characteristic 2.
POLY Poly_sub(POLY A, POLY B) { return Poly_add(A, B); }

POLY Poly_mul(POLY A, POLY B) {
    sanitise(&A);
    sanitise(&B);
    POLY R;
    Poly_putDegree(&R, A.degree + B.degree);
    for (int32_t i = 0; i <= A.degree; ++i) {
        if (A.coefficients[i] == 0) continue;
        // Poly_putDegree clamps the degree to 999, so the test on i + j drops higher terms instead
        // of writing past the array.
        for (int32_t j = 0; j <= B.degree && i + j <= R.capacity; ++j)
            R.coefficients[i + j] ^= GF256_mul(A.coefficients[i], B.coefficients[j]);
    }
    Poly_reduce(&R);
    return R;
}

POLY Poly_div(POLY A, POLY B) {
    sanitise(&A);
    sanitise(&B);
    Poly_reduce(&A);
    Poly_reduce(&B);
    POLY Q;
    GF256 lead = B.coefficients[B.degree];
    // After the reduction a zero lead means that B is the zero polynomial.
    if (lead == 0 || A.degree < B.degree) {
        Poly_putDegree(&Q, 0);
        return Q;
    }
    Poly_putDegree(&Q, A.degree - B.degree);
    POLY Rm = A;
    // Each pass cancels the term of index i, as q * lead = c. For (z^2 + 1) / (z + 1), i = 2 gives
    // Q[1] = 1 and leaves z + 1; i = 1 gives Q[0] = 1 and leaves 0.
    for (int32_t i = A.degree; i >= B.degree; --i) {
        GF256 c = Rm.coefficients[i];
        if (c == 0) continue;
        GF256 q = GF256_div(c, lead);
        Q.coefficients[i - B.degree] = q;
        for (int32_t j = 0; j <= B.degree; ++j)
            Rm.coefficients[i - B.degree + j] ^= GF256_mul(q, B.coefficients[j]);
    }
    Poly_reduce(&Q);
    return Q;
}

// With B zero the quotient is zero and A comes back.
POLY Poly_mod(POLY A, POLY B) { return Poly_sub(A, Poly_mul(Poly_div(A, B), B)); }

}  // extern "C"
