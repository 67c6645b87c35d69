// ARIA: substitution-diffusion tables, key schedule and the one-block
// functions.
#include "ARIA.h"

#include <atomic>

#include "ARIA_Core.h"
#include "Cipher16Common.h"

namespace qx_aria {
namespace {

// SB1 is the AES S-box, SB2 as in ARIA_Core.h; SB3 and SB4 are the inverses
// of SB1 and SB2.
constexpr AriaTables makeTables() {
    AriaTables t{};
    uint8_t sb3[256] = {}, sb4[256] = {};
    for (unsigned x = 0; x < 256; ++x) {
        sb3[qx_c16::aesSbox(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
        sb4[sb2(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
    }
    for (unsigned x = 0; x < 256; ++x) {
        const uint32_t s1 = qx_c16::aesSbox(static_cast<uint8_t>(x));
        const uint32_t s2 = sb2(static_cast<uint8_t>(x));
        t.T[0][x] = s1 * 0x00010101u;      // (0, SB1, SB1, SB1)
        t.T[1][x] = s2 * 0x01000101u;      // (SB2, 0, SB2, SB2)
        t.T[2][x] = sb3[x] * 0x01010001u;  // (SB3, SB3, 0, SB3)
        t.T[3][x] = sb4[x] * 0x01010100u;  // (SB4, SB4, SB4, 0)
    }
    return t;
}

// C1, C2, C3 of RFC 5794, most significant word first.
constexpr uint32_t KRK[3][4] = {
    {0x517cc1b7, 0x27220a94, 0xfe13abe8, 0xfa9a6ee0},
    {0x6db14acc, 0x9e21c820, 0xff28b1d5, 0xef5de2b0},
    {0xdb92371d, 0x2126e970, 0x03249775, 0x04e8c90e},
};

// Odd and even round functions on a 128-bit value (four words); on GFNI
// where it is in use, so that the key schedule takes no key-dependent table
// lookups there.
void fo(uint32_t* x, const uint32_t* k) {
    if (accelLevel() > 0)
        gfniRoundFunction(x, k, true);
    else
        QX_ARIA_ODD(x[0], x[1], x[2], x[3], k);
}
void fe(uint32_t* x, const uint32_t* k) {
    if (accelLevel() > 0)
        gfniRoundFunction(x, k, false);
    else
        QX_ARIA_EVEN(x[0], x[1], x[2], x[3], k);
}

// out = x ^ (y rotated right by n bits), 128-bit values, word 0 most significant.
void xorRotr(uint32_t* out, const uint32_t* x, const uint32_t* y, unsigned n) {
    const unsigned q = n / 32, r = n % 32;
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t hi = y[(i + 4 - q) % 4];
        const uint32_t lo = y[(i + 3 - q) % 4];
        out[i] = x[i] ^ (r ? ((hi >> r) | (lo << (32 - r))) : hi);
    }
}

// ARIA's diffusion layer A on one 128-bit round key.
void diffuse(uint32_t* w) {
    uint8_t x[16], y[16];
    for (int i = 0; i < 4; ++i) qx_c16::store_be32(x + 4 * i, w[i]);
    for (int i = 0; i < 16; ++i) {
        uint8_t v = 0;
        for (int j = 0; j < 7; ++j) v = static_cast<uint8_t>(v ^ x[kDiffRows[i][j]]);
        y[i] = v;
    }
    for (int i = 0; i < 4; ++i) w[i] = qx_c16::load_be32(y + 4 * i);
    qx_c16::wipe(x, sizeof x);
    qx_c16::wipe(y, sizeof y);
}

}  // namespace

constexpr AriaTables kTables = makeTables();

namespace {
std::atomic<int> g_accelLimit{-1};
}  // namespace

int accelLevel() {
    const qx_c16::CpuFeatures& f = qx_c16::cpu();
    const int avail = !f.gfni ? 0 : (f.avx512 ? 2 : 1);
    const int limit = g_accelLimit.load(std::memory_order_relaxed);
    return (limit >= 0 && limit < avail) ? limit : avail;
}

}  // namespace qx_aria

extern "C" {

int32_t E_ARIA_GenerateKey(E_ARIA_KEY* key, const unsigned char* userKey, int32_t keyBits) {
    using qx_c16::load_be32;
    memset(key, 0, sizeof *key);
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return -1;
    key->keyBits = keyBits;
    const int R = (keyBits + 256) / 32;

    // W[0] = KL, W[1..3] from the round functions; kr = KR.
    uint32_t W[4][4];
    uint32_t kr[4] = {0, 0, 0, 0};
    uint32_t t[4];
    for (int i = 0; i < 4; ++i) W[0][i] = load_be32(userKey + 4 * i);
    if (keyBits > 128) {
        kr[0] = load_be32(userKey + 16);
        kr[1] = load_be32(userKey + 20);
    }
    if (keyBits > 192) {
        kr[2] = load_be32(userKey + 24);
        kr[3] = load_be32(userKey + 28);
    }
    const int q = (keyBits - 128) / 64;
    const uint32_t* ck1 = qx_aria::KRK[q];
    const uint32_t* ck2 = qx_aria::KRK[(q + 1) % 3];
    const uint32_t* ck3 = qx_aria::KRK[(q + 2) % 3];

    memcpy(t, W[0], sizeof t);
    qx_aria::fo(t, ck1);
    for (int i = 0; i < 4; ++i) W[1][i] = t[i] ^ kr[i];
    memcpy(t, W[1], sizeof t);
    qx_aria::fe(t, ck2);
    for (int i = 0; i < 4; ++i) W[2][i] = t[i] ^ W[0][i];
    memcpy(t, W[2], sizeof t);
    qx_aria::fo(t, ck3);
    for (int i = 0; i < 4; ++i) W[3][i] = t[i] ^ W[1][i];

    // ek(4g+j+1) = W[j] ^ (W[j+1 mod 4] rotated right by rot[g]); left
    // rotations by 61, 31 and 19 bits are right rotations by 67, 97, 109.
    static const unsigned rot[5] = {19, 31, 67, 97, 109};
    uint32_t* ek = key->encKeys;
    const int nKeys = R + 1;
    for (int i = 0; i < nKeys; ++i) {
        const int g = i / 4, j = i % 4;
        qx_aria::xorRotr(ek + 4 * i, W[j], W[(j + 1) % 4], rot[g]);
    }

    // Decryption keys: reversed order, the diffusion layer applied to all
    // but the first and the last.
    uint32_t* dk = key->decKeys;
    memcpy(dk, ek, sizeof key->decKeys);
    memcpy(dk, ek + 4 * R, 16);
    memcpy(dk + 4 * R, ek, 16);
    for (int i = 1; i < R; ++i) {
        memcpy(dk + 4 * i, ek + 4 * (R - i), 16);
        qx_aria::diffuse(dk + 4 * i);
    }
    qx_c16::wipe(W, sizeof W);
    qx_c16::wipe(kr, sizeof kr);
    qx_c16::wipe(t, sizeof t);
    return R;
}

void E_ARIA_Encrypt(const E_ARIA_KEY* key, const unsigned char* in, unsigned char* out) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_aria::cryptBlock(key->encKeys, R, in, out);
}

void E_ARIA_Decrypt(const E_ARIA_KEY* key, const unsigned char* in, unsigned char* out) {
    const int R = qx_aria::roundsOf(key);
    if (R == 0) return;
    qx_aria::cryptBlock(key->decKeys, R, in, out);
}

void E_ARIA_LimitAccel(int32_t level) { qx_aria::g_accelLimit.store(level < 0 ? -1 : level, std::memory_order_relaxed); }

int32_t E_ARIA_AccelLevel(void) { return qx_aria::accelLevel(); }

}  // extern "C"
