// AES: tables, key expansion, the portable block routines and the one-block
// functions; the choice between AES-NI and the tables.
#include "AES.h"

#include <atomic>

#include "AES_Core.h"
#include "Cipher16Common.h"

namespace qx_aes {
namespace {

using qx_c16::gfMul;

// Expands AES keys and runs single blocks through lookup tables computed at compile time, with the
// state held as four big-endian column words. E_AES_GenerateKey must come first: it fills an
// encryption schedule and a matching decryption schedule, and the block functions read the round
// count back from the key before doing any work. The decryption keys are transformed so that
// decryption has the same round shape as encryption, only with other tables and the opposite row
// shift. An atomic limit shared by the whole process can hold back the hardware path.
constexpr uint32_t pack(unsigned b3, unsigned b2, unsigned b1, unsigned b0) {
    return (uint32_t(b3) << 24) | (uint32_t(b2) << 16) | (uint32_t(b1) << 8) | uint32_t(b0);
}

// Valid for n from 1 to 31; with n = 0 the other shift would be by 32, which is undefined. The
// callers use 8, 16 and 24.
constexpr uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

constexpr AesTables makeTables() {
    AesTables t{};
    uint8_t si[256] = {};
    // Inverts the S-box by writing x at position S(x). The S-box is a permutation, so all 256
    // entries get filled; S(0) = 0x63, for example, sets si[0x63] to 0.
    for (unsigned x = 0; x < 256; ++x) si[qx_c16::aesSbox(static_cast<uint8_t>(x))] = static_cast<uint8_t>(x);
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t s = qx_c16::aesSbox(static_cast<uint8_t>(x));
        const uint8_t i = si[x];
        // SubBytes and MixColumns in one entry. For x = 0, s is 0x63, twice that is 0xc6 and three
        // times is 0xa5, so the entry is 0xc66363a5.
        const uint32_t te = pack(gfMul(s, 2, 0x11b), s, s, gfMul(s, 3, 0x11b));
        const uint32_t td =
            pack(gfMul(i, 14, 0x11b), gfMul(i, 9, 0x11b), gfMul(i, 13, 0x11b), gfMul(i, 11, 0x11b));
        t.Te[0][x] = te;
        // The other three tables serve the lower bytes of a column: the same entry, rotated by one
        // byte more each time.
        t.Te[1][x] = rotr(te, 8);
        t.Te[2][x] = rotr(te, 16);
        t.Te[3][x] = rotr(te, 24);
        // The plain S-box byte repeated in all four positions, 0x63636363 for x = 0. The last
        // round and the key schedule can then mask out the position they need without shifting.
        t.Te[4][x] = s * 0x01010101u;
        t.Td[0][x] = td;
        t.Td[1][x] = rotr(td, 8);
        t.Td[2][x] = rotr(td, 16);
        t.Td[3][x] = rotr(td, 24);
        t.Td[4][x] = i * 0x01010101u;
    }
    return t;
}

// x^i in GF(2^8) in the most significant byte.
constexpr uint32_t rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                               0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

// A value of -1 means no limit. Relaxed access suffices, since the number guards no other data.
std::atomic<int> g_accelLimit{-1};

// Applies the S-box to each of the four bytes in place: the shift selects the index and the mask
// keeps the result in the position it came from.
uint32_t subWordTables(uint32_t w) {
    const auto& T = kTables.Te[4];
    return (T[w >> 24] & 0xff000000u) | (T[(w >> 16) & 0xff] & 0x00ff0000u) | (T[(w >> 8) & 0xff] & 0x0000ff00u) |
           (T[w & 0xff] & 0x000000ffu);
}

// Multiplication by x of the four bytes of a word at once (no tables, no
// branches).
inline uint32_t xtime4(uint32_t w) { return ((w & 0x7f7f7f7fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1bu); }

// InvMixColumns of one column (byte 0 of the column in the most significant
// byte): out_r = 14 a_r + 11 a_r+1 + 13 a_r+2 + 9 a_r+3.
inline uint32_t invMixColumn(uint32_t w) {
    // The multipliers are sums of powers of two, with XOR as addition: 9 = 8+1, 11 = 8+2+1, 13 =
    // 8+4+1 and 14 = 8+4+2.
    const uint32_t x2 = xtime4(w), x4 = xtime4(x2), x8 = xtime4(x4);
    const uint32_t m9 = x8 ^ w, m11 = x8 ^ x2 ^ w, m13 = x8 ^ x4 ^ w, m14 = x8 ^ x4 ^ x2;
    // Rotating left by 8 moves byte r+1 to the place of byte r, so one XOR of whole words computes
    // all four output bytes.
    return m14 ^ qx_c16::rotl32(m11, 8) ^ qx_c16::rotl32(m13, 16) ^ qx_c16::rotl32(m9, 24);
}

// Equivalent inverse cipher: the round keys in reverse order,
// InvMixColumns on all but the first and the last.
void inverseRoundKeys(const uint32_t* w, int rounds, uint32_t* d) {
    // For 10 rounds d[0..3] is w[40..43], d[4..7] comes from w[36..39], and so on down to
    // d[40..43] = w[0..3]. The outer two keys stay untransformed because no InvMixColumns has to
    // be moved past them. The arrays must not overlap, as w is still read after d has been
    // written.
    memcpy(d, w + 4 * rounds, 16);
    for (int r = 1; r < rounds; ++r) {
        const uint32_t* s = w + 4 * (rounds - r);
        for (int j = 0; j < 4; ++j) d[4 * r + j] = invMixColumn(s[j]);
    }
    memcpy(d + 4 * rounds, w, 16);
}

}  // namespace

// Being constexpr, the tables are ready before any code runs and need no initialization call or
// lock.
constexpr AesTables kTables = makeTables();

// Here nk is the key length in words (4, 6 or 8), and w must have room for 4 * (rounds + 1) words:
// 44, 52 or 60. The substitution is passed in, so the caller decides whether it uses tables.
void expandKeyWords(const unsigned char* userKey, int nk, int rounds, uint32_t (*subWord)(uint32_t), uint32_t* w) {
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) w[i] = qx_c16::load_be32(userKey + 4 * i);
    // One pass per nk words: the first takes RotWord, SubWord and the round
    // constant of the last word before it; the fifth of a 256-bit key
    // SubWord alone.
    uint32_t temp = 0;
    // The counter c numbers the passes and selects the round constant. A 128-bit key needs (44 -
    // 4) / 4 = 10 passes, which uses up all ten constants; the longer keys need 8 and 7. The inner
    // loop also checks total, because for those the last pass is a partial one.
    for (int i = nk, c = 0; i < total; ++c) {
        temp = subWord(qx_c16::rotl32(w[i - 1], 8)) ^ rcon[c];
        for (int j = 0; j < nk && i < total; ++j, ++i) {
            if (j > 0) temp = (nk == 8 && j == 4) ? subWord(w[i - 1]) : w[i - 1];
            w[i] = w[i - nk] ^ temp;
        }
    }
    // This word still holds part of the last round key.
    qx_c16::wipe(&temp, sizeof temp);
}

