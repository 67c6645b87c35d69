// DES-CBC-MAC with zero padding and HMAC-SHA1: published vectors, the
// streaming/one-shot contract and openssl (and python's hmac) as peers.
#include <gtest/gtest.h>

#include <cstring>

#include "Cipher8TestUtil.h"
#include "DES.h"
#include "DES_CBC.h"
#include "DES_CBC_MAC.h"
#include "DES_ECB.h"
#include "SHA1_MAC.h"

using c8test::Bytes;
using qxtest::fromHex;
using qxtest::testBytes;

namespace {

// Streaming DES-CBC-MAC over data cut into the given piece sizes (cycled).
Bytes desMacStream(const Bytes& key, const Bytes& data, const std::vector<size_t>& pieces) {
    E_DES_MAC_CTX ctx;
    EXPECT_EQ(E_DES_CBC_MAC1_Init_PaddingZero(&ctx, key.data()), 1);
    size_t pos = 0, k = 0;
    while (pos < data.size()) {
        size_t n = std::min(pieces[k++ % pieces.size()], data.size() - pos);
        E_DES_CBC_MAC1_Update(&ctx, data.data() + pos, (int32_t)n);
        pos += n;
    }
    Bytes mac(9, 0xC3);
    E_DES_CBC_MAC1_Final_PaddingZero(&ctx, mac.data());
    EXPECT_EQ(mac[8], 0xC3);
    mac.pop_back();
    // The chaining block holds the MAC after Final.
    uint8_t fromIv[8];
    for (int w = 0; w < 2; w++)
        for (int b = 0; b < 4; b++) fromIv[4 * w + b] = (uint8_t)(ctx.iv[w] >> (8 * b));
    EXPECT_EQ(Bytes(fromIv, fromIv + 8), mac);
    return mac;
}

Bytes desMacOneShot(const Bytes& key, const Bytes& data) {
    Bytes mac(8, 0xC3);
    E_DES_CBC_MAC1_PaddingZero(mac.data(), key.data(), data.data(), (int32_t)data.size());
    return mac;
}

Bytes desEcb(const Bytes& key, const Bytes& block) {
    E_DES_KEY ks;
    EXPECT_EQ(E_DES_GenerateKey(&ks, key.data()), 1);
    Bytes out(8);
    E_DES_ECB_Encrypt(&ks, out.data(), block.data(), 8);
    return out;
}

Bytes hmacStream(const Bytes& key, const Bytes& data, size_t piece) {
    E_SHA1_HMAC_CTX ctx;
    E_SHA1_HMAC_Init(&ctx, key.data(), (int32_t)key.size());
    for (size_t pos = 0; pos < data.size(); pos += piece)
        E_SHA1_HMAC_Update(&ctx, data.data() + pos, (uint32_t)std::min(piece, data.size() - pos));
    Bytes mac(20);
    E_SHA1_HMAC_Final(&ctx, mac.data());
    return mac;
}

Bytes hmacOneShot(const Bytes& key, const Bytes& data) {
    Bytes mac(20);
    E_SHA1_HMAC(mac.data(), key.data(), (int32_t)key.size(), data.data(), (uint32_t)data.size());
    return mac;
}

}  // namespace

TEST(DesCbcMacVectors, StreamingAnySplitAndOneShot) {
    auto recs = qxtest::selectVectors(qxtest::loadVectors("hmac.txt"), {{"algorithm", "DES-CBC-MAC"}});
    ASSERT_EQ(recs.size(), 33u);
    const std::vector<std::vector<size_t>> splits = {{1u << 30}, {1}, {3, 2, 11}, {7}, {8}, {9, 5}, {0, 4}};
    for (const auto& rec : recs) {
        SCOPED_TRACE(rec.str("id"));
        Bytes key = rec.bytes("key"), data = rec.bytes("input"), want = rec.bytes("mac");
        ASSERT_FALSE(rec.has("des_weak_key"));
        for (const auto& s : splits) {
            std::vector<size_t> p = s;
            if (p[0] == 0) p[0] = 1;
            EXPECT_EQ(c8test::hex(desMacStream(key, data, p)), c8test::hex(want));
        }
        if (data.empty())
            EXPECT_EQ(desMacOneShot(key, data), desEcb(key, Bytes(8, 0)));
        else
            EXPECT_EQ(c8test::hex(desMacOneShot(key, data)), c8test::hex(want));
    }
}

