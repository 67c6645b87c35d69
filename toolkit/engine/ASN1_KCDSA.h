// DER forms of KCDSA keys, domain parameters and signatures.
//
// Writers take (key, output): a null output gives the encoded size without
// writing, a null key gives 0. Readers take (key, input, length) and return
// 1 or -1; length is the number of octets available at input, and no
// element may run past it. INTEGERs are stored as magnitudes and may take
// at most E_KCDSA_MAX_P_BYTES octets; R at most E_KCDSA_MAX_HASH_BYTES.
#pragma once
#include <stdint.h>

#include "KCDSA.h"

#ifdef __cplusplus
extern "C" {
#endif

// SEQUENCE { p, q, g, y }. The reader also takes a bare INTEGER y (first
// octet 0x02 or 0x22) filling the whole length; p, q, g are then unchanged.
int32_t E_ASN1_PutKCDSAPublicKey(const KCDSAKEY* key, unsigned char* out);
int E_ASN1_GetKCDSAPublicKey(KCDSAKEY* key, const unsigned char* in, int32_t len);
int32_t E_ASN1_GetKCDSAPublicKeyBytes(const KCDSAKEY* key);
// SEQUENCE { p, q, g, x, y }.
int32_t E_ASN1_PutKCDSAPrivateKey(const KCDSAKEY* key, unsigned char* out);
int E_ASN1_GetKCDSAPrivateKey(KCDSAKEY* key, const unsigned char* in, int32_t len);
// Size of the private key DER plus 3.
int32_t E_ASN1_GetKCDSAPrivateKeyBytes(const KCDSAKEY* key);
// SEQUENCE { p, q, g }.
int32_t E_ASN1_PutKCDSAParams(const KCDSAKEY* key, unsigned char* out);
int E_ASN1_GetKCDSAParams(KCDSAKEY* key, const unsigned char* in, int32_t len);
int32_t E_ASN1_GetKCDSAParamsBytes(const KCDSAKEY* key);
// SEQUENCE { rValue BIT STRING, sValue INTEGER } from values[0] (R octets,
// ceil(bits[0] / 8) of them) and values[1] (S octets, ceil(bits[1] / 8)).
// Returns the size, or -1 for unusable arguments.
int32_t E_ASN1_PutKCDSASign(const uint8_t* const* values, const int32_t* bits, unsigned char* out);
// Reads R (the BIT STRING octets as an integer) into vals[0] and S into
// vals[1]; count is not looked at. DER only: the SEQUENCE fills len exactly,
// lengths are definite and minimal, R has no unused bits and at least one
// octet, S is a non-negative INTEGER without a redundant leading octet.
int E_ASN1_GetKCDSASign(ENUM** vals, int32_t count, const unsigned char* in, int32_t len);

#ifdef __cplusplus
}
#endif
