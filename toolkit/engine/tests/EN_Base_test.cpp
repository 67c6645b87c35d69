// Representation operations of ENUM: conversion, comparison, bits, shifts,
// addition and the capacity checks at the entry points that take sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ENUM.h"

namespace {

// Checks the ENUM record at its edges with small hand-built values: which form a zero result
// takes, what happens to the sign, and what a refused call leaves behind. Records are built from
// words, lowest first, by fromWords or from a signed integer by small, and hex turns a result into
// text that is the same for both forms of zero. Tests that care about the form read length, word
// and sign directly instead. Refusals are mostly tested on a record holding 42, which must still
// print as "2a" afterwards.
ENUM fromWords(std::vector<uint32_t> w, uint32_t sign = 0) {
    ENUM r;
    std::memset(&r, 0xA5, sizeof r);  // stale content above length must not matter
    for (size_t i = 0; i < w.size(); ++i) r.word[i] = w[i];
    r.length = (int32_t)w.size();
    r.sign = sign;
    return r;
}

// The magnitude goes into a single 32-bit word, so it must stay below 2^32. -7 becomes word 7 with
// sign 1, and 0 becomes a single zero word.
ENUM small(int64_t v) {
    ENUM r = fromWords({(uint32_t)(v < 0 ? -v : v)}, v < 0 ? 1 : 0);
    if (v == 0) r.sign = 0;
    return r;
}

// Value as signed hex, independent of the record's zero form.
std::string hex(const ENUM& a) {
    uint8_t buf[ENUM_MAX_BYTES];
    int n = ENUMToU8(buf, &a);
    std::string s;
    static const char* d = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        s += d[buf[i] >> 4];
        s += d[buf[i] & 15];
    }
    while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
    // A zero exports no bytes at all, which leaves the text empty at this point.
    if (s.empty()) s = "0";
    return (a.sign ? "-" : "") + s;
}

TEST(ENUMConvert, FixedWidthExport) {
    // A zero without any words must still fill the full width with zero bytes.
    ENUM z = fromWords({});
    std::vector<uint8_t> out(20, 0xEE);
    ENUMToU82(out.data(), &z, 20);
    EXPECT_EQ(out, std::vector<uint8_t>(20, 0));

    // 21 significant bytes do not fit a width of 20, so the export is refused.
    std::vector<uint8_t> big(21, 0x11);
    ENUM v;
    ASSERT_EQ(U8ToENUM(&v, big.data(), 21), 1);
    std::vector<uint8_t> out2(20, 0xEE);
    EXPECT_EQ(ENUMToU82(out2.data(), &v, 20), 0);
    EXPECT_EQ(out2, std::vector<uint8_t>(20, 0xEE));  // nothing written

    std::vector<uint8_t> out3(24, 0xEE);
    // The value is right-aligned: 24 - 21 = 3 zero bytes come first, then the 21 bytes.
    ENUMToU82(out3.data(), &v, 24);
    EXPECT_EQ(std::vector<uint8_t>(out3.begin(), out3.begin() + 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(std::vector<uint8_t>(out3.begin() + 3, out3.end()), big);
    EXPECT_EQ(ENUMToU82(out3.data(), &v, -1), 0);
}

TEST(ENUMConvert, ImportAndExport) {
    ENUM r;
    // A stale length, which the import of nothing has to replace with 0. A null pointer is
    // accepted here because the size is 0.
    r.length = 7;
    EXPECT_EQ(U8ToENUM(&r, nullptr, 0), 1);
    EXPECT_EQ(r.length, 0);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(U8ToENUM(&r, zeros, 4), 1);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.sign, 0u);
    uint8_t out[8] = {0};
    EXPECT_EQ(ENUMToU8(out, &r), 0);
    // The zero with one word exports no bytes, just like the zero of length 0.
    ENUM z1 = fromWords({0});
    EXPECT_EQ(ENUMToU8(out, &z1), 0);

    const uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(U8ToENUM(&r, five, 5), 1);
    // Bytes come highest first and words lowest first: 01 lands alone in word 1, and 02 03 04 05
    // form word 0. The export returns 5, as the empty upper bytes of word 1 are not written.
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.word[1], 1u);
    EXPECT_EQ(r.word[0], 0x02030405u);
    EXPECT_EQ(ENUMToU8(out, &r), 5);
    EXPECT_EQ(0, std::memcmp(out, five, 5));
}

