// The session key exchange end to end with the fake web server
// (session_server.py): the server encrypts its challenge under the shared
// challenge key and IV with `openssl enc`, reads our URL-encoded reply with
// urllib, opens the envelope, checks the content key computed from its
// session id and the content, derives the pairs and exchanges one frame each
// way. Also the derivation object against hashlib, URL encoding and the
// download members.
// ctest-shards: 3
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Binary.h"
#include "GenKey.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"
#include "SessionInfo.h"
#include "SessionFixture.h"
#include "SessionServer.h"

namespace {

using Ctx = CKestrovanProcessInterface;
using ptest::Hex;
using ptest::Unhex;

using ptest::Cipher;
using ptest::Join;
using ptest::L;
using ptest::S;

Ctx* C(void* h) { return static_cast<Ctx*>(h); }
std::string Str(const CBinary& b) { return b.m_pData ? std::string(b.m_pData, static_cast<size_t>(b.m_nLength)) : ""; }

const char kChallengeKey[] = "8899aabbccddeeff0011223344556677";
const char kChallengeIV[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

class Exchange : public ptest::SessionFixture {
protected:
    void Open(int alg, bool withChallengeKey = true) {
        OpenWith(alg, withChallengeKey ? kChallengeKey : "", withChallengeKey ? kChallengeIV : "", false);
    }
    // The server's challenge message for a session id: {message, challenge}.
    std::vector<std::string> Challenge(int alg, const std::string& serverSid) {
        return server->Ask("challenge " + std::to_string(alg) + " " + kChallengeKey + " " + kChallengeIV + " " +
                           Hex(serverSid));
    }
    std::vector<std::string> ChallengeOf(int alg, const std::string& plain) {
        return server->Ask("challenge " + std::to_string(alg) + " " + kChallengeKey + " " + kChallengeIV +
                           " plain:" + Hex(plain));
    }
    int KeyExchange(const std::string& pageSid, const std::string& message) {
        std::string extra = "not read";
        return KVP_SetSessionKeyExchange(h, S(pageSid), L(pageSid), S(message), L(message), S(extra), L(extra));
    }
    // A full exchange: the server's check of our reply and the pairs it
    // derived ({K, IV, keyA, ivA, keyB, ivB}).
    std::vector<std::string> Run(int alg, const std::string& serverSid, const std::string& keyedSid,
                                 const std::string& pageSid = "page-sid") {
        std::vector<std::string> c = Challenge(alg, serverSid);
        EXPECT_EQ(c.size(), 2u) << Join(c);
        if (c.size() != 2) return {};
        EXPECT_EQ(KeyExchange(pageSid, c[0]), 0) << Returned();
        return server->Ask("reply " + std::to_string(alg) + " " + Hex(keyedSid) + " " + c[1] + " " + Returned());
    }
};

class ExchangeFlow : public Exchange, public ::testing::WithParamInterface<Cipher> {};

TEST_P(ExchangeFlow, ServerOpensReplyAndSessionWorks) {
    const int alg = GetParam().alg;
    const std::string a = std::to_string(alg);
    Open(alg);
    ASSERT_EQ(SetCert("server"), 0);
    std::vector<std::string> r = Run(alg, "SRV-SESSION-1", "SRV-SESSION-1");
    ASSERT_EQ(r.size(), 6u) << Join(r);
    const tagSESSIONINFO& s = C(h)->m_sessionInfo;
    EXPECT_STREQ(s.sid, "page-sid");
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(s.keyA), static_cast<size_t>(s.nKeyALen))), r[2]);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(s.ivB), static_cast<size_t>(s.nIvBLen))), r[5]);
    // After the exchange both pairs are there.
    std::string sid = "page-sid";
    EXPECT_EQ(KVP_CheckCreateSession(h, S(sid), L(sid)), 137);

    std::string up = "to the server after the exchange";
    ASSERT_EQ(KVP_EncryptData(h, S(sid), L(sid), S(up), L(up)), 1);
    std::vector<std::string> got = server->Ask("openframe " + a + " " + r[2] + " " + r[3] + " " + Returned());
    ASSERT_EQ(got.size(), 3u) << Join(got);
    EXPECT_EQ(got[1].substr(0, up.size() * 2), Hex(up));
    EXPECT_EQ(got[2], "1");
    const std::string down = "from the server after the exchange";
    std::vector<std::string> f = server->Ask("mkframe " + a + " " + r[4] + " " + r[5] + " " + Hex(down));
    ASSERT_EQ(f.size(), 1u) << Join(f);
    ASSERT_EQ(KVP_DecryptData(h, S(sid), L(sid), S(f[0]), L(f[0])), 1) << Returned();
    EXPECT_EQ(Returned(), down);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, ExchangeFlow,
                         ::testing::Values(Cipher{48, "SEED"}, Cipher{64, "ARIA128"}, Cipher{80, "AES128"}),
                         [](const ::testing::TestParamInfo<Cipher>& i) { return std::string(i.param.name); });

