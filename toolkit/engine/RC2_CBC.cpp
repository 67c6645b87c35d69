// RC2 in CBC mode over the shared 8-byte mode template.
#include "RC2_CBC.h"

#include "Cipher8Modes.h"
#include "RC2_Local.h"

extern "C" {

void E_RC2_CBC_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv) {
    qx_c8::cbc_encrypt(qx_rc2::Enc{schedule->K}, out, in, len, iv);
}

void E_RC2_CBC_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv) {
    qx_c8::cbc_decrypt(qx_rc2::Dec{schedule->K}, out, in, len, iv);
}

}  // extern "C"
