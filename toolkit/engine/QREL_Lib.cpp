// Engine context glue: context life, the slot functions that adapt each
// algorithm to the uniform calls of the engine API, and the per-algorithm
// set-ups that fill a context's fields and slots.
#include "QREL_Lib.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "AES.h"
#include "ASN1_ECDH.h"
#include "ASN1_ECDSA.h"
#include "ASN1_ENUM.h"
#include "ASN1_KCDSA.h"
#include "ASN1_Local.h"
#include "ASN1_RSA.h"
#include "ARIA.h"
#include "DES.h"
#include "DES3.h"
#include "DES3_CBC.h"
#include "DES3_CFB.h"
#include "DES3_ECB.h"
#include "DES_CBC.h"
#include "DES_CFB.h"
#include "DES_ECB.h"
#include "DES_OFB.h"
#include "ECDH.h"
#include "ECDSA.h"
#include "FIPS186.h"
#include "KCDSA.h"
#include "RC2.h"
#include "RC2_CBC.h"
#include "RC2_CFB.h"
#include "RC2_ECB.h"
#include "RAND.h"
#include "RC4.h"
#include "RSA.h"
#include "SEED.h"
#include "LoadStore.h"
#include "SecureWipe.h"

static_assert(sizeof(E_DES_KEY) == 128, "DES key object is 128 bytes");
static_assert(sizeof(E_DES3_KEY) == 384, "triple DES key object is 384 bytes");
static_assert(sizeof(E_SEED_KEY) == 128, "SEED key object is 128 bytes");
static_assert(sizeof(E_RC2_KEY) == 128, "RC2 key object is 128 bytes");
static_assert(sizeof(E_RC4_KEY) == 1032, "RC4 key object is 1,032 bytes");
static_assert(sizeof(E_AES_KEY) == 488, "AES key object is 488 bytes");
static_assert(sizeof(E_ARIA_KEY) == 548, "ARIA key object is 548 bytes");
static_assert(sizeof(RSAKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded RSA key");
static_assert(sizeof(KCDSAKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded KCDSA key");
static_assert(sizeof(ECKEY) <= QREL_CTX_KEYAREA_SIZE, "the key area holds a decoded EC key");

// ---------------------------------------------------------------------------
// Context life
// ---------------------------------------------------------------------------

void QREL_Wipe(void* p, long n) {
    if (n > 0) qx_mem::wipe(p, (size_t)n);
}

int QREL_ConstTimeDiffer(const unsigned char* a, const unsigned char* b, long n) {
    volatile unsigned char acc = 0;
    for (long i = 0; i < n; ++i) acc = (unsigned char)(acc | (a[i] ^ b[i]));
    return acc != 0;
}

int32_t QREL_DerElementLength(const unsigned char* der, int32_t avail) {
    if (!der || avail < 2) return -1;
    if ((der[0] & 0x1f) == 0x1f) return -1;  // high tag numbers are not used by key encodings
    int64_t len;
    int32_t hdr;
    const unsigned char l0 = der[1];
    if (l0 < 0x80) {
        len = l0;
        hdr = 2;
    } else {
        const int n = l0 & 0x7f;
        if (n == 0 || n > 3 || avail < 2 + n) return -1;  // no indefinite or oversized lengths
        len = 0;
        for (int i = 0; i < n; ++i) len = (len << 8) | der[2 + i];
        hdr = 2 + n;
    }
    if (len > (int64_t)avail - hdr) return -1;
    return (int32_t)(hdr + len);
}

void QREL_CTX_Reset(QREL_CTX* ctx) {
    memset(ctx, 0, offsetof(QREL_CTX, keyArea));
    memset(&ctx->Random, 0, offsetof(QREL_CTX, iv) - offsetof(QREL_CTX, Random));
    ctx->bufferedLen = 0;
    ctx->errorCode = 0;
}

QREL_CTX* QREL_CTX_New() {
    QREL_CTX* ctx = static_cast<QREL_CTX*>(malloc(sizeof(QREL_CTX)));
    if (ctx) QREL_CTX_Reset(ctx);
    return ctx;
}

static long clampLen(long n, long cap) { return n < 0 ? 0 : (n > cap ? cap : n); }

void QREL_CTX_Cleanse(QREL_CTX* ctx) {
    if (!ctx) return;
    if (ctx->algClass != 0)
        QREL_Wipe(ctx->keyArea.bytes, sizeof ctx->keyArea);
    else
        QREL_Wipe(ctx->keyArea.bytes, clampLen(ctx->keyObjectLen, sizeof ctx->keyArea));
    QREL_Wipe(&ctx->hashState, sizeof ctx->hashState);
    QREL_Wipe(&ctx->macState, sizeof ctx->macState);
    QREL_Wipe(ctx->iv, clampLen(ctx->ivLen, sizeof ctx->iv));
    // The whole buffer: held-back blocks and padding may reach past its first
    // half, and a context reused after an asymmetric set-up still holds that
    // operation's data there.
    QREL_Wipe(ctx->buffer, (long)sizeof ctx->buffer);
    ctx->bufferedLen = 0;
}

void QREL_CTX_Free(QREL_CTX* ctx) {
    if (!ctx) return;
    QREL_CTX_Cleanse(ctx);
    free(ctx);
}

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

// ---------------------------------------------------------------------------
// Cipher steps
// ---------------------------------------------------------------------------
//
// ECB and CBC steps take whole blocks only. CFB and OFB steps run the mode
// function over the whole 8-byte segments and finish a shorter tail here with
// the leading bytes of the next keystream block, so that every byte reported
// as produced was written (the chaining value is not carried past such a tail,
// which only the last step of a message has).

namespace {

using qx_mem::load_le32;
using qx_mem::store_le32;

// Keystream block of an 8-byte cipher over the register iv.
template <class Key, void (*Enc)(const Key*, uint32_t*)>
void keystream8(const void* key, const unsigned char* iv, unsigned char* ks) {
    uint32_t b[2] = {load_le32(iv), load_le32(iv + 4)};
    Enc(static_cast<const Key*>(key), b);
    store_le32(ks, b[0]);
    store_le32(ks + 4, b[1]);
}

void keystreamSeed(const void* key, const unsigned char* iv, unsigned char* ks) {
    memcpy(ks, iv, 16);
    E_SEED_Encrypt(static_cast<const E_SEED_KEY*>(key), ks);
}

typedef void (*KeystreamFn)(const void* key, const unsigned char* iv, unsigned char* ks);

inline int blockStepStart(QREL_CTX* ctx, int32_t* outLen, int32_t len) {
    if (!outLen) return 1;
    if (len < 0 || (ctx->blockLen > 0 && len % ctx->blockLen != 0)) return 1;
    return 0;
}

// Finishes a CFB/OFB step: tail bytes of a partial last segment.
inline void streamTail(KeystreamFn ks, const void* key, unsigned char* iv, unsigned char* out,
                       const unsigned char* in, int32_t tail, bool ofb) {
    if (tail <= 0) return;
    unsigned char block[16];
    ks(key, iv, block);
    for (int32_t i = 0; i < tail; ++i) out[i] = (unsigned char)(in[i] ^ block[i]);
    if (ofb) memcpy(iv, block, 8);  // the register of 64-bit OFB is the keystream block
    QREL_Wipe(block, sizeof block);
}

// The shared bodies of the block-cipher steps; each named step below binds
// one key type and cipher function.
template <class Key, auto Fn>
int ecbStep(QREL_CTX* ctx, void* keyArea, unsigned char* out, int32_t* outLen, const unsigned char* in, int32_t len) {
    if (blockStepStart(ctx, outLen, len)) return 1;
    Fn(static_cast<const Key*>(keyArea), out, in, len);
    *outLen = len;
    return 0;
}

template <class Key, auto Fn>
int cbcStep(QREL_CTX* ctx, void* keyArea, unsigned char* out, int32_t* outLen, const unsigned char* in, int32_t len) {
    if (blockStepStart(ctx, outLen, len)) return 1;
    Fn(static_cast<const Key*>(keyArea), out, in, len, ctx->iv);
    *outLen = len;
    return 0;
}

// CFB and OFB with 8-bit segments: the whole segments through the cipher's
// own function, the tail of a partial last one from one keystream block.
template <class Key, auto Fn, KeystreamFn Ks, bool Ofb>
int streamStep(QREL_CTX* ctx, void* keyArea, unsigned char* out, int32_t* outLen, const unsigned char* in,
               int32_t len) {
    if (!outLen || len < 0) return 1;
    const int32_t seg = ctx->feedbackBits / 8;
    if (seg != 8) return 1;
    const int32_t whole = len - len % seg;
    Fn(static_cast<const Key*>(keyArea), out, in, whole, ctx->iv, seg);
    streamTail(Ks, keyArea, ctx->iv, out + whole, in + whole, len - whole, Ofb);
    *outLen = len;
    return 0;
}

}  // namespace

int DES_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_DES_KEY, E_DES_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_DES_KEY, E_DES_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_DES_KEY, E_DES_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_DES_KEY, E_DES_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES_CFB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_DES_KEY, E_DES_CFB_Encrypt, keystream8<E_DES_KEY, E_DES_Encrypt>, false>(ctx, keyArea, out,
                                                                                                 outLen, in, len);
}

int DES_CFB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_DES_KEY, E_DES_CFB_Decrypt, keystream8<E_DES_KEY, E_DES_Encrypt>, false>(ctx, keyArea, out,
                                                                                                 outLen, in, len);
}

int DES_OFB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_DES_KEY, E_DES_OFB_Encrypt, keystream8<E_DES_KEY, E_DES_Encrypt>, true>(ctx, keyArea, out,
                                                                                                outLen, in, len);
}

int DES_OFB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_DES_KEY, E_DES_OFB_Decrypt, keystream8<E_DES_KEY, E_DES_Encrypt>, true>(ctx, keyArea, out,
                                                                                                outLen, in, len);
}


