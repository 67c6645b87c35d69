// HMAC-SHA1 (RFC 2104).
#include "SHA1_MAC.h"

#include <string.h>

#include "Cipher8Common.h"

extern "C" {

void E_SHA1_HMAC_Init(E_SHA1_HMAC_CTX* hctx, const unsigned char* key, int32_t keyLen) {
    unsigned char block[64];
    unsigned char ipad[64];
    memset(block, 0, sizeof block);
    if (keyLen > 64) {
        E_SHA1(block, key, (uint32_t)keyLen);
    } else if (keyLen > 0) {
        memcpy(block, key, (size_t)keyLen);
    }
    for (int i = 0; i < 64; i++) {
        hctx->opad[i] = (unsigned char)(block[i] ^ 0x5c);
        ipad[i] = (unsigned char)(block[i] ^ 0x36);
    }
    E_SHA1_Init(&hctx->ctx);
    E_SHA1_Update(&hctx->ctx, ipad, sizeof ipad);
    qx_c8::wipe(block, sizeof block);
    qx_c8::wipe(ipad, sizeof ipad);
}

void E_SHA1_HMAC_Update(E_SHA1_HMAC_CTX* hctx, const unsigned char* data, uint32_t len) {
    E_SHA1_Update(&hctx->ctx, data, len);
}

void E_SHA1_HMAC_Final(E_SHA1_HMAC_CTX* hctx, unsigned char* mac) {
    unsigned char inner[E_SHA1_DIGEST_LENGTH];
    E_SHA1_Final(&hctx->ctx, inner);
    E_SHA1_Init(&hctx->ctx);
    E_SHA1_Update(&hctx->ctx, hctx->opad, sizeof hctx->opad);
    E_SHA1_Update(&hctx->ctx, inner, sizeof inner);
    E_SHA1_Final(&hctx->ctx, mac);
    qx_c8::wipe(inner, sizeof inner);
    qx_c8::wipe(hctx->opad, sizeof hctx->opad);
}

void E_SHA1_HMAC(unsigned char* mac, const unsigned char* key, int32_t keyLen, const unsigned char* data,
                 uint32_t len) {
    E_SHA1_HMAC_CTX hctx;
    E_SHA1_HMAC_Init(&hctx, key, keyLen);
    E_SHA1_HMAC_Update(&hctx, data, len);
    E_SHA1_HMAC_Final(&hctx, mac);
    qx_c8::wipe(&hctx, sizeof hctx);
}

}  // extern "C"
