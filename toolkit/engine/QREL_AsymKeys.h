// Internal helpers of the asymmetric slot functions: typed views of the
// context's key area, the octet length of a number, and the common key-pair
// output. Not part of the exported API.
#pragma once
#include <stdint.h>

#include "ECDSA.h"
#include "KCDSA.h"
#include "QREL_Lib.h"
#include "RSA.h"

namespace qrel_asym __attribute__((visibility("hidden"))) {

inline RSAKEY* rsaKey(void* keyArea) { return static_cast<RSAKEY*>(keyArea); }
inline KCDSAKEY* kcdsaKey(void* keyArea) { return static_cast<KCDSAKEY*>(keyArea); }
inline ECKEY* ecKey(void* keyArea) { return static_cast<ECKEY*>(keyArea); }

// Octets of a modulus (or of any number).
inline int32_t byteLength(const ENUM* n) { return (ENUM_GetFilledBitNum(n) + 7) / 8; }

// Capacity checks against the codec's sizes, then the two DER writes.
template <class Key>
int putKeyPair(QREL_CTX* ctx, const Key* key, int32_t (*pubBytes)(const Key*), int32_t (*privBytes)(const Key*),
               int32_t (*putPub)(const Key*, unsigned char*), int32_t (*putPriv)(const Key*, unsigned char*),
               unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen) {
    const int32_t pb = pubBytes(key), vb = privBytes(key);
    if (pb <= 0 || vb <= 0) return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    if (*pubLen < pb || *privLen < vb) return SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
    const int32_t n1 = putPub(key, pub);
    const int32_t n2 = putPriv(key, priv);
    if (n1 <= 0 || n2 <= 0 || n1 > pb || n2 > vb) return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    *pubLen = n1;
    *privLen = n2;
    return 0;
}

}  // namespace qrel_asym