int DES3_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_DES3_KEY, E_DES3_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES3_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_DES3_KEY, E_DES3_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES3_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_DES3_KEY, E_DES3_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES3_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_DES3_KEY, E_DES3_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int DES3_CFB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return streamStep<E_DES3_KEY, E_DES3_CFB_Encrypt, keystream8<E_DES3_KEY, E_DES3_Encrypt>, false>(ctx, keyArea, out,
                                                                                                     outLen, in, len);
}

int DES3_CFB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return streamStep<E_DES3_KEY, E_DES3_CFB_Decrypt, keystream8<E_DES3_KEY, E_DES3_Encrypt>, false>(ctx, keyArea, out,
                                                                                                     outLen, in, len);
}


int SEED_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_SEED_KEY, E_SEED_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int SEED_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_SEED_KEY, E_SEED_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int SEED_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_SEED_KEY, E_SEED_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int SEED_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_SEED_KEY, E_SEED_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int SEED_CFB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return streamStep<E_SEED_KEY, E_SEED_CFB_Encrypt, keystreamSeed, false>(ctx, keyArea, out, outLen, in, len);
}

int SEED_CFB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return streamStep<E_SEED_KEY, E_SEED_CFB_Decrypt, keystreamSeed, false>(ctx, keyArea, out, outLen, in, len);
}


int RC2_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_RC2_KEY, E_RC2_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int RC2_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_RC2_KEY, E_RC2_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int RC2_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_RC2_KEY, E_RC2_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int RC2_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_RC2_KEY, E_RC2_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int RC2_CFB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_RC2_KEY, E_RC2_CFB_Encrypt, keystream8<E_RC2_KEY, E_RC2_Encrypt>, false>(ctx, keyArea, out,
                                                                                                 outLen, in, len);
}

