// Internal round machinery of DES and triple DES, shared by the block and
// mode units so that the mode loops can inline it. Not part of the exported
// API.
//
// Internal form of a block: after the initial permutation the two words hold
// the right half (word 0) and the left half (word 1) of FIPS 46-3, bit j of a
// half (1 = most significant in FIPS numbering) at word bit j - 1, and both
// words rotated left by 3 bits. In that form the expansion E is two
// rotations: the groups for S-boxes 1, 3, 5, 7 are the 6-bit fields at bits
// 2, 10, 18, 26 of the word, those for S-boxes 2, 4, 6, 8 the same fields of
// the word rotated right by 4.
#pragma once
#include <stdint.h>

#include "Cipher8Common.h"
#include "DES.h"

namespace qx_des {

typedef const uint32_t (*SPTable)[64];

// Swaps the bits of a selected by (m << n) with the bits of b selected by m.
#define QX_DES_PERM(a, b, n, m)                 \
    do {                                        \
        uint32_t t_ = (((a) >> (n)) ^ (b)) & (m); \
        (b) ^= t_;                              \
        (a) ^= t_ << (n);                       \
    } while (0)

// Initial permutation: w0/w1 are the block's words on entry and the internal
// form on exit.
inline void initial_perm(uint32_t& w0, uint32_t& w1) {
    QX_DES_PERM(w1, w0, 4, 0x0f0f0f0fU);
    QX_DES_PERM(w0, w1, 16, 0x0000ffffU);
    QX_DES_PERM(w1, w0, 2, 0x33333333U);
    QX_DES_PERM(w0, w1, 8, 0x00ff00ffU);
    QX_DES_PERM(w1, w0, 1, 0x55555555U);
    w0 = qx_c8::rotl32(w0, 3);
    w1 = qx_c8::rotl32(w1, 3);
}

// Final permutation, the inverse of initial_perm.
inline void final_perm(uint32_t& w0, uint32_t& w1) {
    w0 = qx_c8::rotr32(w0, 3);
    w1 = qx_c8::rotr32(w1, 3);
    QX_DES_PERM(w1, w0, 1, 0x55555555U);
    QX_DES_PERM(w0, w1, 8, 0x00ff00ffU);
    QX_DES_PERM(w1, w0, 2, 0x33333333U);
    QX_DES_PERM(w0, w1, 16, 0x0000ffffU);
    QX_DES_PERM(w1, w0, 4, 0x0f0f0f0fU);
}

// Entry of table t at the byte offset o (a multiple of 4 below 256): the
// 6-bit field at bit 2 + 8k of a word, masked with 0xfc after shifting by 8k,
// is already the byte offset of its entry.
#define QX_DES_SPB(sp, t, o) \
    (*reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(sp[t]) + (o)))

// One round: L ^= f(R, k0, k1).
#define QX_DES_ROUND(sp, L, R, k0, k1)                                                   \
    do {                                                                             \
        uint32_t u_ = (R) ^ (k0);                                                    \
        uint32_t v_ = qx_c8::rotr32((R), 4) ^ (k1);                                   \
        (L) ^= QX_DES_SPB(sp, 0, u_ & 0xfc) ^ QX_DES_SPB(sp, 2, (u_ >> 8) & 0xfc) ^    \
               QX_DES_SPB(sp, 4, (u_ >> 16) & 0xfc) ^ QX_DES_SPB(sp, 6, (u_ >> 24) & 0xfc) ^ \
               QX_DES_SPB(sp, 1, v_ & 0xfc) ^ QX_DES_SPB(sp, 3, (v_ >> 8) & 0xfc) ^    \
               QX_DES_SPB(sp, 5, (v_ >> 16) & 0xfc) ^ QX_DES_SPB(sp, 7, (v_ >> 24) & 0xfc); \
    } while (0)

