// ENUM: the engine's fixed-size big-number record, holding either a signed
// integer (EN_ operations) or a polynomial over GF(2) (EB_ operations), and
// the arithmetic on it: conversion, comparison, shifts, addition, products,
// division, modular reduction, exponentiation, inverses, GCD and primes.
//
// Conventions: records are passed by pointer, result first. Operations that
// may be refused (an operand or result beyond the record's capacity, a zero
// or negative modulus, ...) return int: 1 on success, 0 when refused, and then
// leave their result records as they were unless stated otherwise. Nothing in
// this layer allocates: temporaries, window tables and Montgomery contexts live
// on the stack, so no operation can fail for want of memory.
//
// Zero has two forms (length 0, or length 1 with word 0 = 0) and is never
// negative; words above length hold no part of the value.
#pragma once
#include <stdint.h>

#define ENUM_MAX_WORDS 200
#define ENUM_MAX_BYTES (ENUM_MAX_WORDS * 4)
#define ENUM_MAX_BITS (ENUM_MAX_WORDS * 32)

// Value = (-1)^sign * sum(word[i] * 2^(32 i)) over i < length.
// Normal form: word[length-1] != 0 (zero is length 0, or length 1 with word 0 = 0).
typedef struct ENUM_st {
    uint32_t sign;                  // 0 non-negative, 1 negative
    uint32_t word[ENUM_MAX_WORDS];  // least significant word first
    int32_t length;                 // words in use, 0..ENUM_MAX_WORDS
} ENUM;

// A window onto words of another record, used inside division.
typedef struct ENUMP_st {
    uint32_t sign;
    uint32_t* word;
    int32_t length;
} ENUMP;

// Montgomery context for an odd modulus N, R = 2^rbits.
typedef struct EN_MONT_CTX_st {
    uint32_t rbits;   // bit length of N
    ENUM rr;          // R^2 mod N
    ENUM ninv;        // work value holding nprime
    ENUM modulus;     // copy of N
    uint32_t nprime;  // -N^-1 mod 2^32
} EN_MONT_CTX;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- conversion and copy ---- */
// Big-endian unsigned bytes; leading zero bytes are skipped. More than 800
// significant bytes, n < 0 or a null buf with n > 0: refused, r set to zero.
int U8ToENUM(ENUM* r, const uint8_t* buf, int32_t n);
void U32ToENUM(ENUM* r, uint32_t w);
// |a| in minimal big-endian bytes (at most 800); returns the count.
int ENUMToU8(uint8_t* out, const ENUM* a);
void ENUM_Dump(ENUM* r, const ENUM* a);
// |v| in exactly L bytes, zero-padded; writes nothing (returns 0) when v needs more.
int ENUMToU82(uint8_t* out, const ENUM* v, int32_t L);

/* ---- comparison (a length of 0 in an operand is rewritten to 1) ---- */
int ENUM_UComp(ENUM* a, ENUM* b);
int ENUM_Comp(ENUM* a, ENUM* b);
int EN_IsEqual(ENUM* a, ENUM* b);
int EB_IsEqual(ENUM* a, ENUM* b);
int EB_GE(const ENUM* u, const ENUM* v);
int EB_GT(const ENUM* u, const ENUM* v);

/* ---- bits ---- */
int ENUM_GetFilledBitNum(const ENUM* a);
int ENUM_IsBitSet(const ENUM* a, int32_t i);
int ENUM_MaskBit(ENUM* a, int32_t n);

/* ---- shifts (r may be a) ---- */
int ENUM_LShift(ENUM* r, const ENUM* a, int32_t n);
int ENUM_RShift(ENUM* r, const ENUM* a, int32_t n);
int ENUM_LShift1(ENUM* r, const ENUM* a);
int ENUM_RShift1(ENUM* r, const ENUM* a);

/* ---- addition and subtraction (r may be an operand) ---- */
int EN_Add(ENUM* r, const ENUM* a, const ENUM* b);
int EN_Sub(ENUM* r, const ENUM* a, const ENUM* b);
int EN_AddU32(ENUM* r, const ENUM* a, uint32_t w);
int EN_SubU32(ENUM* r, const ENUM* a, uint32_t w);
int EB_Add(ENUM* r, const ENUM* a, const ENUM* b);

/* ---- magnitude kernels (sign word of r untouched) ---- */
int NAdd(ENUM* r, const ENUM* a, const ENUM* b);
int NSub(ENUM* r, const ENUM* a, const ENUM* b);
int BAdd(ENUM* r, const ENUM* a, const ENUM* b);

