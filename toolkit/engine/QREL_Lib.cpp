// The per-algorithm set-ups: each fills a context's fields and slots for one
// algorithm, with the lengths of its entry in the algorithm table.
#include "QREL_Lib.h"

#include "AES.h"
#include "ARIA.h"
#include "DES.h"
#include "DES3.h"
#include "QREL_Algorithms.h"
#include "RC2.h"
#include "RC4.h"
#include "SEED.h"

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: symmetric ciphers
// ---------------------------------------------------------------------------

namespace {

inline void setMode(QREL_CTX* ctx, int32_t ivLen, int32_t feedbackBits, QREL_CRYPTSTEP_FN enc,
                    QREL_CRYPTSTEP_FN dec) {
    ctx->ivLen = ivLen;
    ctx->feedbackBits = feedbackBits;
    ctx->EncryptStep = enc;
    ctx->DecryptStep = dec;
}

// The table's lengths of a cipher entry; its modes and steps follow by mode.
void setCipher(QREL_CTX* ctx, const qrel::Algorithm& a, QREL_GENERATEKEY_FN gen, QREL_GETKEY_FN get) {
    ctx->keyObjectLen = a.keyObjectLen;
    ctx->keyLen = a.keyLen;
    ctx->blockLen = a.blockLen;
    ctx->outputLen = a.blockLen;
    ctx->keyBits = a.bits;
    ctx->rounds = a.rounds;
    ctx->GenerateKey = gen;
    ctx->GetKey = get;
}

// The IV length of a mode: the entry's, for ECB its ECB IV.
int32_t ivOf(const qrel::Algorithm& a, int32_t mode) { return mode == QREL_MODE_ECB ? a.ecbIvLen : a.ivLen; }

// The steps of one cipher for its chaining modes; null where it lacks one.
struct CipherSteps {
    QREL_CRYPTSTEP_FN ecb[2], cbc[2], cfb[2], ofb[2];
};

int setCipherMode(QREL_CTX* ctx, const qrel::Algorithm& a, int32_t mode, const CipherSteps& s) {
    const QREL_CRYPTSTEP_FN* pair = nullptr;
    int32_t feedback = 0;
    switch (mode) {
    case QREL_MODE_ECB: pair = s.ecb; break;
    case QREL_MODE_CBC: pair = s.cbc; break;
    case QREL_MODE_CFB: pair = s.cfb; feedback = 64; break;
    case QREL_MODE_OFB: pair = s.ofb; feedback = 64; break;
    default: break;
    }
    if (!pair || !pair[0] || !qrel::offersMode(a, mode)) return SetError(&ctx->errorCode, QREL_INVALID_MODE);
    setMode(ctx, ivOf(a, mode), feedback, pair[0], pair[1]);
    return 0;
}

// A cipher set-up over its table entry (null: an id of another set-up).
int setupCipher(QREL_CTX* ctx, const qrel::Algorithm* a, int32_t mode, const CipherSteps& steps,
                QREL_GENERATEKEY_FN gen, QREL_GETKEY_FN get) {
    if (!a) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    setCipher(ctx, *a, gen, get);
    return setCipherMode(ctx, *a, mode, steps);
}

}  // namespace

int GetDESContext(QREL_CTX* ctx, int32_t mode) {
    static const CipherSteps steps = {{DES_ECB_Encrypt, DES_ECB_Decrypt},
                                      {DES_CBC_Encrypt, DES_CBC_Decrypt},
                                      {DES_CFB_Encrypt, DES_CFB_Decrypt},
                                      {DES_OFB_Encrypt, DES_OFB_Decrypt}};
    return setupCipher(ctx, qrel::find(qrel::ALG_DES), mode, steps, DES_GenerateKey, DES_GetKey);
}

int GetDES3Context(QREL_CTX* ctx, int32_t mode) {
    static const CipherSteps steps = {{DES3_ECB_Encrypt, DES3_ECB_Decrypt},
                                      {DES3_CBC_Encrypt, DES3_CBC_Decrypt},
                                      {DES3_CFB_Encrypt, DES3_CFB_Decrypt},
                                      {nullptr, nullptr}};
    return setupCipher(ctx, qrel::find(qrel::ALG_DES_EDE3), mode, steps, DES3_GenerateKey, DES3_GetKey);
}

int GetSEEDContext(QREL_CTX* ctx, int32_t mode) {
    static const CipherSteps steps = {{SEED_ECB_Encrypt, SEED_ECB_Decrypt},
                                      {SEED_CBC_Encrypt, SEED_CBC_Decrypt},
                                      {SEED_CFB_Encrypt, SEED_CFB_Decrypt},
                                      {nullptr, nullptr}};
    return setupCipher(ctx, qrel::find(qrel::ALG_SEED), mode, steps, SEED_GenerateKey, SEED_GetKey);
}

