// SHA-1 message digest (FIPS 180-2) and the FIPS 186-2 G function.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define E_SHA1_DIGEST_LENGTH 20
#define E_SHA1_BLOCK_LENGTH 64

// Computation record. The number of pending bytes in buffer is
// (count[0] / 8) mod 64.
typedef struct {
    uint32_t count[2];   // message length in bits: [0] low word, [1] high word
    uint8_t buffer[64];  // pending partial block
    uint32_t state[5];   // H0..H4
} E_SHA1_CTX;

void E_SHA1_Init(E_SHA1_CTX* ctx);
void E_SHA1_Update(E_SHA1_CTX* ctx, const unsigned char* data, uint32_t len);
// Writes the 20-byte digest; the record is wiped and must be re-initialised before reuse.
void E_SHA1_Final(E_SHA1_CTX* ctx, unsigned char* digest);
void E_SHA1(unsigned char* digest, const unsigned char* data, uint32_t len);

// G function of FIPS 186-2 (appendix 3.3, t = the SHA-1 initial value): one
// SHA-1 compression of the 64-byte block, no padding; out receives 20 bytes
// and may be the same memory as block.
void E_SHA1_G(unsigned char* out, const unsigned char* block);

// Selects whether the processor's SHA instructions may be used when present
// (1, the default) or the portable code always runs (0). Returns the previous
// setting. Meant for tests that check both paths.
int E_SHA1_SetAccel(int enable);
// 1 when the next compression will use the processor's SHA instructions.
int E_SHA1_AccelActive(void);

#ifdef __cplusplus
}
#endif
