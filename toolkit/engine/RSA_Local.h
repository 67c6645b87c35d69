// Internal helpers shared by the RSA units: key checks, the raw and the
// blinded private operation, hashing by selector, MGF1 and constant-time
// byte selection.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "SecureWipe.h"

#include "ENUM.h"
#include "RSA.h"

namespace qx_rsa __attribute__((visibility("hidden"))) {

using qx_mem::wipe;

// A few ENUM work records that are wiped when they go out of scope.
template <int N>
struct Secrets {
    ENUM v[N];
    Secrets() = default;
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
    ~Secrets() { wipe(v, sizeof v); }
    ENUM& operator[](int i) { return v[i]; }
};

// Modulus length in octets.
int32_t modulusBytes(const ENUM* n);
// r = b^-1 mod n for a short b (the public exponent, the blinding factor)
// without an inverse over the whole of n: one division by b and an inverse
// modulo b. False when there is none.
bool smallInverse(ENUM* r, const ENUM* b, const ENUM* n);
// n within the supported sizes and odd, e odd, 3 <= e < n.
bool publicKeyUsable(RSAKEY* key);
// publicKeyUsable plus the private values the private operation reads.
bool privateKeyUsable(RSAKEY* key);

// r = m^e mod n for 0 <= m < n.
int publicOp(ENUM* r, const ENUM* m, RSAKEY* key);
// r = c^d mod n for 0 <= c < n, by the CRT when qInv is non-zero; no
// blinding and no check. 1, or 0 when an arithmetic step refused.
int privateRaw(ENUM* r, const ENUM* c, RSAKEY* key);
// The private operation as every caller uses it: blinded by a random
// factor, checked with the public exponent before release. 1, or -1 (r set
// to zero) for an unusable key, c >= n, a random failure or a failed check.
int privateOp(ENUM* r, const ENUM* c, RSAKEY* key);

// Hash selector: 2 SHA-256, otherwise SHA-1.
int32_t hashLength(int hash);
// out = Hash(a || b || c); null parts with length 0 are skipped.
void hashParts(int hash, uint8_t* out, const uint8_t* a, int32_t aLen, const uint8_t* b = nullptr,
               int32_t bLen = 0, const uint8_t* c = nullptr, int32_t cLen = 0);
// MGF1 over the selected hash: out[0..outLen) = T0 || T1 || ...
void generateMask(int hash, uint8_t* out, int32_t outLen, const uint8_t* seed, int32_t seedLen);
// Padding random octets from the test source when one is set, else from the
// pool generator. 1, or 0 on failure (out cleared).
int paddingRandom(uint8_t* out, int32_t len);

// Constant-time helpers over 32-bit masks (all ones or zero).
inline uint32_t ctIsZero(uint32_t a) { return (uint32_t)(((uint64_t)a - 1) >> 63) * 0xFFFFFFFFu; }
inline uint32_t ctEq(uint32_t a, uint32_t b) { return ctIsZero(a ^ b); }
// a < b for a, b below 2^31.
inline uint32_t ctLt(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a - (uint64_t)b) >> 63) * 0xFFFFFFFFu; }
inline uint32_t ctSel(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }
inline uint8_t ctSel8(uint32_t mask, uint8_t a, uint8_t b) { return (uint8_t)ctSel(mask, a, b); }

// Moves buf[shift .. shift + len) to buf[0 .. len) for a secret shift in
// [0, len] without branches or addresses that depend on it (the octets
// moved in from beyond len are whatever the buffer holds there).
void ctShiftLeft(uint8_t* buf, int32_t len, uint32_t shift);

}  // namespace qx_rsa
