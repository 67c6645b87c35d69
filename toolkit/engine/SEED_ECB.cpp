// SEED in ECB mode.
#include "SEED.h"
#include "SEED_Core.h"

extern "C" {

void E_SEED_ECB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    qx_c16::ecb_encrypt(qx_seed::Modes(key), out, in, length);
}

void E_SEED_ECB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    qx_c16::ecb_decrypt(qx_seed::Modes(key), out, in, length);
}

}  // extern "C"
