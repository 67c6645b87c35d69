// Slot functions of ECDSA and ECDH: signing, verification, key pairs and the
// shared secret.
#include <stdlib.h>
#include <string.h>

#include "ASN1_ECDH.h"
#include "ASN1_ECDSA.h"
#include "ASN1_ENUM.h"
#include "ECDH.h"
#include "ECDSA.h"
#include "QREL_AsymKeys.h"

using namespace qrel_asym;

namespace {

int32_t ecPrivBytes(const ECKEY* key) { return E_ASN1_GetECDSAPrivateKeyBytes(&key->d); }
int32_t ecdhPrivBytes(const ECKEY* key) { return E_ASN1_GetECDHPrivateKeyBytes(&key->d); }

}  // namespace

// ---------------------------------------------------------------------------
// ECDSA and ECDH
// ---------------------------------------------------------------------------

int ECDSA_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
               int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    ENUM* vals[2] = {&rs[0], &rs[1]};
    int rc = 0;
    if (E_ECDSA_Sign(&ctx->curve, &ecKey(key)->d, &rs[0], &rs[1], digest, digestLen) != 1) {
        rc = SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    } else {
        const int32_t size = E_ASN1_PutENUM(vals, 2, nullptr);
        if (size <= 0)
            rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
        else if (size > *sigLen)
            rc = SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
        else {
            const int32_t n = E_ASN1_PutENUM(vals, 2, sig);
            if (n <= 0)
                rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
            else
                *sigLen = n;
        }
    }
    QREL_Wipe(rs, 2 * sizeof(ENUM));
    free(rs);
    return rc;
}

int ECDSA_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                 int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    ENUM* vals[2] = {&rs[0], &rs[1]};
    int rc = 0;
    if (E_ASN1_GetENUM(vals, 2, sig, sigLen) < 0)
        rc = SetError(&ctx->errorCode, QREL_INVALID_SIGNATURE);
    else if (E_ECDSA_Verify(&ctx->curve, ecKey(key), digest, digestLen, &rs[0], &rs[1]) != 1)
        rc = SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    free(rs);
    return rc;
}

int ECDSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                          const unsigned char*, int32_t) {
    ECKEY* key = ecKey(ctx->keyArea.bytes);
    if (E_ECDSA_GenerateKeyPair(&ctx->curve, key) != 1) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKeyPair<ECKEY>(ctx, key, E_ASN1_GetECDSAPublicKeyBytes, ecPrivBytes, E_ASN1_PutECDSAPublicKey,
                             E_ASN1_PutECDSAPrivateKey, pub, pubLen, priv, privLen);
}

int ECDH_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                         const unsigned char*, int32_t) {
    ECKEY* key = ecKey(ctx->keyArea.bytes);
    if (E_ECDH_GenerateKeyPair(&ctx->curve, key) != 1) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKeyPair<ECKEY>(ctx, key, E_ASN1_GetECDHPublicKeyBytes, ecdhPrivBytes, E_ASN1_PutECDHPublicKey,
                             E_ASN1_PutECDHPrivateKey, pub, pubLen, priv, privLen);
}

int ECDH_GenerateSharedKey(QREL_CTX* ctx, void* key, unsigned char* out, int32_t* outLen, const unsigned char* peer,
                           int32_t peerLen) {
    struct Scratch {
        ECKEY peer;
        EPOINT shared;
    };
    Scratch* s = static_cast<Scratch*>(calloc(1, sizeof(Scratch)));
    if (!s) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    int rc = 0;
    const int32_t L = (ctx->curve.fieldBits + 7) / 8;
    if (!peer || peerLen < 1 || E_ASN1_GetECDHPublicKey(&s->peer, peer, peerLen) < 0)
        rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    else if (E_ECDH_GenerateSharedKey(&ctx->curve, &ecKey(key)->d, &s->peer, &s->shared) != 1)
        rc = SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    else if (*outLen < L)
        rc = SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
    else if (ENUMToU82(out, &s->shared.x, L) != 1)
        rc = SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    else
        *outLen = L;
    QREL_Wipe(s, sizeof *s);
    free(s);
    return rc;
}
