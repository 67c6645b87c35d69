// Point encoding and curve checks: the octet-string form of points (SEC 1 /
// ANSI X9.62: 04 || X || Y uncompressed, 02 or 03 || X compressed) held as a
// big-endian ENUM, the square root and quadratic solution that decoding
// needs, the on-curve tests and the trace-based x-only compression of binary
// curves. The Compress, Decompress and FindY slots of the curve records point
// here.
#pragma once
#include <stdint.h>

#include "ECurve.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1: points are written compressed (02/03); any other value: uncompressed
// (04). Starts at 0; the engine never changes it.
extern int32_t Point_Compress_Flag;

/* ---- encoding ---- */
void ENP_Compress(const ECURVE* curve, ENUM* out, const EPOINT* P);
void EBP_Compress(const ECURVE* curve, ENUM* out, const EPOINT* P);
void EN_Compress(const ECURVE* curve, ENUM* out, const ENUM* x, const ENUM* y);
void EB_Compress(const ECURVE* curve, ENUM* out, const ENUM* x, const ENUM* y);
// The compression bit: the low bit of y (prime curves), of y/x (binary
// curves, 0 when x = 0).
void EN_CompressY(const ECURVE* curve, uint32_t* bit, const ENUM* x, const ENUM* y);
void EB_CompressY(const ECURVE* curve, uint32_t* bit, const ENUM* x, const ENUM* y);

/* ---- decoding: 1 accepted, 0 refused ---- */
// Refused: zero input, a first octet other than 02, 03, 04, a wrong length,
// a coordinate not below the field size, a compressed x without a point,
// an uncompressed point off the curve.
int ENP_Decompress(const ECURVE* curve, EPOINT* P, const ENUM* in);
int EBP_Decompress(const ECURVE* curve, EPOINT* P, const ENUM* in);
int EN_Decompress(const ECURVE* curve, ENUM* x, ENUM* y, const ENUM* in);
int EB_Decompress(const ECURVE* curve, ENUM* x, ENUM* y, const ENUM* in);
// y of the point with this x and compression bit; 1 found, 0 none.
int EN_DecompressY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit);
int EB_DecompressY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit);
// FindY slots: some y with (x, y) on the curve; the bit is not used.
int EN_FindY1(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit);
int EB_FindY(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit);

/* ---- curve equation (no range or subgroup check) ---- */
int ENP_IsCurvePoint(const ECURVE* curve, const EPOINT* P);
int EBP_IsCurvePoint(const ECURVE* curve, const EPOINT* P);

/* ---- trace and x-only compression of binary curves ---- */
void EB_Tr(const ECURVE* curve, ENUM* out, const ENUM* u);
void EB_CompressX(const ECURVE* curve, ENUM* out, const ENUM* x);
// x = c << 1 with bit 0 chosen so that Tr(x) = Tr(a); 1 when bit 0 stayed 0.
int EB_DecompressX(const ECURVE* curve, ENUM* x, const ENUM* c);

#ifdef __cplusplus
}
#endif