TEST(DesCbcMac, BlockStructure) {
    Bytes key = fromHex("0123456789abcdef");
    Bytes d = testBytes(16, 70);
    // 8 bytes: E(data).
    EXPECT_EQ(desMacOneShot(key, Bytes(d.begin(), d.begin() + 8)), desEcb(key, Bytes(d.begin(), d.begin() + 8)));
    EXPECT_EQ(desMacStream(key, Bytes(d.begin(), d.begin() + 8), {8}), desEcb(key, Bytes(d.begin(), d.begin() + 8)));
    // 9 bytes: E(E(first 8) XOR (9th byte, 7 zero bytes)).
    Bytes e1 = desEcb(key, Bytes(d.begin(), d.begin() + 8));
    e1[0] ^= d[8];
    Bytes want9 = desEcb(key, e1);
    Bytes d9(d.begin(), d.begin() + 9);
    EXPECT_EQ(desMacOneShot(key, d9), want9);
    EXPECT_EQ(desMacStream(key, d9, {4}), want9);
    // 16 bytes: the last CBC block with a zero IV, no padding block.
    E_DES_KEY ks;
    ASSERT_EQ(E_DES_GenerateKey(&ks, key.data()), 1);
    Bytes cbc(16), iv(8, 0);
    E_DES_CBC_Encrypt(&ks, cbc.data(), d.data(), 16, iv.data());
    EXPECT_EQ(desMacOneShot(key, d), Bytes(cbc.begin() + 8, cbc.end()));
    EXPECT_EQ(desMacStream(key, d, {3, 2, 11}), desMacStream(key, d, {16}));
    // No data: streaming gives zeros, one-shot gives E(zero block).
    EXPECT_EQ(desMacStream(key, Bytes(), {1}), Bytes(8, 0));
    EXPECT_EQ(desMacOneShot(key, Bytes()), desEcb(key, Bytes(8, 0)));
    // Negative lengths add nothing.
    E_DES_MAC_CTX ctx;
    ASSERT_EQ(E_DES_CBC_MAC1_Init_PaddingZero(&ctx, key.data()), 1);
    E_DES_CBC_MAC1_Update(&ctx, d.data(), 3);
    E_DES_CBC_MAC1_Update(&ctx, d.data() + 3, -1);
    E_DES_CBC_MAC1_Update(&ctx, d.data() + 3, 6);
    Bytes mac(8);
    E_DES_CBC_MAC1_Final_PaddingZero(&ctx, mac.data());
    EXPECT_EQ(mac, want9);
}

TEST(DesCbcMac, WeakKeyAndWiping) {
    E_DES_MAC_CTX ctx;
    for (int row = 0; row < 16; row++) EXPECT_EQ(E_DES_CBC_MAC1_Init_PaddingZero(&ctx, WeakKeys[row]), -2);
    Bytes mac(8, 0x77), data = testBytes(20, 71);
    E_DES_CBC_MAC1_PaddingZero(mac.data(), WeakKeys[3], data.data(), 20);
    EXPECT_EQ(mac, Bytes(8, 0)) << "no MAC under a refused key";
    // After Final the schedule and buffer are cleared; the MAC stays.
    Bytes key = fromHex("133457799bbcdff1");
    ASSERT_EQ(E_DES_CBC_MAC1_Init_PaddingZero(&ctx, key.data()), 1);
    E_DES_CBC_MAC1_Update(&ctx, data.data(), 13);
    E_DES_CBC_MAC1_Final_PaddingZero(&ctx, mac.data());
    const uint8_t* ks = reinterpret_cast<const uint8_t*>(&ctx.ks);
    for (size_t i = 0; i < sizeof ctx.ks; i++) ASSERT_EQ(ks[i], 0);
    for (uint8_t b : ctx.buf) EXPECT_EQ(b, 0);
    EXPECT_EQ(mac, desMacOneShot(key, Bytes(data.begin(), data.begin() + 13)));
}

// The MAC is the last block of openssl's DES-CBC over the zero-padded data
// with a zero IV.
TEST(DesCbcMac, MatchesOpensslCbcLastBlock) {
    for (size_t len : {1u, 8u, 15u, 64u, 333u}) {
        Bytes key = testBytes(8, 80 + (uint32_t)len), data = testBytes(len, 90 + (uint32_t)len);
        Bytes padded = data;
        while (padded.size() % 8) padded.push_back(0);
        Bytes ct;
        ASSERT_TRUE(c8test::opensslEnc("des-cbc", false, key, Bytes(8, 0), padded, ct));
        Bytes want(ct.end() - 8, ct.end());
        EXPECT_EQ(desMacOneShot(key, data), want) << len;
        EXPECT_EQ(desMacStream(key, data, {5, 3}), want) << len;
    }
}

