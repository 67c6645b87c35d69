// Internal SEED core shared by the SEED units: the G-function tables and the
// block routines, inlined into the mode loops. Not part of the exported API.
#pragma once
#include <stdint.h>

#include "Cipher16Common.h"
#include "Cipher16Modes.h"
#include "SEED.h"

namespace qx_seed __attribute__((visibility("hidden"))) {

// SS0, SS1, SS2, SS3 of the G function, one after the other so that a single
// base register reaches all four.
struct SeedTables {
    uint32_t SS[4][256];
};
extern const SeedTables kTables;

#define QX_SEED_G(x)                                                                      \
    (qx_seed::kTables.SS[0][(x) & 0xff] ^ qx_seed::kTables.SS[1][((x) >> 8) & 0xff] ^ \
     qx_seed::kTables.SS[2][((x) >> 16) & 0xff] ^ qx_seed::kTables.SS[3][(x) >> 24])

// One round: (L0, L1) ^= F(R0, R1; k0, k1).
#define QX_SEED_ROUND(L0, L1, R0, R1, k0, k1) \
    do {                                      \
        uint32_t t0_ = (R0) ^ (k0);           \
        uint32_t t1_ = (R1) ^ (k1);           \
        t1_ = QX_SEED_G(t1_ ^ t0_);           \
        t0_ = QX_SEED_G(t0_ + t1_);           \
        t1_ = QX_SEED_G(t1_ + t0_);           \
        t0_ += t1_;                           \
        (L0) ^= t0_;                          \
        (L1) ^= t1_;                          \
    } while (0)

// 16 rounds with the roles of the halves alternating instead of swapping.
// K(i) gives the key pair index of round i (0..15).
#define QX_SEED_16ROUNDS(L0, L1, R0, R1, rk, K)                            \
    do {                                                                   \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(0)], rk[2 * K(0) + 1]);     \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(1)], rk[2 * K(1) + 1]);     \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(2)], rk[2 * K(2) + 1]);     \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(3)], rk[2 * K(3) + 1]);     \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(4)], rk[2 * K(4) + 1]);     \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(5)], rk[2 * K(5) + 1]);     \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(6)], rk[2 * K(6) + 1]);     \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(7)], rk[2 * K(7) + 1]);     \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(8)], rk[2 * K(8) + 1]);     \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(9)], rk[2 * K(9) + 1]);     \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(10)], rk[2 * K(10) + 1]);   \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(11)], rk[2 * K(11) + 1]);   \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(12)], rk[2 * K(12) + 1]);   \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(13)], rk[2 * K(13) + 1]);   \
        QX_SEED_ROUND(L0, L1, R0, R1, rk[2 * K(14)], rk[2 * K(14) + 1]);   \
        QX_SEED_ROUND(R0, R1, L0, L1, rk[2 * K(15)], rk[2 * K(15) + 1]);   \
    } while (0)

#define QX_SEED_KREV(i) (15 - (i))

// Encryption rounds in a reassociated form for the latency-bound chains (CBC
// encryption): the next round's first G input, R0 ^ R1 ^ K0 ^ K1, is built
// from values known early, so that only one XOR separates it from the last
// addition of the round before. Same results as QX_SEED_ROUND.
//   a = S0 ^ K(i,0), b = S0 ^ S1 ^ K(i,0) ^ K(i,1) for the source half S;
//   the destination half D is updated and a, b for round i+1 are produced.
#define QX_SEED_FAST_ROUND(d0, d1, a, b, rk, i)                                \
    do {                                                                       \
        const uint32_t an_ = (d0) ^ (rk)[2 * (i) + 2];                         \
        const uint32_t bn_ = (d0) ^ (d1) ^ (rk)[2 * (i) + 2] ^ (rk)[2 * (i) + 3]; \
        uint32_t t1_ = QX_SEED_G(b);                                           \
        uint32_t t0_ = QX_SEED_G((a) + t1_);                                   \
        t1_ = QX_SEED_G(t1_ + t0_);                                            \
        const uint32_t bt_ = bn_ ^ t1_;                                        \
        (d1) ^= t1_;                                                           \
        t0_ += t1_;                                                            \
        (d0) ^= t0_;                                                           \
        (a) = an_ ^ t0_;                                                       \
        (b) = bt_ ^ t0_;                                                       \
    } while (0)

// One block as four words (L0, L1, R0, R1); the result is again (L0, L1,
// R0, R1) in output order.
__attribute__((always_inline)) inline void encryptWords(const uint32_t* rk, uint32_t& L0, uint32_t& L1,
                                                        uint32_t& R0, uint32_t& R1) {
    uint32_t a0 = L0, a1 = L1, b0 = R0, b1 = R1;
    uint32_t a = b0 ^ rk[0];
    uint32_t b = b0 ^ b1 ^ rk[0] ^ rk[1];
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 0);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 1);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 2);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 3);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 4);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 5);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 6);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 7);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 8);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 9);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 10);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 11);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 12);
    QX_SEED_FAST_ROUND(b0, b1, a, b, rk, 13);
    QX_SEED_FAST_ROUND(a0, a1, a, b, rk, 14);
    {  // Last round: no successor.
        uint32_t t1 = QX_SEED_G(b);
        uint32_t t0 = QX_SEED_G(a + t1);
        t1 = QX_SEED_G(t1 + t0);
        t0 += t1;
        b0 ^= t0;
        b1 ^= t1;
    }
    // No swap after the 16th round: the halves leave in (b, a) order.
    L0 = b0;
    L1 = b1;
    R0 = a0;
    R1 = a1;
}

