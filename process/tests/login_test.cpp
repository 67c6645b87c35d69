// Login and the enveloped signing commands with the stand-in dialog: the
// fake server opens the type-23 envelope with its key, reads the sign body
// with struct, and the SignedData is checked over the login text
// (`openssl cms -verify` for the RSA signer, the toolkit for the KCDSA
// one); the session the envelope starts then carries Encrypt and Decrypt
// with the server. The hardware-address rows run in a network
// namespace of their own (unshare --net): a veth with a known address and
// its link down, or only the loopback.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GenKey.h"
#include "SignFixture.h"

namespace {

using namespace dialog;
using ptest::FileText;
using ptest::Hex;
using ptest::Join;
using ptest::L;
using ptest::S;
using ptest::Unhex;
using Ctx = CKestrovanProcessInterface;

class LoginTest : public dialog::SignFixture {
protected:
    void Start() {
        Open(48);
        Scope("https://www.session.test", "tab1");
        ASSERT_EQ(SetCert("server"), 0);
    }
    // Opens the type-23 frame in the return buffer: VID random, signed
    // content and the session pairs (keyA ivA keyB ivB, hex).
    struct Opened {
        std::string random, content;
        std::vector<std::string> pairs;
    };
    Opened Open23() {
        Opened o;
        std::vector<std::string> r = server->Ask("open23 48 " + Returned());
        EXPECT_EQ(r.size(), 6u) << Join(r);
        if (r.size() != 6) return o;
        o.random = r[0] == "-" ? "" : Unhex(r[0]);
        o.content = Verified(Unhex(r[1]));
        o.pairs.assign(r.begin() + 2, r.end());
        return o;
    }
    int Login(const std::string& data, const std::string& sid = "sid-1") {
        std::string s = sid, d = data;
        return KVP_Login(h, S(s), L(s), S(d), L(d));
    }
    // Encrypt to the server and decrypt from it under the pairs.
    void SessionWorks(const std::vector<std::string>& p, bool expectOpen) {
        std::string sid = "sid-1", data = "abc";
        ASSERT_EQ(KVP_EncryptData(h, S(sid), L(sid), S(data), L(data)), 1);
        std::vector<std::string> got = server->Ask("openframe 48 " + p[0] + " " + p[1] + " " + Returned());
        if (!expectOpen) {
            EXPECT_TRUE(got.size() != 3 || got[2] != "1" || got[1].substr(0, 6) != "616263") << Join(got);
            return;
        }
        ASSERT_EQ(got.size(), 3u) << Join(got);
        EXPECT_EQ(got[2], "1");
        EXPECT_EQ(Unhex(got[1]).substr(0, 3), "abc");
        std::vector<std::string> f = server->Ask("mkframe 48 " + p[2] + " " + p[3] + " " + Hex("reply"));
        ASSERT_EQ(f.size(), 1u) << Join(f);
        EXPECT_EQ(KVP_DecryptData(h, S(sid), L(sid), S(f[0]), L(f[0])), 1);
        EXPECT_EQ(Returned(), "reply");
    }
};

// The commands that sign with the user's certificate, once per signer.
class LoginSignerTest : public LoginTest, public ::testing::WithParamInterface<SignerKind> {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        UseSigner(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Signers, LoginSignerTest, ::testing::Values(kRsaSigner, kKcdsaSigner), SignerName);

TEST_P(LoginSignerTest, LoginEnvelopeAndSession) {
    Start();
    char mac[64];
    int macLen = 0;
    std::string address;
    if (Ctx::GetMACAddress(true, sizeof mac, mac, &macLen) == 0) address.assign(mac, static_cast<size_t>(macLen));
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(Login("id=kim&pw=1"), 1);
    Opened first = Open23();
    EXPECT_EQ(first.content, "macaddr=" + address + "&id=kim&pw=1");
    EXPECT_EQ(first.random, Fx().random);
    ASSERT_EQ(first.pairs.size(), 4u);
    // Both pairs filled; the login's certificate is cached for mode 0.
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 137);
    SessionWorks(first.pairs, true);
    std::string sid = "sid-1", d = "after";
    dialog::calls = 0;
    ASSERT_EQ(KVP_SignData(h, S(sid), L(sid), 0, S(d), L(d)), 1);
    EXPECT_EQ(dialog::calls, 0);
    Returned();

