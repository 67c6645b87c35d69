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
    // the cofactor goes onto the peer's public point first (one doubling
    // for h = 2, two for h = 4): h (d Q) = d (h Q), and no variable-time
    // step touches the shared point
    EPOINT hQ;
    EPOINT_Dump(&hQ, &peer->Q);
    for (int i = 0; i < curve->cofactor / 2; ++i) curve->PointAdd(curve, &hQ, &hQ, &hQ);
    curve->PointMul(curve, out, d, &hQ);
    if (EPOINT_IsInfinity(out)) return -1;
    return 1;
}

}  // extern "C"