// 16 encryption rounds on the internal form (w0 = right half, w1 = left half);
// the halves leave swapped, i.e. again in the internal form.
inline void rounds_encrypt(SPTable sp, const uint32_t* k, uint32_t& w0, uint32_t& w1) {
    uint32_t r = w0, l = w1;
    QX_DES_ROUND(sp, l, r, k[0], k[1]);
    QX_DES_ROUND(sp, r, l, k[2], k[3]);
    QX_DES_ROUND(sp, l, r, k[4], k[5]);
    QX_DES_ROUND(sp, r, l, k[6], k[7]);
    QX_DES_ROUND(sp, l, r, k[8], k[9]);
    QX_DES_ROUND(sp, r, l, k[10], k[11]);
    QX_DES_ROUND(sp, l, r, k[12], k[13]);
    QX_DES_ROUND(sp, r, l, k[14], k[15]);
    QX_DES_ROUND(sp, l, r, k[16], k[17]);
    QX_DES_ROUND(sp, r, l, k[18], k[19]);
    QX_DES_ROUND(sp, l, r, k[20], k[21]);
    QX_DES_ROUND(sp, r, l, k[22], k[23]);
    QX_DES_ROUND(sp, l, r, k[24], k[25]);
    QX_DES_ROUND(sp, r, l, k[26], k[27]);
    QX_DES_ROUND(sp, l, r, k[28], k[29]);
    QX_DES_ROUND(sp, r, l, k[30], k[31]);
    w0 = l;
    w1 = r;
}

// 16 decryption rounds: the round keys from the last pair to the first.
inline void rounds_decrypt(SPTable sp, const uint32_t* k, uint32_t& w0, uint32_t& w1) {
    uint32_t r = w0, l = w1;
    QX_DES_ROUND(sp, l, r, k[30], k[31]);
    QX_DES_ROUND(sp, r, l, k[28], k[29]);
    QX_DES_ROUND(sp, l, r, k[26], k[27]);
    QX_DES_ROUND(sp, r, l, k[24], k[25]);
    QX_DES_ROUND(sp, l, r, k[22], k[23]);
    QX_DES_ROUND(sp, r, l, k[20], k[21]);
    QX_DES_ROUND(sp, l, r, k[18], k[19]);
    QX_DES_ROUND(sp, r, l, k[16], k[17]);
    QX_DES_ROUND(sp, l, r, k[14], k[15]);
    QX_DES_ROUND(sp, r, l, k[12], k[13]);
    QX_DES_ROUND(sp, l, r, k[10], k[11]);
    QX_DES_ROUND(sp, r, l, k[8], k[9]);
    QX_DES_ROUND(sp, l, r, k[6], k[7]);
    QX_DES_ROUND(sp, r, l, k[4], k[5]);
    QX_DES_ROUND(sp, l, r, k[2], k[3]);
    QX_DES_ROUND(sp, r, l, k[0], k[1]);
    w0 = l;
    w1 = r;
}

// The same rounds on two independent blocks (a and b, internal form),
// interleaved round by round: a round's table look-ups wait on the round
// before, and the other block's round fills that wait.
inline void rounds_encrypt2(SPTable sp, const uint32_t* k, uint32_t& a0, uint32_t& a1, uint32_t& b0, uint32_t& b1) {
    uint32_t ra = a0, la = a1, rb = b0, lb = b1;
    for (int i = 0; i < 32; i += 4) {
        QX_DES_ROUND(sp, la, ra, k[i], k[i + 1]);
        QX_DES_ROUND(sp, lb, rb, k[i], k[i + 1]);
        QX_DES_ROUND(sp, ra, la, k[i + 2], k[i + 3]);
        QX_DES_ROUND(sp, rb, lb, k[i + 2], k[i + 3]);
    }
    a0 = la;
    a1 = ra;
    b0 = lb;
    b1 = rb;
}

inline void rounds_decrypt2(SPTable sp, const uint32_t* k, uint32_t& a0, uint32_t& a1, uint32_t& b0, uint32_t& b1) {
    uint32_t ra = a0, la = a1, rb = b0, lb = b1;
    for (int i = 28; i >= 0; i -= 4) {
        QX_DES_ROUND(sp, la, ra, k[i + 2], k[i + 3]);
        QX_DES_ROUND(sp, lb, rb, k[i + 2], k[i + 3]);
        QX_DES_ROUND(sp, ra, la, k[i], k[i + 1]);
        QX_DES_ROUND(sp, rb, lb, k[i], k[i + 1]);
    }
    a0 = la;
    a1 = ra;
    b0 = lb;
    b1 = rb;
}

// Complete single-DES operations on a block in the byte-order form.
struct Enc {
    const uint32_t* k;
    void operator()(uint32_t& w0, uint32_t& w1) const {
        initial_perm(w0, w1);
        rounds_encrypt(des_SPtrans, k, w0, w1);
        final_perm(w0, w1);
    }
};

struct Dec {
    const uint32_t* k;
    void operator()(uint32_t& w0, uint32_t& w1) const {
        initial_perm(w0, w1);
        rounds_decrypt(des_SPtrans, k, w0, w1);
        final_perm(w0, w1);
    }
};

}  // namespace qx_des
