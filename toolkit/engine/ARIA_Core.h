// Internal ARIA core shared by the ARIA units: the substitution-diffusion
// tables and the block routine, inlined into the mode loops.
// Not part of the exported API.
#pragma once
#include <stdint.h>

#include "ARIA.h"
#include "Cipher16Common.h"
#include "Cipher16Modes.h"

namespace qx_aria __attribute__((visibility("hidden"))) {

// S1, S2, X1, X2 one after the other (one base register for all four).
struct AriaTables {
    uint32_t T[4][256];
};
extern const AriaTables kTables;

// ARIA's diffusion layer: output byte i is the XOR of these seven input bytes.
constexpr uint8_t kDiffRows[16][7] = {
    {3, 4, 6, 8, 9, 13, 14},   {2, 5, 7, 8, 9, 12, 15},  {1, 4, 6, 10, 11, 12, 15}, {0, 5, 7, 10, 11, 13, 14},
    {0, 2, 5, 8, 11, 14, 15},  {1, 3, 4, 9, 10, 14, 15}, {0, 2, 7, 9, 10, 12, 13},  {1, 3, 6, 8, 11, 12, 13},
    {0, 1, 4, 7, 10, 13, 15},  {0, 1, 5, 6, 11, 12, 14}, {2, 3, 5, 6, 8, 13, 15},   {2, 3, 4, 7, 9, 12, 14},
    {1, 2, 6, 7, 9, 11, 12},   {0, 3, 6, 7, 8, 10, 13},  {0, 3, 4, 5, 9, 11, 14},   {1, 2, 4, 5, 8, 10, 15},
};

// SB2(x) = B * x^247 + 0xE2 in the AES field (B by the images of the unit bits).
constexpr uint8_t kB[8] = {0xac, 0xc5, 0x12, 0xcf, 0x5b, 0x5f, 0x85, 0xee};
constexpr uint8_t sb2(uint8_t x) { return qx_c16::gfAffine(kB, qx_c16::gfPow(x, 247, 0x11b), 0xe2); }

// Accelerated paths (GFNI with 128-bit vectors; GFNI with AVX-512 for runs
// of independent blocks). accelLevel(): 0 tables, 1 GFNI, 2 GFNI + AVX-512.
int accelLevel();

// GFNI unit. The odd (FO) or even (FE) round function on a 128-bit value of
// four words (most significant first), in place: A(SL(x ^ ck)).
void gfniRoundFunction(uint32_t* x, const uint32_t* ck, bool odd);
// R rounds over a set of round keys (encKeys or decKeys) on
// nblocks whole blocks; in and out may be the same buffer. The CBC functions
// read and update the 16-byte chaining value cv.
void gfniBlocks(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks, bool wide);
void gfniCbcEncrypt(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks,
                    unsigned char* cv, bool wide);
void gfniCbcDecrypt(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks,
                    unsigned char* cv, bool wide);

// Round count for a schedule, 0 when its key length is not one of ARIA's.
inline int roundsOf(const E_ARIA_KEY* key) {
    switch (key->keyBits) {
        case 128: return 12;
        case 192: return 14;
        case 256: return 16;
        default: return 0;
    }
}

#define QX_ARIA_B0(x) ((x) >> 24)
#define QX_ARIA_B1(x) (((x) >> 16) & 0xff)
#define QX_ARIA_B2(x) (((x) >> 8) & 0xff)
#define QX_ARIA_B3(x) ((x) & 0xff)

// Substitution of odd rounds (SB1, SB2, SB3, SB4) and of even rounds (SB3,
// SB4, SB1, SB2), each already mixed within the word by the tables.
#define QX_ARIA_SL1(x)                                                                                   \
    (qx_aria::kTables.T[0][QX_ARIA_B0(x)] ^ qx_aria::kTables.T[1][QX_ARIA_B1(x)] ^                     \
     qx_aria::kTables.T[2][QX_ARIA_B2(x)] ^ qx_aria::kTables.T[3][QX_ARIA_B3(x)])
#define QX_ARIA_SL2(x)                                                                                   \
    (qx_aria::kTables.T[2][QX_ARIA_B0(x)] ^ qx_aria::kTables.T[3][QX_ARIA_B1(x)] ^                     \
     qx_aria::kTables.T[0][QX_ARIA_B2(x)] ^ qx_aria::kTables.T[1][QX_ARIA_B3(x)])

#define QX_ARIA_DIFF_WORD(t0, t1, t2, t3) \
    do {                                  \
        (t1) ^= (t2);                     \
        (t2) ^= (t3);                     \
        (t0) ^= (t1);                     \
        (t3) ^= (t1);                     \
        (t2) ^= (t0);                     \
        (t1) ^= (t2);                     \
    } while (0)

#define QX_ARIA_DIFF_BYTE(t0, t1, t2, t3)                                     \
    do {                                                                      \
        (t1) = (((t1) << 8) & 0xff00ff00u) ^ (((t1) >> 8) & 0x00ff00ffu);     \
        (t2) = qx_c16::rotr32((t2), 16);                                      \
        (t3) = __builtin_bswap32(t3);                                         \
    } while (0)

#define QX_ARIA_ODD(t0, t1, t2, t3, k)          \
    do {                                        \
        (t0) ^= (k)[0];                         \
        (t1) ^= (k)[1];                         \
        (t2) ^= (k)[2];                         \
        (t3) ^= (k)[3];                         \
        (t0) = QX_ARIA_SL1(t0);                 \
        (t1) = QX_ARIA_SL1(t1);                 \
        (t2) = QX_ARIA_SL1(t2);                 \
        (t3) = QX_ARIA_SL1(t3);                 \
        QX_ARIA_DIFF_WORD(t0, t1, t2, t3);      \
        QX_ARIA_DIFF_BYTE(t0, t1, t2, t3);      \
        QX_ARIA_DIFF_WORD(t0, t1, t2, t3);      \
    } while (0)

#define QX_ARIA_EVEN(t0, t1, t2, t3, k)         \
    do {                                        \
        (t0) ^= (k)[0];                         \
        (t1) ^= (k)[1];                         \
        (t2) ^= (k)[2];                         \
        (t3) ^= (k)[3];                         \
        (t0) = QX_ARIA_SL2(t0);                 \
        (t1) = QX_ARIA_SL2(t1);                 \
        (t2) = QX_ARIA_SL2(t2);                 \
        (t3) = QX_ARIA_SL2(t3);                 \
        QX_ARIA_DIFF_WORD(t0, t1, t2, t3);      \
        QX_ARIA_DIFF_BYTE(t2, t3, t0, t1);      \
        QX_ARIA_DIFF_WORD(t0, t1, t2, t3);      \
    } while (0)

// Last round's substitution (even-round S-boxes, no diffusion), bytewise.
#define QX_ARIA_LAST(x)                                                                        \
    (((qx_aria::kTables.T[2][QX_ARIA_B0(x)] >> 24) << 24) |                                   \
     (((qx_aria::kTables.T[3][QX_ARIA_B1(x)] >> 24) & 0xff) << 16) |                          \
     ((qx_aria::kTables.T[0][QX_ARIA_B2(x)] & 0xff) << 8) | (qx_aria::kTables.T[1][QX_ARIA_B3(x)] & 0xff))

// The block routine over one set of round keys (encKeys or decKeys) with R
// rounds (12, 14 or 16).
inline void cryptWords(const uint32_t* k, int R, uint32_t& w0, uint32_t& w1, uint32_t& w2, uint32_t& w3) {
    uint32_t t0 = w0, t1 = w1, t2 = w2, t3 = w3;
    if (R > 14) {
        QX_ARIA_ODD(t0, t1, t2, t3, k);
        QX_ARIA_EVEN(t0, t1, t2, t3, k + 4);
        k += 8;
    }
    if (R > 12) {
        QX_ARIA_ODD(t0, t1, t2, t3, k);
        QX_ARIA_EVEN(t0, t1, t2, t3, k + 4);
        k += 8;
    }
    QX_ARIA_ODD(t0, t1, t2, t3, k);
    QX_ARIA_EVEN(t0, t1, t2, t3, k + 4);
    QX_ARIA_ODD(t0, t1, t2, t3, k + 8);
    QX_ARIA_EVEN(t0, t1, t2, t3, k + 12);
    QX_ARIA_ODD(t0, t1, t2, t3, k + 16);
    QX_ARIA_EVEN(t0, t1, t2, t3, k + 20);
    QX_ARIA_ODD(t0, t1, t2, t3, k + 24);
    QX_ARIA_EVEN(t0, t1, t2, t3, k + 28);
    QX_ARIA_ODD(t0, t1, t2, t3, k + 32);
    QX_ARIA_EVEN(t0, t1, t2, t3, k + 36);
    QX_ARIA_ODD(t0, t1, t2, t3, k + 40);
    t0 ^= k[44];
    t1 ^= k[45];
    t2 ^= k[46];
    t3 ^= k[47];
    w0 = QX_ARIA_LAST(t0) ^ k[48];
    w1 = QX_ARIA_LAST(t1) ^ k[49];
    w2 = QX_ARIA_LAST(t2) ^ k[50];
    w3 = QX_ARIA_LAST(t3) ^ k[51];
}

inline void cryptBlockTables(const uint32_t* k, int R, const unsigned char* in, unsigned char* out) {
    uint32_t w0 = qx_c16::load_be32(in), w1 = qx_c16::load_be32(in + 4);
    uint32_t w2 = qx_c16::load_be32(in + 8), w3 = qx_c16::load_be32(in + 12);
    cryptWords(k, R, w0, w1, w2, w3);
    qx_c16::store_be32(out, w0);
    qx_c16::store_be32(out + 4, w1);
    qx_c16::store_be32(out + 8, w2);
    qx_c16::store_be32(out + 12, w3);
}

// One block through whichever path is active.
inline void cryptBlock(const uint32_t* k, int R, const unsigned char* in, unsigned char* out) {
    if (accelLevel() > 0)
        gfniBlocks(k, R, in, out, 1, false);
    else
        cryptBlockTables(k, R, in, out);
}

// ARIA for the mode template (Cipher16Modes.h): one round function over the
// encryption or decryption keys; the path is chosen once per call and the
// GFNI paths take every whole block of a run.
struct Modes {
    static constexpr qx_c16::TailRead kTail = qx_c16::TailRead::ZeroFilled;
    const uint32_t* encKeys;
    const uint32_t* decKeys;
    int R;
    int level;

    Modes(const E_ARIA_KEY* key, int rounds)
        : encKeys(key->encKeys), decKeys(key->decKeys), R(rounds), level(accelLevel()) {}
    void crypt(const uint32_t* k, const unsigned char* in, unsigned char* out) const {
        if (level > 0)
            gfniBlocks(k, R, in, out, 1, false);
        else
            cryptBlockTables(k, R, in, out);
    }
    void encrypt(const unsigned char* in, unsigned char* out) const { crypt(encKeys, in, out); }
    void decrypt(const unsigned char* in, unsigned char* out) const { crypt(decKeys, in, out); }
    size_t encryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        if (level == 0) return 0;
        gfniBlocks(encKeys, R, in, out, n, level >= 2);
        return n;
    }
    size_t decryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        if (level == 0) return 0;
        gfniBlocks(decKeys, R, in, out, n, level >= 2);
        return n;
    }
    size_t cbcEncryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        if (level == 0) return 0;
        gfniCbcEncrypt(encKeys, R, in, out, n, cv, level >= 2);
        return n;
    }
    size_t cbcDecryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        if (level == 0) return 0;
        gfniCbcDecrypt(decKeys, R, in, out, n, cv, level >= 2);
        return n;
    }
};

}  // namespace qx_aria
