// ARIA in CBC mode; the chaining value is written back to the caller's IV.
#include "ARIA.h"
#include "ARIA_Core.h"
#include "Cipher16Common.h"

using qx_c16::load_be32;
using qx_c16::store_be32;

extern "C" {

void E_ARIA_CBC_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    const uint32_t* rk = key->encKeys;
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const int level = qx_aria::accelLevel();
    if (level > 0) {
        const size_t whole = n / 16;
        qx_aria::gfniCbcEncrypt(rk, R, in, out, whole, iv, level >= 2);
        in += 16 * whole;
        out += 16 * whole;
        n -= 16 * whole;
    }
    uint32_t v0 = load_be32(iv), v1 = load_be32(iv + 4), v2 = load_be32(iv + 8), v3 = load_be32(iv + 12);
    for (; n >= 16; n -= 16, in += 16, out += 16) {
        v0 ^= load_be32(in);
        v1 ^= load_be32(in + 4);
        v2 ^= load_be32(in + 8);
        v3 ^= load_be32(in + 12);
        qx_aria::cryptWords(rk, R, v0, v1, v2, v3);
        store_be32(out, v0);
        store_be32(out + 4, v1);
        store_be32(out + 8, v2);
        store_be32(out + 12, v3);
    }
    store_be32(iv, v0);
    store_be32(iv + 4, v1);
    store_be32(iv + 8, v2);
    store_be32(iv + 12, v3);
    if (n > 0) {
        // Partial final block: completed with zero bytes, written whole.
        unsigned char tmp[16] = {0};
        memcpy(tmp, in, n);
        qx_c16::xor16(tmp, tmp, iv);
        qx_aria::cryptBlock(rk, R, tmp, out);
        memcpy(iv, out, 16);
        qx_c16::wipe(tmp, sizeof tmp);
    }
}

void E_ARIA_CBC_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    const uint32_t* rk = key->decKeys;
    unsigned char v[16], c[16], p[16];
    memcpy(v, iv, 16);
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const int level = qx_aria::accelLevel();
    if (level > 0) {
        const size_t whole = n / 16;
        qx_aria::gfniCbcDecrypt(rk, R, in, out, whole, v, level >= 2);
        in += 16 * whole;
        out += 16 * whole;
        n -= 16 * whole;
    }
    for (; n >= 16; n -= 16, in += 16, out += 16) {
        memcpy(c, in, 16);  // read before writing: out may be the same buffer
        qx_aria::cryptBlockTables(rk, R, c, p);
        qx_c16::xor16(out, p, v);
        memcpy(v, c, 16);
    }
    if (n > 0) {
        // Partial final block: its n bytes followed by zero bytes are
        // deciphered, n bytes written; the chaining value becomes the 16
        // input bytes at its position.
        memcpy(c, in, 16);
        unsigned char tmp[16] = {0};
        memcpy(tmp, c, n);
        qx_aria::cryptBlock(rk, R, tmp, p);
        qx_c16::xor16(p, p, v);
        memcpy(out, p, n);
        memcpy(v, c, 16);
    }
    memcpy(iv, v, 16);
    qx_c16::wipe(p, sizeof p);
}

}  // extern "C"