TEST_F(Exchange, SessionIdRules) {
    Open(48);
    ASSERT_EQ(SetCert("server"), 0);
    // A dot drops the last character for the key.
    std::vector<std::string> dotted = Run(48, "abc.def", "abc.de");
    ASSERT_EQ(dotted.size(), 6u) << Join(dotted);
    // The same server session id gives the same content key and IV.
    std::vector<std::string> first = Run(48, "SAME-SID", "SAME-SID");
    std::vector<std::string> second = Run(48, "SAME-SID", "SAME-SID");
    ASSERT_EQ(first.size(), 6u) << Join(first);
    ASSERT_EQ(second.size(), 6u) << Join(second);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[1], second[1]);
    // ... but fresh envelopes, so fresh pairs.
    EXPECT_NE(first[2], second[2]);
}

TEST_F(Exchange, FailuresKeepTheOldSession) {
    Open(48);
    ASSERT_EQ(SetCert("server"), 0);
    std::vector<std::string> r = Run(48, "OLD", "OLD", "old-page");
    ASSERT_EQ(r.size(), 6u) << Join(r);
    const std::string long1024(1024, 'S');
    struct Row {
        const char* name;
        std::string message;  // "" : from the plain text below
        std::string plain;
        int code;
    };
    const Row rows[] = {
        {"not Base64", "this is not base64!", "", 2001},
        {"no sid=", "", "challenge=0123456789&xid=abc", 139},
        {"no ampersand", "", "challenge=0123456789sid=abc", 139},
        {"empty server sid", "", "challenge=0123456789&sid=", 139},
        {"challenge= not at the start", "", "xchallenge=0123456789&sid=abc", 139},
        {"server sid of 1024 characters", "", "challenge=0123456789&sid=" + long1024, 139},
        {"empty challenge", "", "challenge=&sid=abc", 139},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string message = row.message;
        if (message.empty()) {
            std::vector<std::string> c = ChallengeOf(48, row.plain);
            ASSERT_EQ(c.size(), 2u) << Join(c);
            message = c[0];
        }
        EXPECT_EQ(KeyExchange("new-page", message), row.code);
        EXPECT_STREQ(C(h)->m_sessionInfo.sid, "old-page");
        std::string sid = "old-page", up = "still usable";
        ASSERT_EQ(KVP_EncryptData(h, S(sid), L(sid), S(up), L(up)), 1);
        std::vector<std::string> got = server->Ask("openframe 48 " + r[2] + " " + r[3] + " " + Returned());
        ASSERT_EQ(got.size(), 3u) << Join(got);
        EXPECT_EQ(got[2], "1");
    }
    // A server sid of 1023 characters is taken.
    std::vector<std::string> c = Challenge(48, std::string(1023, 'T'));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(KeyExchange("new-page", c[0]), 0) << Returned();
}

TEST_F(Exchange, PreconditionsAndCertificate) {
    // Without the challenge key and IV settings: the facade's 1001.
    Open(48, false);
    ASSERT_EQ(SetCert("server"), 0);
    std::vector<std::string> c = Challenge(48, "SID");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(KeyExchange("page", c[0]), 1001);
    KVP_UnInit(h);
    h = nullptr;

    Open(48);
    // No server certificate: 100 without a message.
    EXPECT_EQ(KeyExchange("page", c[0]), 100);
    EXPECT_EQ(Returned(), "<none>");
    ASSERT_EQ(SetCert("server"), 0);
    EXPECT_EQ(KeyExchange("", c[0]), 105);
    EXPECT_EQ(Returned(), "입력받은 데이터가 올바르지 않습니다.");
    EXPECT_EQ(KeyExchange("page", ""), 105);
    // A certificate that does not verify: 102, nothing sealed.
    ASSERT_EQ(SetCert("selfsigned"), 0);
    EXPECT_EQ(KeyExchange("page", c[0]), 102);
    // The message as it stands; the check's reason for the caller's log.
    EXPECT_EQ(Returned(), "웹서버로부터 다운받은 서버인증서를 처리하는데 실패했습니다.");
    EXPECT_EQ(Reason().rfind("[QXTK_CERT_Verify] ", 0), 0u);
    EXPECT_EQ(C(h)->m_sessionInfo.nKeyALen, 0);
    EXPECT_EQ(KVP_SetSessionKeyExchange(nullptr, S(std::string("a")), 1, S(c[0]), L(c[0]), nullptr, 0), 100);
}

