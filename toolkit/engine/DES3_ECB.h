// Triple DES (EDE) in ECB mode, with the rules of DES_ECB.h.
#pragma once
#include <stdint.h>

#include "DES3.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES3_ECB_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);
void E_DES3_ECB_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len);

#ifdef __cplusplus
}
#endif
