// Hash, MAC and random objects: digests with iteration counts against
// Python's hashlib, HMAC against the published vectors, the DES-CBC-MAC rule
// of the toolkit, and the codes of their failures.
#include <gtest/gtest.h>

#include "QREL_API.h"
#include "QXAlgo.h"
#include "QXHash.h"
#include "QXMac.h"
#include "QXRandom.h"
#include "QxTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "PythonView.h"

using B514Q::ByteString;
using qxcryptotest::bs;
using qxcryptotest::noLines;
using qxcryptotest::text;
using qxcryptotest::vec;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

QXAlgo algo;

std::string python(const std::string& script) {
    std::string out;
    EXPECT_EQ(qxtest::runPython(script, {}, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(QXHash, IterationsAgainstPython) {
    const auto data = qxtest::testBytes(100, 1);
    const std::pair<int, const char*> algs[] = {
        {1002, "md5"}, {1011, "sha1"}, {1012, "sha256"}, {1014, "sha512"}};
    std::string script = "import hashlib\nd=bytes.fromhex('" + toHex(data) + "')\n";
    for (const auto& a : algs) {
        for (int it : {0, 1, 2, 5}) {
            script += std::string("h=hashlib.") + a.second + "(d).digest()\n";
            script += "for _ in range(" + std::to_string(it > 1 ? it - 1 : 0) + "): h=hashlib." + a.second +
                      "(h).digest()\nprint(h.hex())\n";
        }
    }
    const std::string expect = python(script);
    std::string got;
    ByteString in = bs(data);
    for (const auto& a : algs) {
        for (int it : {0, 1, 2, 5}) {
            QXHash h;
            ByteString out;
            ASSERT_EQ(h.DigestData(a.first, in, &out, it), 0);
            got += (got.empty() ? "" : "\n") + toHex(vec(out));
        }
    }
    EXPECT_EQ(got, expect);
    // "abc" with SHA-1, once and twice.
    QXHash h;
    ByteString abc = bs("abc"), out;
    ASSERT_EQ(h.DigestData(algo.HS_SHA1(), abc, &out, 1), 0);
    EXPECT_EQ(toHex(vec(out)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_EQ(h.DigestData(algo.HS_SHA1(), abc, &out, 2), 0);
    EXPECT_EQ(toHex(vec(out)), python("import hashlib\nprint(hashlib.sha1(hashlib.sha1(b'abc').digest()).hexdigest())"));
    // HAS-160 of "abc" (published value).
    ASSERT_EQ(h.DigestData(algo.HS_HAS160(), abc, &out, 1), 0);
    EXPECT_EQ(toHex(vec(out)), "975e810488cf2a3d49838478124afce4b1c78804");
}

TEST(QXHash, Failures) {
    QXHash h;
    ByteString in = bs("x"), out = bs("unchanged");
    EXPECT_EQ(h.DigestData(4010, in, &out, 1), 1);
    EXPECT_EQ(noLines(h.getErrorInfo()),
              "[QXHash.cpp:L]QXHash::getQREL_AlgID-nAlgID(1),"
              "[QXCryptoBase.cpp:L]QXHash::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
    EXPECT_EQ(h.DigestData(algo.SY_SEED(), in, &out, 1), 4);  // a cipher id reaches the engine
    EXPECT_EQ(noLines(h.getErrorInfo()),
              "[QXHash.cpp:L]QXHash::getQREL_AlgID-QREL_DigestData(4),Init stage; Invalid algorithm identifier.(1105)");
    EXPECT_EQ(text(out), "unchanged");
    EXPECT_EQ(h.DigestData(algo.HS_SHA1(), nullptr, 5, &out, 1), 4);
    EXPECT_EQ(h.DigestData_Init(1011), 1);
    EXPECT_EQ(noLines(h.getErrorInfo()), "[QXHash.cpp:L]QXHash::DigestData_Init-NOT SUPPORTED(1)");
    EXPECT_EQ(h.DigestData_Update(in), 1);
    EXPECT_EQ(h.DigestData_Update(nullptr, 0), 1);
    EXPECT_EQ(h.DigestData_Final(&out), 1);
}

TEST(QXMac, HmacPublishedVectors) {
    const auto all = qxtest::loadVectors("hmac.txt");
    ASSERT_FALSE(all.empty());
    int used = 0;
    for (const auto& r : all) {
        int id;
        const std::string alg = r.str("algorithm");
        if (alg == "HMAC-MD5") id = algo.MC_MD5_HMAC();
        else if (alg == "HMAC-SHA1") id = algo.MC_SHA1_HMAC();
        else if (alg == "HMAC-SHA256") id = algo.MC_SHA256_HMAC();
        else continue;
        SCOPED_TRACE(r.str("id"));
        ByteString key = bs(r.bytes("key")), data = bs(r.bytes("input")), mac, expect = bs(r.bytes("mac"));
        QXMac m;
        ASSERT_EQ(m.GenerateMAC(id, key, data, &mac), 0);
        EXPECT_EQ(toHex(vec(mac)), r.str("mac"));
        EXPECT_EQ(m.VerifyMAC(id, key, data, expect), 0);
        ++used;
    }
    EXPECT_EQ(used, 28);
}

// RFC 4231 test case 2: HMAC-SHA256 with the key "Jefe".
TEST(QXMac, Rfc4231Case2) {
    QXMac m;
    ByteString key = bs("Jefe"), data = bs("what do ya want for nothing?"), mac;
    ASSERT_EQ(m.GenerateMAC(algo.MC_SHA256_HMAC(), key, data, &mac), 0);
    EXPECT_EQ(toHex(vec(mac)), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(QXMac, DesCbcMacCoversTrailingZeroBlock) {
    const auto key = fromHex("0123456789abcdef");
    auto engineMac = [&](const std::vector<uint8_t>& d) {
        uint8_t out[8];
        int32_t n = 8;
        static const uint8_t none = 0;
        EXPECT_EQ(QREL_GenerateMAC(key.data(), 8, 31001, out, &n, d.empty() ? &none : d.data(), (int32_t)d.size()), 0);
        return toHex(out, 8);
    };
    ByteString k = bs(key);
    QXMac m;
    // 8 bytes: the MAC over the 8 bytes and a block of zeros.
    auto d8 = qxtest::testBytes(8, 2);
    ByteString data = bs(d8), mac;
    ASSERT_EQ(m.GenerateMAC(algo.MC_DES_CBC_MAC1WithPaddingZero(), k, data, &mac), 0);
    auto d16 = d8;
    d16.resize(16, 0);
    EXPECT_EQ(toHex(vec(mac)), engineMac(d16));
    // 5 bytes: the same as over those 5 bytes and 3 zero bytes.
    auto d5 = qxtest::testBytes(5, 3);
    data = bs(d5);
    ASSERT_EQ(m.GenerateMAC(5010, k, data, &mac), 0);
    auto d8z = d5;
    d8z.resize(8, 0);
    EXPECT_EQ(toHex(vec(mac)), engineMac(d8z));
    // Empty data: the MAC of one zero block, i.e. DES-ECB of eight zero bytes.
    ByteString empty;
    ASSERT_EQ(m.GenerateMAC(5010, k, empty, &mac), 0);
    std::string log;
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("z.bin"), std::vector<uint8_t>(8, 0));
    ASSERT_EQ(qxtest::openssl("enc -des-ecb -nopad -K 0123456789abcdef -provider legacy -provider default -in " +
                                  dir.file("z.bin") + " -out " + dir.file("c.bin"),
                              &log),
              0)
        << log;
    EXPECT_EQ(toHex(vec(mac)), toHex(qxtest::readFile(dir.file("c.bin"))));
    // Verification applies the same rule.
    EXPECT_EQ(m.VerifyMAC(5010, k, empty, mac), 0);
    auto bad = vec(mac);
    bad[3] ^= 0x10;
    ByteString badMac = bs(bad);
    EXPECT_EQ(m.VerifyMAC(5010, k, empty, badMac), 2);
    EXPECT_EQ(noLines(m.getErrorInfo()),
              "[QXMac.cpp:L]QXMac::getQREL_AlgID-QREL_VerifyMAC(2),"
              "Final stage; Verification of signature or MAC failed.(3116)");
}

TEST(QXMac, Failures) {
    QXMac m;
    ByteString key = bs(qxtest::testBytes(100, 4)), data = bs("data"), mac;
    ASSERT_EQ(m.GenerateMAC(algo.MC_SHA1_HMAC(), key, data, &mac), 0);  // a key longer than the block
    EXPECT_EQ(mac.getLength(), 20);
    EXPECT_EQ(m.VerifyMAC(algo.MC_SHA1_HMAC(), key, data, mac), 0);
    auto macBytes = vec(mac);
    macBytes.pop_back();
    ByteString shortMac = bs(macBytes);
    EXPECT_EQ(m.VerifyMAC(algo.MC_SHA1_HMAC(), key, data, shortMac), 2);
    EXPECT_NE(text(m.getErrorInfo()).find("(3101)"), std::string::npos);
    ByteString weak = bs(fromHex("fefefefefefefefe"));
    EXPECT_EQ(m.GenerateMAC(5010, weak, data, &mac), 10);
    EXPECT_EQ(noLines(m.getErrorInfo()),
              "[QXMac.cpp:L]QXMac::getQREL_AlgID-QREL_GenerateMAC(10),Init stage; Staged operation failed.(1110)");
    EXPECT_EQ(m.GenerateMAC(4010, key, data, &mac), 1);
    EXPECT_EQ(noLines(m.getErrorInfo()),
              "[QXMac.cpp:L]QXMac::getQREL_AlgID-nAlgID(1),"
              "[QXCryptoBase.cpp:L]QXMac::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
    EXPECT_EQ(m.VerifyMAC(4010, key, data, mac), 1);
    EXPECT_EQ(m.GenerateMAC_Init(5030, key, 0), 1);
    EXPECT_EQ(m.GenerateMAC_Update(data), 1);
    EXPECT_EQ(m.GenerateMAC_Update(nullptr, 0), 1);
    EXPECT_EQ(m.GenerateMAC_Final(&mac), 1);
    EXPECT_EQ(m.VerifyMAC_Init(5030, key, 0), 1);
    EXPECT_EQ(m.VerifyMAC_Update(data), 1);
    EXPECT_EQ(m.VerifyMAC_Update(nullptr, 0), 1);
    EXPECT_EQ(m.VerifyMAC_Final(mac), 1);
    EXPECT_EQ(noLines(m.getErrorInfo()), "[QXMac.cpp:L]QXMac::VerifyMAC_Final-NOT SUPPORTED(1)");
}

TEST(QXRandom, GenerateRandom) {
    QXRandom r;
    ByteString a, b;
    ASSERT_EQ(r.GenerateRandom(algo.RD_SHA1Random(), 33, &a), 0);
    ASSERT_EQ(r.GenerateRandom(2020, 33, &b), 0);
    EXPECT_EQ(a.getLength(), 33);
    EXPECT_NE(toHex(vec(a)), toHex(vec(b)));
    ASSERT_EQ(r.GenerateRandom(2020, 0, &a), 0);
    EXPECT_TRUE(a.isEmpty());
    ASSERT_EQ(r.GenerateRandom(2020, -4, &a), 0);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(r.GenerateRandom(1011, 8, &a), 3);  // a digest id: the engine has no such generator
    EXPECT_EQ(noLines(r.getErrorInfo()),
              "[QXRandom.cpp:L]QXRandom::getQREL_AlgID-QREL_GenerateRandom(3), Invalid algorithm identifier.(105)");
    EXPECT_EQ(r.GenerateRandom(4010, 8, &a), 1);
    EXPECT_EQ(noLines(r.getErrorInfo()),
              "[QXRandom.cpp:L]QXRandom::getQREL_AlgID-change code(1),"
              "[QXCryptoBase.cpp:L]QXRandom::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
}

}  // namespace
