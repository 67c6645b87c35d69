// Triple DES in CBC mode over the shared 8-byte mode template.
#include "DES3_CBC.h"

#include "Cipher8Modes.h"
#include "DES3_Local.h"

extern "C" {

void E_DES3_CBC_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    qx_c8::cbc_encrypt(qx_des::Enc3{schedule}, out, in, len, iv);
}

void E_DES3_CBC_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    qx_c8::cbc_decrypt(qx_des::Dec3{schedule}, out, in, len, iv);
}

}  // extern "C"