TEST(ENUMConvert, ImportCapacityChecked) {
    // One byte more than the 200 words of 4 bytes that a record holds.
    std::vector<uint8_t> buf(801, 0x5A);
    ENUM r = fromWords({1, 2, 3});
    EXPECT_EQ(U8ToENUM(&r, buf.data(), 801), 0);
    EXPECT_EQ(r.length, 0);  // refused import leaves zero, not stale content
    // Leading zeros beyond 800 bytes are accepted when the value fits.
    buf[0] = 0;
    EXPECT_EQ(U8ToENUM(&r, buf.data(), 801), 1);
    EXPECT_EQ(r.length, 200);
    EXPECT_EQ(U8ToENUM(&r, buf.data(), -1), 0);
    // A null pointer is refused as soon as the size is above 0.
    EXPECT_EQ(U8ToENUM(&r, nullptr, 3), 0);
    std::vector<uint8_t> huge(100000, 0xFF);
    EXPECT_EQ(U8ToENUM(&r, huge.data(), (int32_t)huge.size()), 0);
}

TEST(ENUMConvert, U32AndDump) {
    ENUM r;
    U32ToENUM(&r, 0);
    // Zero from a 32-bit word has one word, unlike zero from bytes, which has none.
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0u);
    ENUM a = fromWords({1, 2, 3}, 1), c = fromWords({9, 9, 9, 9, 9});
    // Copies length, sign and the words in use from the second argument to the first.
    ENUM_Dump(&c, &a);
    EXPECT_EQ(c.length, 3);
    EXPECT_EQ(c.sign, 1u);
    EXPECT_EQ(c.word[2], 3u);
    EXPECT_EQ(c.word[3], 9u);  // words above the length keep old content
}

TEST(ENUMCompare, Tables) {
    ENUM a = fromWords({5, 1}), b = fromWords({5, 1});
    EXPECT_EQ(EB_GE(&a, &b), 1);
    EXPECT_EQ(EB_GT(&a, &b), 0);
    ENUM m7 = small(-7), p3 = small(3), m3 = small(-3);
    EXPECT_EQ(ENUM_Comp(&m7, &p3), -1);
    // With signs -7 is below -3 although its magnitude is larger; the unsigned comparison further
    // down ranks -7 above 3.
    EXPECT_EQ(ENUM_Comp(&m7, &m3), -1);
    EXPECT_EQ(ENUM_Comp(&m3, &m7), 1);
    EXPECT_GT(ENUM_UComp(&m7, &p3), 0);
    ENUM x = fromWords({1, 2, 3}), y = fromWords({1, 2});
    EXPECT_EQ(ENUM_UComp(&x, &y), 1);  // difference of lengths
    EXPECT_EQ(ENUM_UComp(&y, &x), -1);
    EXPECT_EQ(EN_IsEqual(&m7, &m7), 1);
    ENUM p7 = small(7);
    EXPECT_EQ(EN_IsEqual(&m7, &p7), 0);
    // EB_IsEqual ignores the sign, so -7 and 7 are equal here but not for EN_IsEqual.
    EXPECT_EQ(EB_IsEqual(&m7, &p7), 1);
}

