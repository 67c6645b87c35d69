// RC2 in ECB mode over the shared 8-byte mode template.
#include "RC2_ECB.h"

#include "Cipher8Modes.h"
#include "RC2_Local.h"

extern "C" {

void E_RC2_ECB_Encrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len) {
    qx_c8::ecb_encrypt(qx_rc2::Enc{schedule->K}, out, in, len);
}

void E_RC2_ECB_Decrypt(const E_RC2_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len) {
    qx_c8::ecb_decrypt(qx_rc2::Dec{schedule->K}, out, in, len);
}

}  // extern "C"