// The result is 0 for the tables, 1 for AES-NI and 2 when VAES is present too. The limit can only
// lower it: with 1 available, a limit of 5 still gives 1, and a limit of 0 forces the tables.
int accelLevel() {
    const qx_c16::CpuFeatures& f = qx_c16::cpu();
    const int avail = !f.aesni ? 0 : (f.vaes ? 2 : 1);
    const int limit = g_accelLimit.load(std::memory_order_relaxed);
    return (limit >= 0 && limit < avail) ? limit : avail;
}

// Expects an even number of rounds and 4 * (rounds + 1) key words. The input is read completely
// before the first store, so in and out may be the same block.
void encryptBlockTables(const uint32_t* rk, int rounds, const unsigned char* in, unsigned char* out) {
    const auto& Te = kTables.Te;
    uint32_t s0 = qx_c16::load_be32(in) ^ rk[0];
    uint32_t s1 = qx_c16::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = qx_c16::load_be32(in + 8) ^ rk[2];
    uint32_t s3 = qx_c16::load_be32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    // rounds / 2 passes of two rounds; the second round of the last pass is
    // the final one.
    int r = rounds >> 1;
    for (;;) {
        // Each output column takes its bytes from four successive columns, which is how ShiftRows
        // is done without a step of its own.
        t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xff] ^ Te[2][(s2 >> 8) & 0xff] ^ Te[3][s3 & 0xff] ^ rk[4];
        t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xff] ^ Te[2][(s3 >> 8) & 0xff] ^ Te[3][s0 & 0xff] ^ rk[5];
        t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xff] ^ Te[2][(s0 >> 8) & 0xff] ^ Te[3][s1 & 0xff] ^ rk[6];
        t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xff] ^ Te[2][(s1 >> 8) & 0xff] ^ Te[3][s2 & 0xff] ^ rk[7];
        // For 10 rounds r starts at 5: five first halves and four second halves make nine table
        // rounds. After the break rk points at words 40 to 43, the key of the final round.
        rk += 8;
        if (--r == 0) break;
        s0 = Te[0][t0 >> 24] ^ Te[1][(t1 >> 16) & 0xff] ^ Te[2][(t2 >> 8) & 0xff] ^ Te[3][t3 & 0xff] ^ rk[0];
        s1 = Te[0][t1 >> 24] ^ Te[1][(t2 >> 16) & 0xff] ^ Te[2][(t3 >> 8) & 0xff] ^ Te[3][t0 & 0xff] ^ rk[1];
        s2 = Te[0][t2 >> 24] ^ Te[1][(t3 >> 16) & 0xff] ^ Te[2][(t0 >> 8) & 0xff] ^ Te[3][t1 & 0xff] ^ rk[2];
        s3 = Te[0][t3 >> 24] ^ Te[1][(t0 >> 16) & 0xff] ^ Te[2][(t1 >> 8) & 0xff] ^ Te[3][t2 & 0xff] ^ rk[3];
    }
    const auto& T4 = Te[4];
    // The final round has no MixColumns, hence the plain S-box table. The masks do not overlap, so
    // XOR merely joins the four bytes.
    s0 = (T4[t0 >> 24] & 0xff000000u) ^ (T4[(t1 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t2 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t3 & 0xff] & 0x000000ffu) ^ rk[0];
    s1 = (T4[t1 >> 24] & 0xff000000u) ^ (T4[(t2 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t3 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t0 & 0xff] & 0x000000ffu) ^ rk[1];
    s2 = (T4[t2 >> 24] & 0xff000000u) ^ (T4[(t3 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t0 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t1 & 0xff] & 0x000000ffu) ^ rk[2];
    s3 = (T4[t3 >> 24] & 0xff000000u) ^ (T4[(t0 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t1 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t2 & 0xff] & 0x000000ffu) ^ rk[3];
    qx_c16::store_be32(out, s0);
    qx_c16::store_be32(out + 4, s1);
    qx_c16::store_be32(out + 8, s2);
    qx_c16::store_be32(out + 12, s3);
}

// Takes the schedule made by inverseRoundKeys, not the encryption keys in reverse, because the Td
// tables already contain InvMixColumns.
void decryptBlockTables(const uint32_t* rk, int rounds, const unsigned char* in, unsigned char* out) {
    const auto& Td = kTables.Td;
    uint32_t s0 = qx_c16::load_be32(in) ^ rk[0];
    uint32_t s1 = qx_c16::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = qx_c16::load_be32(in + 8) ^ rk[2];
    uint32_t s3 = qx_c16::load_be32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    int r = rounds >> 1;
    for (;;) {
        // The source columns run backwards, s0, s3, s2, s1, which undoes the row shift of the
        // encryption.
        t0 = Td[0][s0 >> 24] ^ Td[1][(s3 >> 16) & 0xff] ^ Td[2][(s2 >> 8) & 0xff] ^ Td[3][s1 & 0xff] ^ rk[4];
        t1 = Td[0][s1 >> 24] ^ Td[1][(s0 >> 16) & 0xff] ^ Td[2][(s3 >> 8) & 0xff] ^ Td[3][s2 & 0xff] ^ rk[5];
        t2 = Td[0][s2 >> 24] ^ Td[1][(s1 >> 16) & 0xff] ^ Td[2][(s0 >> 8) & 0xff] ^ Td[3][s3 & 0xff] ^ rk[6];
        t3 = Td[0][s3 >> 24] ^ Td[1][(s2 >> 16) & 0xff] ^ Td[2][(s1 >> 8) & 0xff] ^ Td[3][s0 & 0xff] ^ rk[7];
        rk += 8;
        if (--r == 0) break;
        s0 = Td[0][t0 >> 24] ^ Td[1][(t3 >> 16) & 0xff] ^ Td[2][(t2 >> 8) & 0xff] ^ Td[3][t1 & 0xff] ^ rk[0];
        s1 = Td[0][t1 >> 24] ^ Td[1][(t0 >> 16) & 0xff] ^ Td[2][(t3 >> 8) & 0xff] ^ Td[3][t2 & 0xff] ^ rk[1];
        s2 = Td[0][t2 >> 24] ^ Td[1][(t1 >> 16) & 0xff] ^ Td[2][(t0 >> 8) & 0xff] ^ Td[3][t3 & 0xff] ^ rk[2];
        s3 = Td[0][t3 >> 24] ^ Td[1][(t2 >> 16) & 0xff] ^ Td[2][(t1 >> 8) & 0xff] ^ Td[3][t0 & 0xff] ^ rk[3];
    }
    const auto& T4 = Td[4];
    s0 = (T4[t0 >> 24] & 0xff000000u) ^ (T4[(t3 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t2 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t1 & 0xff] & 0x000000ffu) ^ rk[0];
    s1 = (T4[t1 >> 24] & 0xff000000u) ^ (T4[(t0 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t3 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t2 & 0xff] & 0x000000ffu) ^ rk[1];
    s2 = (T4[t2 >> 24] & 0xff000000u) ^ (T4[(t1 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t0 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t3 & 0xff] & 0x000000ffu) ^ rk[2];
    s3 = (T4[t3 >> 24] & 0xff000000u) ^ (T4[(t2 >> 16) & 0xff] & 0x00ff0000u) ^ (T4[(t1 >> 8) & 0xff] & 0x0000ff00u) ^
         (T4[t0 & 0xff] & 0x000000ffu) ^ rk[3];
    qx_c16::store_be32(out, s0);
    qx_c16::store_be32(out + 4, s1);
    qx_c16::store_be32(out + 8, s2);
    qx_c16::store_be32(out + 12, s3);
}

}  // namespace qx_aes

extern "C" {

int32_t E_AES_GenerateKey(E_AES_KEY* key, const unsigned char* userKey, int32_t keyBits) {
    // Cleared before the size is checked, so a rejected call leaves no earlier key behind and a
    // round count of 0.
    memset(key, 0, sizeof *key);
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return -1;
    // Gives 10, 12 and 14 rounds for 128, 192 and 256 bits; the same number is returned on
    // success.
    const int rounds = keyBits / 32 + 6;
    key->rounds = rounds;
    key->keyBits = keyBits;
    if (qx_aes::useHw()) {
        // No key-dependent table lookups where AES-NI is in use.
        qx_aes::hwKeySchedule(userKey, keyBits, key->encKeys, key->decKeys);
    } else {
        qx_aes::expandKeyWords(userKey, keyBits / 32, rounds, qx_aes::subWordTables, key->encKeys);
        // Must follow the expansion, since it is derived from the finished encryption keys.
        qx_aes::inverseRoundKeys(key->encKeys, rounds, key->decKeys);
    }
    return rounds;
}

void E_AES_Encrypt(const E_AES_KEY* key, const unsigned char* in, unsigned char* out) {
    const int rounds = qx_aes::roundsOf(key);
    // A key without a valid round count makes the call return silently, with out left as it was.
    if (rounds == 0) return;
    qx_aes::encryptBlock(key, rounds, in, out);
}

void E_AES_Decrypt(const E_AES_KEY* key, const unsigned char* in, unsigned char* out) {
    const int rounds = qx_aes::roundsOf(key);
    if (rounds == 0) return;
    qx_aes::decryptBlock(key, rounds, in, out);
}

// Any negative level lifts the limit. The setting applies to the whole process, not to one key.
void E_AES_LimitAccel(int32_t level) { qx_aes::g_accelLimit.store(level < 0 ? -1 : level, std::memory_order_relaxed); }

int32_t E_AES_AccelLevel(void) { return qx_aes::accelLevel(); }

}  // extern "C"
