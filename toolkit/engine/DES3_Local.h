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

}  // namespace qx_des