/* ---- products ---- */
int EN_Mul(ENUM* r, const ENUM* a, const ENUM* b);
int EN_Sqr(ENUM* r, const ENUM* a);
int EN_Sqr2(ENUM* r, const ENUM* a);
int EB_Mul(ENUM* r, const ENUM* a, const ENUM* b);
int EB_Sqr(ENUM* r, const ENUM* a);

/* ---- division and reduction ---- */
int EN_Div(ENUM* q, ENUM* rem, const ENUM* a, const ENUM* d);
uint32_t EN_ModU32(const ENUM* a, uint32_t w);
uint32_t Diver(uint32_t hi, uint32_t lo, uint32_t d);
int EN_Mod(ENUM* r, const ENUM* a, const ENUM* m);
int EN_MulMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m);
int EN_SqrMod(ENUM* r, const ENUM* a, const ENUM* m);
int EN_SubMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* m);
int EN_MulMod224_12(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* p);
int EN_SqrMod224_12(ENUM* r, const ENUM* a, const ENUM* p);
int EB_Div(ENUM* q, ENUM* rem, const ENUM* a, const ENUM* f);
int EB_Mod(ENUM* r, const ENUM* a, const ENUM* f);
int EB_MulMod(ENUM* r, const ENUM* a, const ENUM* b, const ENUM* f);
int EB_SqrMod(ENUM* r, const ENUM* a, const ENUM* f);

/* ---- word kernels ---- */
uint32_t NMul(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w);
uint32_t NMulAdd(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w);
void NSqrer(uint32_t* r, const uint32_t* a, int32_t n);
uint32_t BPreMul(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w);
uint32_t BMulAdd(uint32_t* r, const uint32_t* a, int32_t n, uint32_t w);
void BSqrer(uint32_t* r, const uint32_t* a, int32_t n);

/* ---- window kernels of division ---- */
int ENUMP_UComp(ENUMP* w, ENUM* b);
void NSubP(ENUMP* w, const ENUMP* x, const ENUM* b);
void NAddP(ENUMP* w, const ENUMP* x, const ENUM* b);
void NSubP2(ENUMP* w, const ENUM* a, const ENUMP* y);

/* ---- exponentiation (m > 0; any base, reduced first; |e| used) ---- */
int EN_ExpMod(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m);
int EN_ExpModA(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m);
int EN_ExpMod_Window(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m);
int EN_MONT_Exp(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* N, EN_MONT_CTX* ctx);
int EN_MONT_CTX_Set(EN_MONT_CTX* ctx, const ENUM* N);
int EN_MONT_Mul(ENUM* r, const ENUM* a, const ENUM* b, const EN_MONT_CTX* ctx);
int EN_MONT_Copy(ENUM* r, const ENUM* t, const EN_MONT_CTX* ctx);

/* ---- inverse, GCD, LCM ----
   EN_Inv: 1 with r = a^-1 mod n; -1 when gcd(a, n) != 1 (r = 0) or when a or
   n is negative or n is zero (r untouched). EB_Inv: 1, r = 0 when no inverse;
   0 for a zero modulus. */
int EN_Inv(ENUM* r, const ENUM* a, const ENUM* n);
int EN_Inv2(ENUM* r, const ENUM* a, const ENUM* n);
int EB_Inv(ENUM* r, const ENUM* a, const ENUM* f);
int EN_GCD(ENUM* r, const ENUM* a, const ENUM* b);
int Euclid(ENUM* r, ENUM* a, ENUM* b);
int EN_LCM(ENUM* r, const ENUM* a, const ENUM* b);

/* ---- test hook for the exponentiation and division kernels: 0 (default)
   uses the fastest available (64-bit limbs, AVX-512 IFMA on processors that
   have it, with the CRT halves interleaved; else, for 1024- and 1536-bit
   moduli, the fixed-size kernels in assembly on MULX/ADX where the
   processor has BMI2 and ADX, else for secret exponents the AVX2
   exponentiation, else the fixed-size kernels in C, with AVX2 table reads;
   MULX/ADX for other sizes); 1 forces the portable 32-bit-word paths
   (products and division included); 2 uses 64-bit limbs without MULX/ADX;
   3 everything of 0 but IFMA; 4 MULX/ADX only (no fixed-size kernel, no
   vector code); 5 as 3 with the fixed-size kernels in C (product scanning)
   in place of the assembly and the AVX2 exponentiation; 6 as 5 with the
   AVX2 exponentiation for secret exponents. ---- */
void EN_SetPortableOnly(int portable);

#ifdef __cplusplus
}
#endif

#include "EN_Prime.h"
#include "FIPS186.h"
