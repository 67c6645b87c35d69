// DES in CBC mode. The 8-byte IV buffer is read at the start and receives the
// chaining value at the end of every call (also when nothing was processed).
// Partial final blocks as in ECB; decryption of a partial block keeps the
// chaining value at the last whole ciphertext block.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES_CBC_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv);
void E_DES_CBC_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv);

#ifdef __cplusplus
}
#endif
