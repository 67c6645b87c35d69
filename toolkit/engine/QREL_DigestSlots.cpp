// Slot functions of the digests: init, update and final over the context's
// hash state.
#include "QREL_Lib.h"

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
