// SHA-512 message digest (FIPS 180-2).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define E_SHA512_DIGEST_LENGTH 64
#define E_SHA512_BLOCK_LENGTH 128

// Computation record. The number of pending bytes in buffer is
// (count[0] / 8) mod 128.
typedef struct {
    uint32_t count[4];    // 128-bit message length in bits, least significant word first
    uint8_t buffer[128];  // pending partial block
    uint64_t state[8];    // H0..H7
} E_SHA512_CTX;

void E_SHA512_Init(E_SHA512_CTX* ctx);
void E_SHA512_Update(E_SHA512_CTX* ctx, const unsigned char* data, uint32_t len);
// Writes the 64-byte digest; the record is wiped and must be re-initialised before reuse.
void E_SHA512_Final(E_SHA512_CTX* ctx, unsigned char* digest);
void E_SHA512(unsigned char* digest, const unsigned char* data, uint32_t len);

// Sets the highest vector code the compression may use when the processor
// has it: 0 the portable code only, 1 AVX2, 2 AVX-512VL (the default).
// Returns the previous setting. Meant for tests that check every path.
int E_SHA512_SetAccel(int maxLevel);
// The vector code the next compression will use: 0 none (portable code),
// 1 AVX2, 2 AVX-512VL.
int E_SHA512_AccelActive(void);

#ifdef __cplusplus
}
#endif