    // A second login replaces the keys: frames under the first fail.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(Login("again"), 1);
    Opened second = Open23();
    ASSERT_EQ(second.pairs.size(), 4u);
    EXPECT_NE(second.pairs[0], first.pairs[0]);
    SessionWorks(second.pairs, true);
    SessionWorks(first.pairs, false);
    std::vector<std::string> f = server->Ask("mkframe 48 " + first.pairs[2] + " " + first.pairs[3] + " " + Hex("old"));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(KVP_DecryptData(h, S(sid), L(sid), S(f[0]), L(f[0])), 1);
}

TEST_F(LoginTest, LoginKeyServesItsScopeOnly) {
    Start();
    dialog::queue.push_back(Signer());
    ASSERT_EQ(Login("id=kim"), 1);
    Returned();
    std::string sid = "sid-1", d = "x";
    struct Row {
        const char* name;
        const char* origin;
        const char* tab;
        int advance;  // seconds after the login
        int rc;
    };
    const int life = Context()->m_nKeyCacheMinutes * 60;
    const Row rows[] = {
        {"same scope", "https://www.session.test", "tab1", 0, 1},
        {"other origin, same session id", "https://evil.test", "tab1", 0, 119},
        {"other tab", "https://www.session.test", "tab2", 0, 119},
        {"last second", "https://www.session.test", "tab1", life - 1, 1},
        {"after the lifetime", "https://www.session.test", "tab1", life, 119},
    };
    const time_t start = g_now;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_now = start + r.advance;
        Scope(r.origin, r.tab);
        dialog::calls = 0;
        EXPECT_EQ(KVP_SignData(h, S(sid), L(sid), 0, S(d), L(d)), r.rc);
        EXPECT_EQ(dialog::calls, 0);
        const std::string got = Returned();
        if (r.rc == 1) {
            EXPECT_EQ(Verified(Unframe(got, 20)), d);
        } else {
            EXPECT_EQ(got, Ctx::MessageText(119));
        }
    }
}

TEST_F(LoginTest, LoginRows) {
    Open(48);
    Scope("https://www.session.test", "tab1");
    // No server certificate: 100, return buffer untouched, no dialog.
    EXPECT_EQ(Login("x"), 100);
    EXPECT_EQ(Returned(), "<none>");
    EXPECT_EQ(dialog::calls, 0);
    ASSERT_EQ(SetCert("server"), 0);
    EXPECT_EQ(Login("x", ""), 105);
    EXPECT_EQ(Returned(), Ctx::MessageText(105));
    dialog::queue.push_back(Cancelled());
    EXPECT_EQ(Login("x"), 106);
    // A server certificate that fails the check: 102, nothing enveloped.
    ASSERT_EQ(SetCert("selfsigned"), 0);
    dialog::queue.push_back(Signer());
    EXPECT_EQ(Login("x"), 102);
    EXPECT_EQ(Returned(), Ctx::MessageText(102));
    EXPECT_EQ(Reason().rfind("[QXTK_CERT_Verify] ", 0), 0u);
    EXPECT_EQ(KVP_Login(nullptr, S(std::string("s")), 1, nullptr, 0), 100);
}

TEST_P(LoginSignerTest, LoginWithEncCertSignsItsData) {
    Start();
    std::string sid = "sid-1", data = "enc-login";
    EXPECT_EQ(KVP_LoginWithEncCert(h, S(sid), L(sid), nullptr, 0), 105);
    EXPECT_EQ(dialog::calls, 0);
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_LoginWithEncCert(h, S(sid), L(sid), S(data), L(data)), 1);
    EXPECT_EQ(dialog::load.nLoadType, 2);
    EXPECT_EQ(Open23().content, data);
    // Every later selection asks for pairs.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignData(h, S(sid), L(sid), 1, S(data), L(data)), 1);
    EXPECT_EQ(dialog::load.nLoadType, 2);
}

