// KCDSA (TTAK.KO-12.0001): signing and verification of a caller-computed
// digest H = Hash(Z || M), the variant pair that hashes W in its minimal form,
// domain-parameter generation and key-pair generation.
//
// Hash selector: 1 SHA-1, 2 SHA-256, 3 SHA-512, any other value HAS-160
// (the variant pair: 1 SHA-1, any other value HAS-160).
//
// The per-signature value k and generated private keys are drawn uniformly
// from [1, q - 1] (64 extra random bits before reduction).
#pragma once
#include <stdint.h>

#include "ENUM.h"

// Largest p the functions accept: products of two residues must fit one
// ENUM record.
#define E_KCDSA_MAX_P_BITS 3072
#define E_KCDSA_MAX_P_BYTES (E_KCDSA_MAX_P_BITS / 8)
// Largest hash output (SHA-512).
#define E_KCDSA_MAX_HASH_BYTES 64

typedef struct KCDSAKEY_st {
    ENUM x;  // private key, 0 < x < q
    ENUM y;  // public key g^(x^-1 mod q) mod p
    ENUM p;  // prime modulus
    ENUM q;  // prime divisor of p - 1
    ENUM g;  // generator of the subgroup of order q
} KCDSAKEY;

#ifdef __cplusplus
extern "C" {
#endif

// Signs the hLen-octet digest: R (hLen octets of Hash(W)) and S. Returns 1;
// -1 for unusable arguments or key, or when the random source failed.
int E_KCDSA1_Sign(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest, int32_t hLen);
// 1 valid; -1 invalid (also for S outside (0, q) and unusable arguments).
int E_KCDSA1_Verify(KCDSAKEY* key, int hash, const uint8_t* digest, int32_t hLen, ENUM* R, ENUM* S);
// The variant: W hashed in its minimal form (the signer draws again until W
// has the full length of p); SHA-1 for selector 1, HAS-160 otherwise.
int E_KCDSA1_Sign_Lorvi(KCDSAKEY* key, int hash, ENUM* R, ENUM* S, const uint8_t* digest,
                        int32_t hLen);
int E_KCDSA1_Verify_Lorvi(KCDSAKEY* key, int hash, const uint8_t* digest, int32_t hLen, ENUM* R,
                          ENUM* S);

// Domain parameters with the HAS-160 based generator: seed (qLen octets), p,
// q, J = (p - 1) / (2q), count and g. Returns 1; 0 for unusable sizes or
// when the random source failed.
int KCDSA_GeneratePQG(ENUM* seed, ENUM* p, ENUM* q, ENUM* J, uint32_t* count, ENUM* g,
                      int32_t pbits, int32_t qbits);
// New parameters and a key pair. 1, or 0 (key cleared) on failure.
int E_KCDSA_GenerateKeyPair(KCDSAKEY* key, int32_t pbits, int32_t qbits);
// Key pair for the key's p, q, g. 1; -1 p or q not prime (or unusable
// sizes); -2 g unsuitable (g <= 1, g >= p or g^q mod p != 1); -3 J
// unsuitable; -4 the random source failed. x and y are written only on
// success.
int E_KCDSA_GenerateKeyPairPQG(KCDSAKEY* key);

// ---- test support ----
// What a test source is asked for.
#define E_KCDSA_RAND_K 1     // per-signature value k (qLen octets, used mod q as given)
#define E_KCDSA_RAND_SEED 2  // parameter-generation seed (qLen octets)
#define E_KCDSA_RAND_H 3     // generator base h (pLen octets)
#define E_KCDSA_RAND_X 4     // private key x (qLen octets, used mod q as given)
// Replaces the random values above so that published vectors can be
// reproduced. The source fills out[0..len-1] and returns 1, or returns 0 to
// let the normal generator draw. Null (the default) restores normal drawing.
// Not for production use; set it while no other thread uses KCDSA.
typedef int (*E_KCDSA_TEST_RANDOM)(int what, uint8_t* out, int32_t len, void* arg);
void E_KCDSA_SetTestRandom(E_KCDSA_TEST_RANDOM source, void* arg);

#ifdef __cplusplus
}
#endif
