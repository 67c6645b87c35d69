// The engine context record QREL_CTX, the engine's mode and padding numbers,
// and (for C++ callers inside the engine) the slot functions and per-algorithm
// set-ups that fill a context.
#pragma once
#include <stdint.h>

#include "DES_CBC_MAC.h"
#include "ECurve.h"
#include "ENUM.h"
#include "HAS160.h"
#include "MD5.h"
#include "QREL_Error.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"

// Engine cipher modes.
#define QREL_MODE_ECB 2
#define QREL_MODE_CBC 3
#define QREL_MODE_CFB 4
#define QREL_MODE_OFB 5
// RSA modes.
#define QREL_MODE_PUBLIC 6
#define QREL_MODE_PRIVATE 7
// RSA PKCS#1 v1.5 decryption with the private key and implicit rejection.
#define QREL_MODE_PRIVATE_IMPLICIT 8

// Engine padding ids.
#define QREL_PAD_NONE 0
#define QREL_PAD_RANDOM 2
#define QREL_PAD_ZERO 3
#define QREL_PAD_ONE_AND_ZEROS 4
#define QREL_PAD_55 5
#define QREL_PAD_FF 6
#define QREL_PAD_PKCS5 8
#define QREL_PAD_PKCS7 9
#define QREL_PAD_LENGTH_MINUS_ONE 10
#define QREL_PAD_LENGTH_MINUS_ONE_2 11

// Hash selector handed to RSA and KCDSA.
#define QREL_HASH_MD5 0
#define QREL_HASH_SHA1 1
#define QREL_HASH_SHA256 2
#define QREL_HASH_SHA512 3
#define QREL_HASH_HAS160 4

#define QREL_CTX_IV_SIZE 2048
#define QREL_CTX_BUFFER_SIZE 1024
// Room for the largest key object (RC4, 1,032 bytes) and the largest decoded
// asymmetric key record (an RSA key of 14 big numbers).
#define QREL_CTX_KEYAREA_SIZE 12288

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QREL_CTX_st QREL_CTX;

typedef int (*QREL_RANDOM_FN)(unsigned char* out, int32_t len, const unsigned char* seed, int32_t seedLen);
typedef int (*QREL_GENERATEKEY_FN)(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey,
                                   int32_t rawKeyLen);
typedef int (*QREL_GENERATEKEYPAIR_FN)(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv,
                                       int32_t* privLen, const unsigned char* params, int32_t paramsLen);
typedef int (*QREL_GENERATESHAREDKEY_FN)(QREL_CTX* ctx, void* key, unsigned char* out, int32_t* outLen,
                                         const unsigned char* peer, int32_t peerLen);
