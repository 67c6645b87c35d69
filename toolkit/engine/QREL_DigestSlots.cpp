// Slot functions of the digests: init, update and final over the context's
// hash state.
#include "QREL_Lib.h"

// ---------------------------------------------------------------------------
// Digests
// ---------------------------------------------------------------------------

#define QREL_DIGEST_SLOTS(NAME, member, Init, Update, Final, LEN)                                   \
    int NAME##_DigestInit(QREL_CTX* ctx) {                                                          \
        Init(&ctx->hashState.member);                                                               \
        return 0;                                                                                   \
    }                                                                                               \
    int NAME##_DigestUpdate(QREL_CTX* ctx, const unsigned char* data, int32_t len) {                \
        if (len < 0 || (len > 0 && !data)) return 1;                                                \
        if (len > 0) Update(&ctx->hashState.member, data, (uint32_t)len);                           \
        return 0;                                                                                   \
    }                                                                                               \
    int NAME##_DigestFinal(QREL_CTX* ctx, unsigned char* out, int32_t* outLen) {                    \
        if (!out || !outLen) return 1;                                                              \
        Final(&ctx->hashState.member, out);                                                         \
        *outLen = LEN;                                                                              \
        return 0;                                                                                   \
    }

QREL_DIGEST_SLOTS(MD5, md5, E_MD5_Init, E_MD5_Update, E_MD5_Final, E_MD5_DIGEST_LENGTH)
QREL_DIGEST_SLOTS(SHA1, sha1, E_SHA1_Init, E_SHA1_Update, E_SHA1_Final, E_SHA1_DIGEST_LENGTH)
QREL_DIGEST_SLOTS(SHA256, sha256, E_SHA256_Init, E_SHA256_Update, E_SHA256_Final, E_SHA256_DIGEST_LENGTH)
QREL_DIGEST_SLOTS(SHA512, sha512, E_SHA512_Init, E_SHA512_Update, E_SHA512_Final, E_SHA512_DIGEST_LENGTH)
QREL_DIGEST_SLOTS(HAS160, has160, E_HAS160_Init, E_HAS160_Update, E_HAS160_Final, E_HAS160_DIGEST_LENGTH)
#undef QREL_DIGEST_SLOTS
