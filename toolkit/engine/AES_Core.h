// Internal AES core shared by the AES units: the tables, the portable block
// routine, and the entry points of the AES-NI unit. Not part of the exported
// API.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "AES.h"
#include "Cipher16Common.h"
#include "Cipher16Modes.h"

namespace qx_aes __attribute__((visibility("hidden"))) {

// Te0..Te4 and Td0..Td4, each group one after the other.
struct AesTables {
    uint32_t Te[5][256];
    uint32_t Td[5][256];
};
extern const AesTables kTables;

// Path in use: 0 tables, 1 AES-NI, 2 AES-NI with VAES for runs of blocks.
int accelLevel();
inline bool useHw() { return accelLevel() > 0; }

// Round count of a schedule, 0 when it is not one of AES's.
inline int roundsOf(const E_AES_KEY* key) {
    const int r = key->rounds;
    return (r == 10 || r == 12 || r == 14) ? r : 0;
}

// Portable block routines (32-bit tables).
void encryptBlockTables(const uint32_t* rk, int rounds, const unsigned char* in, unsigned char* out);
void decryptBlockTables(const uint32_t* rk, int rounds, const unsigned char* in, unsigned char* out);

// AES-NI unit. Round keys are the schedule's words; nblocks whole blocks;
// in and out may be the same buffer. The CBC functions read and update the
// 16-byte chaining value cv. wide: VAES may be used for runs of blocks.
void hwEncryptBlocks(const uint32_t* encKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                     bool wide = false);
void hwDecryptBlocks(const uint32_t* decKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                     bool wide = false);
void hwCbcEncrypt(const uint32_t* encKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                  unsigned char* cv);
void hwCbcDecrypt(const uint32_t* decKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                  unsigned char* cv, bool wide = false);
// SubWord of the key expansion on AES-NI.
uint32_t hwSubWord(uint32_t w);
// The whole schedule on AES-NI: the expanded key (AESKEYGENASSIST) and the
// equivalent inverse cipher's round keys (AESIMC), the same words as the
// portable expansion gives. keyBits is 128, 192 or 256.
void hwKeySchedule(const unsigned char* userKey, int keyBits, uint32_t* encKeys, uint32_t* decKeys);

// FIPS 197 key expansion of an nk-word key into w[0..4 * rounds + 3], with
// the given SubWord; shared by both paths.
void expandKeyWords(const unsigned char* userKey, int nk, int rounds, uint32_t (*subWord)(uint32_t), uint32_t* w);

// One block through whichever path is active.
inline void encryptBlock(const E_AES_KEY* key, int rounds, const unsigned char* in, unsigned char* out) {
    if (useHw())
        hwEncryptBlocks(key->encKeys, rounds, in, out, 1);
    else
        encryptBlockTables(key->encKeys, rounds, in, out);
}

inline void decryptBlock(const E_AES_KEY* key, int rounds, const unsigned char* in, unsigned char* out) {
    if (useHw())
        hwDecryptBlocks(key->decKeys, rounds, in, out, 1);
    else
        decryptBlockTables(key->decKeys, rounds, in, out);
}

// AES for the mode template (Cipher16Modes.h): the path is chosen once per
// call; the accelerated paths take every whole block of a run.
struct Modes {
    static constexpr qx_c16::TailRead kTail = qx_c16::TailRead::ZeroFilled;
    const E_AES_KEY* key;
    int rounds;
    int level;

    Modes(const E_AES_KEY* k, int r) : key(k), rounds(r), level(accelLevel()) {}
    void encrypt(const unsigned char* in, unsigned char* out) const {
        if (level > 0)
            hwEncryptBlocks(key->encKeys, rounds, in, out, 1);
        else
            encryptBlockTables(key->encKeys, rounds, in, out);
    }
    void decrypt(const unsigned char* in, unsigned char* out) const {
        if (level > 0)
            hwDecryptBlocks(key->decKeys, rounds, in, out, 1);
        else
            decryptBlockTables(key->decKeys, rounds, in, out);
    }
    size_t encryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        if (level == 0) return 0;
        hwEncryptBlocks(key->encKeys, rounds, in, out, n, level >= 2);
        return n;
    }
    size_t decryptRun(const unsigned char* in, unsigned char* out, size_t n) const {
        if (level == 0) return 0;
        hwDecryptBlocks(key->decKeys, rounds, in, out, n, level >= 2);
        return n;
    }
    size_t cbcEncryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        if (level == 0) return 0;
        hwCbcEncrypt(key->encKeys, rounds, in, out, n, cv);
        return n;
    }
    size_t cbcDecryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const {
        if (level == 0) return 0;
        hwCbcDecrypt(key->decKeys, rounds, in, out, n, cv, level >= 2);
        return n;
    }
};

}  // namespace qx_aes
