// Lagrange interpolation over GF(2^8).
#include "LAGRANGE.h"

namespace {

// Clamps the stored count to 0 .. 1000 so that no loop here can index outside points, even when
// the record was not filled through Lagrange_init and Lagrange_addPoint.
int32_t countOf(const POINTSET* set) {
    int32_t n = set->count;
    if (n < 0) return 0;
    if (n > POINTSET_MAX_POINTS) return POINTSET_MAX_POINTS;
    return n;
}

}  // namespace

extern "C" {

void Lagrange_init(POINTSET* set) {
    for (int32_t i = 0; i < POINTSET_MAX_POINTS; ++i) Pt_init(&set->points[i]);
    set->count = 0;
}

// Takes the clamped count as the next free index, so a negative count is treated as an empty set
// and pt lands at index 0.
void Lagrange_addPoint(POINTSET* set, PT pt) {
    int32_t n = countOf(set);
    if (n >= POINTSET_MAX_POINTS) return;
    set->points[n] = pt;
    set->count = n + 1;
}

int Lagrange_uniquePoints(const POINTSET* set) {
    int32_t n = countOf(set);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (GF256_isSame(set->points[i].x, set->points[j].x)) return 0;
    return 1;
}

// Gathers numerator and denominator separately so that a single field division is enough. At x =
// x_j both products are equal and the result is y_j; at another point's x the numerator holds a
// zero factor. The x values must be distinct, or den becomes 0.
GF256 Lagrange_Pjx(const POINTSET* set, int32_t j, GF256 x) {
    int32_t n = countOf(set);
    if (j < 0 || j >= n) return 0;
    GF256 num = 1, den = 1;
    const GF256 xj = set->points[j].x;
    for (int32_t i = 0; i < n; ++i) {
        if (i == j) continue;
        num = GF256_mul(num, GF256_sub(x, set->points[i].x));
        den = GF256_mul(den, GF256_sub(xj, set->points[i].x));
    }
    return GF256_mul(set->points[j].y, GF256_div(num, den));
}

// Adds the n basis terms at x without building a polynomial; an empty set gives 0.
GF256 Lagrange_fitGF256(const POINTSET* set, GF256 x) {
    GF256 acc = 0;
    for (int32_t j = 0; j < countOf(set); ++j) acc = GF256_add(acc, Lagrange_Pjx(set, j, x));
    return acc;
}

POLY Lagrange_Pj(const POINTSET* set, int32_t j) {
    POLY P;
    Poly_putDegree(&P, 0);
    int32_t n = countOf(set);
    if (j < 0 || j >= n) return P;
    // Starting from the constant y_j scales the whole product, so no final multiplication is
    // needed.
    Poly_setCoefficient(&P, 0, set->points[j].y);
    const GF256 xj = set->points[j].x;
    for (int32_t i = 0; i < n; ++i) {
        if (i == j) continue;
        // (z - x_i) / (x_j - x_i)
        GF256 d = GF256_sub(xj, set->points[i].x);
        POLY L;
        Poly_putDegree(&L, 1);
        // The constant term is -x_i / d; the minus sign vanishes because in GF(2^8) every element
        // is its own negative.
        L.coefficients[0] = GF256_div(set->points[i].x, d);
        L.coefficients[1] = GF256_div(1, d);
        Poly_reduce(&L);
        P = Poly_mul(P, L);
    }
    return P;
}

// Sums the basis polynomials. Each is a product of n - 1 linear factors, so the degree stays at
// most n - 1.
POLY Lagrange_fit(const POINTSET* set) {
    POLY P;
    Poly_putDegree(&P, 0);
    for (int32_t j = 0; j < countOf(set); ++j) P = Poly_add(P, Lagrange_Pj(set, j));
    return P;
}

}  // extern "C"
