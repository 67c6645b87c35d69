// Probable-prime tests and prime generation over ENUM integers.
// Generators return 1 with a prime in their result, or 0 when they cannot
// proceed (bit length out of range, the random source failing, or an
// implausibly long search); they never return an unchecked value.
#pragma once
#include <stdint.h>
#include "ENUM.h"

#ifdef __cplusplus
extern "C" {
#endif

// The first 2,048 primes, 2, 3, 5, ... 17,863.
extern const uint32_t primetable[2048];

int EN_GeneratePrimeRSA(ENUM* p, int32_t bits);
int EN_IsPrime(const ENUM* n);
int IsPrime(const ENUM* n, int rounds);
int ProbablePrime(ENUM* r, int32_t bits);
int IsPrimeRSA(const ENUM* n, int checks);
int Reciprocal(ENUM* inv, const ENUM* m);
int Reciprocal_Mod_Mul(ENUM* r, const ENUM* x, const ENUM* y, const ENUM* m, const ENUM* inv, int k);
int EN_GeneratePrimeStrongRSA(ENUM* p, int32_t bits);
int EN_IsStrongPrime(const ENUM* p);
int GeneratePrime(ENUM* p, int32_t bits, uint32_t e);
int GeneratePrime2(ENUM* p, ENUM* p1, ENUM* p2, int32_t bits, uint32_t e);
int EN_GeneratePrimeDH(ENUM* p, int32_t bits, const ENUM* add, const ENUM* rem);
int EN_GeneratePrimeStrongDH(ENUM* p, int32_t bits, const ENUM* add, const ENUM* rem);

#ifdef __cplusplus
}
#endif
