// FIPS 186-2 generators: the block construction recomputed independently
// (Python with its own SHA-1 compression) from the values the X9 generator
// reports, the shapes of the outputs, and failure of the pool generator.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ENUM.h"
#include "FIPS186.h"
#include "RAND.h"
#include "ByteStringHex.h"
#include "TestUtil.h"

namespace {

using qxtest::hexOf;

ENUM fromHex(const std::string& h) {
    std::string s = (h.size() % 2) ? "0" + h : h;
    std::vector<uint8_t> b(s.size() / 2);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    ENUM r;
    U8ToENUM(&r, b.data(), (int32_t)b.size());
    return r;
}

TEST(FIPS186, X9BlocksRecomputedIndependently) {
    for (int len : {45, 7}) {
        std::vector<uint8_t> out(len + 4, 0xEE), xkey(20), xseed(20 * 3), q(20);
        ASSERT_EQ(E_X9RandomBytes2(out.data(), len, xkey.data(), xseed.data(), q.data()), 1);
        for (int i = len; i < len + 4; ++i) EXPECT_EQ(out[i], 0xEE);  // nothing past len
        EXPECT_GE(xkey[0], 0xC0);                                    // top two bits of XKEY set
        EXPECT_EQ(xkey[19] & 1, 1);                                  // and odd
        // q: a 160-bit prime, confirmed by openssl
        std::string res;
        qxtest::openssl("prime -hex " + hexOf(q.data(), 20), &res);
        EXPECT_NE(res.find("is prime"), std::string::npos) << res;
        int blocks = (len + 19) / 20;
        std::string cmd = "python3 " +
                          qxtest::shq(std::string(QX_SOURCE_DIR) + "/toolkit/engine/tests/gen/fips186_check.py") + " " +
                          hexOf(xkey.data(), 20) + " " + hexOf(xseed.data(), 20 * blocks) + " " + hexOf(q.data(), 20) +
                          " " + std::to_string(len);
        std::string want;
        ASSERT_EQ(qxtest::runCommand(cmd, &want), 0);
        while (!want.empty() && want.back() == '\n') want.pop_back();
        EXPECT_EQ(hexOf(out.data(), len), want) << len;
    }
}

TEST(FIPS186, ByteGeneratorsFillExactlyTheLength) {
    typedef int (*Gen)(uint8_t*, int32_t);
    for (Gen g : {E_FIPS186RandomBytes, E_SHA1_Random, E_X962RandomBytes, E_X9RandomBytes}) {
        std::vector<uint8_t> a(25 + 8, 0xAA), b(25 + 8, 0x55);
        ASSERT_EQ(g(a.data(), 25), 1);
        ASSERT_EQ(g(b.data(), 25), 1);
        for (int i = 25; i < 33; ++i) {
            EXPECT_EQ(a[i], 0xAA);
            EXPECT_EQ(b[i], 0x55);
        }
        EXPECT_NE(0, std::memcmp(a.data(), b.data(), 25));
        // the last five bytes come from a second block: not a copy of the first
        EXPECT_NE(0, std::memcmp(a.data(), a.data() + 20, 5));
        EXPECT_EQ(g(a.data(), 0), 1);
        EXPECT_EQ(g(a.data(), -1), 0);
        EXPECT_EQ(g(nullptr, 5), 0);
    }
    // previous content plays no part: all 256 byte values appear over many draws
    std::set<int> seen;
    for (int rep = 0; rep < 40; ++rep) {
        std::vector<uint8_t> z(100, 0);
        ASSERT_EQ(E_SHA1_Random(z.data(), 100), 1);
        seen.insert(z.begin(), z.end());
    }
    EXPECT_EQ(seen.size(), 256u);
}

TEST(FIPS186, ValuesBelowQ) {
    // a 163-bit q (two blocks per value) and a 2-bit one
    ENUM q = fromHex("40000000000000000000292fe77e70c12a4234c33");
    ENUM outs[12];
    ASSERT_EQ(ENUM_X962Random(outs, 12, &q), 1);
    std::set<std::string> distinct;
    bool wide = false;
    for (auto& o : outs) {
        EXPECT_GE(ENUM_GetFilledBitNum(&o), 1);
        EXPECT_LT(ENUM_Comp(&o, &q), 0);
        uint8_t b[32];
        int n = ENUMToU8(b, &o);
        distinct.insert(hexOf(b, n));
        if (ENUM_GetFilledBitNum(&o) > 160) wide = true;  // the second block reaches the top bits
    }
    EXPECT_EQ(distinct.size(), 12u);
    EXPECT_TRUE(wide);
    ENUM three = fromHex("03"), small[20];
    ASSERT_EQ(ENUM_X962Random(small, 20, &three), 1);
    for (auto& o : small) {
        EXPECT_GE(o.word[0], 1u);
        EXPECT_LE(o.word[0], 2u);
    }
    ENUM one = fromHex("01"), keep[1];
    EXPECT_EQ(ENUM_X962Random(keep, 1, &one), 0);
    EXPECT_EQ(ENUM_X962Random(keep, -1, &q), 0);
}

TEST(FIPS186, BigIntegersOfGivenSize) {
    typedef int (*Gen)(ENUM*, int32_t, int, int);
    for (Gen g : {ENUM_X962_Random, ENUM_X9_Random}) {
        for (int rep = 0; rep < 16; ++rep) {
            ENUM r;
            ASSERT_EQ(g(&r, 9, 0, 0), 1);
            EXPECT_LT(r.length > 0 ? r.word[0] : 0u, 512u);  // only bit 0 of the first byte may be set
            ASSERT_EQ(g(&r, 9, 1, 0), 1);
            EXPECT_EQ(ENUM_GetFilledBitNum(&r), 9);
            ASSERT_EQ(g(&r, 9, 0, 1), 1);
            EXPECT_EQ(r.word[0] & 1u, 1u);
            ASSERT_EQ(g(&r, 256, 1, 1), 1);
            EXPECT_EQ(ENUM_GetFilledBitNum(&r), 256);
        }
        ENUM r;
        EXPECT_EQ(g(&r, 0, 1, 0), 0);
        EXPECT_EQ(g(&r, ENUM_MAX_BITS + 1, 1, 0), 0);
    }
}

int failingSource(unsigned char*, int32_t) {
    return -1;
}

TEST(FIPS186, PoolFailureWipesAndReports) {
    E_RAND_SetSystemSource(failingSource);
    E_RAND_ResetForTest();
    std::vector<uint8_t> out(30, 0xAB);
    EXPECT_EQ(E_SHA1_Random(out.data(), 30), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(30, 0));
    std::fill(out.begin(), out.end(), 0xAB);
    EXPECT_EQ(E_X9RandomBytes(out.data(), 30), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(30, 0));
    ENUM q = fromHex("40000000000000000000292fe77e70c12a4234c33"), outs[2], r;
    EXPECT_EQ(ENUM_X962Random(outs, 2, &q), 0);
    EXPECT_EQ(ENUM_GetFilledBitNum(&outs[0]), 0);
    EXPECT_EQ(ENUM_X962_Random(&r, 128, 1, 1), 0);
    EXPECT_EQ(ENUM_GetFilledBitNum(&r), 0);
    E_RAND_SetSystemSource(nullptr);
    E_RAND_ResetForTest();
    EXPECT_EQ(E_SHA1_Random(out.data(), 30), 1);
}

}  // namespace
