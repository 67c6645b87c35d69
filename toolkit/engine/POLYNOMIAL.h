// Polynomials over GF(2^8) of degree below 1000, passed by value, for the
// secret sharing. `degree` is the index of the highest non-zero coefficient
// (0 for the zero polynomial), `capacity` the highest index that may be set.
#pragma once
#include <stdint.h>

#include "GF256.h"

#define POLY_MAX_COEFFICIENTS 1000

typedef struct POLY_st {
    int32_t degree;
    int32_t capacity;
    GF256 coefficients[POLY_MAX_COEFFICIENTS];  // index 0: the constant term
} POLY;

#ifdef __cplusplus
extern "C" {
#endif

// degree = capacity = d (clamped to 0 .. 999); coefficients 0 .. d set to 0.
void Poly_putDegree(POLY* P, int32_t d);
int32_t Poly_getDegree(const POLY* P);
// Coefficient i; 0 outside 0 .. capacity.
GF256 Poly_getCoefficient(const POLY* P, int32_t i);
// Sets coefficient i (0 <= i <= capacity, else nothing) and reduces.
void Poly_setCoefficient(POLY* P, int32_t i, GF256 v);
// degree = the highest index up to the capacity with a non-zero coefficient.
void Poly_reduce(POLY* P);
// The value at x.
GF256 Poly_getAt(const POLY* P, GF256 x);
void Poly_put(POLY* dst, POLY P);
POLY Poly_add(POLY A, POLY B);
POLY Poly_sub(POLY A, POLY B);
POLY Poly_mul(POLY A, POLY B);
// Quotient of the long division (the zero polynomial when B is zero).
POLY Poly_div(POLY A, POLY B);
// A - (A / B) B.
POLY Poly_mod(POLY A, POLY B);

#ifdef __cplusplus
}
#endif
