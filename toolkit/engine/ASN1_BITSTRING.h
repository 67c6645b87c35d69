// BIT STRING reading, writing and bit access of the engine's DER layer.
// Bit n is bit 7 - (n mod 8) of octet n / 8: bit 0 is the most significant
// bit of the first octet.
#pragma once
#include <stdint.h>

#include "ASN1_LIB.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads a BIT STRING (tag 3, at least the unused-bits octet) within max
// octets. The record gets type 3, flags 8 | unused-bit count, and the value
// octets with the unused bits of the last one cleared. Null on failure.
ASN1_STRING* QX_d2i_ASN1_BIT_STRING(ASN1_STRING** a, const unsigned char** pp, int32_t max);
// Writes the BIT STRING at *pp (not moved). With flag 8 the unused-bit count
// is flags & 7 and every octet is written; otherwise trailing zero octets are
// dropped and the count is the number of trailing zero bits of the last
// octet. Returns QX_ASN1_object_size(0, written value octets + 1, 3), one
// more than the octets written. With pp null nothing is written.
int32_t QX_i2d_ASN1_BIT_STRING(const ASN1_STRING* a, unsigned char** pp);
// 1 when bit n is set; 0 when it is clear or lies beyond the data.
int QX_ASN1_BIT_STRING_get_bit(const ASN1_STRING* a, int32_t n);
// Sets (value != 0) or clears bit n, growing the data when needed, and drops
// trailing zero octets. 1, or 0 for a null record, a negative n or when
// memory runs out.
int QX_ASN1_BIT_STRING_set_bit(ASN1_STRING* a, int32_t n, int value);

#ifdef __cplusplus
}
#endif
