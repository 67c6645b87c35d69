// RSA after PKCS#1 v2.1: raw public and private operations (the private one
// by the Chinese remainder theorem for two, three or four primes), PKCS#1
// v1.5 encryption and signature blocks, RSAES-OAEP, RSASSA-PSS and key
// generation.
//
// Private-key operations are always blinded with a fresh random factor, and
// their result is checked by the public operation before it is released: a
// computation fault (or a key whose CRT values disagree with n and e) makes
// the call fail instead of handing out a value that could reveal the key.
//
// Hash selector for OAEP, PSS and MGF1: 2 selects SHA-256, any other value
// SHA-1.
#pragma once
#include <stdint.h>

#include "ENUM.h"

// Largest modulus: products of two residues must fit one ENUM record.
#define E_RSA_MAX_MODULUS_BITS 3072
#define E_RSA_MAX_MODULUS_BYTES (E_RSA_MAX_MODULUS_BITS / 8)
#define E_RSA_MIN_MODULUS_BITS 256

typedef struct RSAKEY_st {
    ENUM n;         // modulus
    ENUM e;         // public exponent
    ENUM d;         // private exponent
    ENUM p;         // first prime
    ENUM q;         // second prime (q^2 for keys with n = p q^2)
    ENUM dP;        // CRT exponent for p
    ENUM dQ;        // CRT exponent for q
    ENUM qInv;      // CRT coefficient q^-1 mod p; zero: no CRT
    int32_t primes; // number of primes: 2, 3 or 4
    ENUM r[2];      // third and fourth primes
    ENUM dr[2];     // their CRT exponents
    ENUM t[2];      // (p q)^-1 mod r3, (p q r3)^-1 mod r4
} RSAKEY;

#ifdef __cplusplus
extern "C" {
#endif

// PKCS#1 v1.5 encryption (block type 2) with the public key. out: k octets.
// Returns k; -1 when inLen > k - 11 or the key or arguments are unusable.
int E_RSA_Public_Encrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen);
// PKCS#1 v1.5 decryption with the private key; out must hold k - 11
// octets. Returns the message length; -1 for every failure. The padding is
// checked in constant time and every padding fault gives the same -1.
int E_RSA_Private_Decrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen);
// The same with implicit rejection: a block whose padding is malformed
// yields a synthetic message instead of an error. Its length and bytes come
// from HMAC-SHA-256 keyed by the private exponent and the ciphertext (the
// key-derivation and PRF steps of the published implicit-rejection scheme
// for PKCS#1 v1.5), so a given key and ciphertext always decrypt to the same
// bytes and the outcome does not tell whether the padding was valid. Every
// step runs without branches on the block's content. out must hold k - 11
// octets. Returns the message length; -1 only for faults visible without the
// key (inLen not k, input not below n, unusable key or arguments).
int E_RSA_Private_Decrypt_Implicit(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen);
// PKCS#1 v1.5 signature block (type 1) with the private key. out: k octets.
// Returns k; -1 when inLen > k - 11 or the operation failed.
int E_RSA_Private_Encrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen);
// Recovers the payload of a type-1 block with the public key; out must hold
// k - 11 octets. Returns the payload length; -1 on any error.
int E_RSA_Public_Decrypt(RSAKEY* key, uint8_t* out, const uint8_t* in, int32_t inLen);
// Signs the DER DigestInfo. 1 with *outLen = k; -1 with *outLen negative.
int E_RSA_Sign(RSAKEY* key, uint8_t* out, int32_t* outLen, const uint8_t* digestInfo, int32_t len);
// 1 when the signature's payload equals the expected DigestInfo, or equals
// the bare digest inside it; -1 otherwise.
int E_RSA_Verify(RSAKEY* key, const uint8_t* expected, int32_t expectedLen, const uint8_t* signature,
                 int32_t signatureLen);

// RSAES-OAEP with MGF1 over the same hash. Returns k; -1 message too long
// (or unusable key/arguments); -2 memory.
int E_RSA_OAEP_Encrypt(RSAKEY* key, int hash, uint8_t* out, const uint8_t* in, int32_t inLen,
                       const uint8_t* label, int32_t labelLen);
// Returns the message length (out must hold k - 2 hLen - 2 octets); -1 when
// inLen is not k or the modulus is too short for the hash; -2 memory; -3 for
// every decoding failure, all alike in code and timing.
int E_RSA_OAEP_Decrypt(RSAKEY* key, int hash, uint8_t* out, const uint8_t* in, int32_t inLen,
                       const uint8_t* label, int32_t labelLen);
// RSASSA-PSS with MGF1 over the same hash, trailer 0xBC. digest has hLen
// octets (the hash's output length). 1 with *outLen = k; -1 modulus too
// short or unusable arguments; -2 memory or a failed private operation.
int E_RSA_PSS_Sign(RSAKEY* key, int hash, uint8_t* out, int32_t* outLen, const uint8_t* digest,
                   int32_t hLen, int32_t sLen);
// 1 valid; -1 modulus too short or unusable arguments; -2 memory; -5 invalid.
int E_RSA_PSS_Verify(RSAKEY* key, int hash, const uint8_t* digest, int32_t hLen,
                     const uint8_t* signature, int32_t signatureLen, int32_t sLen);

// out = in^d mod n, by the CRT when qInv is non-zero (else with d), blinded
// and checked against the public operation. 1, or -1 (out set to zero) when
// the key is unusable, in >= n, randomness failed or the check failed.
int E_RSA_Mod_Exp(ENUM* out, const ENUM* in, RSAKEY* key);

// Key generators. bits from E_RSA_MIN_MODULUS_BITS to E_RSA_MAX_MODULUS_BITS,
// e odd and at least 3. 1 on success; 0 for unusable arguments or when the
// random source failed (the key is then cleared).
int E_RSA_GenerateKey(RSAKEY* key, int32_t bits, uint32_t e);
int E_RSA_GenerateKey2(RSAKEY* key, int32_t bits, uint32_t e, int32_t u);
int E_RSA_GenerateKey_p1q2(RSAKEY* key, int32_t bits, uint32_t e);
int E_RSA_GenerateStrongKey(RSAKEY* key, int32_t bits, uint32_t e);

// ---- test support ----
// Replaces the source of the padding random octets (v1.5 padding string,
// OAEP seed, PSS salt) so that published vectors can be reproduced. The
// source fills out[0..len-1] and returns 1 (0: failure). Null restores the
// pool generator (the default). Blinding always uses the pool generator.
// Not for production use; set it while no other thread uses RSA.
typedef int (*E_RSA_TEST_RANDOM)(uint8_t* out, int32_t len, void* arg);
void E_RSA_SetTestRandom(E_RSA_TEST_RANDOM source, void* arg);

#ifdef __cplusplus
}
#endif
