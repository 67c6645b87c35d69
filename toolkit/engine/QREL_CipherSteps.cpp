// Slot functions of the symmetric ciphers: the encryption and decryption
// steps of each cipher and mode.
#include <string.h>

#include "AES.h"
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
#include "LoadStore.h"
#include "QREL_Lib.h"
#include "RC2.h"
#include "RC2_CBC.h"
#include "RC2_CFB.h"
#include "RC2_ECB.h"
#include "RC4.h"
#include "SEED.h"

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
