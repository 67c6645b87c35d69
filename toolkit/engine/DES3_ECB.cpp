// Triple DES in ECB mode over the shared 8-byte mode template.
#include "DES3_ECB.h"

#include "Cipher8Modes.h"
#include "DES3_Local.h"

extern "C" {

void E_DES3_ECB_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len) {
    qx_c8::ecb_encrypt(qx_des::Enc3{schedule}, out, in, len);
}

void E_DES3_ECB_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len) {
    qx_c8::ecb_decrypt(qx_des::Dec3{schedule}, out, in, len);
}

}  // extern "C"
