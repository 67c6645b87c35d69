// Elliptic-curve Diffie-Hellman with cofactor multiplication (the cofactor
// Diffie-Hellman primitive of SEC 1 / ANSI X9.63).
#pragma once
#include "ECurve.h"

#ifdef __cplusplus
extern "C" {
#endif

// The same procedure as E_ECDSA_GenerateKeyPair. Returns 1, or 0 when the
// random generator failed (key wiped).
int E_ECDH_GenerateKeyPair(const ECURVE* curve, ECKEY* key);

// out = h d Q for the peer's public key Q (only peer->encoded is read;
// peer->Q is filled from it). Returns 1, or -1 when the peer's encoding is
// refused, its point fails EC_CheckPublicPoint, or the result is the point
// at infinity (d = 0, for instance). The shared secret is the x of out,
// written as (fieldBits + 7) / 8 octets.
int E_ECDH_GenerateSharedKey(const ECURVE* curve, const ENUM* d, ECKEY* peer, EPOINT* out);

#ifdef __cplusplus
}
#endif
