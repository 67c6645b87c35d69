// SEED in CFB mode (NIST SP 800-38A) with a segment of 1 to 16 bytes.
#include "Cipher16Common.h"
#include "SEED.h"
#include "SEED_Core.h"

namespace {

template <bool kDecrypt>
void seedCfb(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length, unsigned char* iv,
             int32_t segment) {
    // Segments above the block size (and below one byte) do nothing.
    if (segment < 1 || segment > 16) return;
    const uint32_t* rk = key->roundKeys;
    const size_t s = static_cast<size_t>(segment);
    unsigned char reg[16];
    unsigned char ks[16];
    unsigned char seg[16];
    memcpy(reg, iv, 16);
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (s == 16) {
        for (; n >= 16; n -= 16, in += 16, out += 16) {
            qx_seed::encryptBlock(rk, reg, ks);
            memcpy(seg, in, 16);
            qx_c16::xor16(out, seg, ks);
            // The register becomes the ciphertext block.
            if (kDecrypt)
                memcpy(reg, seg, 16);
            else
                memcpy(reg, out, 16);
        }
    } else {
        for (; n >= s; n -= s, in += s, out += s) {
            qx_seed::encryptBlock(rk, reg, ks);
            memcpy(seg, in, s);
            for (size_t i = 0; i < s; ++i) ks[i] ^= seg[i];
            memcpy(out, ks, s);
            // Shift left by s bytes; the ciphertext segment enters at the end.
            memmove(reg, reg + s, 16 - s);
            memcpy(reg + 16 - s, kDecrypt ? seg : ks, s);
        }
    }
    memcpy(iv, reg, 16);
    qx_c16::wipe(ks, sizeof ks);
    qx_c16::wipe(seg, sizeof seg);
}

}  // namespace

extern "C" {

void E_SEED_CFB_Encrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment) {
    seedCfb<false>(key, out, in, length, iv, segment);
}

void E_SEED_CFB_Decrypt(const E_SEED_KEY* key, unsigned char* out, const unsigned char* in, int32_t length,
                        unsigned char* iv, int32_t segment) {
    seedCfb<true>(key, out, in, length, iv, segment);
}

}  // extern "C"
