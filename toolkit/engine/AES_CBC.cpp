// AES in CBC mode; the chaining value is written back to the caller's IV.
#include "AES.h"
#include "AES_Core.h"

extern "C" {

void E_AES_CBC_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    qx_c16::cbc_encrypt(qx_aes::Modes(key, rounds), out, in, length, iv);
}

void E_AES_CBC_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    qx_c16::cbc_decrypt(qx_aes::Modes(key, rounds), out, in, length, iv);
}

}  // extern "C"
