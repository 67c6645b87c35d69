// The engine's algorithm table: every engine algorithm id with its name, its
// class, the lengths its context takes and the set-up that fills a context
// for it. The dispatchers, the per-algorithm set-ups and the tests read this
// one table; no other place spells an id out.
//
// Lengths are in bytes. Per class, the fields that apply:
//   cipher  keyLen (raw key, 0: any), keyObjectLen, blockLen, ivLen (of the
//           chaining modes), ecbIvLen (the IV an ECB call takes), modes,
//           bits (key bits where the context records them), rounds
//   digest  blockLen (the digest length), hashIndex
//   MAC     keyLen (0: any), blockLen (the MAC length), hashId (HMAC)
//   RSA     bits (modulus), hashId (signatures, OAEP)
//   KCDSA   bits (modulus, 0 for given domain parameters), hashId, variant
//   EC      curve, hashId (ECDSA)
// Internal header of the engine; nothing here is exported.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "QREL_Lib.h"

namespace qrel {

// Engine algorithm ids.
enum AlgId : int32_t {
    ALG_DES = 11001,
    ALG_DES_EDE3 = 11003,
    ALG_SEED = 11110,
    ALG_RC2_128 = 11228,
    ALG_RC2_40 = 11240,
    ALG_RC2_256 = 11256,
    ALG_RC2_64 = 11264,
    ALG_RC2_192 = 11292,
    ALG_RC4 = 11400,
    ALG_AES_128 = 11728,
    ALG_AES_192 = 11792,
    ALG_AES_256 = 11756,
    ALG_ARIA_128 = 11828,
    ALG_ARIA_192 = 11892,
    ALG_ARIA_256 = 11856,

    ALG_MD5 = 1200,
    ALG_SHA1 = 1400,
    ALG_SHA256 = 1500,
    ALG_SHA512 = 1700,
    ALG_HAS160 = 1800,

    ALG_DES_CBC_MAC = 31001,
    ALG_HMAC_MD5 = 31200,
    ALG_HMAC_SHA1 = 31400,
    ALG_HMAC_SHA256 = 31500,

    ALG_DES_RANDOM = 3400,
    ALG_SHA1_RANDOM = 3420,

    ALG_RSA_512 = 12000,
    ALG_RSA_1024 = 12001,
    ALG_RSA_2048 = 12002,
    ALG_RSA_OAEP_SHA1_1024 = 13101,
    ALG_RSA_OAEP_SHA1_2048 = 13102,
    ALG_RSA_OAEP_SHA256_2048 = 13202,
    ALG_RSA_PAIR2_1024 = 120201,
    ALG_RSA_PAIR2_2048 = 120202,
    ALG_RSA_MD5_1024 = 121201,
    ALG_RSA_MD5_2048 = 121202,
    ALG_RSA_SHA1_512 = 121400,
    ALG_RSA_SHA1_1024 = 121401,
    ALG_RSA_SHA1_2048 = 121402,
    ALG_RSA_SHA256_1024 = 121501,
    ALG_RSA_SHA256_2048 = 121502,
    ALG_RSA_SHA512_1024 = 121701,
    ALG_RSA_SHA512_2048 = 121702,
    ALG_RSA_PSS_SHA1_1024 = 131401,
    ALG_RSA_PSS_SHA1_2048 = 131402,
    ALG_RSA_PSS_SHA256_1024 = 131501,
    ALG_RSA_PSS_SHA256_2048 = 131502,

    ALG_KCDSA_PARAMS = 140000,
    ALG_KCDSA_SHA1_1024 = 141401,
    ALG_KCDSA_SHA1_2048 = 141402,
    ALG_KCDSA_SHA1_1024_ALT = 141403,
    ALG_KCDSA_SHA256_1024 = 141501,
    ALG_KCDSA_SHA256_2048 = 141502,
    ALG_KCDSA_SHA512_2048 = 141702,
    ALG_KCDSA_HAS160_1024 = 141801,
    ALG_KCDSA_HAS160_2048 = 141802,