TEST(ENUMCompare, ZeroOfLengthZeroRewritten) {
    ENUM z0 = fromWords({}), z1 = fromWords({0});
    // The comparison changes its operand: a zero of length 0 comes back with length 1 and a
    // cleared word 0. Callers can't count on operands staying as they were.
    EXPECT_EQ(ENUM_UComp(&z0, &z1), 0);
    EXPECT_EQ(z0.length, 1);
    EXPECT_EQ(z0.word[0], 0u);
    ENUM z2 = fromWords({});
    EXPECT_EQ(EN_IsEqual(&z2, &z1), 1);
    EXPECT_EQ(z2.length, 1);
    // EB_GE leaves length 0 as it is: a length-0 zero is below a length-1 zero.
    ENUM z3 = fromWords({});
    EXPECT_EQ(EB_GE(&z3, &z1), 0);
    EXPECT_EQ(z3.length, 0);
}

TEST(ENUMBits, BitLengthAndTests) {
    ENUM one = fromWords({1}), p32 = fromWords({0, 1}), z0 = fromWords({}), z1 = fromWords({0});
    EXPECT_EQ(ENUM_GetFilledBitNum(&one), 1);
    // The count is the position of the highest set bit plus one: 2^32 has bit 32 set and gives 33.
    EXPECT_EQ(ENUM_GetFilledBitNum(&p32), 33);
    EXPECT_EQ(ENUM_GetFilledBitNum(&z0), 0);
    EXPECT_EQ(ENUM_GetFilledBitNum(&z1), 0);
    for (int b = 0; b < 32; ++b) {
        ENUM v = fromWords({0, 1u << b});
        EXPECT_EQ(ENUM_GetFilledBitNum(&v), 33 + b);
    }
    EXPECT_EQ(ENUM_IsBitSet(&p32, 32), 1);
    EXPECT_EQ(ENUM_IsBitSet(&p32, 31), 0);
    EXPECT_EQ(ENUM_IsBitSet(&p32, -1), 0);
    // Bit 64 would be the lowest bit of word 2, which holds the junk 0xA5A5A5A5 and has that bit
    // set. Only a check against the length gives 0.
    EXPECT_EQ(ENUM_IsBitSet(&p32, 64), 0);
    // This position lies far outside the record's array, so it must be rejected before any word is
    // read.
    EXPECT_EQ(ENUM_IsBitSet(&p32, 1 << 30), 0);
}

TEST(ENUMBits, MaskBit) {
    ENUM v = fromWords({7, 0, 9});
    // Keeps the low 64 bits, which are exactly words 0 and 1.
    EXPECT_EQ(ENUM_MaskBit(&v, 64), 1);
    EXPECT_EQ(v.length, 2);  // top zero word kept
    EXPECT_EQ(v.word[1], 0u);
    ENUM w = fromWords({7, 0, 9});
    // A record of three words has no bits from 96 upwards, so nothing is cut and the return value
    // is 0.
    EXPECT_EQ(ENUM_MaskBit(&w, 96), 0);
    EXPECT_EQ(w.length, 3);
    ENUM u = fromWords({0xFFFFFFFF, 0xF0F0F0F0, 5}, 1);
    // 40 = 32 + 8, so word 0 stays whole and word 1 keeps its low 8 bits: 0xF0F0F0F0 becomes 0xF0.
    EXPECT_EQ(ENUM_MaskBit(&u, 40), 1);
    EXPECT_EQ(u.length, 2);
    EXPECT_EQ(u.word[1], 0xF0u);
    EXPECT_EQ(u.sign, 1u);
    ENUM n = fromWords({0x100, 0, 5}, 1);
    EXPECT_EQ(ENUM_MaskBit(&n, 8), 1);  // result zero: normalised, never negative
    EXPECT_EQ(n.length, 0);
    EXPECT_EQ(n.sign, 0u);
    EXPECT_EQ(ENUM_MaskBit(&u, -3), 0);
}

