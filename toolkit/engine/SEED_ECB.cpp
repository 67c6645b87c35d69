// SEED in ECB mode.
#include "Cipher16Common.h"
#include "SEED.h"
#include "SEED_Core.h"

extern "C" {

void E_SEED_ECB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    if (length <= 0) return;
    const uint32_t* rk = key->roundKeys;
    size_t n = static_cast<size_t>(length);
    for (; n >= 32; n -= 32, in += 32, out += 32) qx_seed::encrypt2Blocks(rk, in, out);
    for (; n >= 16; n -= 16, in += 16, out += 16) qx_seed::encryptBlock(rk, in, out);
    if (n > 0) {
        // Partial final block: completed with zero bytes, written whole.
        unsigned char tmp[16] = {0};
        memcpy(tmp, in, n);
        qx_seed::encryptBlock(rk, tmp, out);
        qx_c16::wipe(tmp, sizeof tmp);
    }
}

void E_SEED_ECB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    if (length <= 0) return;
    const uint32_t* rk = key->roundKeys;
    size_t n = static_cast<size_t>(length);
    for (; n >= 32; n -= 32, in += 32, out += 32) qx_seed::decrypt2Blocks(rk, in, out);
    for (; n >= 16; n -= 16, in += 16, out += 16) qx_seed::decryptBlock(rk, in, out);
    if (n > 0) {
        // Partial final block: the 16 bytes at its position are deciphered,
        // only n of them are written.
        unsigned char tmp[16];
        qx_seed::decryptBlock(rk, in, tmp);
        memcpy(out, tmp, n);
        qx_c16::wipe(tmp, sizeof tmp);
    }
}

}  // extern "C"
