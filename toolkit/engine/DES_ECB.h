// DES in ECB mode. A partial final block of r bytes is completed with zero
// bytes and written whole on encryption; on decryption the 8 bytes at its
// position are read and r bytes written. Lengths of zero or below do nothing.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES_ECB_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);
void E_DES_ECB_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);

#ifdef __cplusplus
}
#endif