int RC2_CFB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return streamStep<E_RC2_KEY, E_RC2_CFB_Decrypt, keystream8<E_RC2_KEY, E_RC2_Encrypt>, false>(ctx, keyArea, out,
                                                                                                 outLen, in, len);
}


int AES_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_AES_KEY, E_AES_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int AES_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return ecbStep<E_AES_KEY, E_AES_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int AES_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_AES_KEY, E_AES_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int AES_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
                    int32_t len) {
    return cbcStep<E_AES_KEY, E_AES_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}


int ARIA_ECB_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_ARIA_KEY, E_ARIA_ECB_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int ARIA_ECB_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return ecbStep<E_ARIA_KEY, E_ARIA_ECB_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int ARIA_CBC_Encrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_ARIA_KEY, E_ARIA_CBC_Encrypt>(ctx, keyArea, out, outLen, in, len);
}

int ARIA_CBC_Decrypt(QREL_CTX* ctx, void* keyArea, int32_t, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    return cbcStep<E_ARIA_KEY, E_ARIA_CBC_Decrypt>(ctx, keyArea, out, outLen, in, len);
}

int RC4_Crypt(QREL_CTX*, void* keyArea, int32_t, unsigned char* out, int32_t* outLen, const unsigned char* in,
              int32_t len) {
    if (!outLen || len < 0) return 1;
    E_RC4_Crypt(static_cast<E_RC4_KEY*>(keyArea), out, in, len);
    *outLen = len;
    return 0;
}

// ---------------------------------------------------------------------------
// Digests
// ---------------------------------------------------------------------------

namespace {

// The shared bodies of the digest slots; each named slot below binds one
// member of the context's hash state and that digest's functions.
template <class State, State QREL_HASH_STATE::*Member, void (*Init)(State*)>
int digestInit(QREL_CTX* ctx) {
    Init(&(ctx->hashState.*Member));
    return 0;
}

template <class State, State QREL_HASH_STATE::*Member, void (*Update)(State*, const unsigned char*, uint32_t)>
int digestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    if (len < 0 || (len > 0 && !data)) return 1;
    if (len > 0) Update(&(ctx->hashState.*Member), data, (uint32_t)len);
    return 0;
}

template <class State, State QREL_HASH_STATE::*Member, void (*Final)(State*, unsigned char*), int32_t Length>
int digestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    if (!out || !outLen) return 1;
    Final(&(ctx->hashState.*Member), out);
    *outLen = Length;
    return 0;
}

}  // namespace

int MD5_DigestInit(QREL_CTX* ctx) { return digestInit<E_MD5_CTX, &QREL_HASH_STATE::md5, E_MD5_Init>(ctx); }
int MD5_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return digestUpdate<E_MD5_CTX, &QREL_HASH_STATE::md5, E_MD5_Update>(ctx, data, len);
}
int MD5_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal<E_MD5_CTX, &QREL_HASH_STATE::md5, E_MD5_Final, E_MD5_DIGEST_LENGTH>(ctx, out, outLen);
}

int SHA1_DigestInit(QREL_CTX* ctx) { return digestInit<E_SHA1_CTX, &QREL_HASH_STATE::sha1, E_SHA1_Init>(ctx); }
int SHA1_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return digestUpdate<E_SHA1_CTX, &QREL_HASH_STATE::sha1, E_SHA1_Update>(ctx, data, len);
}
int SHA1_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal<E_SHA1_CTX, &QREL_HASH_STATE::sha1, E_SHA1_Final, E_SHA1_DIGEST_LENGTH>(ctx, out, outLen);
}

int SHA256_DigestInit(QREL_CTX* ctx) { return digestInit<E_SHA256_CTX, &QREL_HASH_STATE::sha256, E_SHA256_Init>(ctx); }
int SHA256_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return digestUpdate<E_SHA256_CTX, &QREL_HASH_STATE::sha256, E_SHA256_Update>(ctx, data, len);
}
int SHA256_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal<E_SHA256_CTX, &QREL_HASH_STATE::sha256, E_SHA256_Final, E_SHA256_DIGEST_LENGTH>(ctx, out,
                                                                                                       outLen);
}

int SHA512_DigestInit(QREL_CTX* ctx) { return digestInit<E_SHA512_CTX, &QREL_HASH_STATE::sha512, E_SHA512_Init>(ctx); }
int SHA512_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return digestUpdate<E_SHA512_CTX, &QREL_HASH_STATE::sha512, E_SHA512_Update>(ctx, data, len);
}
int SHA512_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal<E_SHA512_CTX, &QREL_HASH_STATE::sha512, E_SHA512_Final, E_SHA512_DIGEST_LENGTH>(ctx, out,
                                                                                                       outLen);
}

int HAS160_DigestInit(QREL_CTX* ctx) { return digestInit<E_HAS160_CTX, &QREL_HASH_STATE::has160, E_HAS160_Init>(ctx); }
int HAS160_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return digestUpdate<E_HAS160_CTX, &QREL_HASH_STATE::has160, E_HAS160_Update>(ctx, data, len);
}
int HAS160_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    return digestFinal<E_HAS160_CTX, &QREL_HASH_STATE::has160, E_HAS160_Final, E_HAS160_DIGEST_LENGTH>(ctx, out,
                                                                                                       outLen);
}

// ---------------------------------------------------------------------------
// MACs
// ---------------------------------------------------------------------------