TEST(ENUMShift, EdgesAndCapacity) {
    ENUM a = fromWords({0x80000001, 0x12345678}, 1), r;
    // The value has 32 + 29 = 61 bits, so this shift just removes the last one, and the negative
    // sign must go with it.
    EXPECT_EQ(ENUM_RShift(&r, &a, 61), 1);
    EXPECT_EQ(hex(r), "0");
    EXPECT_EQ(r.sign, 0u);
    EXPECT_EQ(ENUM_RShift(&r, &a, 64), 1);
    EXPECT_EQ(r.sign, 0u);
    EXPECT_EQ(ENUM_RShift(&r, &a, 1000), 1);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0u);
    ENUM z = fromWords({});
    EXPECT_EQ(ENUM_LShift(&r, &z, 100), 1);
    EXPECT_EQ(ENUM_GetFilledBitNum(&r), 0);
    // in place, both directions
    ENUM b = fromWords({0xDEADBEEF, 0x1});
    // 37 = 32 + 5 moves by a whole word and by bits within a word, on a record that is both source
    // and result.
    ENUM_LShift(&b, &b, 37);
    EXPECT_EQ(hex(b), "3bd5b7dde000000000");
    ENUM_RShift(&b, &b, 37);
    EXPECT_EQ(hex(b), "1deadbeef");
    ENUM_LShift1(&b, &b);
    EXPECT_EQ(hex(b), "3bd5b7dde");
    ENUM_RShift1(&b, &b);
    EXPECT_EQ(hex(b), "1deadbeef");
    // capacity: 6,400 bits fit, 6,401 are refused with r untouched
    ENUM one = fromWords({1});
    // Bit 6399 is the highest bit of word 199, so this is the largest shift of 1 that fits.
    EXPECT_EQ(ENUM_LShift(&r, &one, 6399), 1);
    EXPECT_EQ(r.length, 200);
    ENUM keep = fromWords({42});
    EXPECT_EQ(ENUM_LShift(&keep, &one, 6400), 0);
    EXPECT_EQ(hex(keep), "2a");
    // r still holds 2^6399, so even a shift by one bit goes beyond the capacity.
    EXPECT_EQ(ENUM_LShift(&keep, &r, 1), 0);
    EXPECT_EQ(ENUM_LShift(&keep, &one, -1), 0);
    EXPECT_EQ(ENUM_RShift(&keep, &one, -1), 0);
    // Adding a bit length to this count would overflow 32 bits, so the capacity check must not be
    // fooled by a wrapped sum.
    EXPECT_EQ(ENUM_LShift(&keep, &one, 0x7FFFFFFF), 0);
    EXPECT_EQ(hex(keep), "2a");
}

TEST(ENUMAdd, SignedTable) {
    // Each row gives both a + b and a - b, covering equal and mixed signs, results of zero and a
    // zero operand.
    struct Case {
        int64_t a, b, sum, diff;
    } cases[] = {{5, -5, 0, 10}, {-3, -5, -8, 2}, {3, 5, 8, -2}, {-3, 5, 2, -8}, {0, 0, 0, 0}, {7, 0, 7, 7}};
    for (const auto& c : cases) {
        ENUM a = small(c.a), b = small(c.b), r;
        EN_Add(&r, &a, &b);
        EXPECT_EQ(hex(r), hex(small(c.sum))) << c.a << "+" << c.b;
        if (c.sum == 0) { EXPECT_EQ(r.sign, 0u); }
        EN_Sub(&r, &a, &b);
        EXPECT_EQ(hex(r), hex(small(c.diff))) << c.a << "-" << c.b;
        if (c.diff == 0) { EXPECT_EQ(r.sign, 0u); }
        // result sharing an operand
        ENUM x = a;
        EN_Add(&x, &x, &b);
        EXPECT_EQ(hex(x), hex(small(c.sum)));
        ENUM y = b;
        // The difference replaces the subtrahend, the harder of the two sharings.
        EN_Sub(&y, &a, &y);
        EXPECT_EQ(hex(y), hex(small(c.diff)));
    }
}

