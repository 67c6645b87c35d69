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

// Runs a cipher's key schedule (make: false when the key is refused) into
// the key object. The context's own key area takes the schedule in place;
// any other buffer (the caller's, of no known alignment) gets a copy of a
// schedule made aside, and nothing when the key is refused.
template <class Key, class Make>
int makeKeySchedule(QREL_CTX* ctx, unsigned char* keyObject, Make make) {
    static_assert(alignof(Key) <= alignof(decltype(ctx->keyArea)), "the key area holds any key object");
    static_assert(sizeof(Key) <= QREL_CTX_KEYAREA_SIZE, "the key area holds any key object");
    if (keyObject == ctx->keyArea.bytes) {
        Key* k = reinterpret_cast<Key*>(ctx->keyArea.bytes);
        if (make(k)) return 0;
        QREL_Wipe(k, sizeof *k);
        return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    }
    Key ks;
    const bool ok = make(&ks);
    if (ok) memcpy(keyObject, &ks, (size_t)ctx->keyObjectLen);
    QREL_Wipe(&ks, sizeof ks);
    return ok ? 0 : SetError(&ctx->errorCode, QREL_INVALID_KEY);
}

int copyKeyObject(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject) {
    if (!keyArea || !keyObject || ctx->keyObjectLen <= 0 || ctx->keyObjectLen > QREL_CTX_KEYAREA_SIZE) return 1;
    if (keyArea != keyObject) memcpy(keyArea, keyObject, (size_t)ctx->keyObjectLen);
    return 0;
}

}  // namespace

int DES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_DES_KEY>(ctx, keyObject, [&](E_DES_KEY* k) { return E_DES_GenerateKey(k, rawKey) >= 0; });
}

int DES3_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_DES3_KEY>(ctx, keyObject,
                                       [&](E_DES3_KEY* k) { return E_DES3_GenerateKey(k, rawKey) >= 0; });
}

int SEED_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_SEED_KEY>(ctx, keyObject, [&](E_SEED_KEY* k) {
        E_SEED_GenerateKey(k, rawKey);
        return true;
    });
}

int RC2_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_RC2_KEY>(ctx, keyObject, [&](E_RC2_KEY* k) {
        E_RC2_GenerateKey(k, rawKey, ctx->keyLen, ctx->keyBits);
        return true;
    });
}

int RC4_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen) {
    if (!rawKey || rawKeyLen < 1) return SetError(&ctx->errorCode, QREL_INVALID_KEY);
    return makeKeySchedule<E_RC4_KEY>(ctx, keyObject, [&](E_RC4_KEY* k) {
        E_RC4_GenerateKey(k, rawKey, rawKeyLen);
        return true;
    });
}

int AES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_AES_KEY>(ctx, keyObject,
                                      [&](E_AES_KEY* k) { return E_AES_GenerateKey(k, rawKey, 8 * ctx->keyLen) >= 0; });
}

int ARIA_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t) {
    return makeKeySchedule<E_ARIA_KEY>(
        ctx, keyObject, [&](E_ARIA_KEY* k) { return E_ARIA_GenerateKey(k, rawKey, 8 * ctx->keyLen) >= 0; });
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
