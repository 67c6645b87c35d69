// Elliptic-curve records of the engine: the affine point EPOINT, the key pair
// ECKEY and the curve record ECURVE, the six named curves' initialisers and
// the small point utilities the curve code is built on.
//
// Every EC routine is handed an ECURVE. The record holds the curve's
// parameters and ten slots naming the field and point routines that suit the
// curve, so ECDSA and ECDH work on prime and binary curves alike:
//   prime curves  y^2 = x^3 + a x + b            over GF(p)
//   binary curves y^2 + x y = x^3 + a x^2 + b     over GF(2^m)
// The point at infinity is written as x = 0, y = 0 (no curve here has a
// finite point (0, 0), since b != 0 on all of them).
#pragma once
#include <stdint.h>

#include "ENUM.h"

typedef struct EPOINT_st {
    ENUM x;
    ENUM y;
} EPOINT;

// An EC key pair. `encoded` holds the octet encoding of Q (first octet 02, 03
// or 04) read as a big-endian integer; the DER codecs read and write `d` and
// `encoded`, the arithmetic uses `d` and `Q`. A public key read from DER has
// only `encoded`; the curve's Decompress slot fills Q when it is used.
typedef struct ECKEY_st {
    ENUM d;
    EPOINT Q;
    ENUM encoded;
} ECKEY;

typedef struct ECURVE_st ECURVE;

// Slot types. Arguments are records, the result first.
typedef int (*EC_MOD_FN)(ENUM* out, const ENUM* in, const ENUM* modulus);
typedef int (*EC_MULMOD_FN)(ENUM* out, const ENUM* u, const ENUM* v, const ENUM* modulus);
typedef int (*EC_SQRMOD_FN)(ENUM* out, const ENUM* u, const ENUM* modulus);
typedef int (*EC_INV_FN)(ENUM* out, const ENUM* u, const ENUM* modulus);
// R = P + Q (doubling when P = Q); R may be the same record as P or Q.
typedef void (*EC_POINTADD_FN)(const ECURVE* curve, EPOINT* R, const EPOINT* P, const EPOINT* Q);
// R = k P; R may be the same record as P. The base-point combs ignore P and
// multiply the curve's own G.
typedef void (*EC_POINTMUL_FN)(const ECURVE* curve, EPOINT* R, const ENUM* k, const EPOINT* P);
// A y with (x, y) on the curve; nonzero when found.
typedef int (*EC_FINDY_FN)(const ECURVE* curve, ENUM* y, const ENUM* x, uint32_t bit);
// out = the octet encoding of P, as a big-endian integer.
typedef void (*EC_COMPRESS_FN)(const ECURVE* curve, ENUM* out, const EPOINT* P);
// P = the point of the encoding in; nonzero when accepted, 0 when refused.
typedef int (*EC_DECOMPRESS_FN)(const ECURVE* curve, EPOINT* P, const ENUM* in);

struct ECURVE_st {
    ENUM a;
    ENUM b;
    ENUM sqrtB;         // sqrt(b) in GF(2^m); binary curves only
    int32_t fieldBits;  // m: 160, 163, 224 or 233
    ENUM modulus;       // the prime p, or the reduction polynomial f (bit m set)
    EPOINT G;           // base point
    ENUM order;         // n, the prime order of G
    int16_t cofactor;   // h
    EC_MOD_FN Mod;
    EC_MULMOD_FN MulMod;
    EC_SQRMOD_FN SqrMod;
    EC_INV_FN Inv;
    EC_POINTADD_FN PointAdd;
    EC_POINTMUL_FN PointMul;
    EC_POINTMUL_FN PointMulBase;
    EC_FINDY_FN FindY;
    EC_COMPRESS_FN Compress;
    EC_DECOMPRESS_FN Decompress;
};

// Curve numbers (the last two decimal digits of the engine's EC algorithm ids).
#define EC_CURVE_SECT163K1 1
#define EC_CURVE_SECP160R1 2
#define EC_CURVE_C2PNB163V1 4
#define EC_CURVE_SECT233K1 10
#define EC_CURVE_SECT233R1 11
#define EC_CURVE_SECP224R1 12

// Comb tables of the fixed-base multiplications: 256 affine entries, x then
// y, each coordinate W 32-bit words least significant first (W = 6 for the
// 163-bit curves, 5 for secp160r1). Entry i = sum over set bits j of i of
// 2^(t j) G, t = 21 (163-bit curves) or 20 (secp160r1); entry 0 is the point
// at infinity, entry 1 is G.
#define EC_COMB_ENTRIES 256
#define EC_COMB163_WORDS 6
#define EC_COMB160_WORDS 5

#ifdef __cplusplus
extern "C" {
#endif

extern const uint32_t PData163_1[EC_COMB_ENTRIES * 2 * EC_COMB163_WORDS];
extern const uint32_t PData163_4[EC_COMB_ENTRIES * 2 * EC_COMB163_WORDS];
extern const uint32_t PData160_2[EC_COMB_ENTRIES * 2 * EC_COMB160_WORDS];

/* ---- the six initialisers; each fills every field its curve uses ---- */
void EB_Init163_1(ECURVE* curve);   // sect163k1
void EN_Init160_2(ECURVE* curve);   // secp160r1
void EB_Init163_4(ECURVE* curve);   // c2pnb163v1
void EB_Init233_10(ECURVE* curve);  // sect233k1
void EB_Init233_11(ECURVE* curve);  // sect233r1
void EN_Init224_12(ECURVE* curve);  // secp224r1

// Fills curve for a curve number (1, 2, 4, 10, 11, 12). Returns 1, or 0 for
// any other number (curve untouched).
int EC_InitCurve(ECURVE* curve, int curveNumber);

/* ---- point utilities ---- */
void EPOINT_Dump(EPOINT* dst, const EPOINT* src);
// 1 when x and y have the same lengths and words in P and Q (sign ignored).
int EBP_IsEqual(const EPOINT* P, const EPOINT* Q);
// Sets P to the point at infinity (0, 0).
void EPOINT_SetInfinity(EPOINT* P);
// 1 when P is the point at infinity (both coordinates zero, either form).
int EPOINT_IsInfinity(const EPOINT* P);

// Checks a point that came from outside before it is used as a public key:
// both coordinates are reduced field elements, P is not the point at
// infinity, lies on the curve and, where the cofactor is not 1, lies in the
// subgroup of order n (n P is the point at infinity). 1 accepted, 0 refused.
int EC_CheckPublicPoint(const ECURVE* curve, const EPOINT* P);

// Selects how the point routines compute, for tests: 0 only through the
// record's slots, 1 with fixed-size limbs without processor extensions, 2
// with fixed-size limbs and the carry-less multiply instruction where the
// processor has it, and secp224r1's dedicated field reduction where it has
// MULX and ADX (the default). All give the same results. Returns the
// previous setting; other values leave it unchanged. Not for use while other
// threads compute.
int EC_SetArithmeticMode(int mode);

#ifdef __cplusplus
}
#endif