TEST_P(LoginSignerTest, EnvelopedAndEncryptedSignData) {
    Start();
    std::string sid = "sid-1", data = "signed body";
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_EnvelopedSignData(h, S(sid), L(sid), S(data), L(data)), 1);
    Opened o = Open23();
    EXPECT_EQ(o.content, data);
    EXPECT_EQ(o.random, Fx().random);
    ASSERT_EQ(o.pairs.size(), 4u);

    // Mode 0 with the cache: no dialog, an empty random, under pair A.
    dialog::calls = 0;
    ASSERT_EQ(KVP_EncryptedSignData(h, S(sid), L(sid), 0, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 0);
    std::vector<std::string> got = server->Ask("openframe 48 " + o.pairs[0] + " " + o.pairs[1] + " " + Returned());
    ASSERT_EQ(got.size(), 3u) << Join(got);
    EXPECT_EQ(got[0], "1");
    std::vector<std::string> body = server->Ask("signbody " + got[1]);
    ASSERT_EQ(body.size(), 2u) << Join(body);
    EXPECT_EQ(body[0], "-");
    EXPECT_EQ(Verified(Unhex(body[1])), data);

    // Mode 2: the dialog's certificate and its random.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_EncryptedSignData(h, S(sid), L(sid), 2, S(data), L(data)), 1);
    got = server->Ask("openframe 48 " + o.pairs[0] + " " + o.pairs[1] + " " + Returned());
    ASSERT_EQ(got.size(), 3u) << Join(got);
    body = server->Ask("signbody " + got[1]);
    ASSERT_EQ(body.size(), 2u) << Join(body);
    EXPECT_EQ(Unhex(body[0]), Fx().random);

    // Another origin: mode 0 goes to the dialog, and the session is not its
    // own: 119 with no frame.
    Scope("https://b.test", "tab1");
    dialog::queue.push_back(SignerAnswer());
    EXPECT_EQ(KVP_EncryptedSignData(h, S(sid), L(sid), 0, S(data), L(data)), 119);
    EXPECT_EQ(dialog::calls, 2);
}

// Mode 1 signs with the dialog's certificate, caches it beside the
// session's pairs (which stay) under the new sid, and encrypts the sign
// body, with the dialog's random, under pair A.
TEST_P(LoginSignerTest, EncryptedSignDataModeOneCachesBesideThePairs) {
    Start();
    std::string sid = "sid-1", data = "mode one body";
    // A session whose cache holds another certificate (the VID one).
    dialog::queue.push_back(Confirmed());
    ASSERT_EQ(KVP_EnvelopedSignData(h, S(sid), L(sid), S(data), L(data)), 1);
    std::vector<std::string> opened = server->Ask("open23 48 " + Returned());
    ASSERT_EQ(opened.size(), 6u) << Join(opened);
    const std::vector<std::string> pairs(opened.begin() + 2, opened.end());
    const tagSESSIONINFO& s = Context()->m_sessionInfo;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(s.cachedCert), static_cast<size_t>(s.nCachedCertLen)),
              Fx().vidCert);
    const tagSESSIONINFO before = s;

    std::string sid2 = "sid-2";
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_EncryptedSignData(h, S(sid2), L(sid2), 1, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 2);
    std::vector<std::string> got = server->Ask("openframe 48 " + pairs[0] + " " + pairs[1] + " " + Returned());
    ASSERT_EQ(got.size(), 3u) << Join(got);
    std::vector<std::string> body = server->Ask("signbody " + got[1]);
    ASSERT_EQ(body.size(), 2u) << Join(body);
    EXPECT_EQ(Unhex(body[0]), Fx().random);
    EXPECT_EQ(Verified(Unhex(body[1])), data);

    // The pairs stay; sid and the cache are the new ones.
    EXPECT_EQ(std::string(s.sid), "sid-2");
    EXPECT_EQ(std::memcmp(s.keyA, before.keyA, sizeof s.keyA), 0);
    EXPECT_EQ(std::memcmp(s.ivA, before.ivA, sizeof s.ivA), 0);
    EXPECT_EQ(std::memcmp(s.keyB, before.keyB, sizeof s.keyB), 0);
    EXPECT_EQ(s.nKeyALen, before.nKeyALen);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.cachedCert), static_cast<size_t>(s.nCachedCertLen)),
              SignerCert());
    EXPECT_NE(std::string(reinterpret_cast<const char*>(s.cachedPriKey), static_cast<size_t>(s.nCachedPriKeyLen)),
              std::string(reinterpret_cast<const char*>(before.cachedPriKey),
                          static_cast<size_t>(before.nCachedPriKeyLen)));

    // Mode 0 now signs with what mode 1 cached, without a dialog.
    ASSERT_EQ(KVP_EncryptedSignData(h, S(sid2), L(sid2), 0, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 2);
    got = server->Ask("openframe 48 " + pairs[0] + " " + pairs[1] + " " + Returned());
    ASSERT_EQ(got.size(), 3u) << Join(got);
    body = server->Ask("signbody " + got[1]);
    ASSERT_EQ(body.size(), 2u) << Join(body);
    EXPECT_EQ(body[0], "-");
    EXPECT_EQ(Verified(Unhex(body[1])), data);
}

