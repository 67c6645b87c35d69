// AES in ECB mode.
#include "AES.h"
#include "AES_Core.h"
#include "Cipher16Common.h"

namespace {

void aesEcb(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length, bool decrypt) {
    const int rounds = qx_aes::roundsOf(key);
    if (length <= 0 || rounds == 0) return;
    size_t n = static_cast<size_t>(length);
    const size_t whole = n / 16;
    const int level = qx_aes::accelLevel();
    if (level > 0) {
        if (decrypt)
            qx_aes::hwDecryptBlocks(key->decKeys, rounds, in, out, whole, level >= 2);
        else
            qx_aes::hwEncryptBlocks(key->encKeys, rounds, in, out, whole, level >= 2);
    } else {
        for (size_t i = 0; i < whole; ++i) {
            if (decrypt)
                qx_aes::decryptBlockTables(key->decKeys, rounds, in + 16 * i, out + 16 * i);
            else
                qx_aes::encryptBlockTables(key->encKeys, rounds, in + 16 * i, out + 16 * i);
        }
    }
    in += 16 * whole;
    out += 16 * whole;
    n -= 16 * whole;
    if (n > 0) {
        // Partial final block: its bytes followed by zero bytes. Encipherment
        // writes the whole result, decipherment only n bytes.
        unsigned char tmp[16] = {0};
        memcpy(tmp, in, n);
        if (decrypt)
            qx_aes::decryptBlock(key, rounds, tmp, tmp);
        else
            qx_aes::encryptBlock(key, rounds, tmp, tmp);
        memcpy(out, tmp, decrypt ? n : 16);
        qx_c16::wipe(tmp, sizeof tmp);
    }
}

}  // namespace

extern "C" {

void E_AES_ECB_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    aesEcb(key, out, in, length, false);
}

void E_AES_ECB_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    aesEcb(key, out, in, length, true);
}

}  // extern "C"
