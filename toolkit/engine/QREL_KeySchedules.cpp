// Slot functions of the symmetric ciphers: key schedules into the caller's
// key object, and the install of a key object into a context's key area.
#include <string.h>

#include "AES.h"
#include "ARIA.h"
#include "DES.h"
#include "DES3.h"
#include "QREL_Lib.h"
#include "RC2.h"
#include "RC4.h"
#include "SEED.h"

static_assert(sizeof(E_DES_KEY) == 128, "DES key object is 128 bytes");
static_assert(sizeof(E_DES3_KEY) == 384, "triple DES key object is 384 bytes");
static_assert(sizeof(E_SEED_KEY) == 128, "SEED key object is 128 bytes");
static_assert(sizeof(E_RC2_KEY) == 128, "RC2 key object is 128 bytes");
static_assert(sizeof(E_RC4_KEY) == 1032, "RC4 key object is 1,032 bytes");
static_assert(sizeof(E_AES_KEY) == 488, "AES key object is 488 bytes");
static_assert(sizeof(E_ARIA_KEY) == 548, "ARIA key object is 548 bytes");

// ---------------------------------------------------------------------------
// Symmetric key schedules and key install
// ---------------------------------------------------------------------------

namespace {

template <class Key>
int finishKeySchedule(QREL_CTX* ctx, unsigned char* keyObject, Key* scratch) {
    memcpy(keyObject, scratch, (size_t)ctx->keyObjectLen);
    QREL_Wipe(scratch, sizeof *scratch);
    return 0;
}

int copyKeyObject(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    if (!keyArea || !keyObject || ctx->keyObjectLen <= 0 || ctx->keyObjectLen > QREL_CTX_KEYAREA_SIZE) return 1;
    if (keyArea != keyObject) memcpy(keyArea, keyObject, (size_t)ctx->keyObjectLen);
    return 0;
}

}  // namespace

int DES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_DES_KEY ks;
    if (E_DES_GenerateKey(&ks, rawKey) < 0) {
        QREL_Wipe(&ks, sizeof ks);
        return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    }
    return finishKeySchedule(ctx, keyObject, &ks);
}

int DES3_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_DES3_KEY ks;
    if (E_DES3_GenerateKey(&ks, rawKey) < 0) {
        QREL_Wipe(&ks, sizeof ks);
        return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    }
    return finishKeySchedule(ctx, keyObject, &ks);
}

int SEED_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_SEED_KEY ks;
    E_SEED_GenerateKey(&ks, rawKey);
    return finishKeySchedule(ctx, keyObject, &ks);
}

int RC2_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_RC2_KEY ks;
    E_RC2_GenerateKey(&ks, rawKey, ctx->keyLen, ctx->keyBits);
    return finishKeySchedule(ctx, keyObject, &ks);
}

int RC4_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen) {
    if (!rawKey || rawKeyLen < 1) return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    E_RC4_KEY ks;
    E_RC4_GenerateKey(&ks, rawKey, rawKeyLen);
    return finishKeySchedule(ctx, keyObject, &ks);
}

int AES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_AES_KEY ks;
    if (E_AES_GenerateKey(&ks, rawKey, 8 * ctx->keyLen) < 0) {
        QREL_Wipe(&ks, sizeof ks);
        return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    }
    return finishKeySchedule(ctx, keyObject, &ks);
}

int ARIA_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    E_ARIA_KEY ks;
    if (E_ARIA_GenerateKey(&ks, rawKey, 8 * ctx->keyLen) < 0) {
        QREL_Wipe(&ks, sizeof ks);
        return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    }
    return finishKeySchedule(ctx, keyObject, &ks);
}

int DES_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    return copyKeyObject(ctx, keyArea, keyObject);
}
int DES3_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    return copyKeyObject(ctx, keyArea, keyObject);
}
int SEED_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    return copyKeyObject(ctx, keyArea, keyObject);
}
int RC2_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    return copyKeyObject(ctx, keyArea, keyObject);
}
int RC4_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    return copyKeyObject(ctx, keyArea, keyObject);
}
int AES_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    if (copyKeyObject(ctx, keyArea, keyObject)) return 1;
    // A key object of another AES size would run the wrong number of rounds.
    const E_AES_KEY* k = static_cast<const E_AES_KEY*>(keyArea);
    return (k->keyBits == ctx->keyBits && k->rounds == ctx->rounds) ? 0 : 1;
}
int ARIA_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    if (copyKeyObject(ctx, keyArea, keyObject)) return 1;
    const E_ARIA_KEY* k = static_cast<const E_ARIA_KEY*>(keyArea);
    return k->keyBits == 8 * ctx->keyLen ? 0 : 1;
}