TEST(HmacSha1Vectors, Rfc2202AndMore) {
    auto recs = qxtest::selectVectors(qxtest::loadVectors("hmac.txt"), {{"algorithm", "HMAC-SHA1"}});
    ASSERT_EQ(recs.size(), 9u);
    bool sawLongKey = false;
    for (const auto& rec : recs) {
        SCOPED_TRACE(rec.str("id"));
        Bytes key = rec.bytes("key"), data = rec.bytes("input"), want = rec.bytes("mac");
        sawLongKey |= key.size() > 64;
        EXPECT_EQ(c8test::hex(hmacOneShot(key, data)), c8test::hex(want));
        for (size_t piece : {1u, 7u, 64u, 1000u}) EXPECT_EQ(c8test::hex(hmacStream(key, data, piece)), c8test::hex(want));
    }
    EXPECT_TRUE(sawLongKey);
}

TEST(HmacSha1, KeyLengthsAgainstOpenssl) {
    for (size_t keyLen : {1u, 20u, 63u, 64u, 65u, 131u, 300u}) {
        Bytes key = testBytes(keyLen, 100 + (uint32_t)keyLen), data = testBytes(77 + keyLen, 7);
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("in"), data);
        std::string out;
        ASSERT_EQ(qxtest::openssl("mac -digest SHA1 -macopt hexkey:" + c8test::hex(key) + " -in " +
                                      qxtest::shq(dir.file("in")) + " HMAC",
                                  &out),
                  0)
            << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        for (auto& c : out) c = (char)tolower(c);
        EXPECT_EQ(c8test::hex(hmacOneShot(key, data)), out) << keyLen;
        EXPECT_EQ(c8test::hex(hmacStream(key, data, 10)), out) << keyLen;
    }
    // A key of 64 bytes is used as it is; one of 65 bytes is hashed first,
    // so it equals the MAC under its 20-byte digest.
    Bytes k65 = testBytes(65, 5), dg(20), data = testBytes(50, 6);
    E_SHA1(dg.data(), k65.data(), 65);
    EXPECT_EQ(hmacOneShot(k65, data), hmacOneShot(dg, data));
    Bytes k64 = testBytes(64, 5), dg64(20);
    E_SHA1(dg64.data(), k64.data(), 64);
    EXPECT_NE(hmacOneShot(k64, data), hmacOneShot(dg64, data));
}

TEST(HmacSha1, EmptyKeyAndDataAgainstPython) {
    std::string out;
    ASSERT_EQ(qxtest::runCommand("python3 -c \"import hmac,hashlib;print(hmac.new(b'',b'',hashlib.sha1).hexdigest(),"
                                 "hmac.new(b'',bytes(range(100)),hashlib.sha1).hexdigest())\"",
                                 &out),
              0);
    Bytes data(100);
    for (int i = 0; i < 100; i++) data[i] = (uint8_t)i;
    EXPECT_EQ(c8test::hex(hmacOneShot(Bytes(), Bytes())) + " " + c8test::hex(hmacOneShot(Bytes(), data)) + "\n", out);
    // A key of 0 bytes is a key block of 64 zero bytes.
    EXPECT_EQ(hmacOneShot(Bytes(), data), hmacOneShot(Bytes(64, 0), data));
    // A negative key length counts as an empty key.
    Bytes mac(20);
    E_SHA1_HMAC(mac.data(), nullptr, -1, data.data(), 100);
    EXPECT_EQ(mac, hmacOneShot(Bytes(), data));
}

TEST(HmacSha1, FinalClearsTheOuterPad) {
    E_SHA1_HMAC_CTX ctx;
    Bytes key = testBytes(32, 9), mac(20);
    E_SHA1_HMAC_Init(&ctx, key.data(), 32);
    Bytes padWant(64);
    for (int i = 0; i < 64; i++) padWant[i] = (uint8_t)((i < 32 ? key[i] : 0) ^ 0x5c);
    EXPECT_EQ(Bytes(ctx.opad, ctx.opad + 64), padWant);
    E_SHA1_HMAC_Update(&ctx, key.data(), 5);
    E_SHA1_HMAC_Final(&ctx, mac.data());
    EXPECT_EQ(Bytes(ctx.opad, ctx.opad + 64), Bytes(64, 0));
    EXPECT_EQ(mac, hmacOneShot(key, Bytes(key.begin(), key.begin() + 5)));
}
