// HAS-160 message digest (TTAS.KO-12.0011/R2) and the HAS-160 seed expander.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define E_HAS160_DIGEST_LENGTH 20
#define E_HAS160_BLOCK_LENGTH 64

// Computation record. The number of pending bytes in buffer is
// (count[0] / 8) mod 64.
typedef struct {
    uint32_t count[2];   // message length in bits: [0] low word, [1] high word
    uint32_t state[5];   // H0..H4
    uint8_t buffer[64];  // pending partial block
} E_HAS160_CTX;

void E_HAS160_Init(E_HAS160_CTX* ctx);
void E_HAS160_Update(E_HAS160_CTX* ctx, const unsigned char* data, uint32_t len);
// Writes the 20-byte digest; the record is wiped and must be re-initialised before reuse.
void E_HAS160_Final(E_HAS160_CTX* ctx, unsigned char* digest);
void E_HAS160(unsigned char* digest, const unsigned char* data, uint32_t len);

// Seed expander: with D_i = HAS-160(seed || i) (i as one byte), writes the
// last ceil(nbits / 8) bytes of D_(n-1) || ... || D_1 || D_0, n = ceil(nbits / 160),
// and clears the bits of the first byte above nbits. Returns the number of
// bytes written (0 when nbits <= 0 or seedLen < 0).
int E_HAS160_PRNG(unsigned char* out, int nbits, const unsigned char* seed, int seedLen);

#ifdef __cplusplus
}
#endif
