// DES in CFB mode over the shared 8-byte mode template.
#include "DES_CFB.h"

#include "Cipher8Modes.h"
#include "DES_Local.h"

extern "C" {

void E_DES_CFB_Encrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    qx_c8::cfb_crypt(qx_des::Enc{schedule->roundKeys}, out, in, len, iv, segment, false);
}

void E_DES_CFB_Decrypt(const E_DES_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    qx_c8::cfb_crypt(qx_des::Enc{schedule->roundKeys}, out, in, len, iv, segment, true);
}

}  // extern "C"
