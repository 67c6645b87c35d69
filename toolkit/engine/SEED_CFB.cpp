// SEED in CFB mode (NIST SP 800-38A) with a segment of 1 to 16 bytes.
#include "SEED.h"
#include "SEED_Core.h"

extern "C" {

void E_SEED_CFB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment) {
    qx_c16::cfb_crypt(qx_seed::Modes(key), out, in, length, iv, segment, false);
}

void E_SEED_CFB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment) {
    qx_c16::cfb_crypt(qx_seed::Modes(key), out, in, length, iv, segment, true);
}

}  // extern "C"
