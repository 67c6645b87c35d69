// Point arithmetic on the binary curves (sect163k1, c2pnb163v1, sect233k1,
// sect233r1): affine addition and doubling, the x-only Montgomery ladder of
// Lopez and Dahab and the fixed-base combs of the two 163-bit curves.
// Points are affine in and out; the point at infinity is (0, 0).
#pragma once
#include "ECurve.h"

#ifdef __cplusplus
extern "C" {
#endif

// PointAdd slot: R = P + Q (doubling when P = Q; either operand may be the
// point at infinity). R may be the same record as P or Q.
void EBP_Add(const ECURVE* curve, EPOINT* R, const EPOINT* P, const EPOINT* Q);
// PointMul slot (and PointMulBase of the 233-bit curves): R = k P.
void EBP_Mul_Projective(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
// PointMulBase of sect163k1 / c2pnb163v1: R = k G from PData163_1 /
// PData163_4; P is not read.
void EBP_Mul_FixedBasedComb163_1(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
void EBP_Mul_FixedBasedComb163_4(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
// Ladder steps in x-only projective coordinates (X, Z), x = X / Z:
// (X, Z) = 2 (X, Z) in place;
void BMdouble(const ECURVE* curve, ENUM* X, ENUM* Z);
// (X1, Z1) = (X1, Z1) + (X2, Z2), x being the affine x of their difference.
void BMadd(const ECURVE* curve, ENUM* X1, ENUM* Z1, const ENUM* X2, const ENUM* Z2, const ENUM* x);

#ifdef __cplusplus
}
#endif
