// Internal one-block functors of triple DES for the mode units: the initial
// and final permutations are applied once around the 48 rounds.
#pragma once
#include <stdint.h>

#include "DES3.h"
#include "DES_Local.h"

namespace qx_des {

struct Enc3 {
    const E_DES3_KEY* ks;
    void operator()(uint32_t& w0, uint32_t& w1) const {
        initial_perm(w0, w1);
        rounds_encrypt(des3_SPtrans, ks->keys[0].roundKeys, w0, w1);
        rounds_decrypt(des3_SPtrans, ks->keys[1].roundKeys, w0, w1);
        rounds_encrypt(des3_SPtrans, ks->keys[2].roundKeys, w0, w1);
        final_perm(w0, w1);
    }
};

struct Dec3 {
    const E_DES3_KEY* ks;
    void operator()(uint32_t& w0, uint32_t& w1) const {
        initial_perm(w0, w1);
        rounds_decrypt(des3_SPtrans, ks->keys[2].roundKeys, w0, w1);
        rounds_encrypt(des3_SPtrans, ks->keys[1].roundKeys, w0, w1);
        rounds_decrypt(des3_SPtrans, ks->keys[0].roundKeys, w0, w1);
        final_perm(w0, w1);
    }
};

// Dec3 on two independent blocks at once (CBC decryption), interleaved.
struct Dec3x2 {
    const E_DES3_KEY* ks;
    void operator()(uint32_t& a0, uint32_t& a1, uint32_t& b0, uint32_t& b1) const {
        initial_perm(a0, a1);
        initial_perm(b0, b1);
        rounds_decrypt2(des3_SPtrans, ks->keys[2].roundKeys, a0, a1, b0, b1);
        rounds_encrypt2(des3_SPtrans, ks->keys[1].roundKeys, a0, a1, b0, b1);
        rounds_decrypt2(des3_SPtrans, ks->keys[0].roundKeys, a0, a1, b0, b1);
        final_perm(a0, a1);
        final_perm(b0, b1);
    }
};

}  // namespace qx_des