typedef int (*QREL_GETKEY_FN)(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
typedef int (*QREL_GETASYMKEY_FN)(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
typedef int (*QREL_CRYPTSTEP_FN)(QREL_CTX* ctx, void* keyArea, int32_t mode, unsigned char* out, int32_t* outLen,
                                 const unsigned char* in, int32_t len);
typedef int (*QREL_SIGN_FN)(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                            int32_t digestLen);
typedef int (*QREL_VERIFY_FN)(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen,
                              unsigned char* digest, int32_t digestLen);
typedef int (*QREL_DIGESTINIT_FN)(QREL_CTX* ctx);
typedef int (*QREL_DIGESTUPDATE_FN)(QREL_CTX* ctx, const unsigned char* data, int32_t len);
typedef int (*QREL_DIGESTFINAL_FN)(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
typedef int (*QREL_MACINIT_FN)(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen);
typedef int (*QREL_MACUPDATE_FN)(QREL_CTX* ctx, const unsigned char* data, int32_t len);
typedef int (*QREL_MACFINAL_FN)(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen);

typedef union QREL_HASH_STATE_u {
    E_MD5_CTX md5;
    E_SHA1_CTX sha1;
    E_SHA256_CTX sha256;
    E_SHA512_CTX sha512;
    E_HAS160_CTX has160;
} QREL_HASH_STATE;

// The engine context. A plain record without heap parts; each set-up fills
// the fields and slots its algorithm uses and only those are read.
struct QREL_CTX_st {
    uint32_t algClass;      // 0 symmetric, digest, MAC, random; 1 asymmetric
    int32_t keyObjectLen;   // size of the symmetric key object
    int32_t publicKeyLen;   // least public-key DER length, then the decoded key's own length
    int32_t privateKeyLen;  // the same for private keys
    int32_t keyLen;         // raw cipher key / MAC key length (0: any)
    int32_t ivLen;          // IV length of the mode (0: none)
    int32_t blockLen;       // cipher block; HMAC hash block in bits; RSA largest message
    int32_t outputLen;      // least output capacity a Final accepts
    int32_t digestLen;      // digest length of the context's hash
    int32_t hashIndex;      // QREL_HASH_...
    int32_t keyBits;        // AES/RC2 key bits, RSA/KCDSA modulus bits
    int32_t feedbackBits;   // CFB/OFB feedback size (64)
    int32_t rounds;         // AES/ARIA rounds
    int32_t primeCount;     // 2 for the RSA ids of the second key generator
    union {
        unsigned char bytes[QREL_CTX_KEYAREA_SIZE];
        ENUM alignAs;
        uint64_t align64[2];
    } keyArea;
    QREL_HASH_STATE hashState;
    E_DES_MAC_CTX macState;
    ECURVE curve;
    QREL_RANDOM_FN Random;
    QREL_GENERATEKEY_FN GenerateKey;
    QREL_GENERATEKEYPAIR_FN GenerateKeyPair;
    QREL_GENERATESHAREDKEY_FN GenerateSharedKey;
    QREL_GETKEY_FN GetKey;
    QREL_GETASYMKEY_FN GetPublicKey;
    QREL_GETASYMKEY_FN GetPrivateKey;
    QREL_CRYPTSTEP_FN EncryptStep;
    QREL_CRYPTSTEP_FN DecryptStep;
    QREL_SIGN_FN Sign;
    QREL_VERIFY_FN Verify;
    QREL_DIGESTINIT_FN DigestInit;
    QREL_DIGESTUPDATE_FN DigestUpdate;
    QREL_DIGESTFINAL_FN DigestFinal;
    QREL_MACINIT_FN MacInit;
    QREL_MACUPDATE_FN MacUpdate;
    QREL_MACFINAL_FN MacFinal;
    unsigned char iv[QREL_CTX_IV_SIZE];
    unsigned char buffer[QREL_CTX_BUFFER_SIZE];
    int32_t bufferedLen;
    uint32_t errorCode;
};

#ifdef __cplusplus
}

// ---- context life (engine API internal) ----

// Clears the scalar fields and slots of a context (the large areas are left
// for the set-ups and operations to fill).
void QREL_CTX_Reset(QREL_CTX* ctx);
// Heap context for one call; null when memory runs out.
QREL_CTX* QREL_CTX_New();
// Wipes the key material, pads, digest state, chaining value and buffer of a
// context.
void QREL_CTX_Cleanse(QREL_CTX* ctx);
// Cleanses and frees a context from QREL_CTX_New; null is ignored.
void QREL_CTX_Free(QREL_CTX* ctx);
// Zeroes n bytes in a way the compiler keeps.
void QREL_Wipe(void* p, long n);
// Compares n bytes in time independent of their contents; 0 when equal.
int QREL_ConstTimeDiffer(const unsigned char* a, const unsigned char* b, long n);
// Total length of the DER element at der (tag, length and content) when its
// header is well formed and the whole element lies within avail bytes; else -1.
int32_t QREL_DerElementLength(const unsigned char* der, int32_t avail);

// ---- dispatchers ----
int GetEncContext(QREL_CTX* ctx, int32_t algId, int32_t mode);
int GetHashContext(QREL_CTX* ctx, int32_t algId);
int GetSignContext(QREL_CTX* ctx, int32_t algId);
int GetAsymmetricContext(QREL_CTX* ctx, int32_t algId);
int GetMacContext(QREL_CTX* ctx, int32_t algId);
int GetRandomContext(QREL_CTX* ctx, int32_t algId);

// ---- per-algorithm set-ups ----
int GetDESContext(QREL_CTX* ctx, int32_t mode);
int GetDES3Context(QREL_CTX* ctx, int32_t mode);
int GetSEEDContext(QREL_CTX* ctx, int32_t mode);
int GetRC2Context(QREL_CTX* ctx, int32_t algId, int32_t mode);
int GetRC4Context(QREL_CTX* ctx);
int GetAESContext(QREL_CTX* ctx, int32_t algId, int32_t mode);
int GetARIAContext(QREL_CTX* ctx, int32_t algId, int32_t mode);
int GetMD5Context(QREL_CTX* ctx);
int GetSHA1Context(QREL_CTX* ctx);
int GetSHA256Context(QREL_CTX* ctx);
int GetSHA512Context(QREL_CTX* ctx);
int GetHAS160Context(QREL_CTX* ctx);
int GetHMACContext(QREL_CTX* ctx, int32_t digestId);
int GetDESCBCMAC1WithPaddingZeroContext(QREL_CTX* ctx);
int GetSHA1RandomContext(QREL_CTX* ctx);
int GetDESRandomContext(QREL_CTX* ctx);
int GetRSAContext(QREL_CTX* ctx, int32_t algId);
int GetKCDSAContext(QREL_CTX* ctx, int32_t algId);
int GetECDSAContext(QREL_CTX* ctx, int32_t algId);
int GetECDHContext(QREL_CTX* ctx, int32_t algId);

// ---- slot functions: symmetric key schedules and key install ----
int DES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int DES3_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int SEED_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int RC2_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int RC4_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int AES_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int ARIA_GenerateKey(QREL_CTX* ctx, unsigned char* keyObject, const unsigned char* rawKey, int32_t rawKeyLen);
int DES_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int DES3_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int SEED_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int RC2_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int RC4_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int AES_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);
int ARIA_GetKey(QREL_CTX* ctx, void* keyArea, const unsigned char* keyObject);

// ---- slot functions: cipher steps ----
// Each step has the form of QREL_CRYPTSTEP_FN (ctx, keyArea, mode, out,
// outLen, in, len).
using QREL_CRYPTSTEP = int(QREL_CTX* ctx, void* keyArea, int32_t mode, unsigned char* out, int32_t* outLen,
                           const unsigned char* in, int32_t len);
QREL_CRYPTSTEP DES_ECB_Encrypt;
QREL_CRYPTSTEP DES_ECB_Decrypt;
QREL_CRYPTSTEP DES_CBC_Encrypt;
QREL_CRYPTSTEP DES_CBC_Decrypt;
QREL_CRYPTSTEP DES_CFB_Encrypt;
QREL_CRYPTSTEP DES_CFB_Decrypt;
QREL_CRYPTSTEP DES_OFB_Encrypt;
QREL_CRYPTSTEP DES_OFB_Decrypt;
QREL_CRYPTSTEP DES3_ECB_Encrypt;
QREL_CRYPTSTEP DES3_ECB_Decrypt;
QREL_CRYPTSTEP DES3_CBC_Encrypt;
QREL_CRYPTSTEP DES3_CBC_Decrypt;
QREL_CRYPTSTEP DES3_CFB_Encrypt;
QREL_CRYPTSTEP DES3_CFB_Decrypt;
QREL_CRYPTSTEP SEED_ECB_Encrypt;
QREL_CRYPTSTEP SEED_ECB_Decrypt;
QREL_CRYPTSTEP SEED_CBC_Encrypt;
QREL_CRYPTSTEP SEED_CBC_Decrypt;
QREL_CRYPTSTEP SEED_CFB_Encrypt;
QREL_CRYPTSTEP SEED_CFB_Decrypt;
QREL_CRYPTSTEP RC2_ECB_Encrypt;
QREL_CRYPTSTEP RC2_ECB_Decrypt;
QREL_CRYPTSTEP RC2_CBC_Encrypt;
QREL_CRYPTSTEP RC2_CBC_Decrypt;
QREL_CRYPTSTEP RC2_CFB_Encrypt;
QREL_CRYPTSTEP RC2_CFB_Decrypt;
QREL_CRYPTSTEP RC4_Crypt;
QREL_CRYPTSTEP AES_ECB_Encrypt;
QREL_CRYPTSTEP AES_ECB_Decrypt;
QREL_CRYPTSTEP AES_CBC_Encrypt;
QREL_CRYPTSTEP AES_CBC_Decrypt;
QREL_CRYPTSTEP ARIA_ECB_Encrypt;
QREL_CRYPTSTEP ARIA_ECB_Decrypt;
QREL_CRYPTSTEP ARIA_CBC_Encrypt;
QREL_CRYPTSTEP ARIA_CBC_Decrypt;
QREL_CRYPTSTEP RSA_Encrypt;
QREL_CRYPTSTEP RSA_Decrypt;
QREL_CRYPTSTEP RSA_OAEP_Encrypt;
QREL_CRYPTSTEP RSA_OAEP_Decrypt;

// ---- slot functions: digests ----
int MD5_DigestInit(QREL_CTX* ctx);
int MD5_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int MD5_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
int SHA1_DigestInit(QREL_CTX* ctx);
int SHA1_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int SHA1_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
int SHA256_DigestInit(QREL_CTX* ctx);
int SHA256_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int SHA256_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
int SHA512_DigestInit(QREL_CTX* ctx);
int SHA512_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int SHA512_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
int HAS160_DigestInit(QREL_CTX* ctx);
int HAS160_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int HAS160_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);
int KCDSA_DigestInit(QREL_CTX* ctx);
int RSA_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);