// Without a session to encrypt under, mode 1 still caches (the cache comes
// before the pair check) and answers 119 with no frame.
TEST_F(LoginTest, EncryptedSignDataModeOneWithoutPairs) {
    Start();
    std::string sid = "sid-1", data = "x";
    dialog::queue.push_back(Signer());
    EXPECT_EQ(KVP_EncryptedSignData(h, S(sid), L(sid), 1, S(data), L(data)), 119);
    EXPECT_EQ(Returned(), Ctx::MessageText(119));
    const tagSESSIONINFO& s = Context()->m_sessionInfo;
    EXPECT_EQ(s.nKeyALen, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.cachedCert), static_cast<size_t>(s.nCachedCertLen)),
              FileText(kCms + "sign256.der"));
    EXPECT_GT(s.nCachedPriKeyLen, 0);
}

// Failures after the session record was restarted by a login or an
// enveloped signature: the session-key derivation (109, with its message)
// or the protection of the key for the cache (112). The new record holds
// the new sid, the certificate and its subject DN, the new pairs only when
// the derivation succeeded, and never a key; the earlier session is gone.
struct RestartCase {
    const char* name;
    bool login;
    bool derivation;  // the derivation fails, else the key's protection
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }
class LoginRestart : public LoginTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(LoginRestart, RecordAfterTheFailure) {
    const RestartCase& c = GetParam();
    Start();
    dialog::queue.push_back(Signer());
    ASSERT_EQ(Login("first"), 1);
    Opened first = Open23();
    ASSERT_EQ(first.pairs.size(), 4u);

    // The derivation's hashes need the toolkit; the protection key cannot
    // be derived once the guard random is gone (a selection without a
    // random protects nothing before the key).
    void* const toolkit = Context()->m_pGenKey->m_hToolkit;
    Answer answer = Signer();
    if (c.derivation) {
        Context()->m_pGenKey->m_hToolkit = nullptr;
    } else {
        Context()->m_binGuardRandom.zeroEmpty();
        Context()->m_bProtKeyReady = false;
        std::memset(answer.info.szVIDRandom, 0, sizeof answer.info.szVIDRandom);
        answer.info.nVIDRandomLen = 0;
    }
    std::string sid = "sid-2", data = "second";
    dialog::queue.push_back(answer);
    const int rc = c.login ? KVP_Login(h, S(sid), L(sid), S(data), L(data))
                           : KVP_EnvelopedSignData(h, S(sid), L(sid), S(data), L(data));
    Context()->m_pGenKey->m_hToolkit = toolkit;
    const int want = c.derivation ? 109 : 112;
    EXPECT_EQ(rc, want);
    EXPECT_EQ(Context()->m_nStatus, want);
    if (c.derivation) {
        EXPECT_EQ(Returned(), Ctx::MessageText(109));
    }

