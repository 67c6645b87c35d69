// The engine's exported function API. Every operation is selected by an
// engine algorithm id and works on caller-owned buffers. In/out lengths hold
// the capacity on entry and the produced length on success.
//
// Return codes: one-shot encryption, decryption, digest, MAC and signature
// calls return 0, or 1000/2000/3000 + the engine code of the failed Init,
// Update or Final stage (102 alone when no context could be allocated); key,
// key-pair, shared-key and random generation return the bare engine code;
// staged calls return 0 or 1 with the reason in ctx->errorCode; the secret
// sharing calls return 0 or 1. QREL_GetError turns a code into text.
#pragma once
#include <stdint.h>

#include "QREL_Error.h"
#include "QREL_Lib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- symmetric and RSA encryption ---- */
int QREL_EncryptData(unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode, unsigned char* out,
                     int32_t* outLen, const unsigned char* in, int32_t inLen, unsigned char* iv, int32_t ivLen,
                     int32_t padding);
int QREL_DecryptData(unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode, unsigned char* out,
                     int32_t* outLen, const unsigned char* in, int32_t inLen, unsigned char* iv, int32_t ivLen,
                     int32_t padding);
int QREL_EncryptDataInit(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode,
                         unsigned char* iv, int32_t ivLen);
int QREL_EncryptDataUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                           const unsigned char* in, int32_t inLen);
int QREL_EncryptDataFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                          int32_t padding);
int QREL_DecryptDataInit(QREL_CTX* ctx, unsigned char* key, int32_t keyLen, int32_t algId, int32_t mode,
                         unsigned char* iv, int32_t ivLen);
int QREL_DecryptDataUpdate(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                           const unsigned char* in, int32_t inLen);
int QREL_DecryptDataFinal(QREL_CTX* ctx, unsigned char* key, int32_t mode, unsigned char* out, int32_t* outLen,
                          int32_t padding);

/* ---- digests ---- */
int QREL_DigestData(int32_t algId, unsigned char* out, int32_t* outLen, const unsigned char* data, int32_t dataLen);
int QREL_DigestDataInit(QREL_CTX* ctx, int32_t algId);
int QREL_DigestDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen);
int QREL_DigestDataFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen);

/* ---- MACs ---- */
int QREL_GenerateMAC(const unsigned char* key, int32_t keyLen, int32_t algId, unsigned char* mac, int32_t* macLen,
                     const unsigned char* data, int32_t dataLen);
int QREL_VerifyMAC(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* mac, int32_t macLen,
                   const unsigned char* data, int32_t dataLen);
int QREL_GenerateMACInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId);
int QREL_GenerateMACUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen);
int QREL_GenerateMACFinal(QREL_CTX* ctx, unsigned char* mac, int32_t* macLen);
int QREL_VerifyMACInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId);
int QREL_VerifyMACUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen);
int QREL_VerifyMACFinal(QREL_CTX* ctx, const unsigned char* mac, int32_t macLen);

/* ---- signatures (DER keys) ---- */
int QREL_SignData(const unsigned char* key, int32_t keyLen, int32_t algId, unsigned char* sig, int32_t* sigLen,
                  const unsigned char* data, int32_t dataLen);
int QREL_VerifyData(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* sig,
                    int32_t sigLen, const unsigned char* data, int32_t dataLen);
int QREL_SignDataInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId);
int QREL_SignDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen);
int QREL_SignDataFinal(QREL_CTX* ctx, const unsigned char* key, unsigned char* sig, int32_t* sigLen);
int QREL_VerifyDataInit(QREL_CTX* ctx, const unsigned char* key, int32_t keyLen, int32_t algId);
int QREL_VerifyDataUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t dataLen);
int QREL_VerifyDataFinal(QREL_CTX* ctx, const unsigned char* key, const unsigned char* sig, int32_t sigLen);
/* RSASSA-PSS ids only: the signature is checked with this salt length (its
   AlgorithmIdentifier's saltLength) instead of the digest length. */
int QREL_VerifyDataPSS(const unsigned char* key, int32_t keyLen, int32_t algId, const unsigned char* sig,
                       int32_t sigLen, const unsigned char* data, int32_t dataLen, int32_t saltLen);

/* ---- keys ---- */
int QREL_GenerateKey(unsigned char* keyObject, int32_t* keyObjectLen, int32_t algId, const unsigned char* rawKey,
                     int32_t rawKeyLen);
int QREL_GenerateKeyPair(unsigned char* publicKey, int32_t* publicLen, unsigned char* privateKey, int32_t* privateLen,
                         int32_t algId, const unsigned char* params, int32_t paramsLen);
int QREL_GenerateSharedKey(const unsigned char* privateKey, int32_t keyLen, int32_t algId, unsigned char* out,
                           int32_t* outLen, const unsigned char* peerKey, int32_t peerLen);

/* ---- random bytes ---- */
int QREL_GenerateRandom(int32_t algId, unsigned char* out, int32_t len, const unsigned char* seed, int32_t seedLen);

/* ---- secret sharing ---- */
int QREL_SecretShareEncode(unsigned char* out, int32_t* totalLen, int32_t* shareLen, const unsigned char* secret,
                           int32_t secretLen, int32_t shareCount, int32_t threshold);
int QREL_SecretShareDecode(unsigned char* out, int32_t* outLen, const unsigned char* shares, int32_t totalLen,
                           int32_t shareCount);

#ifdef __cplusplus
}

// Padding of the symmetric Final calls (engine API internal).
int SetPad(QREL_CTX* ctx, int32_t padding);
int UnsetPad(unsigned char* out, int32_t* outLen, int32_t blockLen, int32_t padding);

// Inside the toolkit: the engine's own steps for its callers that hold a raw
// symmetric key.
namespace qrel {

// QREL_GenerateKey's work on a context of the caller's: sets ctx up for
// algId, checks as QREL_GenerateKey does and writes the key object
// (*keyObjectLen: capacity in, length out). 1 with the reason in
// ctx->errorCode.
int generateKey(QREL_CTX* ctx, unsigned char* keyObject, int32_t* keyObjectLen, int32_t algId,
                const unsigned char* rawKey, int32_t rawKeyLen);

// QREL_GenerateKey followed by QREL_EncryptData or QREL_DecryptData, in one
// context: the key schedule is made in the context's key area and used
// there, and the caller's IV is only read (the chaining value is not handed
// back). *keyRc gets what QREL_GenerateKey would return; when it is not 0
// nothing else was done and 1 is returned. Otherwise the return is what the
// one-shot call would return.
int cryptWithRawKey(bool encrypt, const unsigned char* rawKey, int32_t rawKeyLen, int32_t algId, int32_t mode,
                    unsigned char* out, int32_t* outLen, const unsigned char* in, int32_t inLen,
                    const unsigned char* iv, int32_t ivLen, int32_t padding, int* keyRc);

}  // namespace qrel
#endif
