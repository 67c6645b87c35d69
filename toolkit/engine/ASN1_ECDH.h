// DER forms of EC keys as the ECDH contexts use them; the same forms as
// ASN1_ECDSA.h, under the ECDH names.
#pragma once
#include <stdint.h>

#include "ASN1_ECDSA.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t E_ASN1_PutECDHPrivateKey(const ECKEY* key, unsigned char* out);
int E_ASN1_GetECDHPrivateKey(ENUM* d, const unsigned char* in, int32_t len);
int32_t E_ASN1_GetECDHPrivateKeyBytes(const ENUM* d);
int32_t E_ASN1_PutECDHPublicKey(const ECKEY* key, unsigned char* out);
int E_ASN1_GetECDHPublicKey(ECKEY* key, const unsigned char* in, int32_t len);
int32_t E_ASN1_GetECDHPublicKeyBytes(const ECKEY* key);

#ifdef __cplusplus
}
#endif
