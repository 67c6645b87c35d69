// DER forms of RSA keys (PKCS#1 v2.1, RFC 3447 appendix A.1) and the public
// exponent parameter of key generation.
//
// Writers take (key, output): a null output gives the encoded size without
// writing, a null key gives 0. Readers take (key, input, length) and return
// 1 or -1; length is the number of octets available at input, and no
// element may run past it. Every INTEGER is stored as its magnitude; one
// whose magnitude exceeds E_RSA_MAX_MODULUS_BYTES octets is refused.
#pragma once
#include <stdint.h>

#include "RSA.h"

#ifdef __cplusplus
extern "C" {
#endif

// RSAPublicKey ::= SEQUENCE { modulus, publicExponent }.
int32_t E_ASN1_PutRSAPublicKey(const RSAKEY* key, unsigned char* out);
int E_ASN1_GetRSAPublicKey(RSAKEY* key, const unsigned char* in, int32_t len);
int32_t E_ASN1_GetRSAPublicKeyBytes(const RSAKEY* key);
// RSAPrivateKey: version (0, or 1 with otherPrimeInfos when primes >= 3),
// n, e, d, p, q, dP, dQ, qInv [, otherPrimeInfos].
int32_t E_ASN1_PutRSAPrivateKey(const RSAKEY* key, unsigned char* out);
// Sets primes to 2, plus one per OtherPrimeInfo (at most two are read).
int E_ASN1_GetRSAPrivateKey(RSAKEY* key, const unsigned char* in, int32_t len);
// Size of the two-prime private key DER.
int32_t E_ASN1_GetRSAPrivateKeyBytes(const RSAKEY* key);
// Null parameters or length 0: e = 65537, 1. Otherwise exactly one INTEGER
// 02 L v1..vL with L <= 4 filling length: e = v (0 for L = 0), 1; else
// e = 0 and -1.
int E_ASN1_GetRSAPublicExponent(uint32_t* e, const unsigned char* params, int32_t len);

#ifdef __cplusplus
}
#endif
