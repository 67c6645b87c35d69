// DER forms of EC keys as the ECDSA contexts use them: the private key is a
// bare OCTET STRING of d, the public key a bare BIT STRING of the point
// encoding. The ECDSA signature value SEQUENCE { r, s } is written and read
// with E_ASN1_PutENUM / E_ASN1_GetENUM (ASN1_ENUM.h).
//
// Readers take (record, input, length): the element must fill length
// exactly. d may take at most E_ASN1_EC_MAX_SCALAR_BYTES octets and the
// encoding at most E_ASN1_EC_MAX_POINT_BYTES, the sizes of the engine's
// largest curve.
#pragma once
#include <stdint.h>

#include "ECurve.h"
#include "ENUM.h"

#define E_ASN1_EC_MAX_SCALAR_BYTES 30
#define E_ASN1_EC_MAX_POINT_BYTES (1 + 2 * E_ASN1_EC_MAX_SCALAR_BYTES)

#ifdef __cplusplus
extern "C" {
#endif

// OCTET STRING of d in its minimal big-endian form. Returns the size; a null
// key gives 0.
int32_t E_ASN1_PutECDSAPrivateKey(const ECKEY* key, unsigned char* out);
// 1 / -1; d = the octets as a big-endian integer.
int E_ASN1_GetECDSAPrivateKey(ENUM* d, const unsigned char* in, int32_t len);
// QX_ASN1_object_size(0, floor(b/8) + 1, 4) for d of b bits, (0, 0, 4) for 0.
int32_t E_ASN1_GetECDSAPrivateKeyBytes(const ENUM* d);
// BIT STRING (0 unused bits) of `encoded` in its minimal big-endian form.
int32_t E_ASN1_PutECDSAPublicKey(const ECKEY* key, unsigned char* out);
// 1 / -1; fills `encoded` only.
int E_ASN1_GetECDSAPublicKey(ECKEY* key, const unsigned char* in, int32_t len);
// QX_ASN1_object_size(0, floor(b/8) + 1, 3) for `encoded` of b bits, (0, 0, 3)
// for zero.
int32_t E_ASN1_GetECDSAPublicKeyBytes(const ECKEY* key);

#ifdef __cplusplus
}
#endif
