// Engine API, digests and MACs: published vectors through the one-shot and
// staged calls, Python's hmac as a peer for the key-length edges, the MAC
// verification codes and the wiping of MAC contexts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "QREL_API.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "qrel_test_util.h"
#include "PythonView.h"

using qreltest::Bytes;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

const std::map<std::string, int32_t> kDigestIds = {{"MD5", qrel::ALG_MD5},
                                                   {"SHA-1", qrel::ALG_SHA1},
                                                   {"SHA-256", qrel::ALG_SHA256},
                                                   {"SHA-512", qrel::ALG_SHA512},
                                                   {"HAS-160", qrel::ALG_HAS160}};
const std::map<std::string, int32_t> kMacIds = {{"HMAC-MD5", qrel::ALG_HMAC_MD5},
                                                {"HMAC-SHA1", qrel::ALG_HMAC_SHA1},
                                                {"HMAC-SHA256", qrel::ALG_HMAC_SHA256},
                                                {"DES-CBC-MAC", qrel::ALG_DES_CBC_MAC}};

Bytes digest(int32_t id, const Bytes& data, int* rc) {
    Bytes out(64);
    int32_t n = 64;
    static const uint8_t none = 0;
    *rc = QREL_DigestData(id, out.data(), &n, data.empty() ? &none : data.data(), (int32_t)data.size());
    out.resize(*rc == 0 ? (size_t)n : 0);
    return out;
}

Bytes mac(int32_t id, const Bytes& key, const Bytes& data, int* rc) {
    Bytes out(64);
    int32_t n = 64;
    static const uint8_t none = 0;
    *rc = QREL_GenerateMAC(key.empty() ? &none : key.data(), (int32_t)key.size(), id, out.data(), &n,
                           data.empty() ? &none : data.data(), (int32_t)data.size());
    out.resize(*rc == 0 ? (size_t)n : 0);
    return out;
}

TEST(QrelDigest, PublishedVectors) {
    const auto all = qxtest::loadVectors("hash.txt");
    ASSERT_FALSE(all.empty());
    std::map<int32_t, int> used;
    for (const auto& r : all) {
        auto it = kDigestIds.find(r.str("algorithm"));
        if (it == kDigestIds.end()) continue;
        // Keep the run short: every short record, and a handful of long ones.
        const Bytes in = r.bytes("input");
        if (in.size() > 4096 && used[it->second] > 40) continue;
        SCOPED_TRACE(r.str("id"));
        if (r.has("repeat")) {
            // A long repeated input goes through the staged calls.
            long long left = r.num("repeat");
            Bytes chunk;
            while (chunk.size() < 65536 && (long long)(chunk.size() / in.size()) < left) chunk.insert(chunk.end(), in.begin(), in.end());
            const long long per = (long long)(chunk.size() / in.size());
            QREL_CTX ctx;
            ASSERT_EQ(QREL_DigestDataInit(&ctx, it->second), 0);
            for (; left >= per; left -= per) ASSERT_EQ(QREL_DigestDataUpdate(&ctx, chunk.data(), (int32_t)chunk.size()), 0);
            for (; left > 0; --left) ASSERT_EQ(QREL_DigestDataUpdate(&ctx, in.data(), (int32_t)in.size()), 0);
            uint8_t out[64];
            int32_t n = 64;
            ASSERT_EQ(QREL_DigestDataFinal(&ctx, out, &n), 0);
            EXPECT_EQ(toHex(out, (size_t)n), r.str("digest"));
            continue;
        }
        int rc = -1;
        EXPECT_EQ(toHex(digest(it->second, in, &rc)), r.str("digest"));
        EXPECT_EQ(rc, 0);
        ++used[it->second];
    }
    EXPECT_EQ(used.size(), 5u);
}

