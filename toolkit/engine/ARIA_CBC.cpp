// ARIA in CBC mode; the chaining value is written back to the caller's IV.
#include "ARIA.h"
#include "ARIA_Core.h"

extern "C" {

void E_ARIA_CBC_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_c16::cbc_encrypt(qx_aria::Modes(key, R), out, in, length, iv);
}

void E_ARIA_CBC_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_c16::cbc_decrypt(qx_aria::Modes(key, R), out, in, length, iv);
}

}  // extern "C"
