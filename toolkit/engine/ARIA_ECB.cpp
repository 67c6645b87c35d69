// ARIA in ECB mode.
#include "ARIA.h"
#include "ARIA_Core.h"

extern "C" {

void E_ARIA_ECB_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_c16::ecb_encrypt(qx_aria::Modes(key, R), out, in, length);
}

void E_ARIA_ECB_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_c16::ecb_decrypt(qx_aria::Modes(key, R), out, in, length);
}

}  // extern "C"