TEST(QrelDigest, StagedSplitsAndCodes) {
    const Bytes data = qxtest::testBytes(1000, 5);
    for (const auto& [name, id] : kDigestIds) {
        SCOPED_TRACE(name);
        int rc = 0;
        const Bytes one = digest(id, data, &rc);
        ASSERT_EQ(rc, 0);
        QREL_CTX ctx;
        ASSERT_EQ(QREL_DigestDataInit(&ctx, id), 0);
        for (size_t pos = 0; pos < data.size(); pos += 77)
            ASSERT_EQ(QREL_DigestDataUpdate(&ctx, data.data() + pos, (int32_t)std::min<size_t>(77, data.size() - pos)), 0);
        uint8_t out[64];
        int32_t n = ctx.digestLen - 1;
        EXPECT_EQ(QREL_DigestDataFinal(&ctx, out, &n), 1);
        EXPECT_EQ(ctx.errorCode, (uint32_t)QREL_NOT_ENOUGH_BUFFER);
        n = 64;
        ASSERT_EQ(QREL_DigestDataFinal(&ctx, out, &n), 0);
        EXPECT_EQ(toHex(out, (size_t)n), toHex(one));
        EXPECT_TRUE(qreltest::allZero(&ctx.hashState, sizeof ctx.hashState));
    }
    uint8_t out[64];
    int32_t n = 19;
    EXPECT_EQ(QREL_DigestData(qrel::ALG_SHA1, out, &n, data.data(), 3), 3103);
    n = 64;
    EXPECT_EQ(QREL_DigestData(1600, out, &n, data.data(), 3), 1105);
    EXPECT_EQ(QREL_DigestData(qrel::ALG_DES, out, &n, data.data(), 3), 1105);
    EXPECT_EQ(QREL_DigestData(qrel::ALG_SHA256, out, &n, nullptr, 3), 2108);
    EXPECT_EQ(QREL_DigestData(qrel::ALG_SHA256, nullptr, &n, data.data(), 3), 3108);
    EXPECT_EQ(QREL_DigestData(qrel::ALG_SHA256, out, &n, data.data(), -1), 2110);
}

TEST(QrelMac, PublishedVectors) {
    const auto all = qxtest::loadVectors("hmac.txt");
    ASSERT_FALSE(all.empty());
    std::map<int32_t, int> used;
    for (const auto& r : all) {
        auto it = kMacIds.find(r.str("algorithm"));
        ASSERT_NE(it, kMacIds.end()) << r.str("algorithm");
        if (r.has("des_weak_key")) continue;
        SCOPED_TRACE(r.str("id"));
        const Bytes key = r.bytes("key"), in = r.bytes("input"), expect = r.bytes("mac");
        int rc = -1;
        EXPECT_EQ(toHex(mac(it->second, key, in, &rc)), toHex(expect));
        EXPECT_EQ(rc, 0);
        static const uint8_t none = 0;
        EXPECT_EQ(QREL_VerifyMAC(key.data(), (int32_t)key.size(), it->second, expect.data(), (int32_t)expect.size(),
                                 in.empty() ? &none : in.data(), (int32_t)in.size()),
                  0);
        ++used[it->second];
    }
    EXPECT_EQ(used.size(), 4u);
}

// HMAC keys around the 64-byte block (used as they are up to 64 bytes, hashed
// above), checked against Python's hmac module.
TEST(QrelMac, HmacKeyLengthsAgainstPython) {
    const Bytes data = qxtest::testBytes(100, 7);
    std::string script = "import hmac,hashlib\n";
    std::vector<std::pair<int32_t, Bytes>> cases;
    const std::pair<int32_t, const char*> algs[] = {
        {qrel::ALG_HMAC_MD5, "md5"}, {qrel::ALG_HMAC_SHA1, "sha1"}, {qrel::ALG_HMAC_SHA256, "sha256"}};
    for (const auto& [id, py] : algs) {
        for (size_t kl : {0u, 1u, 63u, 64u, 65u, 200u}) {
            Bytes key = qxtest::testBytes(kl, (uint32_t)(kl + 100));
            cases.emplace_back(id, key);
            script += "print(hmac.new(bytes.fromhex('" + toHex(key) + "'),bytes.fromhex('" + toHex(data) +
                      "'),hashlib." + py + ").hexdigest())\n";
        }
    }
    std::string out;
    ASSERT_EQ(qxtest::runPython(script, {}, &out), 0) << out;
    size_t pos = 0;
    for (const auto& [id, key] : cases) {
        const size_t eol = out.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        const std::string expect = out.substr(pos, eol - pos);
        pos = eol + 1;
        int rc = -1;
        EXPECT_EQ(toHex(mac(id, key, data, &rc)), expect) << id << " key " << key.size();
    }
}

