// SEQUENCE OF INTEGER codecs for ENUM records (the ECDSA signature value is
// SEQUENCE { r, s }) and for single unsigned 32-bit values.
#pragma once
#include <stdint.h>

#include "ASN1_LIB.h"
#include "ENUM.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes SEQUENCE { INTEGER ... } of the magnitudes of vals[0..n-1] into out
// (null: size only). Each value of b bits takes floor(b/8)+1 content octets.
// Returns the encoded size, or -1 for bad arguments.
int32_t E_ASN1_PutENUM(ENUM** vals, int32_t n, unsigned char* out);
// Reads SEQUENCE { INTEGER ... } of exactly n INTEGERs from in (len octets)
// into vals[0..n-1]. This is the reader of signature values, so only DER is
// taken: the SEQUENCE fills len exactly, every length is definite and
// minimal, every identifier is the one octet 30 or 02, and every INTEGER is
// non-negative without a redundant leading octet. An INTEGER whose magnitude
// does not fit an ENUM is refused. 1 / -1.
int E_ASN1_GetENUM(ENUM** vals, int32_t n, const unsigned char* in, int32_t len);
// Encoded size of E_ASN1_PutENUM for n records laid out one after another;
// 0 for a null array.
int32_t E_ASN1_GetENUMBytes(const ENUM* vals, int32_t n);
// Writes SEQUENCE { INTEGER value } into out (null: size only); the second
// parameter is ignored. Returns the encoded size.
int32_t E_ASN1_PutU32(uint32_t value, int32_t unused, unsigned char* out);
// Reads SEQUENCE { INTEGER } and stores the low 32 bits of its magnitude.
// 1 / -1.
int E_ASN1_GetU32(uint32_t* value, const unsigned char* in, int32_t len);
// Encoded size of E_ASN1_PutU32 for the value.
int32_t E_ASN1_GetU32Bytes(uint32_t value);

#ifdef __cplusplus
}
#endif