// --- derivation object -------------------------------------------------------------

class GenKeyTest : public Exchange {
protected:
    void SetUp() override {
        Exchange::SetUp();
        key = new CGenKey(0, 48, 2, inst.path().c_str());
        ASSERT_EQ(key->Init(), 0);
    }
    void TearDown() override {
        delete key;
        Exchange::TearDown();
    }
    CGenKey* key = nullptr;
};

CBinary Bin(const std::string& s) { return CBinary(const_cast<char*>(s.data()), static_cast<int>(s.size())); }

TEST_F(GenKeyTest, BlockAndSplitAgainstHashlib) {
    const std::string k = Unhex("000102030405060708090a0b0c0d0e0f"), iv = Unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string env = "the bytes of an envelope";
    CBinary block;
    ASSERT_EQ(key->MakeKDF(48, Bin(env), Bin(k), Bin(iv), block), 0);
    ASSERT_EQ(block.m_nLength, 128);
    std::vector<std::string> want = server->Ask("block 48 " + Hex(k) + " " + Hex(iv) + " " + Hex(env));
    ASSERT_EQ(want.size(), 1u) << Join(want);
    EXPECT_EQ(Hex(Str(block)), want[0]);

    struct Row {
        int alg;
        int k, v;
    };
    const Row rows[] = {{48, 16, 16}, {64, 16, 16}, {80, 16, 16}, {32, 24, 8},  {240, 32, 32},
                        {16, 8, 8},   {65, 24, 16}, {81, 24, 16}, {66, 32, 16}, {82, 32, 16}};
    const std::string b = Unhex(want[0]);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.alg);
        tagSESSIONINFO s{};
        strcpy(s.sid, "kept");
        s.nCachedCertLen = 7;
        ASSERT_EQ(key->GetSessionKey(r.alg, block, s), 0);
        EXPECT_EQ(s.nKeyALen, r.k);
        EXPECT_EQ(s.nIvALen, r.v);
        EXPECT_EQ(s.nKeyBLen, r.k);
        EXPECT_EQ(s.nIvBLen, r.v);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.keyA), r.k), b.substr(0, r.k));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.ivA), r.v), b.substr(r.k, r.v));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.keyB), r.k), b.substr(r.k + r.v, r.k));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.ivB), r.v), b.substr(2 * r.k + r.v, r.v));
        EXPECT_STREQ(s.sid, "kept");
        EXPECT_EQ(s.nCachedCertLen, 7);
    }

    // One byte more in the envelope changes all four pairs.
    CBinary other;
    ASSERT_EQ(key->MakeKDF(48, Bin(env + "!"), Bin(k), Bin(iv), other), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(Str(other).substr(static_cast<size_t>(i) * 16, 16), Str(block).substr(static_cast<size_t>(i) * 16, 16));
    // Empty inputs: 1001, nothing written.
    CBinary none;
    EXPECT_EQ(key->MakeKDF(48, Bin(env), Bin(k), CBinary(), none), 1001);
    EXPECT_EQ(none.m_nLength, 0);
    EXPECT_EQ(key->MakeKDF(48, CBinary(), Bin(k), Bin(iv), none), 1001);
}

