// AES in ECB mode.
#include "AES.h"
#include "AES_Core.h"

extern "C" {

void E_AES_ECB_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    qx_c16::ecb_encrypt(qx_aes::Modes(key, rounds), out, in, length);
}

void E_AES_ECB_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    qx_c16::ecb_decrypt(qx_aes::Modes(key, rounds), out, in, length);
}

}  // extern "C"
