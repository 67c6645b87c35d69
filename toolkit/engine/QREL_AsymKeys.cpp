// Slot functions of the asymmetric algorithms: decoding a DER key into the
// context's key area.
#include <string.h>

#include "ASN1_ECDH.h"
#include "ASN1_ECDSA.h"
#include "ASN1_KCDSA.h"
#include "ASN1_RSA.h"
#include "QREL_AsymKeys.h"

static_assert(sizeof(RSAKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded RSA key");
static_assert(sizeof(KCDSAKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded KCDSA key");
static_assert(sizeof(ECKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded EC key");

// ---------------------------------------------------------------------------
// Asymmetric keys: decoding
// ---------------------------------------------------------------------------
//
// The decoders get the key's own DER length, which the API has checked to lie
// within the caller's buffer (publicKeyLen / privateKeyLen).

using namespace qrel_asym;

int RSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(RSAKEY));
    if (E_ASN1_GetRSAPublicKey(rsaKey(keyArea), der, ctx->publicKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}

int RSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(RSAKEY));
    if (E_ASN1_GetRSAPrivateKey(rsaKey(keyArea), der, ctx->privateKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}

int KCDSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(KCDSAKEY));
    return E_ASN1_GetKCDSAPublicKey(kcdsaKey(keyArea), der, ctx->publicKeyLen) < 0 ? 1 : 0;
}

int KCDSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(KCDSAKEY));
    return E_ASN1_GetKCDSAPrivateKey(kcdsaKey(keyArea), der, ctx->privateKeyLen) < 0 ? 1 : 0;
}

int ECDSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(ECKEY));
    if (E_ASN1_GetECDSAPublicKey(ecKey(keyArea), der, ctx->publicKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}

int ECDSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(ECKEY));
    if (E_ASN1_GetECDSAPrivateKey(&ecKey(keyArea)->d, der, ctx->privateKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}

int ECDH_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(ECKEY));
    if (E_ASN1_GetECDHPublicKey(ecKey(keyArea), der, ctx->publicKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}

int ECDH_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der) {
    memset(keyArea, 0, sizeof(ECKEY));
    if (E_ASN1_GetECDHPrivateKey(&ecKey(keyArea)->d, der, ctx->privateKeyLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    return 0;
}
