// ARIA block cipher (RFC 5794, KS X 1213): 128-bit block, 128-, 192- and
// 256-bit keys, key schedule with precomputed decryption round keys,
// one-block functions and the ECB and CBC modes.
//
// The modes follow the convention of the engine's 16-byte block ciphers (see
// SEED.h) with these differences for decipherment: a partial final block of
// r bytes is deciphered as those r bytes followed by zero bytes (r bytes are
// written), and in CBC the chaining value after it is the 16 input bytes at
// its position (which must be readable). Every mode function may work in
// place, CBC decipherment included.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key schedule: 17 encryption and 17 decryption round keys of four words
// (most significant first, host byte order) and the key length in bits.
// 548 bytes, no pointers: any byte copy is a working schedule.
typedef struct {
    uint32_t encKeys[68];
    uint32_t decKeys[68];
    int32_t keyBits;
} E_ARIA_KEY;

// keyBits: 128, 192 or 256. Returns the round count 12, 14 or 16; for any
// other keyBits returns -1 and leaves a zeroed schedule that the block and
// mode functions refuse (they write nothing).
int32_t E_ARIA_GenerateKey(E_ARIA_KEY* key, const unsigned char* userKey, int32_t keyBits);

// One block; out may equal in.
void E_ARIA_Encrypt(const E_ARIA_KEY* key, const unsigned char* in, unsigned char* out);
void E_ARIA_Decrypt(const E_ARIA_KEY* key, const unsigned char* in, unsigned char* out);

void E_ARIA_ECB_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);
void E_ARIA_ECB_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length);
void E_ARIA_CBC_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv);
void E_ARIA_CBC_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv);

// Test and diagnosis switches. Where the CPU has GFNI the block work runs on
// it (constant time), with AVX-512 for runs of independent blocks.
// E_ARIA_LimitAccel caps the path: 0 the table implementation, 1 GFNI on
// 128-bit vectors, 2 GFNI with AVX-512, negative (the default) the best the
// CPU has. E_ARIA_AccelLevel tells which level is in use now.
void E_ARIA_LimitAccel(int32_t level);
int32_t E_ARIA_AccelLevel(void);

#ifdef __cplusplus
}
#endif
