// Engine API: the FIPS 186 random generator and secret sharing.
#include <gtest/gtest.h>

#include "QREL_API.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "qrel_test_util.h"

using qreltest::Bytes;
using qxtest::toHex;

namespace {

TEST(QrelRandom, Fips186Generator) {
    Bytes a(77, 0), b(77, 0);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_SHA1_RANDOM, a.data(), (int32_t)a.size(), nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_SHA1_RANDOM, b.data(), (int32_t)b.size(), nullptr, 0), 0);
    EXPECT_NE(toHex(a), toHex(b));
    EXPECT_FALSE(qreltest::allZero(a.data() + 60, 17));  // the tail of a partial 20-byte block is filled
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_SHA1_RANDOM, a.data(), 0, nullptr, 0), 0);
    EXPECT_EQ(QREL_GenerateRandom(qrel::ALG_SHA1_RANDOM, a.data(), -1, nullptr, 0), 101);
}

TEST(QrelShare, EncodeAndDecode) {
    const Bytes secret = qxtest::testBytes(10, 1);
    Bytes out(3 * 2 * secret.size());
    int32_t total = 0, shareLen = 0;
    ASSERT_EQ(QREL_SecretShareEncode(out.data(), &total, &shareLen, secret.data(), 10, 3, 2), 0);
    EXPECT_EQ(shareLen, 20);
    EXPECT_EQ(total, 60);
    for (int32_t s = 0; s < 3; ++s) {
        for (int32_t i = 0; i < 10; ++i) {
            const uint8_t x = out[(size_t)(s * 20 + 2 * i)];
            EXPECT_EQ(x & 1, 1);
            EXPECT_LE(x, 127);
        }
    }
    // Any two shares give the secret back.
    const int pairs[3][2] = {{0, 1}, {0, 2}, {2, 1}};
    for (const auto& p : pairs) {
        Bytes two(out.begin() + p[0] * 20, out.begin() + p[0] * 20 + 20);
        two.insert(two.end(), out.begin() + p[1] * 20, out.begin() + p[1] * 20 + 20);
        Bytes back(40, 0);
        int32_t n = 0;
        ASSERT_EQ(QREL_SecretShareDecode(back.data(), &n, two.data(), 40, 2), 0);
        EXPECT_EQ(toHex(back.data(), (size_t)n), toHex(secret));
    }
    // The same share twice does not decode.
    Bytes twice(out.begin(), out.begin() + 20);
    twice.insert(twice.end(), out.begin(), out.begin() + 20);
    Bytes back(40, 0);
    int32_t n = 0;
    EXPECT_EQ(QREL_SecretShareDecode(back.data(), &n, twice.data(), 40, 2), 1);
    // Refusals.
    EXPECT_EQ(QREL_SecretShareDecode(back.data(), &n, out.data(), 41, 2), 1);  // not a multiple
    EXPECT_EQ(QREL_SecretShareDecode(back.data(), &n, out.data(), 40, 0), 1);
    EXPECT_EQ(QREL_SecretShareEncode(out.data(), &total, &shareLen, secret.data(), 10, 2, 3), 1);  // K > N
    EXPECT_EQ(QREL_SecretShareEncode(out.data(), &total, &shareLen, secret.data(), 0, 3, 2), 1);
    EXPECT_EQ(QREL_SecretShareEncode(nullptr, &total, &shareLen, secret.data(), 10, 3, 2), 1);
}

TEST(QrelShare, LargeSecretThresholdThree) {
    const Bytes secret = qxtest::testBytes(3000, 2);  // staged in the middle
    Bytes out(5 * 2 * secret.size());
    int32_t total = 0, shareLen = 0;
    ASSERT_EQ(QREL_SecretShareEncode(out.data(), &total, &shareLen, secret.data(), 3000, 5, 3), 0);
    ASSERT_EQ(shareLen, 6000);
    Bytes three;
    for (int s : {4, 1, 3}) three.insert(three.end(), out.begin() + s * 6000, out.begin() + (s + 1) * 6000);
    Bytes back(three.size(), 0);
    int32_t n = 0;
    ASSERT_EQ(QREL_SecretShareDecode(back.data(), &n, three.data(), (int32_t)three.size(), 3), 0);
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(toHex(back.data(), (size_t)n), toHex(secret));
}

}  // namespace
