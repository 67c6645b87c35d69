// Cofactor elliptic-curve Diffie-Hellman.
#include "ECDH.h"

#include "ECDSA.h"
#include "ECField.h"

extern "C" {

int E_ECDH_GenerateKeyPair(const ECURVE* curve, ECKEY* key) { return E_ECDSA_GenerateKeyPair(curve, key); }

int E_ECDH_GenerateSharedKey(const ECURVE* curve, const ENUM* d, ECKEY* peer, EPOINT* out) {
    EPOINT_SetInfinity(out);
    if (d->length < 0 || d->length > ENUM_MAX_WORDS) return -1;
    if (peer->encoded.length < 0 || peer->encoded.length > ENUM_MAX_WORDS) return -1;
    if (!curve->Decompress(curve, &peer->Q, &peer->encoded)) return -1;
    if (!EC_CheckPublicPoint(curve, &peer->Q)) return -1;
    curve->PointMul(curve, out, d, &peer->Q);
    // multiply by the cofactor: one doubling for h = 2, two for h = 4
    for (int i = 0; i < curve->cofactor / 2; ++i) curve->PointAdd(curve, out, out, out);
    if (EPOINT_IsInfinity(out)) return -1;
    return 1;
}

}  // extern "C"
