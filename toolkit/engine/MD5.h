// MD5 message digest (RFC 1321).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define E_MD5_DIGEST_LENGTH 16
#define E_MD5_BLOCK_LENGTH 64

// Computation record. The number of pending bytes in buffer is
// (count[0] / 8) mod 64.
typedef struct {
    uint32_t count[2];   // message length in bits: [0] low word, [1] high word
    uint32_t state[4];   // A, B, C, D
    uint8_t buffer[64];  // pending partial block
} E_MD5_CTX;

void E_MD5_Init(E_MD5_CTX* ctx);
void E_MD5_Update(E_MD5_CTX* ctx, const unsigned char* data, uint32_t len);
// Writes the 16-byte digest; the record is wiped and must be re-initialised before reuse.
void E_MD5_Final(E_MD5_CTX* ctx, unsigned char* digest);
void E_MD5(unsigned char* digest, const unsigned char* data, uint32_t len);

#ifdef __cplusplus
}
#endif
