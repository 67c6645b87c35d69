// Triple DES (EDE) in CFB mode, with the rules of DES_CFB.h.
#pragma once
#include <stdint.h>

#include "DES3.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES3_CFB_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv, int32_t segment);
void E_DES3_CFB_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv, int32_t segment);

#ifdef __cplusplus
}
#endif
