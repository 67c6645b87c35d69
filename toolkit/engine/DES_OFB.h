// DES in OFB mode with a segment of 1 to 8 bytes (OFB-8s). OFB is its own
// inverse: both names lead to DES_OFB_EncOrDec. Only whole segments are
// processed; any other segment value does nothing.
#pragma once
#include <stdint.h>

#include "DES.h"

#ifdef __cplusplus
extern "C" {
#endif

void DES_OFB_EncOrDec(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                      unsigned char* iv, int32_t segment);
void E_DES_OFB_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);
void E_DES_OFB_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment);

#ifdef __cplusplus
}
#endif