    const tagSESSIONINFO& s = Context()->m_sessionInfo;
    EXPECT_EQ(std::string(s.sid), "sid-2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.cachedCert), static_cast<size_t>(s.nCachedCertLen)),
              FileText(kCms + "sign256.der"));
    EXPECT_EQ(std::string(s.szCachedSubjectDN), "cn=holder,o=QXTest,c=KR");
    EXPECT_EQ(s.nCachedPriKeyLen, 0);
    EXPECT_EQ(s.nKeyALen > 0, !c.derivation);
    EXPECT_EQ(s.nKeyBLen > 0, !c.derivation);
    // The first session's pairs are not what the record holds.
    if (!c.derivation) {
        EXPECT_NE(Hex(std::string(reinterpret_cast<const char*>(s.keyA), 16)), first.pairs[0]);
    }
    // No key: mode 0 answers 119 and signs nothing.
    EXPECT_EQ(KVP_SignData(h, S(sid), L(sid), 0, S(data), L(data)), 119);
    if (c.derivation) {
        // No pairs: nothing is encrypted under the old or any session.
        EXPECT_NE(KVP_EncryptData(h, S(sid), L(sid), S(data), L(data)), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LoginRestart,
                         ::testing::Values(RestartCase{"LoginDerivation", true, true},
                                           RestartCase{"LoginProtection", true, false},
                                           RestartCase{"EnvelopedDerivation", false, true},
                                           RestartCase{"EnvelopedProtection", false, false}),
                         [](const ::testing::TestParamInfo<RestartCase>& i) { return std::string(i.param.name); });

// The hardware-address rows, run by the child in its own namespace.
TEST(LoginInNs, Content) {
    const char* mode = getenv("QX_LOGIN_NETNS");
    if (!mode) GTEST_SKIP() << "run by LoginNetns.Rows inside its namespace";
    char mac[64];
    int len = 0;
    const int rc = CKestrovanProcessInterface::GetMACAddress(true, sizeof mac, mac, &len);
    if (std::string(mode) == "veth") {
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::string(mac, static_cast<size_t>(len)), "00-1a-2b-3c-4d-5e");
        EXPECT_EQ(CKestrovanProcessInterface::GetMACAddress(false, sizeof mac, mac, &len), 0);
        EXPECT_EQ(std::string(mac), "001a2b3c4d5e");
        // Too small an output: -1.
        EXPECT_EQ(CKestrovanProcessInterface::GetMACAddress(true, 17, mac, &len), -1);
    } else {
        EXPECT_EQ(rc, -1);
    }
}

class LoginInNsTest : public LoginTest {};

TEST_F(LoginInNsTest, SignedText) {
    const char* mode = getenv("QX_LOGIN_NETNS");
    if (!mode) GTEST_SKIP() << "run by LoginNetns.Rows inside its namespace";
    Start();
    dialog::queue.push_back(Signer());
    ASSERT_EQ(Login("data=1"), 1);
    EXPECT_EQ(Open23().content,
              std::string(mode) == "veth" ? "macaddr=00-1a-2b-3c-4d-5e&data=1" : "macaddr=&data=1");
}

TEST(LoginNetns, Rows) {
    if (getenv("QX_LOGIN_NETNS")) GTEST_SKIP();
    if (geteuid() != 0 || qxtest::runCommand("unshare --net true") != 0) GTEST_SKIP() << "needs root for unshare --net";
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string run = qxtest::shq(self) + " --gtest_filter='LoginInNs*'";
    const std::string veth =
        "ip link set lo up && ip link add veth0 type veth peer name veth1 && "
        "ip link set veth0 address 00:1a:2b:3c:4d:5e && ip addr add 192.0.2.10/24 dev veth0 && "
        "QX_LOGIN_NETNS=veth " + run;
    const std::string lo = "ip link set lo up && QX_LOGIN_NETNS=lo " + run;
    for (const std::string& script : {veth, lo}) {
        std::string out;
        EXPECT_EQ(qxtest::runCommand("unshare --net sh -c " + qxtest::shq(script) + " 2>&1", &out), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
    }
}

}  // namespace
