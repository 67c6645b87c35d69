// RC2 in CFB mode with a segment of 1 to 8 bytes, with the rules of the 8-byte
// mode template (see DES_CFB.h).
#pragma once
#include <stdint.h>

#include "RC2.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_RC2_CFB_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);
void E_RC2_CFB_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);

#ifdef __cplusplus
}
#endif