// HMAC (RFC 2104) over the context's digest slots; the outer pad is kept in
// the first hash block of the buffer and the inner pad in the second.
int HashMAC_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen) {
    const int32_t B = ctx->blockLen / 8;
    if (B <= 0 || 2 * B > QREL_CTX_BUFFER_SIZE / 2 || keyLen < 0 || (keyLen > 0 && !key)) return 1;
    if (!ctx->DigestInit || !ctx->DigestUpdate || !ctx->DigestFinal) return 1;
    unsigned char kb[128];
    memset(kb, 0, sizeof kb);
    int rc = 0;
    if (keyLen > B) {
        int32_t n = 0;
        rc = ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, key, keyLen) || ctx->DigestFinal(ctx, kb, &n);
    } else if (keyLen > 0) {
        memcpy(kb, key, (size_t)keyLen);
    }
    if (rc == 0) {
        for (int32_t i = 0; i < B; ++i) {
            ctx->buffer[i] = (unsigned char)(kb[i] ^ 0x5c);
            ctx->buffer[B + i] = (unsigned char)(kb[i] ^ 0x36);
        }
        rc = ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, ctx->buffer + B, B);
    }
    QREL_Wipe(kb, sizeof kb);
    return rc ? 1 : 0;
}

int HashMAC_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    return ctx->DigestUpdate(ctx, data, len) ? 1 : 0;
}

int HashMAC_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen) {
    const int32_t B = ctx->blockLen / 8;
    if (!mac || !macLen || B <= 0) return 1;
    unsigned char inner[64];
    int32_t n = 0;
    int rc = ctx->DigestFinal(ctx, inner, &n) || ctx->DigestInit(ctx) || ctx->DigestUpdate(ctx, ctx->buffer, B) ||
             ctx->DigestUpdate(ctx, inner, n) || ctx->DigestFinal(ctx, mac, &n);
    QREL_Wipe(inner, sizeof inner);
    if (rc) return 1;
    *macLen = ctx->digestLen;
    return 0;
}

int DESCBCMAC1WithPaddingZero_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen) {
    if (!key || keyLen < 8) return 1;
    return E_DES_CBC_MAC1_Init_PaddingZero(&ctx->macState, key) < 0 ? 1 : 0;
}

int DESCBCMAC1WithPaddingZero_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len) {
    if (len < 0 || (len > 0 && !data)) return 1;
    if (len > 0) E_DES_CBC_MAC1_Update(&ctx->macState, data, len);
    return 0;
}

int DESCBCMAC1WithPaddingZero_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen) {
    if (!mac || !macLen) return 1;
    E_DES_CBC_MAC1_Final_PaddingZero(&ctx->macState, mac);
    *macLen = 8;
    return 0;
}

// ---------------------------------------------------------------------------
// Random generators
// ---------------------------------------------------------------------------
//
// The seed arguments have no effect: the generators seed themselves. A
// generator that cannot be seeded reports failure rather than bytes.

int DES_Random(unsigned char* out, int32_t len, const unsigned char*, int32_t) {
    if (len < 0 || (len > 0 && !out)) return 1;
    return E_DES_Random(out, len) == 0 ? 0 : 1;
}

