// ECDSA after ANSI X9.62 on the curves of ECurve.h: key generation, signing
// and verification through the slots of the curve record, and the reduction
// of a digest to the leftmost bits of the group order.
#pragma once
#include <stdint.h>

#include "ECurve.h"

#ifdef __cplusplus
extern "C" {
#endif

// Keeps the leftmost nbits bits of in[0 .. inLen) when in is longer than
// that, right-aligned in (nbits + 7) / 8 octets; otherwise copies in. out may
// be in. *outLen receives the octet count.
void GetTruncedMessage(const uint8_t* in, int32_t inLen, uint8_t* out, int32_t* outLen, int32_t nbits);

// d = a random scalar in 1 .. n-1, Q = d G, encoded = the encoding of Q
// (Compress slot). Returns 1, or 0 when the random generator failed (the key
// is then wiped).
int E_ECDSA_GenerateKeyPair(const ECURVE* curve, ECKEY* key);

// Signs the digest with the private scalar d: (r, s), each in 1 .. n-1. The
// digest buffer is reduced in place. Returns 1, or 0 when the random
// generator failed (r and s are then zero).
int E_ECDSA_Sign(const ECURVE* curve, const ENUM* d, ENUM* r, ENUM* s, uint8_t* digest, int32_t digestLen);

// The same with the caller's per-signature value k (known-answer tests and
// deterministic nonces). Returns 1, or 0 when k is not in 1 .. n-1 or r or s
// comes out zero.
int E_ECDSA_SignWithNonce(const ECURVE* curve, const ENUM* d, ENUM* r, ENUM* s, uint8_t* digest, int32_t digestLen,
                          const ENUM* k);

// 1 when (r, s) is a valid signature of the digest under the public key,
// -1 otherwise. Only pub->encoded is read; pub->Q is filled from it. The
// public point must pass EC_CheckPublicPoint. The digest buffer is reduced
// in place.
int E_ECDSA_Verify(const ECURVE* curve, ECKEY* pub, uint8_t* digest, int32_t digestLen, const ENUM* r, const ENUM* s);

#ifdef __cplusplus
}
#endif