TEST(QrelMac, VerifyCodes) {
    const Bytes key = qxtest::testBytes(20, 8), data = qxtest::testBytes(50, 9);
    for (const auto& entry : kMacIds) {
        const int32_t id = entry.second;
        SCOPED_TRACE(entry.first);
        const Bytes k = id == qrel::ALG_DES_CBC_MAC ? fromHex("0123456789abcdef") : key;
        int rc = 0;
        Bytes m = mac(id, k, data, &rc);
        ASSERT_EQ(rc, 0);
        auto verify = [&](const Bytes& v) {
            return QREL_VerifyMAC(k.data(), (int32_t)k.size(), id, v.data(), (int32_t)v.size(), data.data(),
                                  (int32_t)data.size());
        };
        EXPECT_EQ(verify(m), 0);
        EXPECT_EQ(verify(Bytes(m.begin(), m.end() - 1)), 3101);  // one byte short
        Bytes longer = m;
        longer.push_back(0);
        EXPECT_EQ(verify(longer), 3116);  // one byte long
        for (size_t i = 0; i < m.size(); i += 3) {
            Bytes bad = m;
            bad[i] ^= 0x01;
            EXPECT_EQ(verify(bad), 3116) << i;
        }
        // Staged over split data gives the same MAC; the context is wiped after Final.
        QREL_CTX ctx;
        ASSERT_EQ(QREL_GenerateMACInit(&ctx, k.data(), (int32_t)k.size(), id), 0);
        ASSERT_EQ(QREL_GenerateMACUpdate(&ctx, data.data(), 3), 0);
        ASSERT_EQ(QREL_GenerateMACUpdate(&ctx, data.data() + 3, 2), 0);
        ASSERT_EQ(QREL_GenerateMACUpdate(&ctx, data.data() + 5, (int32_t)data.size() - 5), 0);
        uint8_t out[64];
        int32_t n = (int32_t)m.size() - 1;
        EXPECT_EQ(QREL_GenerateMACFinal(&ctx, out, &n), 1);
        EXPECT_EQ(ctx.errorCode, (uint32_t)QREL_NOT_ENOUGH_BUFFER);
        n = 64;
        ASSERT_EQ(QREL_GenerateMACFinal(&ctx, out, &n), 0);
        EXPECT_EQ(toHex(out, (size_t)n), toHex(m));
        EXPECT_TRUE(qreltest::allZero(ctx.buffer, 512));  // pads and MAC
        EXPECT_TRUE(qreltest::allZero(&ctx.hashState, sizeof ctx.hashState));
        EXPECT_TRUE(qreltest::allZero(&ctx.macState, sizeof ctx.macState));
        ASSERT_EQ(QREL_VerifyMACInit(&ctx, k.data(), (int32_t)k.size(), id), 0);
        ASSERT_EQ(QREL_VerifyMACUpdate(&ctx, data.data(), (int32_t)data.size()), 0);
        EXPECT_EQ(QREL_VerifyMACFinal(&ctx, m.data(), (int32_t)m.size()), 0);
        EXPECT_TRUE(qreltest::allZero(ctx.buffer, 512));
    }
    // DES-CBC-MAC: a weak key fails the MAC set-up, a short key is refused.
    const Bytes weak = fromHex("0101010101010101");
    uint8_t out[16];
    int32_t n = 16;
    EXPECT_EQ(QREL_GenerateMAC(weak.data(), 8, qrel::ALG_DES_CBC_MAC, out, &n, data.data(), 8), 1110);
    EXPECT_EQ(QREL_GenerateMAC(key.data(), 7, qrel::ALG_DES_CBC_MAC, out, &n, data.data(), 8), 1107);
    EXPECT_EQ(QREL_GenerateMAC(nullptr, 8, qrel::ALG_DES_CBC_MAC, out, &n, data.data(), 8), 1106);
    EXPECT_EQ(QREL_GenerateMAC(key.data(), 8, 31700, out, &n, data.data(), 8), 1105);
    EXPECT_EQ(QREL_GenerateMAC(key.data(), 8, qrel::ALG_DES_CBC_MAC, out, &n, nullptr, 8), 2108);
    EXPECT_EQ(QREL_VerifyMAC(key.data(), 8, qrel::ALG_DES_CBC_MAC, nullptr, 8, data.data(), 8), 3108);
}

TEST(QrelMac, ConstantTimeCompareFindsEveryDifference) {
    const Bytes a = qxtest::testBytes(64, 10);
    EXPECT_EQ(QREL_ConstTimeDiffer(a.data(), a.data(), 64), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (uint8_t bit = 1; bit; bit = (uint8_t)(bit << 1)) {
            Bytes b = a;
            b[i] ^= bit;
            ASSERT_EQ(QREL_ConstTimeDiffer(a.data(), b.data(), 64), 1) << i;
        }
    }
}

}  // namespace
