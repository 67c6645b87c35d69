// AES in CBC mode; the chaining value is written back to the caller's IV.
#include "AES.h"
#include "AES_Core.h"
#include "Cipher16Common.h"

extern "C" {

void E_AES_CBC_Encrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t whole = n / 16;
    unsigned char v[16];
    memcpy(v, iv, 16);
    if (qx_aes::useHw()) {
        qx_aes::hwCbcEncrypt(key->encKeys, rounds, in, out, whole, v);
    } else {
        for (size_t i = 0; i < whole; ++i) {
            qx_c16::xor16(v, v, in + 16 * i);
            qx_aes::encryptBlockTables(key->encKeys, rounds, v, v);
            memcpy(out + 16 * i, v, 16);
        }
    }
    in += 16 * whole;
    out += 16 * whole;
    n -= 16 * whole;
    if (n > 0) {
        // Partial final block: completed with zero bytes, written whole.
        unsigned char tmp[16] = {0};
        memcpy(tmp, in, n);
        qx_c16::xor16(v, v, tmp);
        qx_aes::encryptBlock(key, rounds, v, v);
        memcpy(out, v, 16);
        qx_c16::wipe(tmp, sizeof tmp);
    }
    memcpy(iv, v, 16);
}

void E_AES_CBC_Decrypt(const E_AES_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                       unsigned char* iv) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t whole = n / 16;
    unsigned char v[16], c[16], p[16];
    memcpy(v, iv, 16);
    const int level = qx_aes::accelLevel();
    if (level > 0) {
        qx_aes::hwCbcDecrypt(key->decKeys, rounds, in, out, whole, v, level >= 2);
    } else {
        for (size_t i = 0; i < whole; ++i) {
            memcpy(c, in + 16 * i, 16);  // read before writing: out may be in
            qx_aes::decryptBlockTables(key->decKeys, rounds, c, p);
            qx_c16::xor16(out + 16 * i, p, v);
            memcpy(v, c, 16);
        }
    }
    in += 16 * whole;
    out += 16 * whole;
    n -= 16 * whole;
    if (n > 0) {
        // Partial final block: its n bytes followed by zero bytes are
        // deciphered, n bytes written; the chaining value becomes the 16
        // input bytes at its position.
        memcpy(c, in, 16);
        unsigned char tmp[16] = {0};
        memcpy(tmp, c, n);
        qx_aes::decryptBlock(key, rounds, tmp, p);
        qx_c16::xor16(p, p, v);
        memcpy(out, p, n);
        memcpy(v, c, 16);
    }
    memcpy(iv, v, 16);
    qx_c16::wipe(p, sizeof p);
}

}  // extern "C"
