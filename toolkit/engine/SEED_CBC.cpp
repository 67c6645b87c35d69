// SEED in CBC mode; the chaining value is written back to the caller's IV.
#include "SEED.h"
#include "SEED_Core.h"

extern "C" {

void E_SEED_CBC_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    qx_c16::cbc_encrypt(qx_seed::Modes(key), out, in, length, iv);
}

void E_SEED_CBC_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    qx_c16::cbc_decrypt(qx_seed::Modes(key), out, in, length, iv);
}

}  // extern "C"
