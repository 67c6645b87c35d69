// RC2 in CFB mode over the shared 8-byte mode template.
#include "RC2_CFB.h"

#include "Cipher8Modes.h"
#include "RC2_Local.h"

extern "C" {

void E_RC2_CFB_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    qx_c8::cfb_crypt(qx_rc2::Enc{schedule->K}, out, in, len, iv, segment, false);
}

void E_RC2_CFB_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                       unsigned char* iv, int32_t segment) {
    qx_c8::cfb_crypt(qx_rc2::Enc{schedule->K}, out, in, len, iv, segment, true);
}

}  // extern "C"
