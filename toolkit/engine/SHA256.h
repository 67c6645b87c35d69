// SHA-256 message digest (FIPS 180-2).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define E_SHA256_DIGEST_LENGTH 32
#define E_SHA256_BLOCK_LENGTH 64

// Computation record. The number of pending bytes in buffer is
// (count[0] / 8) mod 64.
typedef struct {
    uint32_t count[2];   // message length in bits: [0] low word, [1] high word
    uint8_t buffer[64];  // pending partial block
    uint32_t state[8];   // H0..H7
} E_SHA256_CTX;

void E_SHA256_Init(E_SHA256_CTX* ctx);
void E_SHA256_Update(E_SHA256_CTX* ctx, const unsigned char* data, uint32_t len);
// Writes the 32-byte digest; the record is wiped and must be re-initialised before reuse.
void E_SHA256_Final(E_SHA256_CTX* ctx, unsigned char* digest);
void E_SHA256(unsigned char* digest, const unsigned char* data, uint32_t len);

// Selects whether the processor's SHA instructions may be used when present
// (1, the default) or the portable code always runs (0). Returns the previous
// setting. Meant for tests that check both paths.
int E_SHA256_SetAccel(int enable);
// 1 when the next compression will use the processor's SHA instructions.
int E_SHA256_AccelActive(void);

#ifdef __cplusplus
}
#endif
