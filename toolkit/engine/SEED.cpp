// SEED: G-function tables, key schedule and the one-block functions.
#include "SEED.h"

#include "Cipher16Common.h"
#include "SEED_Core.h"

namespace qx_seed {
namespace {

// GF(2^8) with the SEED polynomial x^8 + x^6 + x^5 + x + 1.
constexpr unsigned kPoly = 0x163;

// S1(x) = A1 * x^247 + 169 and S2(x) = A2 * x^251 + 56.
constexpr uint8_t kA1[8] = {0x2c, 0xd0, 0x69, 0xc2, 0x41, 0x44, 0x58, 0xe2};
constexpr uint8_t kA2[8] = {0xd0, 0x2a, 0xe1, 0x2c, 0x21, 0x30, 0xa2, 0x6c};

constexpr uint8_t sbox1(uint8_t x) { return qx_c16::gfAffine(kA1, qx_c16::gfPow(x, 247, kPoly), 169); }
constexpr uint8_t sbox2(uint8_t x) { return qx_c16::gfAffine(kA2, qx_c16::gfPow(x, 251, kPoly), 56); }

constexpr uint32_t pack(unsigned b3, unsigned b2, unsigned b1, unsigned b0) {
    return (uint32_t(b3) << 24) | (uint32_t(b2) << 16) | (uint32_t(b1) << 8) | uint32_t(b0);
}

constexpr SeedTables makeTables() {
    SeedTables t{};
    const unsigned m0 = 0xfc, m1 = 0xf3, m2 = 0xcf, m3 = 0x3f;
    for (unsigned x = 0; x < 256; ++x) {
        const unsigned s1 = sbox1(static_cast<uint8_t>(x));
        const unsigned s2 = sbox2(static_cast<uint8_t>(x));
        t.SS[0][x] = pack(s1 & m3, s1 & m2, s1 & m1, s1 & m0);
        t.SS[1][x] = pack(s2 & m0, s2 & m3, s2 & m2, s2 & m1);
        t.SS[2][x] = pack(s1 & m1, s1 & m0, s1 & m3, s1 & m2);
        t.SS[3][x] = pack(s2 & m2, s2 & m1, s2 & m0, s2 & m3);
    }
    return t;
}

// KC[i] = 0x9E3779B9 rotated left by i bits.
constexpr uint32_t kc(unsigned i) { return i == 0 ? 0x9E3779B9u : (0x9E3779B9u << i) | (0x9E3779B9u >> (32 - i)); }
constexpr uint32_t KC[16] = {kc(0), kc(1), kc(2),  kc(3),  kc(4),  kc(5),  kc(6),  kc(7),
                             kc(8), kc(9), kc(10), kc(11), kc(12), kc(13), kc(14), kc(15)};
static_assert(KC[15] == 0xBCDCCF1Bu, "SEED key constants");

}  // namespace

constexpr SeedTables kTables = makeTables();
static_assert(kTables.SS[0][0] == 0x2989a1a8u && kTables.SS[1][0] == 0x38380830u, "SEED tables");

void encrypt2Blocks(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    using qx_c16::load_be32;
    using qx_c16::store_be32;
    uint32_t a0 = load_be32(in), a1 = load_be32(in + 4), a2 = load_be32(in + 8), a3 = load_be32(in + 12);
    uint32_t b0 = load_be32(in + 16), b1 = load_be32(in + 20), b2 = load_be32(in + 24), b3 = load_be32(in + 28);
    for (int r = 0; r < 16; r += 2) {
        QX_SEED_ROUND(a0, a1, a2, a3, rk[2 * r], rk[2 * r + 1]);
        QX_SEED_ROUND(b0, b1, b2, b3, rk[2 * r], rk[2 * r + 1]);
        QX_SEED_ROUND(a2, a3, a0, a1, rk[2 * r + 2], rk[2 * r + 3]);
        QX_SEED_ROUND(b2, b3, b0, b1, rk[2 * r + 2], rk[2 * r + 3]);
    }
    store_be32(out, a2);
    store_be32(out + 4, a3);
    store_be32(out + 8, a0);
    store_be32(out + 12, a1);
    store_be32(out + 16, b2);
    store_be32(out + 20, b3);
    store_be32(out + 24, b0);
    store_be32(out + 28, b1);
}

void decrypt2Blocks(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    using qx_c16::load_be32;
    using qx_c16::store_be32;
    uint32_t a0 = load_be32(in), a1 = load_be32(in + 4), a2 = load_be32(in + 8), a3 = load_be32(in + 12);
    uint32_t b0 = load_be32(in + 16), b1 = load_be32(in + 20), b2 = load_be32(in + 24), b3 = load_be32(in + 28);
    for (int r = 15; r > 0; r -= 2) {
        QX_SEED_ROUND(a0, a1, a2, a3, rk[2 * r], rk[2 * r + 1]);
        QX_SEED_ROUND(b0, b1, b2, b3, rk[2 * r], rk[2 * r + 1]);
        QX_SEED_ROUND(a2, a3, a0, a1, rk[2 * r - 2], rk[2 * r - 1]);
        QX_SEED_ROUND(b2, b3, b0, b1, rk[2 * r - 2], rk[2 * r - 1]);
    }
    store_be32(out, a2);
    store_be32(out + 4, a3);
    store_be32(out + 8, a0);
    store_be32(out + 12, a1);
    store_be32(out + 16, b2);
    store_be32(out + 20, b3);
    store_be32(out + 24, b0);
    store_be32(out + 28, b1);
}

}  // namespace qx_seed

extern "C" {

void E_SEED_GenerateKey(E_SEED_KEY* key, const unsigned char* userKey) {
    uint32_t w[4] = {qx_c16::load_be32(userKey), qx_c16::load_be32(userKey + 4), qx_c16::load_be32(userKey + 8),
                     qx_c16::load_be32(userKey + 12)};
    uint32_t* K = key->roundKeys;
    for (unsigned i = 0; i < 16; ++i) {
        const uint32_t t0 = w[0] + w[2] - qx_seed::KC[i];
        const uint32_t t1 = w[1] - w[3] + qx_seed::KC[i];
        K[2 * i] = QX_SEED_G(t0);
        K[2 * i + 1] = QX_SEED_G(t1);
        if ((i & 1) == 0) {
            // A || B rotated right by 8 bits.
            const uint32_t a = w[0];
            w[0] = (w[0] >> 8) | (w[1] << 24);
            w[1] = (w[1] >> 8) | (a << 24);
        } else {
            // C || D rotated left by 8 bits.
            const uint32_t c = w[2];
            w[2] = (w[2] << 8) | (w[3] >> 24);
            w[3] = (w[3] << 8) | (c >> 24);
        }
    }
    qx_c16::wipe(w, sizeof w);
}

void E_SEED_Encrypt(const E_SEED_KEY* key, unsigned char* block) {
    qx_seed::encryptBlock(key->roundKeys, block, block);
}

void E_SEED_Decrypt(const E_SEED_KEY* key, unsigned char* block) {
    qx_seed::decryptBlock(key->roundKeys, block, block);
}

}  // extern "C"
