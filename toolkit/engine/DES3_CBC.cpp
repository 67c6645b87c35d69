// Triple DES in CBC mode over the shared 8-byte mode template.
#include "DES3_CBC.h"

#include "Cipher8Modes.h"
#include "DES3_Local.h"

extern "C" {

void E_DES3_CBC_Encrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    qx_c8::cbc_encrypt(qx_des::Enc3{schedule}, out, in, len, iv);
}

void E_DES3_CBC_Decrypt(const E_DES3_KEY* schedule, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    // The blocks of CBC decryption are independent: two at a time, each
    // pair read whole before it is written (out may equal in); the rest,
    // and the chaining value, by the template.
    if (len >= 16) {
        using qx_c8::load_le32;
        using qx_c8::store_le32;
        const qx_des::Dec3x2 dec2{schedule};
        uint32_t v0 = load_le32(iv), v1 = load_le32(iv + 4);
        size_t n = (size_t)len;
        for (; n >= 16; n -= 16, in += 16, out += 16) {
            const uint32_t x0 = load_le32(in), x1 = load_le32(in + 4);
            const uint32_t y0 = load_le32(in + 8), y1 = load_le32(in + 12);
            uint32_t a0 = x0, a1 = x1, b0 = y0, b1 = y1;
            dec2(a0, a1, b0, b1);
            store_le32(out, a0 ^ v0);
            store_le32(out + 4, a1 ^ v1);
            store_le32(out + 8, b0 ^ x0);
            store_le32(out + 12, b1 ^ x1);
            v0 = y0;
            v1 = y1;
        }
        store_le32(iv, v0);
        store_le32(iv + 4, v1);
        len = (int32_t)n;
    }
    qx_c8::cbc_decrypt(qx_des::Dec3{schedule}, out, in, len, iv);
}

}  // extern "C"
