// Arithmetic in GF(2^8) with the reduction polynomial x^8 + x^4 + x^3 + x^2 + 1
// (0x11D) and the generator alpha = 2, for the threshold secret sharing.
// Elements are held in 32-bit unsigned integers with values 0 .. 255;
// addition is the exclusive or, products and quotients go through the
// logarithm tables. Operands above 255 are taken modulo 256 so that no table
// is read out of bounds.
#pragma once
#include <stdint.h>

typedef uint32_t GF256;

#ifdef __cplusplus
extern "C" {
#endif

// Entry e (0 .. 254) is alpha^e.
extern const uint8_t GF2_8_powers_to_int[255];
// Entry v - 1 (v = 1 .. 255) is the logarithm of v to base alpha.
extern const uint8_t GF2_8_int_to_powers[255];

// e = v modulo 256, in 0 .. 255.
void GF256_init(GF256* e, int32_t v);
void GF256_put(GF256* e, GF256 v);
GF256 GF256_add(GF256 a, GF256 b);
GF256 GF256_sub(GF256 a, GF256 b);
// The logarithm of a to base alpha; -1 for 0.
int32_t GF256_pow(GF256 a);
GF256 GF256_mul(GF256 a, GF256 b);
// a / b; 0 when a is 0. Division by 0 is not defined (gives 0).
GF256 GF256_div(GF256 a, GF256 b);
GF256 GF256_min(GF256 a, GF256 b);
GF256 GF256_max(GF256 a, GF256 b);
int GF256_isSame(GF256 a, GF256 b);

#ifdef __cplusplus
}
#endif
