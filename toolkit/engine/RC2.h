// RC2 block cipher (RFC 2268): key expansion and the one-block functions.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Expanded key K[0..63] of RFC 2268 (128 bytes, no pointers; a byte copy is a
// working schedule).
typedef struct {
    uint16_t K[64];
} E_RC2_KEY;

// RFC 2268's PITABLE.
extern const unsigned char key_table[256];

// Expands keyLen key bytes with effectiveBits effective key bits. Keys longer
// than 128 bytes use their first 128 bytes; effective bits outside 1..1024
// become 1024. A key length of zero or below expands an empty key (128 zero
// bytes before the effective-bits steps) and reads no key bytes.
void E_RC2_GenerateKey(E_RC2_KEY* schedule, const unsigned char* key, int32_t keyLen, int32_t effectiveBits);

// One block as two words loaded little-endian (R[0] = low half of word 0,
// R[1] its high half, R[2] and R[3] the halves of word 1), in place.
void E_RC2_Encrypt(const E_RC2_KEY* schedule, uint32_t* block);
void E_RC2_Decrypt(const E_RC2_KEY* schedule, uint32_t* block);

#ifdef __cplusplus
}
#endif
