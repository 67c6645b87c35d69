// Triple DES (EDE): key setup and the one-block functions.
#include "DES3.h"

#include "DES3_Local.h"
#include "DES_SPtrans.h"

extern "C" {

const uint32_t des3_SPtrans[8][64] = QX_DES_SPTRANS_INIT;

}  // extern "C"

// Three schedules of 32 four-byte words, 3 * 128 = 384, leave no room for padding.
static_assert(sizeof(E_DES3_KEY) == 384, "triple-DES key object is 384 bytes");

extern "C" {

int E_DES3_GenerateKey(E_DES3_KEY* schedule, const unsigned char* key) {
    for (int i = 0; i < 3; i++) {
        // Each part is checked on its own and the first refusal ends the loop, so the object is
        // complete only after a return of 1.
        int rc = E_DES_GenerateKey(&schedule->keys[i], key + 8 * i);
        if (rc != 1) return rc;
    }
    return 1;
}

void E_DES3_Encrypt(const E_DES3_KEY* schedule, uint32_t* block) {
    // The functor works on copies; block is written only after all 48 rounds.
    uint32_t w0 = block[0], w1 = block[1];
    qx_des::Enc3{schedule}(w0, w1);
    block[0] = w0;
    block[1] = w1;
}

void E_DES3_Decrypt(const E_DES3_KEY* schedule, uint32_t* block) {
    uint32_t w0 = block[0], w1 = block[1];
    qx_des::Dec3{schedule}(w0, w1);
    block[0] = w0;
    block[1] = w1;
}

}  // extern "C"