int GetRC2Context(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    static const CipherSteps steps = {{RC2_ECB_Encrypt, RC2_ECB_Decrypt},
                                      {RC2_CBC_Encrypt, RC2_CBC_Decrypt},
                                      {RC2_CFB_Encrypt, RC2_CFB_Decrypt},
                                      {nullptr, nullptr}};
    return setupCipher(ctx, qrel::findFor(algId, qrel::setupRC2), mode, steps, RC2_GenerateKey, RC2_GetKey);
}

int GetRC4Context(QREL_CTX* ctx) {
    // A stream cipher: every mode value runs the same step.
    const qrel::Algorithm& a = *qrel::find(qrel::ALG_RC4);
    setCipher(ctx, a, RC4_GenerateKey, RC4_GetKey);
    setMode(ctx, a.ivLen, 0, RC4_Crypt, RC4_Crypt);
    return 0;
}

int GetAESContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    static const CipherSteps steps = {{AES_ECB_Encrypt, AES_ECB_Decrypt},
                                      {AES_CBC_Encrypt, AES_CBC_Decrypt},
                                      {nullptr, nullptr},
                                      {nullptr, nullptr}};
    return setupCipher(ctx, qrel::findFor(algId, qrel::setupAES), mode, steps, AES_GenerateKey, AES_GetKey);
}

int GetARIAContext(QREL_CTX* ctx, int32_t algId, int32_t mode) {
    static const CipherSteps steps = {{ARIA_ECB_Encrypt, ARIA_ECB_Decrypt},
                                      {ARIA_CBC_Encrypt, ARIA_CBC_Decrypt},
                                      {nullptr, nullptr},
                                      {nullptr, nullptr}};
    return setupCipher(ctx, qrel::findFor(algId, qrel::setupARIA), mode, steps, ARIA_GenerateKey, ARIA_GetKey);
}

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: digests and MACs
// ---------------------------------------------------------------------------

namespace {

int setHash(QREL_CTX* ctx, int32_t id, QREL_DIGESTINIT_FN init, QREL_DIGESTUPDATE_FN update,
            QREL_DIGESTFINAL_FN fin) {
    const qrel::Algorithm& a = *qrel::find(id);
    ctx->digestLen = a.blockLen;
    ctx->outputLen = a.blockLen;
    ctx->hashIndex = a.hashIndex;
    ctx->DigestInit = init;
    ctx->DigestUpdate = update;
    ctx->DigestFinal = fin;
    return 0;
}

// HMAC works on hash blocks of 64 bytes.
constexpr int32_t kHmacBlockBits = 512;

}  // namespace

int GetMD5Context(QREL_CTX* ctx) {
    return setHash(ctx, qrel::ALG_MD5, MD5_DigestInit, MD5_DigestUpdate, MD5_DigestFinal);
}
int GetSHA1Context(QREL_CTX* ctx) {
    return setHash(ctx, qrel::ALG_SHA1, SHA1_DigestInit, SHA1_DigestUpdate, SHA1_DigestFinal);
}
int GetSHA256Context(QREL_CTX* ctx) {
    return setHash(ctx, qrel::ALG_SHA256, SHA256_DigestInit, SHA256_DigestUpdate, SHA256_DigestFinal);
}
int GetSHA512Context(QREL_CTX* ctx) {
    return setHash(ctx, qrel::ALG_SHA512, SHA512_DigestInit, SHA512_DigestUpdate, SHA512_DigestFinal);
}
int GetHAS160Context(QREL_CTX* ctx) {
    return setHash(ctx, qrel::ALG_HAS160, HAS160_DigestInit, HAS160_DigestUpdate, HAS160_DigestFinal);
}

int GetHMACContext(QREL_CTX* ctx, int32_t digestId) {
    // The digest of one of the table's HMAC entries.
    const qrel::Algorithm* mac = nullptr;
    for (const qrel::Algorithm& a : qrel::kAlgorithms)
        if (a.setup == qrel::setupHMAC && a.hashId == digestId) mac = &a;
    const qrel::Algorithm* hash = mac ? qrel::find(digestId) : nullptr;
    if (!hash) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    if (hash->setup(ctx, digestId, 0)) return 1;
    ctx->keyLen = mac->keyLen;
    ctx->blockLen = kHmacBlockBits;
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
    // The MAC is one DES block.
    const qrel::Algorithm& a = *qrel::find(qrel::ALG_DES_CBC_MAC);
    ctx->keyLen = a.keyLen;
    ctx->blockLen = a.blockLen;
    ctx->outputLen = a.blockLen;
    ctx->MacInit = DESCBCMAC1WithPaddingZero_Init;
    ctx->MacUpdate = DESCBCMAC1WithPaddingZero_Update;
    ctx->MacFinal = DESCBCMAC1WithPaddingZero_Final;
    return 0;
}

// ---------------------------------------------------------------------------
// Per-algorithm set-ups: random generators and asymmetric algorithms
// ---------------------------------------------------------------------------

