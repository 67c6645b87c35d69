// Hash, MAC and random exports: the published hash and HMAC vectors through
// QXTK_CRYPT_Hash and QXTK_CRYPT_GenMAC2, DES-CBC-MAC against openssl's DES-CBC,
// and the edge cases of the exports.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "QXToolkit.h"
#include "TestUtil.h"
#include "VectorFile.h"

using apitest::Context;
using apitest::errorTextUtf8;

namespace {

using Bytes = std::vector<uint8_t>;
BINSTR view(const Bytes& b) { return BINSTR{const_cast<unsigned char*>(b.data()), static_cast<int>(b.size())}; }
Bytes bytes(const BINSTR& b) { return b.data ? Bytes(b.data, b.data + b.length) : Bytes(); }

const std::map<std::string, int> kHashApi = {{"SHA-1", 1}, {"MD5", 2}, {"HAS-160", 3}, {"SHA-256", 4}, {"SHA-512", 5}};
const std::map<std::string, int> kMacApi = {{"HMAC-SHA1", 1}, {"HMAC-MD5", 2}, {"HMAC-SHA256", 4}};

TEST(CryptHash, PublishedVectors) {
    Context ctx;
    int checked = 0;
    for (const auto& v : qxtest::loadVectors("hash.txt")) {
        auto it = kHashApi.find(v.str("algorithm"));
        ASSERT_NE(it, kHashApi.end()) << v.str("id");
        Bytes input = v.bytes("input");
        if (v.has("repeat")) {
            Bytes one = input;
            long long times = v.num("repeat");
            if (one.size() * static_cast<size_t>(times) > (1u << 22)) continue;  // the long ones run in the engine's tests
            input.clear();
            for (long long i = 0; i < times; ++i) input.insert(input.end(), one.begin(), one.end());
        }
        BINSTR in = view(input), digest{nullptr, 0};
        ASSERT_EQ(QXTK_CRYPT_Hash(ctx.h, it->second, input.empty() ? nullptr : &in, &digest), 0u) << v.str("id");
        EXPECT_EQ(bytes(digest), v.bytes("digest")) << v.str("id");
        QXTK_BINSTR_Delete(&digest);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(CryptMac, PublishedHmacVectors) {
    Context ctx;
    for (const auto& v : qxtest::loadVectors("hmac.txt")) {
        auto it = kMacApi.find(v.str("algorithm"));
        if (it == kMacApi.end()) continue;  // DES-CBC-MAC: see the openssl test below
        Bytes key = v.bytes("key"), input = v.bytes("input"), expected = v.bytes("mac");
        BINSTR k = view(key), in = view(input), mac{nullptr, 0};
        ASSERT_EQ(QXTK_CRYPT_GenMAC2(ctx.h, it->second, &k, &in, &mac), 0u) << v.str("id") << errorTextUtf8(ctx.h);
        EXPECT_EQ(bytes(mac), expected) << v.str("id");
        BINSTR e = view(expected);
        EXPECT_EQ(QXTK_CRYPT_VerifyMAC2(ctx.h, it->second, &k, &in, &e), 0u) << v.str("id");
        Bytes wrong = expected;
        wrong[wrong.size() / 2] ^= 1;
        BINSTR w = view(wrong);
        EXPECT_EQ(QXTK_CRYPT_VerifyMAC2(ctx.h, it->second, &k, &in, &w), 5013u) << v.str("id");
        QXTK_BINSTR_Delete(&mac);
    }
}

// DES-CBC-MAC: the last block of DES-CBC with a zero IV over the data with
// zeros to the next multiple of 8, and a whole zero block when it already is one.
TEST(CryptMac, DesCbcMacAgainstOpenssl) {
    Context ctx;
    Bytes key = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    std::string password(key.begin(), key.end());
    for (size_t n : {0u, 5u, 8u, 13u, 16u}) {
        Bytes data = qxtest::testBytes(n, static_cast<uint32_t>(n) + 3);
        Bytes padded = data;
        padded.insert(padded.end(), 8 - data.size() % 8, 0);
        qxtest::TempDir d;
        qxtest::writeFile(d.file("in"), padded);
        ASSERT_EQ(qxtest::openssl("enc -des-cbc -nopad -provider legacy -provider default -K 133457799bbcdff1 -iv "
                                  "0000000000000000 -in " + d.file("in") + " -out " + d.file("out")),
                  0);
        Bytes cbc = qxtest::readFile(d.file("out"));
        ASSERT_EQ(cbc.size(), padded.size());
        Bytes expected(cbc.end() - 8, cbc.end());
        BINSTR in = view(data), mac{nullptr, 0};
        ASSERT_EQ(QXTK_CRYPT_GenMAC(ctx.h, 3, &password[0], n ? &in : nullptr, &mac), 0u) << n;
        EXPECT_EQ(bytes(mac), expected) << n;
        QXTK_BINSTR_Delete(&mac);
    }
}

TEST(CryptMac, PasswordTextAndKeyBytesAgree) {
    Context ctx;
    std::string pw = "secret pass";
    Bytes key(pw.begin(), pw.end()), data = {1, 2, 3};
    BINSTR k = view(key), in = view(data), a{nullptr, 0}, b{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_GenMAC(ctx.h, 4, &pw[0], &in, &a), 0u);
    ASSERT_EQ(QXTK_CRYPT_GenMAC2(ctx.h, 4, &k, &in, &b), 0u);
    EXPECT_EQ(a.length, 32);
    EXPECT_EQ(bytes(a), bytes(b));
    EXPECT_EQ(QXTK_CRYPT_VerifyMAC(ctx.h, 4, &pw[0], &in, &a), 0u);
    QXTK_BINSTR_Delete(&a);
    QXTK_BINSTR_Delete(&b);
}

TEST(CryptMac, Refusals) {
    Context ctx;
    Bytes data = {1}, mac(32, 0);
    BINSTR in = view(data), m = view(mac), out{nullptr, 0};
    EXPECT_EQ(QXTK_CRYPT_GenMAC(ctx.h, 4, const_cast<char*>(""), &in, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GenMAC] 비밀번호를 지정해 주세요");
    EXPECT_EQ(QXTK_CRYPT_GenMAC2(ctx.h, 4, nullptr, &in, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GenMAC] 비밀번호를 지정해 주세요");  // the shared name
    EXPECT_EQ(QXTK_CRYPT_GenMAC(ctx.h, 4, const_cast<char*>("k"), &in, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GenMAC] pMAC의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_CRYPT_GenMAC(ctx.h, 5, const_cast<char*>("k"), &in, &out), 5011u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GenMAC] 지원되지 않는 MAC 알고리즘입니다.");
    EXPECT_EQ(QXTK_CRYPT_VerifyMAC(ctx.h, 4, const_cast<char*>("k"), &in, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_VerifyMAC] MAC 값을 지정해 주세요.");
    EXPECT_EQ(QXTK_CRYPT_VerifyMAC2(ctx.h, 4, nullptr, &in, &m), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_VerifyMAC] 비밀번호를 지정해 주세요");
    EXPECT_EQ(QXTK_CRYPT_VerifyMAC(ctx.h, 4, const_cast<char*>("k"), &in, &m), 5013u);
    EXPECT_EQ(errorTextUtf8(ctx.h).rfind("[QXTK_CRYPT_VerifyMAC] MAC값을 검증하는데 실패하였습니다. <vultlib> ", 0), 0u);
}

TEST(CryptHash, EdgeCases) {
    Context ctx;
    BINSTR d{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_Hash(ctx.h, 4, nullptr, &d), 0u);
    EXPECT_EQ(qxtest::toHex(bytes(d)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(QXTK_CRYPT_Hash(ctx.h, 0, nullptr, &d), 5007u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Hash] 지원되지 않는 HASH 알고리즘입니다.");
    EXPECT_EQ(QXTK_CRYPT_Hash(ctx.h, 6, nullptr, &d), 5007u);
    EXPECT_EQ(QXTK_CRYPT_Hash(ctx.h, 1, nullptr, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_Hash] pDigest의 포인터가 NULL입니다.");
    const size_t lengths[] = {0, 20, 16, 20, 32, 64};
    for (int code = 1; code <= 5; ++code) {
        ASSERT_EQ(QXTK_CRYPT_Hash(ctx.h, code, nullptr, &d), 0u);
        EXPECT_EQ(static_cast<size_t>(d.length), lengths[code]) << code;
    }
    QXTK_BINSTR_Delete(&d);
}

TEST(CryptRandom, LengthsAndFreshness) {
    Context ctx;
    BINSTR a{nullptr, 0}, b{nullptr, 0};
    ASSERT_EQ(QXTK_CRYPT_GenRandom(ctx.h, 16, &a), 0u);
    ASSERT_EQ(QXTK_CRYPT_GenRandom(ctx.h, 16, &b), 0u);
    EXPECT_EQ(a.length, 16);
    EXPECT_NE(bytes(a), bytes(b));
    ASSERT_EQ(QXTK_CRYPT_GenRandom(ctx.h, 0, &a), 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.length, 0);
    ASSERT_EQ(QXTK_CRYPT_GenRandom(ctx.h, -3, &a), 0u);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(QXTK_CRYPT_GenRandom(ctx.h, 4, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CRYPT_GenRandom] pRandom의 포인터가 NULL입니다.");
    QXTK_BINSTR_Delete(&b);
}

}  // namespace
