// RC2 in ECB mode, with the rules of the 8-byte mode template (see DES_ECB.h).
#pragma once
#include <stdint.h>

#include "RC2.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_RC2_ECB_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);
void E_RC2_ECB_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);

#ifdef __cplusplus
}
#endif
