// DES block cipher (FIPS 46-3): key setup with weak-key refusal, parity
// utilities and the one-block functions.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key schedule: two words per round, in round order. Each pair holds that
// round's 48-bit subkey split into 6-bit groups placed for direct lookup in
// des_SPtrans (S-boxes 1, 3, 5, 7 in the first word, 2, 4, 6, 8 in the
// second). Holds no pointers; a byte copy is a working schedule (128 bytes).
typedef struct {
    uint32_t roundKeys[32];
} E_DES_KEY;

// Combined S-box + P tables in the block functions' word layout.
extern const uint32_t des_SPtrans[8][64];
// PC-2 by table lookup on 6-bit slices of the two 28-bit key halves.
extern const uint32_t des_skb[8][64];
// Weak and semi-weak keys refused by the key setup.
extern const unsigned char WeakKeys[16][8];
// OddParity[b] is b with its lowest bit set so that the byte has odd parity.
extern const unsigned char OddParity[256];

// Returns 1, or -2 when the key is a row of WeakKeys (schedule not written).
// Parity bits are ignored and not checked.
int E_DES_GenerateKey(E_DES_KEY* schedule, const unsigned char* key);

// 1 when the 8 bytes equal a row of WeakKeys, else 0.
int IsWeakKey(const unsigned char* key);
// Replaces each key byte b by OddParity[b].
void SetOddParity(unsigned char* key);
// 1 when every byte of the 8-byte key has odd parity, else 0.
int CheckParity(const unsigned char* key);

// One block held as two words: word 0 = bytes 0..3 little-endian, word 1 =
// bytes 4..7 little-endian. Encrypted / decrypted in place.
void E_DES_Encrypt(const E_DES_KEY* schedule, uint32_t* block);
void E_DES_Decrypt(const E_DES_KEY* schedule, uint32_t* block);

// The 16 rounds alone, on a block already in the internal form (after the
// initial permutation). The output is again in the internal form, ready for
// the next DES operation or for the final permutation.
void Encrypt(const E_DES_KEY* schedule, uint32_t* block);
void Decrypt(const E_DES_KEY* schedule, uint32_t* block);

#ifdef __cplusplus
}
#endif