TEST_F(GenKeyTest, FunctionsNothingCalls) {
    const std::string k(16, '\x11'), iv(16, '\x22'), env = "envelope";
    CBinary block;
    ASSERT_EQ(key->MakeKDF(48, Bin(env), Bin(k), Bin(iv), block), 0);
    CBinary p1, p2, p3, p4;
    EXPECT_EQ(key->GetKDFKeyIV(48, block, p1, p2, p3, p4), 0);
    EXPECT_EQ(Str(p3), Str(block).substr(32, 16));
    EXPECT_EQ(key->GetKDFKeyIV(32, block, p1, p2, p3, p4), 1006);
    EXPECT_EQ(key->GetKDFKeyIV(240, block, p1, p2, p3, p4), 1006);
    EXPECT_EQ(Str(p4), Str(block).substr(48, 16));

    // The second form hashes the random with the object's hash (MD5 here)
    // and writes four 16-byte pieces without their lengths.
    tagSESSIONINFO s{};
    EXPECT_EQ(key->MakeKDF(48, Bin(env), Bin(k), Bin(iv), s), 0);
    EXPECT_EQ(s.nKeyALen, 0);
    std::string r;
    ASSERT_EQ(qxtest::runCommand("printf %s " + env + " | openssl dgst -md5 -binary | xxd -p", &r), 0);
    while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
    // The block over an MD5 random: as hashlib makes it from that random.
    CBinary md5Block;
    ASSERT_EQ(key->MakeKeyBlock(48, Bin(k + iv), Bin(Unhex(r)), md5Block), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.keyA), 16), Str(md5Block).substr(0, 16));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.ivB), 16), Str(md5Block).substr(48, 16));
    tagSESSIONINFO s2{};
    EXPECT_EQ(key->MakeKDF(240, Bin(env), Bin(k), Bin(iv), s2), 1006);

    // EncKeyIV and DecKeyIV invert each other; another password fails or
    // gives other bytes.
    const std::string data = "data under a password-derived key";
    CBinary text, plain, wrong;
    ASSERT_EQ(key->EncKeyIV(48, Bin("password"), Bin(data), text), 0);
    ASSERT_EQ(key->DecKeyIV(48, Bin("password"), text, plain), 0);
    EXPECT_EQ(Str(plain), data);
    const int rc = key->DecKeyIV(48, Bin("passwore"), text, wrong);
    EXPECT_TRUE(rc != 0 || Str(wrong) != data);
    EXPECT_EQ(key->EncKeyIV(32, Bin("password"), Bin(data), text), 1006);
}

// --- URL encoding and download members --------------------------------------------------

TEST(URL, Encoding) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"AZaz09.@\\/_-:", "AZaz09.@\\/_-:"},
        {"a+b=c", "a%2bb%3dc"},
        {"x y&z", "x%20y%26z"},
        {"\xff\x01", "%ff%01"},
        {"", ""},
    };
    for (const Row& r : rows) {
        char out[64];
        memset(out, 'Q', sizeof out);
        const int n = Ctx::qURLencode(r.in, static_cast<int>(sizeof out), out);
        EXPECT_EQ(n, static_cast<int>(strlen(r.out))) << r.in;
        EXPECT_STREQ(out, r.out);
    }
    char small[8];
    memset(small, 'Q', sizeof small);
    EXPECT_EQ(Ctx::qURLencode("abc", 9, nullptr), 0);
    EXPECT_EQ(Ctx::qURLencode(nullptr, 8, small), 0);
    // Three bytes per character and the terminator must fit: too small a
    // buffer is refused, nothing written.
    EXPECT_EQ(Ctx::qURLencode("abc", 8, small), 0);
    EXPECT_EQ(small[0], 'Q');
    EXPECT_EQ(Ctx::qURLencode("ab", 7, small), 2);
}

TEST(URL, DownloadMembers) {
    CBinary host, port, path;
    EXPECT_EQ(Ctx::parsingURL("http://server.test:8080/challenge/get?x=1", host, port, path), 0);
    EXPECT_EQ(Str(host), "server.test");
    EXPECT_EQ(Str(port), "8080");
    EXPECT_EQ(Str(path), "/challenge/get?x=1");
    EXPECT_EQ(Ctx::parsingURL(nullptr, host, port, path), -1);
    EXPECT_EQ(Ctx::parsingURL("http:", host, port, path), 0);
    EXPECT_EQ(Str(host), "");
    EXPECT_EQ(Ctx::SendURLDownload("x", "h", 80, "/", 10, nullptr, nullptr), 1003);
    Ctx ctx(0, 48, 2, nullptr);
    CBinary url = Bin("http://server.test:8080/challenge"), page, sid, challenge;
    EXPECT_EQ(ctx.GetChallengeSession(url, page), 100);
    EXPECT_EQ(page.m_nLength, 0);
    sid = const_cast<char*>("untouched");
    EXPECT_EQ(ctx.GetJSessionIDURL(url, sid, challenge), 139);
    EXPECT_EQ(Str(sid), "untouched");
}

}  // namespace
