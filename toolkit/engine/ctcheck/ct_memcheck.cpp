// The constant-time check of the engine's private-key operations, run under
// valgrind's memcheck: each operation gets its secret inputs (private key,
// nonce) marked undefined, so any branch or memory index that depends on them
// is reported ("Conditional jump or move depends on uninitialised value(s)",
// "Use of uninitialised value of size 8") and valgrind exits with an error.
// The results are marked defined again before they are checked.
//   ct_memcheck <curve>     ECDSA signing, ECDH and key generation on it
// Without valgrind the program runs the same operations and checks.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "ConstTime.h"
#include "ECDH.h"
#include "ECDSA.h"
#include "ECurve.h"

namespace {

struct CurveName {
    const char* name;
    int number;
};

const CurveName kCurves[] = {
    {"secp160r1", EC_CURVE_SECP160R1},   {"secp224r1", EC_CURVE_SECP224R1}, {"sect163k1", EC_CURVE_SECT163K1},
    {"c2pnb163v1", EC_CURVE_C2PNB163V1}, {"sect233k1", EC_CURVE_SECT233K1}, {"sect233r1", EC_CURVE_SECT233R1},
};

// Marks the words of a secret scalar undefined (its record length stays
// defined: the length in words is taken as public).
void secret(ENUM* k) { ct::classify(k->word, sizeof k->word); }

void reveal(ENUM* v) { ct::declassify(v, sizeof *v); }

void reveal(EPOINT* P) {
    reveal(&P->x);
    reveal(&P->y);
}

bool samePoint(const EPOINT* a, const EPOINT* b) {
    return ENUM_Comp(const_cast<ENUM*>(&a->x), const_cast<ENUM*>(&b->x)) == 0 &&
           ENUM_Comp(const_cast<ENUM*>(&a->y), const_cast<ENUM*>(&b->y)) == 0;
}

int fail(const char* curve, const char* what) {
    fprintf(stderr, "%s: %s\n", curve, what);
    return 1;
}

// ECDSA signing with the private key and the nonce secret; the signature
// must verify.
int ecdsa(const char* name, const ECURVE* c, const ECKEY& key, const ECKEY& nonce) {
    uint8_t digest[32];
    for (int i = 0; i < 32; ++i) digest[i] = (uint8_t)(0x5a + 37 * i);
    ENUM d = key.d, k = nonce.d, r, s;
    secret(&d);
    secret(&k);
    uint8_t work[32];
    memcpy(work, digest, sizeof work);
    const int ok = E_ECDSA_SignWithNonce(c, &d, &r, &s, work, sizeof work, &k);
    reveal(&r);
    reveal(&s);
    if (ct::declassified(ok) != 1) return fail(name, "ECDSA sign");
    ECKEY pub = key;
    memcpy(work, digest, sizeof work);
    if (E_ECDSA_Verify(c, &pub, work, sizeof work, &r, &s) != 1) return fail(name, "ECDSA verify");
    return 0;
}

// ECDH with each side's private key secret: both shared points agree.
int ecdh(const char* name, const ECURVE* c, const ECKEY& a, const ECKEY& b) {
    ECKEY pa = a, pb = b;
    ENUM da = a.d, db = b.d;
    secret(&da);
    secret(&db);
    EPOINT ab, ba;
    const int r1 = E_ECDH_GenerateSharedKey(c, &da, &pb, &ab);
    const int r2 = E_ECDH_GenerateSharedKey(c, &db, &pa, &ba);
    reveal(&ab);
    reveal(&ba);
    if (ct::declassified(r1) != 1 || ct::declassified(r2) != 1) return fail(name, "ECDH");
    if (!samePoint(&ab, &ba)) return fail(name, "ECDH points differ");
    return 0;
}

// Key generation's use of the private scalar: Q = d G and its encoding from
// a secret d; Q must match the one made in the open.
int keygen(const char* name, const ECURVE* c, const ECKEY& key) {
    ECKEY k2 = key;
    secret(&k2.d);
    c->PointMulBase(c, &k2.Q, &k2.d, &c->G);
    c->Compress(c, &k2.encoded, &k2.Q);
    reveal(&k2.Q);
    reveal(&k2.encoded);
    if (!samePoint(&k2.Q, &key.Q) || ENUM_Comp(&k2.encoded, const_cast<ENUM*>(&key.encoded)) != 0) return fail(name, "key generation");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ct_memcheck <curve>\n");
        return 2;
    }
    const CurveName* cn = nullptr;
    for (const CurveName& c : kCurves)
        if (std::string(argv[1]) == c.name) cn = &c;
    if (!cn) return fail(argv[1], "unknown curve");
    ECURVE curve;
    memset(&curve, 0, sizeof curve);
    if (EC_InitCurve(&curve, cn->number) != 1) return fail(cn->name, "curve");
    ECKEY a, b, nonce;
    if (E_ECDSA_GenerateKeyPair(&curve, &a) != 1 || E_ECDSA_GenerateKeyPair(&curve, &b) != 1 ||
        E_ECDSA_GenerateKeyPair(&curve, &nonce) != 1)
        return fail(cn->name, "keys");
    int bad = 0;
    bad |= keygen(cn->name, &curve, a);
    bad |= ecdsa(cn->name, &curve, a, nonce);
    bad |= ecdh(cn->name, &curve, a, b);
    if (!bad) printf("%s: constant-time check passed\n", cn->name);
    return bad;
}