    ALG_ECDSA_SECT163K1 = 171401,
    ALG_ECDSA_SECP160R1 = 171402,
    ALG_ECDSA_C2PNB163V1 = 171404,
    ALG_ECDSA_SECT233K1 = 171410,
    ALG_ECDSA_SECT233R1 = 171411,
    ALG_ECDSA_SECP224R1 = 171412,
    ALG_ECDH_SECT163K1 = 42001,
    ALG_ECDH_SECP160R1 = 42002,
    ALG_ECDH_C2PNB163V1 = 42004,
};

enum class AlgClass : uint8_t {
    Cipher,
    Digest,
    Mac,
    Random,
    RsaEncryption,  // PKCS#1 v1.5 encryption and key pairs
    RsaOaep,        // RSAES-OAEP encryption
    RsaKeyPair2,    // key pairs of the second generator
    RsaSignature,   // PKCS#1 v1.5 signatures
    RsaPss,         // RSASSA-PSS signatures
    KcdsaParams,    // a key pair for given domain parameters
    KcdsaSignature,
    Ecdsa,
    Ecdh,
};

// The cipher modes an entry offers, one bit per engine mode number.
constexpr uint8_t modeBit(int32_t mode) { return mode >= 0 && mode < 8 ? (uint8_t)(1u << mode) : 0; }
constexpr uint8_t kEcbCbc = modeBit(QREL_MODE_ECB) | modeBit(QREL_MODE_CBC);
constexpr uint8_t kEcbCbcCfb = kEcbCbc | modeBit(QREL_MODE_CFB);
constexpr uint8_t kEcbCbcCfbOfb = kEcbCbcCfb | modeBit(QREL_MODE_OFB);
constexpr uint8_t kAnyMode = 0xff;  // RC4 takes every mode value

// Fills a context for one id; mode matters to the ciphers only. Returns 0, or
// 1 with the reason in ctx->errorCode.
typedef int (*Setup)(QREL_CTX* ctx, int32_t algId, int32_t mode);

struct Algorithm {
    int32_t id;
    const char* name;  // letters, digits and underscores
    AlgClass cls;
    int32_t keyLen;
    int32_t keyObjectLen;
    int32_t blockLen;
    int32_t ivLen;
    int32_t ecbIvLen;
    uint8_t modes;
    int32_t bits;
    int32_t rounds;
    int32_t hashIndex;
    int32_t hashId;
    int32_t curve;
    int32_t variant;
    Setup setup;
};

// Uniform set-ups over the per-algorithm ones of QREL_Lib.h.
inline int setupDES(QREL_CTX* c, int32_t, int32_t mode) { return GetDESContext(c, mode); }
inline int setupDES3(QREL_CTX* c, int32_t, int32_t mode) { return GetDES3Context(c, mode); }
inline int setupSEED(QREL_CTX* c, int32_t, int32_t mode) { return GetSEEDContext(c, mode); }
inline int setupRC2(QREL_CTX* c, int32_t id, int32_t mode) { return GetRC2Context(c, id, mode); }
inline int setupRC4(QREL_CTX* c, int32_t, int32_t) { return GetRC4Context(c); }
inline int setupAES(QREL_CTX* c, int32_t id, int32_t mode) { return GetAESContext(c, id, mode); }
inline int setupARIA(QREL_CTX* c, int32_t id, int32_t mode) { return GetARIAContext(c, id, mode); }
inline int setupMD5(QREL_CTX* c, int32_t, int32_t) { return GetMD5Context(c); }
inline int setupSHA1(QREL_CTX* c, int32_t, int32_t) { return GetSHA1Context(c); }
inline int setupSHA256(QREL_CTX* c, int32_t, int32_t) { return GetSHA256Context(c); }
inline int setupSHA512(QREL_CTX* c, int32_t, int32_t) { return GetSHA512Context(c); }
inline int setupHAS160(QREL_CTX* c, int32_t, int32_t) { return GetHAS160Context(c); }
inline int setupDESMAC(QREL_CTX* c, int32_t, int32_t) { return GetDESCBCMAC1WithPaddingZeroContext(c); }
int setupHMAC(QREL_CTX* c, int32_t id, int32_t mode);
inline int setupDESRandom(QREL_CTX* c, int32_t, int32_t) { return GetDESRandomContext(c); }
inline int setupSHA1Random(QREL_CTX* c, int32_t, int32_t) { return GetSHA1RandomContext(c); }
inline int setupRSA(QREL_CTX* c, int32_t id, int32_t) { return GetRSAContext(c, id); }
inline int setupKCDSA(QREL_CTX* c, int32_t id, int32_t) { return GetKCDSAContext(c, id); }
inline int setupECDSA(QREL_CTX* c, int32_t id, int32_t) { return GetECDSAContext(c, id); }
inline int setupECDH(QREL_CTX* c, int32_t id, int32_t) { return GetECDHContext(c, id); }

namespace row {

constexpr Algorithm cipher(int32_t id, const char* name, int32_t keyLen, int32_t keyObjectLen, int32_t block,
                           int32_t iv, int32_t ecbIv, uint8_t modes, int32_t bits, int32_t rounds, Setup s) {
    return Algorithm{id, name, AlgClass::Cipher, keyLen, keyObjectLen, block, iv, ecbIv, modes, bits, rounds,
                     0,  0,    0,                0,      s};
}
constexpr Algorithm digest(int32_t id, const char* name, int32_t len, int32_t index, Setup s) {
    return Algorithm{id, name, AlgClass::Digest, 0, 0, len, 0, 0, 0, 0, 0, index, 0, 0, 0, s};
}
constexpr Algorithm mac(int32_t id, const char* name, int32_t keyLen, int32_t len, int32_t hashId, Setup s) {
    return Algorithm{id, name, AlgClass::Mac, keyLen, 0, len, 0, 0, 0, 0, 0, 0, hashId, 0, 0, s};
}
constexpr Algorithm random(int32_t id, const char* name, Setup s) {
    return Algorithm{id, name, AlgClass::Random, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s};
}
constexpr Algorithm asym(int32_t id, const char* name, AlgClass cls, int32_t bits, int32_t hashId, int32_t curve,
                         int32_t variant, Setup s) {
    return Algorithm{id, name, cls, 0, 0, 0, 0, 0, 0, bits, 0, 0, hashId, curve, variant, s};
}

}  // namespace row

constexpr Algorithm kAlgorithms[] = {
    // Symmetric ciphers: id, name, raw key, key object, block, IV, ECB IV, modes, bits, rounds.
    row::cipher(ALG_DES, "DES", 8, 128, 8, 8, 0, kEcbCbcCfbOfb, 0, 0, setupDES),
    row::cipher(ALG_DES_EDE3, "DES_EDE3", 24, 384, 8, 8, 0, kEcbCbcCfb, 0, 0, setupDES3),
    row::cipher(ALG_SEED, "SEED", 16, 128, 16, 16, 0, kEcbCbcCfb, 0, 0, setupSEED),
    row::cipher(ALG_RC2_128, "RC2_128", 16, 128, 8, 8, 0, kEcbCbcCfb, 128, 0, setupRC2),
    row::cipher(ALG_RC2_40, "RC2_40", 5, 128, 8, 8, 0, kEcbCbcCfb, 40, 0, setupRC2),
    row::cipher(ALG_RC2_256, "RC2_256", 32, 128, 8, 8, 0, kEcbCbcCfb, 256, 0, setupRC2),
    row::cipher(ALG_RC2_64, "RC2_64", 8, 128, 8, 8, 0, kEcbCbcCfb, 64, 0, setupRC2),
    row::cipher(ALG_RC2_192, "RC2_192", 24, 128, 8, 8, 0, kEcbCbcCfb, 192, 0, setupRC2),
    row::cipher(ALG_RC4, "RC4", 0, 1032, 1, 0, 0, kAnyMode, 0, 0, setupRC4),
    row::cipher(ALG_AES_128, "AES_128", 16, 488, 16, 16, 16, kEcbCbc, 128, 10, setupAES),
    row::cipher(ALG_AES_192, "AES_192", 24, 488, 16, 16, 16, kEcbCbc, 192, 12, setupAES),
    row::cipher(ALG_AES_256, "AES_256", 32, 488, 16, 16, 16, kEcbCbc, 256, 14, setupAES),
    row::cipher(ALG_ARIA_128, "ARIA_128", 16, 548, 16, 16, 0, kEcbCbc, 0, 12, setupARIA),
    row::cipher(ALG_ARIA_192, "ARIA_192", 24, 548, 16, 16, 0, kEcbCbc, 0, 14, setupARIA),
    row::cipher(ALG_ARIA_256, "ARIA_256", 32, 548, 16, 16, 0, kEcbCbc, 0, 16, setupARIA),

    // Digests: id, name, digest length, hash index.
    row::digest(ALG_MD5, "MD5", 16, QREL_HASH_MD5, setupMD5),
    row::digest(ALG_SHA1, "SHA1", 20, QREL_HASH_SHA1, setupSHA1),
    row::digest(ALG_SHA256, "SHA256", 32, QREL_HASH_SHA256, setupSHA256),
    row::digest(ALG_SHA512, "SHA512", 64, QREL_HASH_SHA512, setupSHA512),
    row::digest(ALG_HAS160, "HAS160", 20, QREL_HASH_HAS160, setupHAS160),

    // MACs: id, name, key length (0: any), MAC length, hash.
    row::mac(ALG_DES_CBC_MAC, "DES_CBC_MAC", 8, 8, 0, setupDESMAC),
    row::mac(ALG_HMAC_MD5, "HMAC_MD5", 0, 16, ALG_MD5, setupHMAC),
    row::mac(ALG_HMAC_SHA1, "HMAC_SHA1", 0, 20, ALG_SHA1, setupHMAC),
    row::mac(ALG_HMAC_SHA256, "HMAC_SHA256", 0, 32, ALG_SHA256, setupHMAC),

    // Random generators.
    row::random(ALG_DES_RANDOM, "DES_RANDOM", setupDESRandom),
    row::random(ALG_SHA1_RANDOM, "SHA1_RANDOM", setupSHA1Random),

    // RSA: id, name, class, modulus bits, hash.
    row::asym(ALG_RSA_512, "RSA_512", AlgClass::RsaEncryption, 512, 0, 0, 0, setupRSA),
    row::asym(ALG_RSA_1024, "RSA_1024", AlgClass::RsaEncryption, 1024, 0, 0, 0, setupRSA),
    row::asym(ALG_RSA_2048, "RSA_2048", AlgClass::RsaEncryption, 2048, 0, 0, 0, setupRSA),
    row::asym(ALG_RSA_OAEP_SHA1_1024, "RSA_OAEP_SHA1_1024", AlgClass::RsaOaep, 1024, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_OAEP_SHA1_2048, "RSA_OAEP_SHA1_2048", AlgClass::RsaOaep, 2048, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_OAEP_SHA256_2048, "RSA_OAEP_SHA256_2048", AlgClass::RsaOaep, 2048, ALG_SHA256, 0, 0, setupRSA),
    row::asym(ALG_RSA_PAIR2_1024, "RSA_PAIR2_1024", AlgClass::RsaKeyPair2, 1024, 0, 0, 0, setupRSA),
    row::asym(ALG_RSA_PAIR2_2048, "RSA_PAIR2_2048", AlgClass::RsaKeyPair2, 2048, 0, 0, 0, setupRSA),
    row::asym(ALG_RSA_MD5_1024, "RSA_MD5_1024", AlgClass::RsaSignature, 1024, ALG_MD5, 0, 0, setupRSA),
    row::asym(ALG_RSA_MD5_2048, "RSA_MD5_2048", AlgClass::RsaSignature, 2048, ALG_MD5, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA1_512, "RSA_SHA1_512", AlgClass::RsaSignature, 512, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA1_1024, "RSA_SHA1_1024", AlgClass::RsaSignature, 1024, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA1_2048, "RSA_SHA1_2048", AlgClass::RsaSignature, 2048, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA256_1024, "RSA_SHA256_1024", AlgClass::RsaSignature, 1024, ALG_SHA256, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA256_2048, "RSA_SHA256_2048", AlgClass::RsaSignature, 2048, ALG_SHA256, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA512_1024, "RSA_SHA512_1024", AlgClass::RsaSignature, 1024, ALG_SHA512, 0, 0, setupRSA),
    row::asym(ALG_RSA_SHA512_2048, "RSA_SHA512_2048", AlgClass::RsaSignature, 2048, ALG_SHA512, 0, 0, setupRSA),
    row::asym(ALG_RSA_PSS_SHA1_1024, "RSA_PSS_SHA1_1024", AlgClass::RsaPss, 1024, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_PSS_SHA1_2048, "RSA_PSS_SHA1_2048", AlgClass::RsaPss, 2048, ALG_SHA1, 0, 0, setupRSA),
    row::asym(ALG_RSA_PSS_SHA256_1024, "RSA_PSS_SHA256_1024", AlgClass::RsaPss, 1024, ALG_SHA256, 0, 0, setupRSA),
    row::asym(ALG_RSA_PSS_SHA256_2048, "RSA_PSS_SHA256_2048", AlgClass::RsaPss, 2048, ALG_SHA256, 0, 0, setupRSA),

    // KCDSA: id, name, class, modulus bits, hash, -, variant (1: the second signature pair).
    row::asym(ALG_KCDSA_PARAMS, "KCDSA_PARAMS", AlgClass::KcdsaParams, 0, 0, 0, 0, setupKCDSA),
    row::asym(ALG_KCDSA_SHA1_1024, "KCDSA_SHA1_1024", AlgClass::KcdsaSignature, 1024, ALG_SHA1, 0, 0, setupKCDSA),
    row::asym(ALG_KCDSA_SHA1_2048, "KCDSA_SHA1_2048", AlgClass::KcdsaSignature, 2048, ALG_SHA1, 0, 0, setupKCDSA),
    row::asym(ALG_KCDSA_SHA1_1024_ALT, "KCDSA_SHA1_1024_ALT", AlgClass::KcdsaSignature, 1024, ALG_SHA1, 0, 1,
              setupKCDSA),
    row::asym(ALG_KCDSA_SHA256_1024, "KCDSA_SHA256_1024", AlgClass::KcdsaSignature, 1024, ALG_SHA256, 0, 0,
              setupKCDSA),
    row::asym(ALG_KCDSA_SHA256_2048, "KCDSA_SHA256_2048", AlgClass::KcdsaSignature, 2048, ALG_SHA256, 0, 0,
              setupKCDSA),
    row::asym(ALG_KCDSA_SHA512_2048, "KCDSA_SHA512_2048", AlgClass::KcdsaSignature, 2048, ALG_SHA512, 0, 0,
              setupKCDSA),
    row::asym(ALG_KCDSA_HAS160_1024, "KCDSA_HAS160_1024", AlgClass::KcdsaSignature, 1024, ALG_HAS160, 0, 0,
              setupKCDSA),
    row::asym(ALG_KCDSA_HAS160_2048, "KCDSA_HAS160_2048", AlgClass::KcdsaSignature, 2048, ALG_HAS160, 0, 0,
              setupKCDSA),

    // Elliptic curves: id, name, class, -, hash, curve number.
    row::asym(ALG_ECDSA_SECT163K1, "ECDSA_SECT163K1", AlgClass::Ecdsa, 0, ALG_SHA1, EC_CURVE_SECT163K1, 0,
              setupECDSA),
    row::asym(ALG_ECDSA_SECP160R1, "ECDSA_SECP160R1", AlgClass::Ecdsa, 0, ALG_SHA1, EC_CURVE_SECP160R1, 0,
              setupECDSA),
    row::asym(ALG_ECDSA_C2PNB163V1, "ECDSA_C2PNB163V1", AlgClass::Ecdsa, 0, ALG_SHA1, EC_CURVE_C2PNB163V1, 0,
              setupECDSA),
    row::asym(ALG_ECDSA_SECT233K1, "ECDSA_SECT233K1", AlgClass::Ecdsa, 0, ALG_SHA256, EC_CURVE_SECT233K1, 0,
              setupECDSA),
    row::asym(ALG_ECDSA_SECT233R1, "ECDSA_SECT233R1", AlgClass::Ecdsa, 0, ALG_SHA256, EC_CURVE_SECT233R1, 0,
              setupECDSA),
    row::asym(ALG_ECDSA_SECP224R1, "ECDSA_SECP224R1", AlgClass::Ecdsa, 0, ALG_SHA256, EC_CURVE_SECP224R1, 0,
              setupECDSA),
    row::asym(ALG_ECDH_SECT163K1, "ECDH_SECT163K1", AlgClass::Ecdh, 0, 0, EC_CURVE_SECT163K1, 0, setupECDH),
    row::asym(ALG_ECDH_SECP160R1, "ECDH_SECP160R1", AlgClass::Ecdh, 0, 0, EC_CURVE_SECP160R1, 0, setupECDH),
    row::asym(ALG_ECDH_C2PNB163V1, "ECDH_C2PNB163V1", AlgClass::Ecdh, 0, 0, EC_CURVE_C2PNB163V1, 0, setupECDH),
};

constexpr size_t kAlgorithmCount = sizeof kAlgorithms / sizeof kAlgorithms[0];

// The entry of an id; null when the engine has none.
constexpr const Algorithm* find(int32_t id) {
    for (const Algorithm& a : kAlgorithms)
        if (a.id == id) return &a;
    return nullptr;
}

// The entry of an id when its set-up is s; null otherwise.
inline const Algorithm* findFor(int32_t id, Setup s) {
    const Algorithm* a = find(id);
    return a && a->setup == s ? a : nullptr;
}

// Whether a cipher entry takes a mode value.
constexpr bool offersMode(const Algorithm& a, int32_t mode) {
    return a.modes == kAnyMode || (a.modes & modeBit(mode)) != 0;
}

// Classes whose contexts hash the data first (the digest of hashId).
constexpr bool hashesData(AlgClass c) {
    return c == AlgClass::RsaOaep || c == AlgClass::RsaSignature || c == AlgClass::RsaPss ||
           c == AlgClass::KcdsaSignature || c == AlgClass::Ecdsa;
}
constexpr bool isSignature(AlgClass c) {
    return c == AlgClass::RsaSignature || c == AlgClass::RsaPss || c == AlgClass::KcdsaSignature ||
           c == AlgClass::Ecdsa;
}
constexpr bool isAsymmetric(AlgClass c) {
    return c != AlgClass::Cipher && c != AlgClass::Digest && c != AlgClass::Mac && c != AlgClass::Random;
}

// The id of a name; 0 when no entry has it.
inline int32_t idOf(const char* name) {
    for (const Algorithm& a : kAlgorithms)
        if (strcmp(a.name, name) == 0) return a.id;
    return 0;
}

}  // namespace qrel
