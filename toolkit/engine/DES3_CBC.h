// Triple DES (EDE) in CBC mode, with the rules of DES_CBC.h.
#pragma once
#include <stdint.h>

#include "DES3.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_DES3_CBC_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv);
void E_DES3_CBC_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv);

#ifdef __cplusplus
}
#endif
