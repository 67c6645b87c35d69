// DES-CBC-MAC with zero padding (ISO/IEC 9797-1 MAC algorithm 1, padding
// method 1): CBC-MAC over single DES with a zero starting value, the data
// completed with zero bytes to a whole block, the last block as the 8-byte
// MAC. Streaming triple and one-shot function.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t num;             // buffered bytes, 0..7
    unsigned char buf[8];    // pending partial block
    uint32_t iv[2];          // chaining block, two little-endian words
    E_DES_KEY ks;            // key schedule
} E_DES_MAC_CTX;

// Sets up the schedule, a zero chaining block and an empty buffer. Returns 1,
// or -2 for a weak key (the context then holds no valid schedule).
int E_DES_CBC_MAC1_Init_PaddingZero(E_DES_MAC_CTX* ctx, const unsigned char* key);
// Any number of calls; a length of zero or below does nothing.
void E_DES_CBC_MAC1_Update(E_DES_MAC_CTX* ctx, const unsigned char* data, int32_t len);
// Zero-completes a pending partial block, writes the 8-byte MAC (8 zero bytes
// when no data was given). Afterwards the chaining block holds the MAC; the
// schedule and buffer are wiped and the context needs a new Init.
void E_DES_CBC_MAC1_Final_PaddingZero(E_DES_MAC_CTX* ctx, unsigned char* mac);
// One-shot. Data shorter than 8 bytes, empty data included, is zero-completed
// and encrypted once (so empty data gives the encryption of a zero block).
// A weak key cannot be reported here: the MAC is then 8 zero bytes.
void E_DES_CBC_MAC1_PaddingZero(unsigned char* mac, const unsigned char* key, const unsigned char* data,
                                int32_t len);

#ifdef __cplusplus
}
#endif
