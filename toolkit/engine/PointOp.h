// Point arithmetic on the prime curves (secp160r1, secp224r1): affine
// addition and doubling, sliding-window scalar multiplication and the
// fixed-base comb of secp160r1 with the routine that computes its table.
// Points are affine in and out; the point at infinity is (0, 0).
#pragma once
#include "ECurve.h"

#ifdef __cplusplus
extern "C" {
#endif

// PointAdd slot: R = P + Q (doubling when P = Q; either operand may be the
// point at infinity). R may be the same record as P or Q.
void ENP_Add_Projective(const ECURVE* curve, EPOINT* R, const EPOINT* P, const EPOINT* Q);
// PointMul slot (and PointMulBase of secp224r1): R = k P, k >= 0.
void ENP_Mul_SlidingWindow(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
// PointMulBase of secp160r1: R = k G from the table PData160_2; P is not read.
void ENP_Mul_FixedBasedComb160_2(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
// Fills table[0 .. 255] with the comb table of G (width 8, teeth of 20 bits);
// spare is not read.
void ENP_FBC_Precompute160_w8(const ECURVE* curve, EPOINT* table, EPOINT* spare, const EPOINT* G);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace ecp {
// R = u1 G + u2 Q for public scalars u1, u2 >= 0 (signature verification),
// G the record's base point, in one chain of doublings where the curve
// allows it (secp224r1 with its own base point and the slots of this file,
// arithmetic mode 1 or 2); the branches and table reads follow the scalars.
// False, R untouched, otherwise: the caller then forms u1 G + u2 Q through
// the record's slots.
bool mulAddBase(const ECURVE* curve, EPOINT* R, const ENUM* u1, const ENUM* u2, const EPOINT* Q);
// The last step of ECDSA verification on the same terms: *match = 1 when
// u1 G + u2 Q is a finite point whose x is r modulo n (0 <= r < n), else 0;
// no inversion is made. False, *match untouched, where mulAddBase does not
// apply.
bool verifyBase(const ECURVE* curve, const ENUM* u1, const ENUM* u2, const EPOINT* Q, const ENUM* r, int* match);
}  // namespace ecp
#endif
