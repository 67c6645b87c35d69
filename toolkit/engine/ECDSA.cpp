// ECDSA key generation, signing and verification (ANSI X9.62).
#include "ECDSA.h"

#include <string.h>

#include "ConstTime.h"
#include "ECField.h"
#include "PointOp.h"

namespace {

int drawScalar(ENUM* out, const ENUM* n) { return ENUM_X962Random(out, 1, n); }

using ecf::enumBits;
using ecf::enumCmp;
using ecf::enumIsZero;
using ecf::wipe;

// Attempts of signing before a generator that keeps giving unusable values
// is given up on (a working one needs a second attempt with probability
// about 2^-150).
const int kMaxSignAttempts = 64;

bool validRecord(const ENUM* a) { return a->length >= 0 && a->length <= ENUM_MAX_WORDS; }

// e = the digest reduced to the bit length of n, as an integer. The digest
// buffer receives the reduced octets.
void digestToInteger(const ECURVE* c, ENUM* e, uint8_t* digest, int32_t len) {
    if (!digest || len < 0) len = 0;
    int32_t outLen = 0;
    GetTruncedMessage(digest, len, digest, &outLen, enumBits(&c->order));
    if (outLen > ENUM_MAX_BYTES) outLen = ENUM_MAX_BYTES;
    U8ToENUM(e, digest, outLen);
}

// 1 when 1 <= v <= n - 1, for a secret v (a private key, a nonce): only
// the answer is made public.
bool inScalarRange(const ECURVE* c, const ENUM* v) { return ecf::scalarInRange(v, &c->order); }

// s = k^-1 (e + r d) mod n in fixed limbs, Montgomery form over the odd n:
// the inverse by Fermat's little theorem, no branch and no index on k or d.
// s is the signature's and made public. False (s untouched) where the
// values do not fit N limbs.
template <int N>
bool signScalar(ENUM* s, const ENUM* n, const ENUM* k, const ENUM* d, const ENUM* r, const ENUM* e) {
    ecf::Fp<N> F;
    uint64_t kv[N], dv[N], rv[N], ev[N];
    if (!F.init(n) || !ecf::scalarLimbs<N>(kv, k) || !ecf::scalarLimbs<N>(dv, d) || !F.load(rv, r, n) ||
        !F.load(ev, e, n))
        return false;
    F.toMont(kv, kv);
    F.toMont(dv, dv);
    uint64_t kinv[N], t[N];
    F.inv(kinv, kv);
    F.mul(t, rv, dv);
    F.add(t, t, ev);
    F.mul(t, kinv, t);
    F.fromMont(t, t);
    ct::declassify(t, sizeof t);
    ecf::fromLimbs<N>(s, t);
    wipe(kv, sizeof kv);
    wipe(dv, sizeof dv);
    wipe(kinv, sizeof kinv);
    wipe(t, sizeof t);
    return true;
}

// signScalar for the limbs n needs; false where n is longer than 256 bits.
bool signScalarFixed(ENUM* s, const ENUM* n, const ENUM* k, const ENUM* d, const ENUM* r, const ENUM* e) {
    const int32_t bits = enumBits(n);
    if (bits <= 192) return signScalar<3>(s, n, k, d, r, e);
    if (bits <= 256) return signScalar<4>(s, n, k, d, r, e);
    return false;
}

// One signing attempt with nonce k: 1 on success, 0 when r or s is zero.
int signWith(const ECURVE* c, const ENUM* d, ENUM* r, ENUM* s, const ENUM* e, const ENUM* k) {
    const ENUM* n = &c->order;
    EPOINT R;
    c->PointMulBase(c, &R, k, &c->G);
    ENUM rr, kinv, t, u;
    EN_Mod(&rr, &R.x, n);
    if (enumIsZero(&rr)) return 0;
    if (!signScalarFixed(&t, n, k, d, &rr, e)) {
        // orders beyond 256 bits: the variable-time arithmetic of ENUM
        if (EN_Inv(&kinv, k, n) != 1) return 0;
        EN_Mul(&t, &rr, d);     // r d
        EN_Add(&t, &t, e);      // e + r d
        EN_Mul(&u, &kinv, &t);  // k^-1 (e + r d)
        EN_Mod(&t, &u, n);
    }
    int ok = 0;
    if (!enumIsZero(&t)) {
        ENUM_Dump(r, &rr);
        ENUM_Dump(s, &t);
        ok = 1;
    }
    wipe(&kinv, sizeof kinv);
    wipe(&t, sizeof t);
    wipe(&u, sizeof u);
    wipe(&R, sizeof R);
    return ok;
}

void setZero(ENUM* a) {
    a->sign = 0;
    a->word[0] = 0;
    a->length = 1;
}

}  // namespace

