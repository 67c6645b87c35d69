// RC2 in CBC mode, with the rules of the 8-byte mode template (see DES_CBC.h).
#pragma once
#include <stdint.h>

#include "RC2.h"

#ifdef __cplusplus
extern "C" {
#endif

void E_RC2_CBC_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv);
void E_RC2_CBC_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv);

#ifdef __cplusplus
}
#endif