int SHA1_Random(unsigned char* out, int32_t len, const unsigned char*, int32_t) {
    if (len < 0 || (len > 0 && !out)) return 1;
    return E_SHA1_Random(out, len) == 1 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: symmetric ciphers
// ---------------------------------------------------------------------------

namespace {

inline void setCipher(QREL_CTX* ctx, int32_t keyObjectLen, int32_t keyLen, int32_t block, QREL_GENERATEKEY_FN gen,
                      QREL_GETKEY_FN get) {
    ctx->keyObjectLen = keyObjectLen;
    ctx->keyLen = keyLen;
    ctx->blockLen = block;
    ctx->outputLen = block;
    ctx->GenerateKey = gen;
    ctx->GetKey = get;
}

inline void setMode(QREL_CTX* ctx, int32_t ivLen, int32_t feedbackBits, QREL_CRYPTSTEP_FN enc,
                    QREL_CRYPTSTEP_FN dec) {
    ctx->ivLen = ivLen;
    ctx->feedbackBits = feedbackBits;
    ctx->EncryptStep = enc;
    ctx->DecryptStep = dec;
}

}  // namespace

int GetDESContext(QREL_CTX* ctx, int32_t mode) {
    setCipher(ctx, sizeof(E_DES_KEY), 8, 8, DES_GenerateKey, DES_GetKey);
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 0, 0, DES_ECB_Encrypt, DES_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 8, 0, DES_CBC_Encrypt, DES_CBC_Decrypt); return 0;
    case QREL_MODE_CFB: setMode(ctx, 8, 64, DES_CFB_Encrypt, DES_CFB_Decrypt); return 0;
    case QREL_MODE_OFB: setMode(ctx, 8, 64, DES_OFB_Encrypt, DES_OFB_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

int GetDES3Context(QREL_CTX* ctx, int32_t mode) {
    setCipher(ctx, sizeof(E_DES3_KEY), 24, 8, DES3_GenerateKey, DES3_GetKey);
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 0, 0, DES3_ECB_Encrypt, DES3_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 8, 0, DES3_CBC_Encrypt, DES3_CBC_Decrypt); return 0;
    case QREL_MODE_CFB: setMode(ctx, 8, 64, DES3_CFB_Encrypt, DES3_CFB_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

int GetSEEDContext(QREL_CTX* ctx, int32_t mode) {
    setCipher(ctx, sizeof(E_SEED_KEY), 16, 16, SEED_GenerateKey, SEED_GetKey);
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 0, 0, SEED_ECB_Encrypt, SEED_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 16, 0, SEED_CBC_Encrypt, SEED_CBC_Decrypt); return 0;
    case QREL_MODE_CFB: setMode(ctx, 16, 64, SEED_CFB_Encrypt, SEED_CFB_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

int GetRC2Context(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    int32_t keyLen, bits;
    switch (algId) {
    case 11228: keyLen = 16; bits = 128; break;
    case 11240: keyLen = 5; bits = 40; break;
    case 11256: keyLen = 32; bits = 256; break;
    case 11264: keyLen = 8; bits = 64; break;
    case 11292: keyLen = 24; bits = 192; break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    setCipher(ctx, sizeof(E_RC2_KEY), keyLen, 8, RC2_GenerateKey, RC2_GetKey);
    ctx->keyBits = bits;
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 0, 0, RC2_ECB_Encrypt, RC2_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 8, 0, RC2_CBC_Encrypt, RC2_CBC_Decrypt); return 0;
    case QREL_MODE_CFB: setMode(ctx, 8, 64, RC2_CFB_Encrypt, RC2_CFB_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

int GetRC4Context(QREL_CTX* ctx) {
    setCipher(ctx, sizeof(E_RC4_KEY), 0, 1, RC4_GenerateKey, RC4_GetKey);
    setMode(ctx, 0, 0, RC4_Crypt, RC4_Crypt);
    return 0;
}

int GetAESContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    int32_t keyLen;
    switch (algId) {
    case 11728: keyLen = 16; break;
    case 11792: keyLen = 24; break;
    case 11756: keyLen = 32; break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    setCipher(ctx, sizeof(E_AES_KEY), keyLen, 16, AES_GenerateKey, AES_GetKey);
    ctx->keyBits = 8 * keyLen;
    ctx->rounds = keyLen / 4 + 6;
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 16, 0, AES_ECB_Encrypt, AES_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 16, 0, AES_CBC_Encrypt, AES_CBC_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

int GetARIAContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    int32_t keyLen;
    switch (algId) {
    case 11828: keyLen = 16; break;
    case 11892: keyLen = 24; break;
    case 11856: keyLen = 32; break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    setCipher(ctx, sizeof(E_ARIA_KEY), keyLen, 16, ARIA_GenerateKey, ARIA_GetKey);
    ctx->rounds = keyLen / 4 + 8;
    switch (mode) {
    case QREL_MODE_ECB: setMode(ctx, 0, 0, ARIA_ECB_Encrypt, ARIA_ECB_Decrypt); return 0;
    case QREL_MODE_CBC: setMode(ctx, 16, 0, ARIA_CBC_Encrypt, ARIA_CBC_Decrypt); return 0;
    default: return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    }
}

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: digests and MACs
// ---------------------------------------------------------------------------

namespace {

inline int setHash(QREL_CTX* ctx, int32_t len, int32_t index, QREL_DIGESTINIT_FN init, QREL_DIGESTUPDATE_FN update,
                   QREL_DIGESTFINAL_FN fin) {
    ctx->digestLen = len;
    ctx->outputLen = len;
    ctx->hashIndex = index;
    ctx->DigestInit = init;
    ctx->DigestUpdate = update;
    ctx->DigestFinal = fin;
    return 0;
}

}  // namespace

int GetMD5Context(QREL_CTX* ctx) {
    return setHash(ctx, 16, QREL_HASH_MD5, MD5_DigestInit, MD5_DigestUpdate, MD5_DigestFinal);
}
int GetSHA1Context(QREL_CTX* ctx) {
    return setHash(ctx, 20, QREL_HASH_SHA1, SHA1_DigestInit, SHA1_DigestUpdate, SHA1_DigestFinal);
}
int GetSHA256Context(QREL_CTX* ctx) {
    return setHash(ctx, 32, QREL_HASH_SHA256, SHA256_DigestInit, SHA256_DigestUpdate, SHA256_DigestFinal);
}
int GetSHA512Context(QREL_CTX* ctx) {
    return setHash(ctx, 64, QREL_HASH_SHA512, SHA512_DigestInit, SHA512_DigestUpdate, SHA512_DigestFinal);
}
int GetHAS160Context(QREL_CTX* ctx) {
    return setHash(ctx, 20, QREL_HASH_HAS160, HAS160_DigestInit, HAS160_DigestUpdate, HAS160_DigestFinal);
}

int GetHMACContext(QREL_CTX* ctx, int32_t digestId) {
    int rc;
    switch (digestId) {
    case 1200: rc = GetMD5Context(ctx); break;
    case 1400: rc = GetSHA1Context(ctx); break;
    case 1500: rc = GetSHA256Context(ctx); break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    if (rc) return rc;
    ctx->keyLen = 0;
    ctx->blockLen = 512;
    ctx->outputLen = ctx->digestLen;
    ctx->MacInit = HashMAC_Init;
    ctx->MacUpdate = HashMAC_Update;
    ctx->MacFinal = HashMAC_Final;
    return 0;
}

int GetSHA1RandomContext(QREL_CTX* ctx) {
    ctx->Random = SHA1_Random;
    return 0;
}

int GetDESRandomContext(QREL_CTX* ctx) {
    ctx->Random = DES_Random;
    return 0;
}

int GetDESCBCMAC1WithPaddingZeroContext(QREL_CTX* ctx) {
    ctx->keyLen = 8;
    ctx->blockLen = 8;
    ctx->outputLen = 8;
    ctx->MacInit = DESCBCMAC1WithPaddingZero_Init;
    ctx->MacUpdate = DESCBCMAC1WithPaddingZero_Update;
    ctx->MacFinal = DESCBCMAC1WithPaddingZero_Final;
    return 0;
}

// ---------------------------------------------------------------------------
// Asymmetric keys: decoding and the common key-pair output
// ---------------------------------------------------------------------------
//
// The decoders get the key's own DER length, which the API has checked to lie
// within the caller's buffer (publicKeyLen / privateKeyLen).

namespace {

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

int32_t ecPrivBytes(const ECKEY* key) { return E_ASN1_GetECDSAPrivateKeyBytes(&key->d); }
int32_t ecdhPrivBytes(const ECKEY* key) { return E_ASN1_GetECDHPrivateKeyBytes(&key->d); }

}  // namespace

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

// ---------------------------------------------------------------------------
// RSA
// ---------------------------------------------------------------------------
//
// Every output is checked against the caller's capacity with the modulus of
// the key actually decoded, which may be larger than the algorithm id says.

namespace {

inline int rsaRoom(QREL_CTX* ctx, void* key, const int32_t* capacity) {
    if (!capacity || byteLength(&rsaKey(key)->n) > *capacity) return SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
    return 0;
}

}  // namespace

int RSA_Encrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen, const unsigned char* in,
                int32_t len) {
    if (mode != QREL_MODE_PUBLIC && mode != QREL_MODE_PRIVATE) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = mode == QREL_MODE_PUBLIC ? E_RSA_Public_Encrypt(rsaKey(key), out, in, len)
                                           : E_RSA_Private_Encrypt(rsaKey(key), out, in, len);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_Decrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen, const unsigned char* in,
                int32_t len) {
    if (mode != QREL_MODE_PUBLIC && mode != QREL_MODE_PRIVATE) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = mode == QREL_MODE_PUBLIC ? E_RSA_Public_Decrypt(rsaKey(key), out, in, len)
                                           : E_RSA_Private_Decrypt(rsaKey(key), out, in, len);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_OAEP_Encrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    if (mode != QREL_MODE_PUBLIC) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = E_RSA_OAEP_Encrypt(rsaKey(key), ctx->hashIndex, out, in, len, nullptr, 0);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

int RSA_OAEP_Decrypt(QREL_CTX* ctx, void* key, int32_t mode, unsigned char* out, int32_t* outLen,
                     const unsigned char* in, int32_t len) {
    if (mode != QREL_MODE_PRIVATE) return 1;
    if (rsaRoom(ctx, key, outLen)) return 1;
    const int r = E_RSA_OAEP_Decrypt(rsaKey(key), ctx->hashIndex, out, in, len, nullptr, 0);
    if (r < 0) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *outLen = r;
    return 0;
}

// DER DigestInfo prefixes (RFC 3447, section 9.2, note 1).
static const unsigned char kPrefixMD5[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                           0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
static const unsigned char kPrefixSHA1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                            0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
static const unsigned char kPrefixSHA256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
static const unsigned char kPrefixSHA512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

int RSA_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {
    if (!out || !outLen) return 1;
    const unsigned char* prefix;
    size_t plen;
    QREL_DIGESTFINAL_FN fin;
    switch (ctx->hashIndex) {
    case QREL_HASH_MD5: prefix = kPrefixMD5; plen = sizeof kPrefixMD5; fin = MD5_DigestFinal; break;
    case QREL_HASH_SHA1: prefix = kPrefixSHA1; plen = sizeof kPrefixSHA1; fin = SHA1_DigestFinal; break;
    case QREL_HASH_SHA256: prefix = kPrefixSHA256; plen = sizeof kPrefixSHA256; fin = SHA256_DigestFinal; break;
    case QREL_HASH_SHA512: prefix = kPrefixSHA512; plen = sizeof kPrefixSHA512; fin = SHA512_DigestFinal; break;
    default: return 1;
    }
    unsigned char digest[64];
    int32_t n = 0;
    if (fin(ctx, digest, &n)) return 1;
    memmove(out + plen, digest, (size_t)n);
    memcpy(out, prefix, plen);
    *outLen = (int32_t)plen + n;
    QREL_Wipe(digest, sizeof digest);
    return 0;
}

int RSA_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest, int32_t digestLen) {
    if (rsaRoom(ctx, key, sigLen)) return 1;
    int32_t n = 0;
    if (E_RSA_Sign(rsaKey(key), sig, &n, digest, digestLen) != 1 || n < 0)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *sigLen = n;
    return 0;
}

int RSA_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
               int32_t digestLen) {
    if (E_RSA_Verify(rsaKey(key), digest, digestLen, sig, sigLen) != 1) return SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    return 0;
}

int RSA_PSS_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                 int32_t digestLen) {
    if (rsaRoom(ctx, key, sigLen)) return 1;
    int32_t n = 0;
    if (E_RSA_PSS_Sign(rsaKey(key), ctx->hashIndex, sig, &n, digest, digestLen, ctx->digestLen) != 1 || n < 0)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    *sigLen = n;
    return 0;
}

int RSA_PSS_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                   int32_t digestLen) {
    if (E_RSA_PSS_Verify(rsaKey(key), ctx->hashIndex, digest, digestLen, sig, sigLen, ctx->digestLen) != 1)
        return SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    return 0;
}

namespace {

uint32_t rsaExponent(const unsigned char* params, int32_t paramsLen) {
    uint32_t e = 65537;
    if (params && paramsLen >= 1) {
        uint32_t decoded = 0;
        if (E_ASN1_GetRSAPublicExponent(&decoded, params, paramsLen) == 1) e = decoded;
    }
    return e;
}

int putRSAKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen) {
    return putKeyPair<RSAKEY>(ctx, rsaKey(ctx->keyArea.bytes), E_ASN1_GetRSAPublicKeyBytes, E_ASN1_GetRSAPrivateKeyBytes,
                              E_ASN1_PutRSAPublicKey, E_ASN1_PutRSAPrivateKey, pub, pubLen, priv, privLen);
}

}  // namespace

int RSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                        const unsigned char* params, int32_t paramsLen) {
    if (E_RSA_GenerateKey(rsaKey(ctx->keyArea.bytes), ctx->keyBits, rsaExponent(params, paramsLen)) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putRSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

int RSA_GenerateKeyPair2(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                         const unsigned char* params, int32_t paramsLen) {
    if (E_RSA_GenerateKey2(rsaKey(ctx->keyArea.bytes), ctx->keyBits, rsaExponent(params, paramsLen),
                           ctx->primeCount) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putRSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

// ---------------------------------------------------------------------------
// KCDSA
// ---------------------------------------------------------------------------

int KCDSA_DigestInit(QREL_CTX* ctx) {
    // Z: the last l bytes of y (l = the hash's block), left-padded with zeros.
    const KCDSAKEY* key = kcdsaKey(ctx->keyArea.bytes);
    const int32_t l = ctx->hashIndex == QREL_HASH_SHA512 ? 128 : 64;
    if (byteLength(&key->y) > QREL_CTX_BUFFER_SIZE) return 1;
    const int32_t n = ENUMToU8(ctx->buffer, &key->y);
    unsigned char z[128];
    memset(z, 0, sizeof z);
    if (n >= l)
        memcpy(z, ctx->buffer + (n - l), (size_t)l);
    else if (n > 0)
        memcpy(z + (l - n), ctx->buffer, (size_t)n);
    int rc;
    switch (ctx->hashIndex) {
    case QREL_HASH_SHA1: rc = SHA1_DigestInit(ctx) || SHA1_DigestUpdate(ctx, z, l); break;
    case QREL_HASH_SHA256: rc = SHA256_DigestInit(ctx) || SHA256_DigestUpdate(ctx, z, l); break;
    case QREL_HASH_SHA512: rc = SHA512_DigestInit(ctx) || SHA512_DigestUpdate(ctx, z, l); break;
    default: rc = HAS160_DigestInit(ctx) || HAS160_DigestUpdate(ctx, z, l); break;
    }
    QREL_Wipe(ctx->buffer, n);
    return rc ? 1 : 0;
}

namespace {

typedef int (*KcdsaSignFn)(KCDSAKEY*, int, ENUM*, ENUM*, const uint8_t*, int32_t);
typedef int (*KcdsaVerifyFn)(KCDSAKEY*, int, const uint8_t*, int32_t, ENUM*, ENUM*);

int kcdsaSign(KcdsaSignFn fn, QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
              int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    int rc = 0;
    unsigned char* rb = nullptr;
    unsigned char* sb = nullptr;
    if (fn(kcdsaKey(key), ctx->hashIndex, &rs[0], &rs[1], digest, digestLen) != 1) {
        rc = SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    } else {
        // R as exactly digestLen bytes, S as the bytes of its significant bits.
        const int32_t sBits = ENUM_GetFilledBitNum(&rs[1]);
        const int32_t sLen = (sBits + 7) / 8;
        rb = static_cast<unsigned char*>(malloc((size_t)digestLen + 1));
        sb = static_cast<unsigned char*>(malloc((size_t)sLen + 1));
        if (!rb || !sb) {
            rc = SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
        } else if (ENUMToU82(rb, &rs[0], digestLen) != 1 || ENUMToU82(sb, &rs[1], sLen) != 1) {
            rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
        } else {
            const uint8_t* values[2] = {rb, sb};
            const int32_t bits[2] = {8 * digestLen, sBits};
            const int32_t size = E_ASN1_PutKCDSASign(values, bits, nullptr);
            if (size <= 0)
                rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
            else if (size > *sigLen)
                rc = SetError(&ctx->errorCode, QREL_NOT_ENOUGH_BUFFER);
            else {
                const int32_t n = E_ASN1_PutKCDSASign(values, bits, sig);
                if (n <= 0)
                    rc = SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
                else
                    *sigLen = n;
            }
        }
    }
    free(rb);
    free(sb);
    QREL_Wipe(rs, 2 * sizeof(ENUM));
    free(rs);
    return rc;
}

int kcdsaVerify(KcdsaVerifyFn fn, QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen,
                unsigned char* digest, int32_t digestLen) {
    ENUM* rs = static_cast<ENUM*>(malloc(2 * sizeof(ENUM)));
    if (!rs) return SetError(&ctx->errorCode, QREL_MEMORY_ERROR);
    int rc = 0;
    // R takes exactly the digest's length on the wire, as the signer writes it.
    int32_t rOctets = 0;
    if (qx_der::derReadKcdsaSignature(&rs[0], &rs[1], sig, sigLen, &rOctets) != 1 || rOctets != digestLen)
        rc = SetError(&ctx->errorCode, QREL_INVALID_SIGNATURE);
    else if (fn(kcdsaKey(key), ctx->hashIndex, digest, digestLen, &rs[0], &rs[1]) != 1)
        rc = SetError(&ctx->errorCode, QREL_VERIFY_FAIL);
    free(rs);
    return rc;
}

int putKCDSAKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen) {
    return putKeyPair<KCDSAKEY>(ctx, kcdsaKey(ctx->keyArea.bytes), E_ASN1_GetKCDSAPublicKeyBytes,
                                E_ASN1_GetKCDSAPrivateKeyBytes, E_ASN1_PutKCDSAPublicKey, E_ASN1_PutKCDSAPrivateKey, pub,
                                pubLen, priv, privLen);
}

}  // namespace

int KCDSA1_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                int32_t digestLen) {
    return kcdsaSign(E_KCDSA1_Sign, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                  int32_t digestLen) {
    return kcdsaVerify(E_KCDSA1_Verify, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Sign_Lorvi(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                      int32_t digestLen) {
    return kcdsaSign(E_KCDSA1_Sign_Lorvi, ctx, key, sig, sigLen, digest, digestLen);
}
int KCDSA1_Verify_Lorvi(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                        int32_t digestLen) {
    return kcdsaVerify(E_KCDSA1_Verify_Lorvi, ctx, key, sig, sigLen, digest, digestLen);
}

int KCDSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                          const unsigned char*, int32_t) {
    const int32_t qBits = ctx->keyBits == 512 ? 128 : (ctx->keyBits == 2048 ? 256 : 160);
    if (E_KCDSA_GenerateKeyPair(kcdsaKey(ctx->keyArea.bytes), ctx->keyBits, qBits) != 1)
        return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKCDSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

int KCDSA_GenerateKeyPairPQG(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv,
                             int32_t* privLen, const unsigned char* params, int32_t paramsLen) {
    KCDSAKEY* key = kcdsaKey(ctx->keyArea.bytes);
    memset(key, 0, sizeof *key);
    if (!params || paramsLen < 1 || E_ASN1_GetKCDSAParams(key, params, paramsLen) < 0)
        return SetError(&ctx->errorCode, QREL_ASN1_OPERATION_FAILED);
    if (E_KCDSA_GenerateKeyPairPQG(key) != 1) return SetError(&ctx->errorCode, QREL_STAGED_OPERATION_FAILED);
    return putKCDSAKeyPair(ctx, pub, pubLen, priv, privLen);
}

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

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: random generators and asymmetric algorithms
// ---------------------------------------------------------------------------

int GetRSAContext(QREL_CTX* ctx, int32_t algId) {
    int32_t bits;
    switch (algId) {
    case 12000: case 121400: bits = 512; break;
    case 12001: case 13101: case 120201: case 121201: case 121401: case 121501: case 121701: case 131401:
    case 131501: bits = 1024; break;
    case 12002: case 13102: case 13202: case 120202: case 121202: case 121402: case 121502: case 121702:
    case 131402: case 131502: bits = 2048; break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->keyBits = bits;
    switch (bits) {
    case 512: ctx->publicKeyLen = 71; ctx->privateKeyLen = 208; ctx->blockLen = 53; ctx->outputLen = 64; break;
    case 1024: ctx->publicKeyLen = 136; ctx->privateKeyLen = 100; ctx->blockLen = 117; ctx->outputLen = 128; break;
    default: ctx->publicKeyLen = 265; ctx->privateKeyLen = 500; ctx->blockLen = 245; ctx->outputLen = 256; break;
    }
    ctx->GenerateKeyPair = RSA_GenerateKeyPair;
    ctx->GetPublicKey = RSA_GetPublicKey;
    ctx->GetPrivateKey = RSA_GetPrivateKey;
    ctx->EncryptStep = RSA_Encrypt;
    ctx->DecryptStep = RSA_Decrypt;
    ctx->Sign = RSA_Sign;
    ctx->Verify = RSA_Verify;
    switch (algId) {
    case 121201: case 121202: case 121400: case 121401: case 121402: case 121501: case 121502: case 121701:
    case 121702: ctx->DigestFinal = RSA_DigestFinal; break;
    case 120201: case 120202:
        ctx->primeCount = 2;
        ctx->GenerateKeyPair = RSA_GenerateKeyPair2;
        break;
    case 13101: case 13102: case 13202: case 131401: case 131402: case 131501: case 131502:
        ctx->primeCount = 2;
        ctx->GenerateKeyPair = RSA_GenerateKeyPair2;
        ctx->EncryptStep = RSA_OAEP_Encrypt;
        ctx->DecryptStep = RSA_OAEP_Decrypt;
        ctx->Sign = RSA_PSS_Sign;
        ctx->Verify = RSA_PSS_Verify;
        ctx->blockLen = ctx->outputLen - 42;
        break;
    default: break;
    }
    return 0;
}

int GetKCDSAContext(QREL_CTX* ctx, int32_t algId) {
    int32_t bits;
    switch (algId) {
    case 141401: case 141403: case 141501: case 141801: bits = 1024; break;
    case 141402: case 141502: case 141702: case 141802: bits = 2048; break;
    case 140000: bits = 0; break;
    default: return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    }
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->keyBits = bits;
    if (bits == 1024) {
        ctx->publicKeyLen = 412;
        ctx->privateKeyLen = 434;
    } else {
        ctx->publicKeyLen = 799;
        ctx->privateKeyLen = 821;
    }
    ctx->GenerateKeyPair = algId == 140000 ? KCDSA_GenerateKeyPairPQG : KCDSA_GenerateKeyPair;
    ctx->GetPublicKey = KCDSA_GetPublicKey;
    ctx->GetPrivateKey = KCDSA_GetPrivateKey;
    ctx->DigestInit = KCDSA_DigestInit;
    ctx->Sign = algId == 141403 ? KCDSA1_Sign_Lorvi : KCDSA1_Sign;
    ctx->Verify = algId == 141403 ? KCDSA1_Verify_Lorvi : KCDSA1_Verify;
    if (algId != 140000) ctx->outputLen = 46;
    return 0;
}

namespace {

int setCurve(QREL_CTX* ctx, int32_t algId) {
    const int number = (int)(algId % 100);
    if (EC_InitCurve(&ctx->curve, number) != 1) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->publicKeyLen = number == EC_CURVE_SECP160R1 ? 24 : 25;
    ctx->privateKeyLen = 3;
    return 0;
}

}  // namespace

int GetECDSAContext(QREL_CTX* ctx, int32_t algId) {
    if (algId < 171400 || algId > 171499 || setCurve(ctx, algId)) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    ctx->outputLen = 48;
    ctx->blockLen = 16;
    ctx->GenerateKeyPair = ECDSA_GenerateKeyPair;
    ctx->GetPublicKey = ECDSA_GetPublicKey;
    ctx->GetPrivateKey = ECDSA_GetPrivateKey;
    ctx->Sign = ECDSA_Sign;
    ctx->Verify = ECDSA_Verify;
    return 0;
}

int GetECDHContext(QREL_CTX* ctx, int32_t algId) {
    if (algId != 42001 && algId != 42002 && algId != 42004) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    if (setCurve(ctx, algId)) return 1;
    ctx->GenerateKeyPair = ECDH_GenerateKeyPair;
    ctx->GetPublicKey = ECDH_GetPublicKey;
    ctx->GetPrivateKey = ECDH_GetPrivateKey;
    ctx->GenerateSharedKey = ECDH_GenerateSharedKey;
    return 0;
}
