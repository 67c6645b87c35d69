// DES in CFB mode with a segment of 1 to 8 bytes (CFB-8s). Only whole
// segments are processed; any other segment value does nothing. The shift
// register is written back to the IV buffer at the end of the call.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES_CFB_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);
void E_DES_CFB_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);

#ifdef __cplusplus
}
#endif