extern "C" {

void GetTruncedMessage(const uint8_t* in, int32_t inLen, uint8_t* out, int32_t* outLen, int32_t nbits) {
    if (inLen < 0) inLen = 0;
    if (nbits >= 0 && (int64_t)nbits < 8 * (int64_t)inLen) {
        int32_t L = (nbits + 7) / 8;
        int32_t r = nbits % 8;
        if (r == 0) {
            if (out != in && L > 0) memmove(out, in, (size_t)L);
        } else {
            // from the end down, so that out may be in
            for (int32_t i = L - 1; i >= 1; --i)
                out[i] = (uint8_t)((in[i - 1] << r) | (in[i] >> (8 - r)));
            out[0] = (uint8_t)(in[0] >> (8 - r));
        }
        *outLen = L;
    } else {
        if (out != in && inLen > 0) memmove(out, in, (size_t)inLen);
        *outLen = inLen;
    }
}

int E_ECDSA_GenerateKeyPair(const ECURVE* curve, ECKEY* key) {
    if (drawScalar(&key->d, &curve->order) != 1 || !inScalarRange(curve, &key->d)) {
        wipe(key, sizeof *key);
        setZero(&key->d);
        setZero(&key->encoded);
        EPOINT_SetInfinity(&key->Q);
        return 0;
    }
    curve->PointMulBase(curve, &key->Q, &key->d, &curve->G);
    curve->Compress(curve, &key->encoded, &key->Q);
    return 1;
}

int E_ECDSA_SignWithNonce(const ECURVE* curve, const ENUM* d, ENUM* r, ENUM* s, uint8_t* digest, int32_t digestLen,
                          const ENUM* k) {
    setZero(r);
    setZero(s);
    if (!validRecord(d) || !inScalarRange(curve, k)) return 0;
    ENUM e;
    digestToInteger(curve, &e, digest, digestLen);
    int ok = signWith(curve, d, r, s, &e, k);
    wipe(&e, sizeof e);
    return ok;
}

int E_ECDSA_Sign(const ECURVE* curve, const ENUM* d, ENUM* r, ENUM* s, uint8_t* digest, int32_t digestLen) {
    setZero(r);
    setZero(s);
    if (!validRecord(d)) return 0;
    ENUM e, k;
    digestToInteger(curve, &e, digest, digestLen);
    int ok = 0;
    for (int attempt = 0; attempt < kMaxSignAttempts && !ok; ++attempt) {
        if (drawScalar(&k, &curve->order) != 1) break;
        if (!inScalarRange(curve, &k)) continue;
        ok = signWith(curve, d, r, s, &e, &k);
    }
    wipe(&k, sizeof k);
    wipe(&e, sizeof e);
    return ok;
}

int E_ECDSA_Verify(const ECURVE* curve, ECKEY* pub, uint8_t* digest, int32_t digestLen, const ENUM* r, const ENUM* s) {
    if (!inScalarRange(curve, r) || !inScalarRange(curve, s)) return -1;
    if (!validRecord(&pub->encoded)) return -1;
    if (!curve->Decompress(curve, &pub->Q, &pub->encoded)) return -1;
    if (!EC_CheckPublicPoint(curve, &pub->Q)) return -1;
    const ENUM* n = &curve->order;
    ENUM e, w, u1, u2;
    digestToInteger(curve, &e, digest, digestLen);
    if (EN_Inv(&w, s, n) != 1) return -1;
    EN_Mod(&e, &e, n);
    EN_MulMod(&u1, &e, &w, n);
    EN_MulMod(&u2, r, &w, n);
    int match = 0;
    if (ecp::verifyBase(curve, &u1, &u2, &pub->Q, r, &match)) return match ? 1 : -1;
    EPOINT X, Y;
    curve->PointMulBase(curve, &X, &u1, &curve->G);
    curve->PointMul(curve, &Y, &u2, &pub->Q);
    curve->PointAdd(curve, &X, &X, &Y);
    if (EPOINT_IsInfinity(&X)) return -1;
    ENUM v, rc;
    EN_Mod(&v, &X.x, n);
    ENUM_Dump(&rc, r);
    return enumCmp(&v, &rc) == 0 ? 1 : -1;
}

}  // extern "C"
