// Triple DES in the EDE form: key setup and the one-block functions.
// Two-key triple DES is the 24-byte key K1 || K2 || K1.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

// Schedules of K1, K2 and K3 in a row (384 bytes).
typedef struct {
    E_DES_KEY keys[3];
} E_DES3_KEY;

// Identical copy of des_SPtrans, read by the triple-DES round functions.
extern const uint32_t des3_SPtrans[8][64];

// Runs the DES key setup on bytes 0-7, 8-15 and 16-23 in turn. Returns 1, or
// -2 from the first weak part; the schedules of the parts before it are then
// already written.
int E_DES3_GenerateKey(E_DES3_KEY* schedule, const unsigned char* key);

// DES_K3(DES^-1_K2(DES_K1(block))), in place, block as in E_DES_Encrypt.
void E_DES3_Encrypt(const E_DES3_KEY* schedule, uint32_t* block);
// DES^-1_K1(DES_K2(DES^-1_K3(block))), in place.
void E_DES3_Decrypt(const E_DES3_KEY* schedule, uint32_t* block);

#ifdef __cplusplus
}
#endif
