// The six named curves' initialisers, the point utilities and the check of
// points that come from outside.
#include "ECurve.h"

#include <string.h>

#include "ECField.h"
#include "ECurveData.h"
#include "PointCode.h"
#include "PointOp.h"
#include "PointOp2.h"

namespace {

// Reads a hexadecimal constant (at most 2 * ENUM_MAX_BYTES digits).
void setHex(ENUM* r, const char* hex) {
    // The buffer holds 128 digits, enough for the tables below, whose longest constants have 60.
    // Longer text would keep only its low 128 digits.
    uint8_t buf[64];
    size_t n = strlen(hex);
    size_t bytes = (n + 1) / 2;
    if (bytes > sizeof buf) bytes = sizeof buf;
    memset(buf, 0, sizeof buf);
    for (size_t i = 0; i < n && i < 2 * sizeof buf; ++i) {
        // Digits are taken from the end of the text, so an odd count needs no padding. For "1c9",
        // bytes is 2: '9' and then 'c' fill buf[1] as c9, and '1' goes into buf[0], giving 01 c9.
        char c = hex[n - 1 - i];
        uint8_t v = (uint8_t)((c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10);
        size_t pos = bytes - 1 - i / 2;
        buf[pos] |= (uint8_t)((i & 1) ? v << 4 : v);
    }
    U8ToENUM(r, buf, (int32_t)bytes);
    // A constant of "0", such as a of sect233k1, may come back with length 0. It is stored in the
    // one-word form of zero, so word[0] is defined for code that reads it.
    if (r->length == 0) {
        r->word[0] = 0;
        r->length = 1;
    }
}

struct PrimeParams {
    const char *p, *a, *b, *gx, *gy, *n;
    int32_t bits;
    int16_t h;
};

struct BinaryParams {
    const char *f, *a, *b, *gx, *gy, *n;
    // The address of the text pointer, not its value: the pointer is defined in another source
    // file, so its value is no constant expression here. Its address is, which keeps these tables
    // independent of the order of static initialisation.
    const char* const* sqrtB;
    int32_t m;
    int16_t h;
};

// The order has 161 bits, one more than the field. A scalar below n can therefore need six words
// where a coordinate fits in five, so scalar buffers must not be sized from bits.
const PrimeParams kSecp160r1 = {
    "ffffffffffffffffffffffffffffffff7fffffff", "ffffffffffffffffffffffffffffffff7ffffffc",
    "1c97befc54bd7a8b65acf89f81d4d4adc565fa45", "4a96b5688ef573284664698968c38bb913cbfc82",
    "23a628553168947d59dcc912042351377ac5fb32", "0100000000000000000001f4c8f927aed3ca752257",
    160, 1};

const PrimeParams kSecp224r1 = {
    "ffffffffffffffffffffffffffffffff000000000000000000000001",
    "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe",
    "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
    "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
    "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
    "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d",
    224, 1};

const BinaryParams kSect163k1 = {
    "0800000000000000000000000000000000000000c9", "1", "1",
    "02fe13c0537bbc11acaa07d793de4e6d5e5c94eee8", "0289070fb05d38ff58321f2e800536d538ccdaa3d9",
    "04000000000000000000020108a2e0cc0d99f8a5ef", &kSqrtB_sect163k1, 163, 2};

const BinaryParams kC2pnb163v1 = {
    "080000000000000000000000000000000000000107", "072546b5435234a422e0789675f432c89435de5242",
    "c9517d06d5240d3cff38c74b20b6cd4d6f9dd4d9", "07af69989546103d79329fcc3d74880f33bbe803cb",
    "01ec23211b5966adea1d3f87f7ea5848aef0b7ca9f", "0400000000000000000001e60fc8821cc74daeafc1",
    &kSqrtB_c2pnb163v1, 163, 2};

const BinaryParams kSect233k1 = {
    "020000000000000000000000000000000000000004000000000000000001", "0", "1",
    "017232ba853a7e731af129f22ff4149563a419c26bf50a4c9d6eefad6126",
    "01db537dece819b7f70f555a67c427a8cd9bf18aeb9b56e0c11056fae6a3",
    "8000000000000000000000000000069d5bb915bcd46efb1ad5f173abdf", &kSqrtB_sect233k1, 233, 4};

const BinaryParams kSect233r1 = {
    "020000000000000000000000000000000000000004000000000000000001", "1",
    "66647ede6c332c7f8c0923bb58213b333b20e9ce4281fe115f7d8f90ad",
    "fac9dfcbac8313bb2139f1bb755fef65bc391f8b36f8f8eb7371fd558b",
    "01006a08a41903350678e58528bebf8a0beff867a7ca36716f7e01f81052",
    "01000000000000000000000000000013e974e72f8a6922031d2603cfe0d7", &kSqrtB_sect233r1, 233, 2};

// Leaves sqrtB unwritten, so code reached through a prime curve must not read it.
void initPrime(ECURVE* c, const PrimeParams& q) {
    setHex(&c->a, q.a);
    setHex(&c->b, q.b);
    c->fieldBits = q.bits;
    setHex(&c->modulus, q.p);
    setHex(&c->G.x, q.gx);
    setHex(&c->G.y, q.gy);
    setHex(&c->order, q.n);
    c->cofactor = q.h;
    c->Mod = EN_Mod;
    c->MulMod = EN_MulMod;
    c->SqrMod = EN_SqrMod;
    c->Inv = EN_Inv;
    c->PointAdd = ENP_Add_Projective;
    c->PointMul = ENP_Mul_SlidingWindow;
    // The general routine multiplies the P it is given, while a comb placed in this slot ignores
    // P. Callers should pass &curve->G so that either works.
    c->PointMulBase = ENP_Mul_SlidingWindow;
    c->FindY = EN_FindY1;
    c->Compress = ENP_Compress;
    c->Decompress = ENP_Decompress;
}

void initBinary(ECURVE* c, const BinaryParams& q) {
    setHex(&c->a, q.a);
    setHex(&c->b, q.b);
    setHex(&c->sqrtB, *q.sqrtB);
    c->fieldBits = q.m;
    setHex(&c->modulus, q.f);
    setHex(&c->G.x, q.gx);
    setHex(&c->G.y, q.gy);
    setHex(&c->order, q.n);
    c->cofactor = q.h;
    c->Mod = EB_Mod;
    c->MulMod = EB_MulMod;
    c->SqrMod = EB_SqrMod;
    c->Inv = EB_Inv;
    c->PointAdd = EBP_Add;
    c->PointMul = EBP_Mul_Projective;
    c->PointMulBase = EBP_Mul_Projective;
    c->FindY = EB_FindY;
    c->Compress = EBP_Compress;
    c->Decompress = EBP_Decompress;
}

// The Mod slot doubles as the field type tag. Giving a binary curve another reduction routine
// would make EC_CheckPublicPoint treat it as a prime curve.
bool isBinary(const ECURVE* c) { return c->Mod == EB_Mod; }

}  // namespace

extern "C" {

void EB_Init163_1(ECURVE* curve) {
    initBinary(curve, kSect163k1);
    // Must follow initBinary, which sets this slot to the general multiplication.
    curve->PointMulBase = EBP_Mul_FixedBasedComb163_1;
}

void EN_Init160_2(ECURVE* curve) {
    initPrime(curve, kSecp160r1);
    curve->PointMulBase = ENP_Mul_FixedBasedComb160_2;
}

void EB_Init163_4(ECURVE* curve) {
    initBinary(curve, kC2pnb163v1);
    curve->PointMulBase = EBP_Mul_FixedBasedComb163_4;
}

void EB_Init233_10(ECURVE* curve) { initBinary(curve, kSect233k1); }

void EB_Init233_11(ECURVE* curve) { initBinary(curve, kSect233r1); }

void EN_Init224_12(ECURVE* curve) {
    initPrime(curve, kSecp224r1);
    curve->MulMod = EN_MulMod224_12;
    curve->SqrMod = EN_SqrMod224_12;
}

int EC_InitCurve(ECURVE* curve, int curveNumber) {
    switch (curveNumber) {
        case EC_CURVE_SECT163K1: EB_Init163_1(curve); return 1;
        case EC_CURVE_SECP160R1: EN_Init160_2(curve); return 1;
        case EC_CURVE_C2PNB163V1: EB_Init163_4(curve); return 1;
        case EC_CURVE_SECT233K1: EB_Init233_10(curve); return 1;
        case EC_CURVE_SECT233R1: EB_Init233_11(curve); return 1;
        case EC_CURVE_SECP224R1: EN_Init224_12(curve); return 1;
        default: return 0;
    }
}

void EPOINT_Dump(EPOINT* dst, const EPOINT* src) {
    ENUM_Dump(&dst->x, &src->x);
    ENUM_Dump(&dst->y, &src->y);
}

int EBP_IsEqual(const EPOINT* P, const EPOINT* Q) {
    const ENUM* a[2] = {&P->x, &P->y};
    const ENUM* b[2] = {&Q->x, &Q->y};
    for (int c = 0; c < 2; ++c) {
        int32_t n = a[c]->length;
        // The two forms of zero differ in length and so compare as unequal; use EPOINT_IsInfinity
        // to test for infinity. The range test keeps memcmp inside the word array.
        if (n != b[c]->length || n < 0 || n > ENUM_MAX_WORDS) return 0;
        if (n && memcmp(a[c]->word, b[c]->word, (size_t)n * 4) != 0) return 0;
    }
    return 1;
}

void EPOINT_SetInfinity(EPOINT* P) {
    ecf::enumSetWord(&P->x, 0);
    ecf::enumSetWord(&P->y, 0);
}

int EPOINT_IsInfinity(const EPOINT* P) {
    return ecf::enumIsZero(&P->x) && ecf::enumIsZero(&P->y);
}

int EC_CheckPublicPoint(const ECURVE* curve, const EPOINT* P) {
    const bool binary = isBinary(curve);
    const ENUM* coord[2] = {&P->x, &P->y};
    for (int i = 0; i < 2; ++i) {
        const ENUM* v = coord[i];
        // Comes first because the later checks read words up to length.
        if (v->length < 0 || v->length > ENUM_MAX_WORDS) return 0;
        if (v->sign && !ecf::enumIsZero(v)) return 0;
        if (binary) {
            // The modulus has bit m set, so a reduced element has at most m bits: for m = 163, bit
            // 162 may be set but bit 163 may not.
            if (ecf::enumBits(v) > curve->fieldBits) return 0;
        } else if (ecf::enumCmp(v, &curve->modulus) >= 0) {
            return 0;
        }
    }
    if (EPOINT_IsInfinity(P)) return 0;
    if (!(binary ? EBP_IsCurvePoint(curve, P) : ENP_IsCurvePoint(curve, P))) return 0;
    // With cofactor 1 every point of the curve is already in the subgroup of order n, so the
    // costly multiplication is skipped.
    if (curve->cofactor != 1) {
        // (0, sqrt b) has order 2 on a binary curve; the ladder below sends
        // every multiple of a point with x = 0 to the point at infinity, so
        // it is refused here.
        if (binary && ecf::enumIsZero(&P->x)) return 0;
        EPOINT T;
        // Needs PointMul, since a comb would ignore P, and needs the scalar n used unreduced,
        // since n mod n = 0 would send every point to infinity. With cofactor 2, a point of order
        // 2n gives the point of order 2 here and is refused.
        curve->PointMul(curve, &T, &curve->order, P);
        if (!EPOINT_IsInfinity(&T)) return 0;
    }
    return 1;
}

}  // extern "C"
