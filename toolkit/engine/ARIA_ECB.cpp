// ARIA in ECB mode.
#include "ARIA.h"
#include "ARIA_Core.h"
#include "Cipher16Common.h"

namespace {

void ariaEcb(const uint32_t* rk, int R, unsigned char* out, const unsigned char* in, int32_t length, bool decrypt) {
    size_t n = static_cast<size_t>(length);
    const int level = qx_aria::accelLevel();
    if (level > 0) {
        const size_t whole = n / 16;
        qx_aria::gfniBlocks(rk, R, in, out, whole, level >= 2);
        in += 16 * whole;
        out += 16 * whole;
        n -= 16 * whole;
    }
    for (; n >= 16; n -= 16, in += 16, out += 16) qx_aria::cryptBlockTables(rk, R, in, out);
    if (n > 0) {
        // Partial final block: its bytes followed by zero bytes. Encipherment
        // writes the whole result, decipherment only n bytes.
        unsigned char tmp[16] = {0};
        memcpy(tmp, in, n);
        qx_aria::cryptBlock(rk, R, tmp, tmp);
        memcpy(out, tmp, decrypt ? n : 16);
        qx_c16::wipe(tmp, sizeof tmp);
    }
}

}  // namespace

extern "C" {

void E_ARIA_ECB_Encrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int R = qx_aria::roundsOf(key);
    if (length <= 0 || R == 0) return;
    ariaEcb(key->encKeys, R, out, in, length, false);
}

void E_ARIA_ECB_Decrypt(const E_ARIA_KEY* key, unsigned char* out, const unsigned char* in, int32_t length) {
    const int R = qx_aria::roundsOf(key);
    if (length <= 0 || R == 0) return;
    ariaEcb(key->decKeys, R, out, in, length, true);
}

}  // extern "C"