inline void decryptWords(const uint32_t* rk, uint32_t& L0, uint32_t& L1, uint32_t& R0, uint32_t& R1) {
    uint32_t a0 = L0, a1 = L1, b0 = R0, b1 = R1;
    QX_SEED_16ROUNDS(a0, a1, b0, b1, rk, QX_SEED_KREV);
    L0 = b0;
    L1 = b1;
    R0 = a0;
    R1 = a1;
}

inline void encryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    uint32_t w0 = qx_c16::load_be32(in), w1 = qx_c16::load_be32(in + 4);
    uint32_t w2 = qx_c16::load_be32(in + 8), w3 = qx_c16::load_be32(in + 12);
    encryptWords(rk, w0, w1, w2, w3);
    qx_c16::store_be32(out, w0);
    qx_c16::store_be32(out + 4, w1);
    qx_c16::store_be32(out + 8, w2);
    qx_c16::store_be32(out + 12, w3);
}

inline void decryptBlock(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    uint32_t w0 = qx_c16::load_be32(in), w1 = qx_c16::load_be32(in + 4);
    uint32_t w2 = qx_c16::load_be32(in + 8), w3 = qx_c16::load_be32(in + 12);
    decryptWords(rk, w0, w1, w2, w3);
    qx_c16::store_be32(out, w0);
    qx_c16::store_be32(out + 4, w1);
    qx_c16::store_be32(out + 8, w2);
    qx_c16::store_be32(out + 12, w3);
}

// Two independent blocks interleaved round by round (for the modes whose
// blocks do not depend on each other). in and out may be the same buffer;
// both blocks are read before either is written.
void encrypt2Blocks(const uint32_t* rk, const unsigned char* in, unsigned char* out);
void decrypt2Blocks(const uint32_t* rk, const unsigned char* in, unsigned char* out);

// SEED for the mode template (Cipher16Modes.h): independent blocks go two
// at a time, CBC encryption chains in registers; a partial final block is deciphered from the 16 bytes at its
// position.
struct Modes {
    static constexpr qx_c16::TailRead kTail = qx_c16::TailRead::WholeBlock;
    const uint32_t* rk;

    explicit Modes(const E_SEED_KEY* key) : rk(key->roundKeys) {}
    void encrypt(const unsigned char* in, unsigned char* out) const { encryptBlock(rk, in, out); }
    void decrypt(const unsigned char* in, unsigned char* out) const { decryptBlock(rk, in, out); }
    size_t encryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        for (size_t i = 0; i + 2 <= n; i += 2) encrypt2Blocks(rk, in + 16 * i, out + 16 * i);
        return n & ~(size_t)1;
    }
    size_t decryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        for (size_t i = 0; i + 2 <= n; i += 2) decrypt2Blocks(rk, in + 16 * i, out + 16 * i);
        return n & ~(size_t)1;
    }
    // The chaining value stays in registers across the blocks.
    size_t cbcEncryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        uint32_t v0 = qx_c16::load_be32(cv), v1 = qx_c16::load_be32(cv + 4);
        uint32_t v2 = qx_c16::load_be32(cv + 8), v3 = qx_c16::load_be32(cv + 12);
        for (size_t i = 0; i < n; ++i, in += 16, out += 16) {
            v0 ^= qx_c16::load_be32(in);
            v1 ^= qx_c16::load_be32(in + 4);
            v2 ^= qx_c16::load_be32(in + 8);
            v3 ^= qx_c16::load_be32(in + 12);
            encryptWords(rk, v0, v1, v2, v3);
            qx_c16::store_be32(out, v0);
            qx_c16::store_be32(out + 4, v1);
            qx_c16::store_be32(out + 8, v2);
            qx_c16::store_be32(out + 12, v3);
        }
        qx_c16::store_be32(cv, v0);
        qx_c16::store_be32(cv + 4, v1);
        qx_c16::store_be32(cv + 8, v2);
        qx_c16::store_be32(cv + 12, v3);
        return n;
    }
    size_t cbcDecryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        unsigned char c[32], p[32];
        for (size_t i = 0; i + 2 <= n; i += 2, in += 32, out += 32) {
            memcpy(c, in, 32);  // kept: out may be the same buffer as in
            decrypt2Blocks(rk, c, p);
            qx_c16::xor16(out, p, cv);
            qx_c16::xor16(out + 16, p + 16, c);
            memcpy(cv, c + 16, 16);
        }
        qx_c16::wipe(p, sizeof p);
        return n & ~(size_t)1;
    }
};

}  // namespace qx_seed
