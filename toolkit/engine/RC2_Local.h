// Internal one-block functions of RC2 for the block and mode units: the
// mixing and mashing rounds written out on 16-bit words. Not part of the
// exported API.
#pragma once
#include <stdint.h>

#include "RC2.h"

namespace qx_rc2 {

// Runs RC2 on one 64-bit block held as two 32-bit words, using a schedule of 64 key words that the
// caller has already expanded. encrypt splits the block into four 16-bit registers, r0 to r3,
// which the round macros update in place by name, so the macros work only where those locals
// exist. decrypt applies the inverse macros in the opposite order. Enc and Dec bind a schedule to
// one direction as a callable.
inline uint32_t rol16(uint32_t x, unsigned s) { return ((x << s) | (x >> (16 - s))) & 0xffffu; }
// x must already fit in 16 bits, or its higher bits would be shifted into the result. For example,
// ror16(0x0003, 1) gives 0x8001.
inline uint32_t ror16(uint32_t x, unsigned s) { return ((x >> s) | (x << (16 - s))) & 0xffffu; }

// MIX-UP round with the key words K[j..j+3].
#define QX_RC2_MIX(K, j)                                                       \
    do {                                                                       \
        r0 = rol16((r0 + K[(j)] + (r3 & r2) + (~r3 & r1)) & 0xffffu, 1);       \
        r1 = rol16((r1 + K[(j) + 1] + (r0 & r3) + (~r0 & r2)) & 0xffffu, 2);   \
        r2 = rol16((r2 + K[(j) + 2] + (r1 & r0) + (~r1 & r3)) & 0xffffu, 3);   \
        r3 = rol16((r3 + K[(j) + 3] + (r2 & r1) + (~r2 & r0)) & 0xffffu, 5);   \
    } while (0)

// Each index is the low six bits of a neighbouring register, so it stays within the 64 key words;
// r1, r2 and r3 use a neighbour that this round has just changed.
#define QX_RC2_MASH(K)                        \
    do {                                      \
        r0 = (r0 + K[r3 & 63]) & 0xffffu;     \
        r1 = (r1 + K[r0 & 63]) & 0xffffu;     \
        r2 = (r2 + K[r1 & 63]) & 0xffffu;     \
        r3 = (r3 + K[r2 & 63]) & 0xffffu;     \
    } while (0)

// R-MIX round, the inverse of QX_RC2_MIX with the same key words.
#define QX_RC2_RMIX(K, j)                                                      \
    do {                                                                       \
        r3 = (ror16(r3, 5) - K[(j) + 3] - (r2 & r1) - (~r2 & r0)) & 0xffffu;   \
        r2 = (ror16(r2, 3) - K[(j) + 2] - (r1 & r0) - (~r1 & r3)) & 0xffffu;   \
        r1 = (ror16(r1, 2) - K[(j) + 1] - (r0 & r3) - (~r0 & r2)) & 0xffffu;   \
        r0 = (ror16(r0, 1) - K[(j)] - (r3 & r2) - (~r3 & r1)) & 0xffffu;       \
    } while (0)

// Undoes the mash from r3 back to r0, so each index register holds the value it had when the mash
// used it; r0 comes last because it needs the restored r3.
#define QX_RC2_RMASH(K)                       \
    do {                                      \
        r3 = (r3 - K[r2 & 63]) & 0xffffu;     \
        r2 = (r2 - K[r1 & 63]) & 0xffffu;     \
        r1 = (r1 - K[r0 & 63]) & 0xffffu;     \
        r0 = (r0 - K[r3 & 63]) & 0xffffu;     \
    } while (0)

// Sixteen mixing rounds take four key words each, 16 * 4 = 64, with a mash after the fifth and the
// eleventh.
inline void encrypt(const uint16_t* K, uint32_t& w0, uint32_t& w1) {
    uint32_t r0 = w0 & 0xffffu, r1 = w0 >> 16, r2 = w1 & 0xffffu, r3 = w1 >> 16;
    QX_RC2_MIX(K, 0);
    QX_RC2_MIX(K, 4);
    QX_RC2_MIX(K, 8);
    QX_RC2_MIX(K, 12);
    QX_RC2_MIX(K, 16);
    QX_RC2_MASH(K);
    QX_RC2_MIX(K, 20);
    QX_RC2_MIX(K, 24);
    QX_RC2_MIX(K, 28);
    QX_RC2_MIX(K, 32);
    QX_RC2_MIX(K, 36);
    QX_RC2_MIX(K, 40);
    QX_RC2_MASH(K);
    QX_RC2_MIX(K, 44);
    QX_RC2_MIX(K, 48);
    QX_RC2_MIX(K, 52);
    QX_RC2_MIX(K, 56);
    QX_RC2_MIX(K, 60);
    w0 = r0 | (r1 << 16);
    w1 = r2 | (r3 << 16);
}

inline void decrypt(const uint16_t* K, uint32_t& w0, uint32_t& w1) {
    uint32_t r0 = w0 & 0xffffu, r1 = w0 >> 16, r2 = w1 & 0xffffu, r3 = w1 >> 16;
    QX_RC2_RMIX(K, 60);
    QX_RC2_RMIX(K, 56);
    QX_RC2_RMIX(K, 52);
    QX_RC2_RMIX(K, 48);
    QX_RC2_RMIX(K, 44);
    QX_RC2_RMASH(K);
    QX_RC2_RMIX(K, 40);
    QX_RC2_RMIX(K, 36);
    QX_RC2_RMIX(K, 32);
    QX_RC2_RMIX(K, 28);
    QX_RC2_RMIX(K, 24);
    QX_RC2_RMIX(K, 20);
    QX_RC2_RMASH(K);
    QX_RC2_RMIX(K, 16);
    QX_RC2_RMIX(K, 12);
    QX_RC2_RMIX(K, 8);
    QX_RC2_RMIX(K, 4);
    QX_RC2_RMIX(K, 0);
    w0 = r0 | (r1 << 16);
    w1 = r2 | (r3 << 16);
}

struct Enc {
    // Not owned: the schedule must outlive this object.
    const uint16_t* K;
    void operator()(uint32_t& w0, uint32_t& w1) const { encrypt(K, w0, w1); }
};

struct Dec {
    const uint16_t* K;
    void operator()(uint32_t& w0, uint32_t& w1) const { decrypt(K, w0, w1); }
};

}  // namespace qx_rc2