namespace {

// The entry of an asymmetric id for a set-up, or the refusal recorded.
const qrel::Algorithm* asymEntry(QREL_CTX* ctx, int32_t algId, qrel::Setup s) {
    const qrel::Algorithm* a = qrel::findFor(algId, s);
    if (!a) SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    return a;
}

// Least key DER lengths, largest message and output of an RSA modulus.
struct RsaSizes {
    int32_t bits, publicKeyLen, privateKeyLen, blockLen, outputLen;
};
constexpr RsaSizes kRsaSizes[] = {{512, 71, 208, 53, 64}, {1024, 136, 100, 117, 128}, {2048, 265, 500, 245, 256}};

// OAEP and PSS leave room for two hashes and two bytes of their own.
constexpr int32_t kRsaOaepOverhead = 42;

}  // namespace

int GetRSAContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = asymEntry(ctx, algId, qrel::setupRSA);
    if (!a) return 1;
    const RsaSizes* size = nullptr;
    for (const RsaSizes& z : kRsaSizes)
        if (z.bits == a->bits) size = &z;
    if (!size) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->keyBits = a->bits;
    ctx->publicKeyLen = size->publicKeyLen;
    ctx->privateKeyLen = size->privateKeyLen;
    ctx->blockLen = size->blockLen;
    ctx->outputLen = size->outputLen;
    ctx->GenerateKeyPair = RSA_GenerateKeyPair;
    ctx->GetPublicKey = RSA_GetPublicKey;
    ctx->GetPrivateKey = RSA_GetPrivateKey;
    ctx->EncryptStep = RSA_Encrypt;
    ctx->DecryptStep = RSA_Decrypt;
    ctx->Sign = RSA_Sign;
    ctx->Verify = RSA_Verify;
    switch (a->cls) {
    case qrel::AlgClass::RsaSignature: ctx->DigestFinal = RSA_DigestFinal; break;
    case qrel::AlgClass::RsaKeyPair2:
        ctx->primeCount = 2;
        ctx->GenerateKeyPair = RSA_GenerateKeyPair2;
        break;
    case qrel::AlgClass::RsaOaep:
    case qrel::AlgClass::RsaPss:
        ctx->primeCount = 2;
        ctx->GenerateKeyPair = RSA_GenerateKeyPair2;
        ctx->EncryptStep = RSA_OAEP_Encrypt;
        ctx->DecryptStep = RSA_OAEP_Decrypt;
        ctx->Sign = RSA_PSS_Sign;
        ctx->Verify = RSA_PSS_Verify;
        ctx->blockLen = ctx->outputLen - kRsaOaepOverhead;
        break;
    default: break;
    }
    return 0;
}

int GetKCDSAContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = asymEntry(ctx, algId, qrel::setupKCDSA);
    if (!a) return 1;
    const bool params = a->cls == qrel::AlgClass::KcdsaParams;
    const bool variant = a->variant != 0;
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->keyBits = a->bits;
    // Given domain parameters take the sizes of the larger keys.
    if (a->bits == 1024) {
        ctx->publicKeyLen = 412;
        ctx->privateKeyLen = 434;
    } else {
        ctx->publicKeyLen = 799;
        ctx->privateKeyLen = 821;
    }
    ctx->GenerateKeyPair = params ? KCDSA_GenerateKeyPairPQG : KCDSA_GenerateKeyPair;
    ctx->GetPublicKey = KCDSA_GetPublicKey;
    ctx->GetPrivateKey = KCDSA_GetPrivateKey;
    ctx->DigestInit = KCDSA_DigestInit;
    ctx->Sign = variant ? KCDSA1_Sign_Lorvi : KCDSA1_Sign;
    ctx->Verify = variant ? KCDSA1_Verify_Lorvi : KCDSA1_Verify;
    if (!params) ctx->outputLen = 46;
    return 0;
}

namespace {

int setCurve(QREL_CTX* ctx, const qrel::Algorithm& a) {
    if (EC_InitCurve(&ctx->curve, a.curve) != 1) return SetError(&ctx->errorCode, QREL_INVALID_ALGORITHM);
    ctx->algClass = 1;
    ctx->keyLen = 0;
    ctx->publicKeyLen = a.curve == EC_CURVE_SECP160R1 ? 24 : 25;
    ctx->privateKeyLen = 3;
    return 0;
}

}  // namespace

int GetECDSAContext(QREL_CTX* ctx, int32_t algId) {
    const qrel::Algorithm* a = asymEntry(ctx, algId, qrel::setupECDSA);
    if (!a || setCurve(ctx, *a)) return 1;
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
    const qrel::Algorithm* a = asymEntry(ctx, algId, qrel::setupECDH);
    if (!a || setCurve(ctx, *a)) return 1;
    ctx->GenerateKeyPair = ECDH_GenerateKeyPair;
    ctx->GetPublicKey = ECDH_GetPublicKey;
    ctx->GetPrivateKey = ECDH_GetPrivateKey;
    ctx->GenerateSharedKey = ECDH_GenerateSharedKey;
    return 0;
}