// ---- slot functions: MACs ----
int HashMAC_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen);
int HashMAC_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int HashMAC_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen);
int DESCBCMAC1WithPaddingZero_Init(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen);
int DESCBCMAC1WithPaddingZero_Update(QREL_CTX* ctx, const unsigned char* data, int32_t len);
int DESCBCMAC1WithPaddingZero_Final(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen);

// ---- slot functions: random generators ----
int SHA1_Random(unsigned char* out, int32_t len, const unsigned char* seed, int32_t seedLen);
int DES_Random(unsigned char* out, int32_t len, const unsigned char* seed, int32_t seedLen);

// ---- slot functions: asymmetric keys and signatures ----
int RSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int RSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int KCDSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int KCDSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int ECDSA_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int ECDSA_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int ECDH_GetPublicKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int ECDH_GetPrivateKey(QREL_CTX* ctx, void* keyArea, const unsigned char* der);
int RSA_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest, int32_t digestLen);
int RSA_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
               int32_t digestLen);
int RSA_PSS_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                 int32_t digestLen);
int RSA_PSS_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                   int32_t digestLen);
// RSASSA-PSS verification with the salt length the signature names instead
// of the digest length.
int RSA_PSS_VerifySalt(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                       int32_t digestLen, int32_t saltLen);
int KCDSA1_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                int32_t digestLen);
int KCDSA1_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                  int32_t digestLen);
int KCDSA1_Sign_Lorvi(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
                      int32_t digestLen);
int KCDSA1_Verify_Lorvi(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                        int32_t digestLen);
int ECDSA_Sign(QREL_CTX* ctx, void* key, unsigned char* sig, int32_t* sigLen, unsigned char* digest,
               int32_t digestLen);
int ECDSA_Verify(QREL_CTX* ctx, void* key, const unsigned char* sig, int32_t sigLen, unsigned char* digest,
                 int32_t digestLen);
int RSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                        const unsigned char* params, int32_t paramsLen);
int RSA_GenerateKeyPair2(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                         const unsigned char* params, int32_t paramsLen);
int KCDSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                          const unsigned char* params, int32_t paramsLen);
int KCDSA_GenerateKeyPairPQG(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv,
                             int32_t* privLen, const unsigned char* params, int32_t paramsLen);
int ECDSA_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                          const unsigned char* params, int32_t paramsLen);
int ECDH_GenerateKeyPair(QREL_CTX* ctx, unsigned char* pub, int32_t* pubLen, unsigned char* priv, int32_t* privLen,
                         const unsigned char* params, int32_t paramsLen);
int ECDH_GenerateSharedKey(QREL_CTX* ctx, void* key, unsigned char* out, int32_t* outLen, const unsigned char* peer,
                           int32_t peerLen);
#endif
