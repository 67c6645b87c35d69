// Lagrange interpolation over GF(2^8) for the secret sharing.
#pragma once
#include <stdint.h>

#include "GF256.h"
#include "POINT.h"
#include "POLYNOMIAL.h"

#define POINTSET_MAX_POINTS 1000

typedef struct POINTSET_st {
    PT points[POINTSET_MAX_POINTS];
    int32_t count;
} POINTSET;

#ifdef __cplusplus
extern "C" {
#endif

// All points (0, 0), count 0.
void Lagrange_init(POINTSET* set);
// Appends pt (nothing when the set is full).
void Lagrange_addPoint(POINTSET* set, PT pt);
// 1 when no two points share an x (also for an empty set).
int Lagrange_uniquePoints(const POINTSET* set);
// y_j * prod over i != j of (x - x_i) / (x_j - x_i).
GF256 Lagrange_Pjx(const POINTSET* set, int32_t j, GF256 x);
// The interpolating polynomial's value at x.
GF256 Lagrange_fitGF256(const POINTSET* set, GF256 x);
// The polynomial y_j * prod over i != j of (z - x_i) / (x_j - x_i).
POLY Lagrange_Pj(const POINTSET* set, int32_t j);
// The interpolating polynomial.
POLY Lagrange_fit(const POINTSET* set);

#ifdef __cplusplus
}
#endif