TEST(ENUMAdd, WordAddSub) {
    ENUM a = fromWords({0xFFFFFFFF}), r;
    // The carry out of the only word creates a new one: 0xFFFFFFFF + 1 = 2^32, words {0, 1}.
    EN_AddU32(&r, &a, 1);
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.word[0], 0u);
    EXPECT_EQ(r.word[1], 1u);
    ENUM b = fromWords({0, 1});
    // 2^32 - 5 = 0xFFFFFFFB; the borrow empties the top word, so the length must shrink to 1.
    EN_SubU32(&r, &b, 5);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0xFFFFFFFBu);
    ENUM small5 = fromWords({5}), keep = fromWords({9});
    EXPECT_EQ(EN_SubU32(&keep, &small5, 6), 0);  // |a| < w refused
    EXPECT_EQ(hex(keep), "9");
    ENUM z = fromWords({});
    // Word 0 of the empty record holds junk, which must not enter the sum.
    EN_AddU32(&r, &z, 3);
    EXPECT_EQ(hex(r), "3");
}

TEST(ENUMAdd, CapacityRefused) {
    // All 200 words full is 2^6400 - 1, the largest magnitude a record can hold.
    std::vector<uint32_t> ones(200, 0xFFFFFFFF);
    ENUM a = fromWords(ones), one = fromWords({1}), keep = fromWords({42});
    EXPECT_EQ(EN_Add(&keep, &a, &one), 0);
    EXPECT_EQ(hex(keep), "2a");
    EXPECT_EQ(EN_AddU32(&keep, &a, 1), 0);
    EXPECT_EQ(hex(keep), "2a");
    EXPECT_EQ(EN_Add(&a, &a, &one), 0);  // in place refused leaves a intact
    EXPECT_EQ(a.word[0], 0xFFFFFFFFu);
    ENUM mone = fromWords({1}, 1);
    // At full capacity an operand of opposite sign still works, because the magnitude gets
    // smaller.
    EXPECT_EQ(EN_Add(&keep, &a, &mone), 1);
    EXPECT_EQ(keep.word[0], 0xFFFFFFFEu);
}

TEST(ENUMAdd, Polynomial) {
    ENUM a = fromWords({0x13, 0x8}), r;
    // This addition is a bitwise XOR without carries, so a value added to itself vanishes; the
    // zero has one word.
    EB_Add(&r, &a, &a);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0u);
    EXPECT_EQ(r.sign, 0u);
    ENUM b = fromWords({0x1});
    EB_Add(&r, &a, &b);
    // 0x13 XOR 1 = 0x12, where an integer sum would give 0x14; word 1 supplies the leading 8.
    EXPECT_EQ(hex(r), "800000012");
    ENUM z0 = fromWords({});
    EB_Add(&r, &z0, &z0);
    EXPECT_EQ(r.length, 1);
    EXPECT_EQ(r.word[0], 0u);
}

TEST(ENUMKernels, MagnitudesOnly) {
    ENUM a = fromWords({0xFFFFFFFF, 0xFFFFFFFF}), b = fromWords({1}), r;
    // Set beforehand to show that the kernel works on magnitudes and leaves the sign to its
    // caller.
    r.sign = 1;
    NAdd(&r, &a, &b);
    // 2^64 - 1 plus 1 carries through both words into a third.
    EXPECT_EQ(r.length, 3);
    EXPECT_EQ(r.word[2], 1u);
    EXPECT_EQ(r.sign, 1u);  // sign word untouched
    NSub(&r, &b, &b);
    // The zero forms differ between kernels: NSub leaves length 0, while BAdd below leaves length
    // 1.
    EXPECT_EQ(r.length, 0);
    ENUM keep = fromWords({42});
    EXPECT_EQ(NSub(&keep, &b, &a), 0);  // |a| < |b| refused
    EXPECT_EQ(hex(keep), "2a");
    BAdd(&r, &a, &a);
    EXPECT_EQ(r.length, 1);
}

}  // namespace
