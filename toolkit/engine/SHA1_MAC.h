// HMAC-SHA1 (RFC 2104; block 64 bytes, MAC 20 bytes): streaming triple and
// one-shot function.
#pragma once
#include <stdint.h>

#include "SHA1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    E_SHA1_CTX ctx;            // running SHA-1 computation
    unsigned char opad[64];    // key block XOR 0x5C
} E_SHA1_HMAC_CTX;

// Prepares the pads and starts the inner hash. Keys longer than 64 bytes are
// replaced by their SHA-1 digest; every length from 0 up is accepted (a length
// below 0 counts as 0).
void E_SHA1_HMAC_Init(E_SHA1_HMAC_CTX* hctx, const unsigned char* key, int32_t keyLen);
void E_SHA1_HMAC_Update(E_SHA1_HMAC_CTX* hctx, const unsigned char* data, uint32_t len);
// Writes the 20-byte MAC. The outer pad is wiped; the context needs a new Init.
void E_SHA1_HMAC_Final(E_SHA1_HMAC_CTX* hctx, unsigned char* mac);
// One-shot on a local record, which is wiped before return.
void E_SHA1_HMAC(unsigned char* mac, const unsigned char* key, int32_t keyLen, const unsigned char* data,
                 uint32_t len);

#ifdef __cplusplus
}
#endif
