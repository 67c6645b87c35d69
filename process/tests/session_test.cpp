// Session encryption against a fake web server (session_server.py): the
// envelope that starts a session is opened by `openssl cms -decrypt` and its
// content key recovered by python3-cryptography; the server derives the two
// key/IV pairs with hashlib and exchanges frames with us under them through
// `openssl enc`; the NS family likewise. Also the server certificate check,
// the request scope of the session, the frame rows of DecryptData, the
// certificate read-outs and the function table.
// ctest-shards: 4
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CryptoProcInterface.h"
#include "FreePort.h"
#include "GenKey.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessCodes.h"
#include "ProcessTestUtil.h"
#include "ServerCertCheck.h"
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

const char kChallengeKey[] = "00112233445566778899aabbccddeeff";
const char kChallengeIV[] = "0f0e0d0c0b0a09080706050403020100";
const std::string kMsg102 = "웹서버로부터 다운받은 서버인증서를 처리하는데 실패했습니다.";

std::string PairHex(const unsigned char* p, int n) { return Hex(std::string(reinterpret_cast<const char*>(p), n)); }

class SessionTest : public ptest::SessionFixture {
protected:
    void Open(int alg, bool bindToOrigin = false) { OpenWith(alg, kChallengeKey, kChallengeIV, bindToOrigin); }
    // Starts a session with an envelope; the server's answer to it.
    std::vector<std::string> Envelope(int alg, const std::string& sid, const std::string& data) {
        EXPECT_EQ(KVP_EnvelopData(h, S(sid), L(sid), S(data), L(data)), 1) << Returned();
        return server->Ask("open21 " + std::to_string(alg) + " " + Returned());
    }
    const tagSESSIONINFO& Session() const { return C(h)->m_sessionInfo; }
};

// --- envelope, session and NS flows, per cipher --------------------------------

class SessionFlow : public SessionTest, public ::testing::WithParamInterface<Cipher> {};

TEST_P(SessionFlow, EnvelopeSessionAndNS) {
    const int alg = GetParam().alg;
    const std::string a = std::to_string(alg);
    Open(alg);
    ASSERT_EQ(SetCert("server"), 0);

    // The envelope holds data || SHA-256(data); both sides derive the pairs.
    const std::string data = "envelope content for " + std::string(GetParam().name);
    std::vector<std::string> env = Envelope(alg, "page-sid-1", data);
    ASSERT_EQ(env.size(), 8u) << Join(env);
    EXPECT_EQ(env[0].substr(0, data.size() * 2), Hex(data));
    EXPECT_EQ(env[0].size(), (data.size() + 32) * 2);
    EXPECT_EQ(env[7], "1");  // the content's last 32 bytes are SHA-256(data)
    int k = 0, v = 0;
    CGenKey::PairSizes(alg, &k, &v);
    const tagSESSIONINFO& s = Session();
    EXPECT_STREQ(s.sid, "page-sid-1");
    ASSERT_EQ(s.nKeyALen, k);
    ASSERT_EQ(s.nIvALen, v);
    ASSERT_EQ(s.nKeyBLen, k);
    ASSERT_EQ(s.nIvBLen, v);
    EXPECT_EQ(PairHex(s.keyA, k), env[3]);
    EXPECT_EQ(PairHex(s.ivA, v), env[4]);
    EXPECT_EQ(PairHex(s.keyB, k), env[5]);
    EXPECT_EQ(PairHex(s.ivB, v), env[6]);
    const std::string keyA = env[3], ivA = env[4], keyB = env[5], ivB = env[6];

    // To the server under pair A: "abc" travels as its 35 bytes.
    for (int second = 0; second < 2; ++second) {
        std::string abc = "abc";
        const int rc = second ? KVP_EncryptData2(h, S(abc), 3, S(abc), 3) : KVP_EncryptData(h, S(abc), 3, S(abc), 3);
        ASSERT_EQ(rc, 1) << Returned();
        std::vector<std::string> got = server->Ask("openframe " + a + " " + keyA + " " + ivA + " " + Returned());
        ASSERT_EQ(got.size(), 3u) << Join(got);
        EXPECT_EQ(got[0], second ? "21" : "0");
        EXPECT_EQ(got[1].size(), 70u);
        EXPECT_EQ(got[1].substr(0, 6), "616263");
        EXPECT_EQ(got[2], "1");
    }

    // From the server under pair B.
    for (int second = 0; second < 2; ++second) {
        const std::string reply = "server reply " + std::to_string(second) + std::string(100, 'x');
        std::vector<std::string> f = server->Ask("mkframe " + a + " " + keyB + " " + ivB + " " + Hex(reply));
        ASSERT_EQ(f.size(), 1u) << Join(f);
        std::string sid = "x";
        const int rc = second ? KVP_DecryptData2(h, S(sid), 1, S(f[0]), L(f[0]))
                              : KVP_DecryptData(h, S(sid), 1, S(f[0]), L(f[0]));
        ASSERT_EQ(rc, 1) << Returned();
        EXPECT_EQ(Returned(), reply);
    }

    // NS: the envelope's own key and IV, Base64 without frames.
    const std::string nsData = "ns envelope data";
    std::string sid = "ns";
    ASSERT_EQ(KVP_NS_EnvelopData(h, S(sid), 2, S(nsData), L(nsData)), 1) << Returned();
    std::vector<std::string> ns = server->Ask("openns " + a + " " + Returned());
    ASSERT_EQ(ns.size(), 3u) << Join(ns);
    EXPECT_EQ(ns[0], Hex(nsData));
    EXPECT_EQ(Hex(std::string(C(h)->m_binNSKey.m_pData, C(h)->m_binNSKey.m_nLength)), ns[1]);
    EXPECT_EQ(C(h)->m_nSymAlg, alg);
    const std::string up = "ns data to the server";
    ASSERT_EQ(KVP_NS_Encrypt(h, S(sid), 2, S(up), L(up)), 1) << Returned();
    std::vector<std::string> dec = server->Ask("dec " + a + " " + ns[1] + " " + ns[2] + " " + Returned());
    ASSERT_EQ(dec.size(), 1u) << Join(dec);
    EXPECT_EQ(dec[0], Hex(up));
    const std::string down = "ns data from the server, a little longer than one block";
    std::vector<std::string> enc = server->Ask("enc " + a + " " + ns[1] + " " + ns[2] + " " + Hex(down));
    ASSERT_EQ(enc.size(), 1u) << Join(enc);
    ASSERT_EQ(KVP_NS_Decrypt(h, S(sid), 2, S(enc[0]), L(enc[0])), 1) << Returned();
    EXPECT_EQ(Returned(), down);
    // Our own text round-trips as well.
    ASSERT_EQ(KVP_NS_Encrypt(h, S(sid), 2, S(down), L(down)), 1);
    std::string mine = Returned();
    ASSERT_EQ(KVP_NS_Decrypt(h, S(sid), 2, S(mine), L(mine)), 1);
    EXPECT_EQ(Returned(), down);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SessionFlow,
                         ::testing::Values(Cipher{48, "SEED"}, Cipher{64, "ARIA128"}, Cipher{66, "ARIA256"},
                                           Cipher{82, "AES256"}, Cipher{32, "TripleDES"}),
                         [](const ::testing::TestParamInfo<Cipher>& i) { return std::string(i.param.name); });

// --- DecryptData rows --------------------------------------------------------

TEST_F(SessionTest, DecryptRows) {
    Open(48);
    ASSERT_EQ(SetCert("server"), 0);
    std::vector<std::string> env = Envelope(48, "sid", "start");
    ASSERT_EQ(env.size(), 8u) << Join(env);
    const std::string pairB = env[5] + " " + env[6];
    struct Row {
        const char* name;
        std::string frameArg;  // mkframe's data argument, or "" for a text without tags
        int code;
        const char* result;
    };
    const std::string sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // SHA-256("abc")
    const Row rows[] = {
        {"no tag", "", 108, "서버로부터 전송받은 메세지가 올바르지 않습니다."},
        {"good", Hex("abc"), 1, "abc"},
        {"changed trailer", "raw:" + Hex("abc") + sha.substr(0, 62) + "00", 116,
         "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
        {"trailer of another text", "raw:" + Hex("abd") + sha, 116, "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
        {"only the trailer of empty data", "-", 1, "<none>"},
        {"shorter than the trailer", "raw:" + Hex("sixteen bytes..."), 116,
         "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
        {"trailer less one byte", "raw:" + sha.substr(2), 116, "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string text;
        if (r.frameArg.empty()) {
            text = "AQAAAAAABWFiY2Rl";
        } else {
            std::vector<std::string> f = server->Ask("mkframe 48 " + pairB + " " + r.frameArg);
            ASSERT_EQ(f.size(), 1u) << Join(f);
            text = f[0];
        }
        std::string sid = "sid";
        EXPECT_EQ(KVP_DecryptData(h, S(sid), 3, S(text), L(text)), r.code);
        EXPECT_EQ(Returned(), r.result);
    }
}

TEST_F(SessionTest, BeforeAnySession) {
    Open(48);
    std::string sid = "sid", data = "abc";
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 119);
    EXPECT_EQ(Returned(), "세션정보를 획득하는데 실패했습니다. 로그인후에 다시 이용하십시오.");
    EXPECT_EQ(KVP_EncryptData2(h, S(sid), 3, S(data), 3), 119);
    std::string frame = "<Kestrovan:ENCRYTPED_DATA>MTAAAAAAAA==</Kestrovan:ENCRYTPED_DATA>";
    EXPECT_EQ(KVP_DecryptData(h, S(sid), 3, S(frame), L(frame)), 119);
    // No server certificate: 100 without a message, nothing returned.
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), 3), 100);
    EXPECT_EQ(Returned(), "<none>");
    EXPECT_EQ(KVP_NS_EnvelopData(h, S(sid), 3, S(data), 3), 100);
    EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), 149);
    EXPECT_EQ(Returned(), "암/복호화할 키가 존재하지 않습니다.");
    EXPECT_EQ(KVP_NS_Decrypt(h, S(sid), 3, S(data), 3), 149);
    EXPECT_EQ(KVP_CheckCreateSession(h, S(sid), 3), 137);
    // Empty arguments: 105, the second form without a message.
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 0, S(data), 3), 105);
    EXPECT_EQ(Returned(), "입력받은 데이터가 올바르지 않습니다.");
    EXPECT_EQ(KVP_EncryptData2(h, S(sid), 3, S(data), 0), 105);
    EXPECT_EQ(Returned(), "<none>");
    // Not initialised (LoadType below 0): 100 with its message.
    EXPECT_EQ(KVP_SetPropertyN(h, S(std::string("LoadType")), -1), 0);
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 100);
    EXPECT_EQ(Returned(), "클라이언트 보안모듈 초기화에 실패했습니다.");
    // Null handles.
    EXPECT_EQ(KVP_EncryptData(nullptr, S(sid), 3, S(data), 3), 100);
    EXPECT_EQ(KVP_NS_GetCertSerialNum(nullptr), 100);
    KVP_GetCertInfo(nullptr, S(std::string("serial_no")), nullptr, nullptr);
}

// --- request scope ---------------------------------------------------------------

TEST_F(SessionTest, SessionBelongsToItsScope) {
    Open(48);
    ASSERT_EQ(SetCert("server"), 0);
    std::string o1 = "https://www.session.test", s1 = "tab-1", o2 = "https://evil.test", s2 = "tab-2";
    ASSERT_EQ(KVP_SetRequestScope(h, S(o1), S(s1)), 0);
    std::vector<std::string> env = Envelope(48, "sid", "scoped");
    ASSERT_EQ(env.size(), 8u) << Join(env);
    std::string sid = "sid", data = "abc";
    ASSERT_EQ(KVP_NS_EnvelopData(h, S(sid), 3, S(data), 3), 1);
    std::vector<std::string> f = server->Ask("mkframe 48 " + env[5] + " " + env[6] + " " + Hex("down"));
    ASSERT_EQ(f.size(), 1u);

    struct Scope {
        std::string origin, session;
        bool own;
    };
    const Scope scopes[] = {{o2, s2, false}, {o1, s2, false}, {o2, s1, false}, {o1, s1, true}};
    for (const Scope& sc : scopes) {
        SCOPED_TRACE(sc.origin + " " + sc.session);
        ASSERT_EQ(KVP_SetRequestScope(h, S(sc.origin), S(sc.session)), 0);
        EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), sc.own ? 1 : 119);
        EXPECT_EQ(KVP_EncryptData2(h, S(sid), 3, S(data), 3), sc.own ? 1 : 119);
        EXPECT_EQ(KVP_DecryptData(h, S(sid), 3, S(f[0]), L(f[0])), sc.own ? 1 : 119);
        EXPECT_EQ(KVP_DecryptData2(h, S(sid), 3, S(f[0]), L(f[0])), sc.own ? 1 : 119);
        if (!sc.own) {
            EXPECT_EQ(Returned(), "세션정보를 획득하는데 실패했습니다. 로그인후에 다시 이용하십시오.");
        }
        EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), sc.own ? 1 : 149);
        // Scope first: "abc" is not Base64.
        EXPECT_EQ(KVP_NS_Decrypt(h, S(sid), 3, S(data), 3), sc.own ? 133 : 149);
        EXPECT_EQ(KVP_CheckCreateSession(h, S(sid), 3), 137);
    }
    // Another scope ending changes nothing; the own scope's end wipes both.
    ASSERT_EQ(KVP_EndScope(h, S(o2), S(s2)), 0);
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 1);
    ASSERT_EQ(KVP_EndScope(h, S(o1), S(s1)), 0);
    const tagSESSIONINFO zero{};
    EXPECT_EQ(memcmp(&Session(), &zero, sizeof zero), 0);
    EXPECT_EQ(C(h)->m_binNSKey.m_nLength, 0);
    EXPECT_EQ(C(h)->m_binNSIV.m_nLength, 0);
    ASSERT_EQ(KVP_SetRequestScope(h, S(o1), S(s1)), 0);
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 119);
    EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), 149);
}

// Each page keeps its own web server certificate, algorithms and options:
// another page's Init in between changes none of them, and the envelope is
// for the page's own server with its own cipher (the server opens it with
// that cipher). A page's end takes them with it.
TEST_F(SessionTest, ServerCertAndAlgorithmBelongToTheirPage) {
    Open(48);
    std::string oa = "https://a.session.test", sa = "tab-a", ob = "https://b.session.test", sb = "tab-b";
    std::string sid = "sid", data = "abc";
    ASSERT_EQ(KVP_SetRequestScope(h, S(oa), S(sa)), 0);
    ASSERT_EQ(KVP_Init(h, 48, 2, S(inst.path())), 0);
    ASSERT_EQ(SetCert("server"), 0);
    ASSERT_EQ(KVP_SetPropertyN(h, S(std::string("LoadType")), 3), 0);
    ASSERT_EQ(KVP_SetPropertyS(h, S(std::string("LogoURL")), S(std::string("https://a/logo"))), 0);

    // B: another server certificate and cipher; A's options are not B's.
    ASSERT_EQ(KVP_SetRequestScope(h, S(ob), S(sb)), 0);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, 0);
    EXPECT_EQ(C(h)->m_nLoadType, 1);
    EXPECT_EQ(C(h)->m_binLogoURL.m_nLength, 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), 3), 100);
    ASSERT_EQ(KVP_Init(h, 80, 2, S(inst.path())), 0);
    ASSERT_EQ(SetCert("otherhost"), 0);

    // What the facade envelopes for: the page's certificate (DER) and cipher.
    // The web server opens A's envelopes (B's certificate names another host).
    struct Turn {
        const std::string& origin;
        const std::string& tab;
        int alg;
        const char* cert;
        int loadType;
    };
    const Turn turns[] = {{oa, sa, 48, "server", 3}, {ob, sb, 80, "otherhost", 1}, {oa, sa, 48, "server", 3}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.origin);
        ASSERT_EQ(KVP_SetRequestScope(h, S(t.origin), S(t.tab)), 0);
        CCryptoProcInterface* facade = static_cast<CCryptoProcInterface*>(C(h)->m_hCrypto);
        // No content key of another page's envelope is left in the facade.
        CBinary lastKey, lastIV;
        EXPECT_NE(facade->GetKeyNIV(lastKey, lastIV), 0);
        EXPECT_EQ(C(h)->m_nSymAlg, t.alg);
        EXPECT_EQ(facade->m_nSymAlg, static_cast<unsigned long>(t.alg));
        EXPECT_EQ(std::string(C(h)->m_binServerCert.m_pData, C(h)->m_binServerCert.m_nLength),
                  server->text(std::string(t.cert) + ".b64"));
        EXPECT_EQ(std::string(facade->m_binServerCert.m_pData, facade->m_binServerCert.m_nLength),
                  server->text(std::string(t.cert) + ".der"));
        EXPECT_EQ(C(h)->m_nLoadType, t.loadType);
        if (t.alg == 48) {
            std::vector<std::string> env = Envelope(t.alg, sid, "for " + t.origin);
            ASSERT_EQ(env.size(), 8u) << Join(env);
        }
    }

    // A's page ends: its certificate, cipher and options go; B's stay.
    ASSERT_EQ(KVP_EndScope(h, S(oa), S(sa)), 0);
    ASSERT_EQ(KVP_SetRequestScope(h, S(oa), S(sa)), 0);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, 0);
    EXPECT_EQ(C(h)->m_nLoadType, 1);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), 3), 100);
    ASSERT_EQ(KVP_SetRequestScope(h, S(ob), S(sb)), 0);
    EXPECT_EQ(C(h)->m_nSymAlg, 80);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), 3), 1) << Returned();
    // The end of B's origin as a whole (no session named) takes B's too.
    ASSERT_EQ(KVP_SetRequestScope(h, S(oa), S(sa)), 0);
    ASSERT_EQ(KVP_EndScope(h, S(ob), nullptr), 0);
    EXPECT_TRUE(C(h)->m_pages.empty());
}

// Two pages with sessions of their own: B's envelope leaves A's session with
// its server (and A's NS key) as it was; each page reads only frames made
// under its own keys.
TEST_F(SessionTest, EachPageKeepsItsSession) {
    Open(48);
    ASSERT_EQ(SetCert("server"), 0);
    const std::string oa = "https://a.session.test", sa = "tab-a", ob = "https://b.session.test", sb = "tab-b";
    const std::string sid = "sid", data = "abc";
    ASSERT_EQ(KVP_SetRequestScope(h, S(oa), S(sa)), 0);
    std::vector<std::string> envA = Envelope(48, sid, "A's session");
    ASSERT_EQ(envA.size(), 8u) << Join(envA);
    ASSERT_EQ(KVP_NS_EnvelopData(h, S(sid), 3, S(data), 3), 1);
    ASSERT_EQ(KVP_SetRequestScope(h, S(ob), S(sb)), 0);
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 119);
    EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), 149);
    std::vector<std::string> envB = Envelope(48, sid, "B's session");
    ASSERT_EQ(envB.size(), 8u) << Join(envB);

    std::vector<std::string> downA = server->Ask("mkframe 48 " + envA[5] + " " + envA[6] + " " + Hex("to A"));
    std::vector<std::string> downB = server->Ask("mkframe 48 " + envB[5] + " " + envB[6] + " " + Hex("to B"));
    ASSERT_EQ(downA.size(), 1u);
    ASSERT_EQ(downB.size(), 1u);
    struct Turn {
        const std::string& origin;
        const std::string& tab;
        const std::string& own;
        const std::string& other;
        const char* text;
        int nsEncrypt;
    };
    const Turn turns[] = {{oa, sa, downA[0], downB[0], "to A", 1}, {ob, sb, downB[0], downA[0], "to B", 149},
                          {oa, sa, downA[0], downB[0], "to A", 1}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.origin);
        ASSERT_EQ(KVP_SetRequestScope(h, S(t.origin), S(t.tab)), 0);
        EXPECT_EQ(KVP_DecryptData(h, S(sid), 3, S(t.own), L(t.own)), 1);
        EXPECT_EQ(Returned(), t.text);
        EXPECT_NE(KVP_DecryptData(h, S(sid), 3, S(t.other), L(t.other)), 1);
        EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 1);
        EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), t.nsEncrypt);
    }
    // A's end wipes A's session, kept or in place; B's stays.
    ASSERT_EQ(KVP_SetRequestScope(h, S(ob), S(sb)), 0);
    ASSERT_EQ(KVP_EndScope(h, S(oa), S(sa)), 0);
    EXPECT_EQ(KVP_DecryptData(h, S(sid), 3, S(downB[0]), L(downB[0])), 1);
    ASSERT_EQ(KVP_SetRequestScope(h, S(oa), S(sa)), 0);
    EXPECT_EQ(KVP_EncryptData(h, S(sid), 3, S(data), 3), 119);
    EXPECT_EQ(KVP_NS_Encrypt(h, S(sid), 3, S(data), 3), 149);
}

// --- server certificate --------------------------------------------------------------

struct CertRow {
    const char* name;
    const char* cert;
    bool bind;
    const char* origin;
    int code;
    const char* reason;  // a part of the reason that follows the message of 102
};
void PrintTo(const CertRow& r, std::ostream* os) { *os << r.name; }

class ServerCert : public SessionTest, public ::testing::WithParamInterface<CertRow> {};

TEST_P(ServerCert, CheckedBeforeAnEnvelope) {
    const CertRow& r = GetParam();
    Open(48, r.bind);
    ASSERT_EQ(SetCert(r.cert), 0);
    std::string origin = r.origin, tab = "tab";
    if (!origin.empty()) {
        ASSERT_EQ(KVP_SetRequestScope(h, S(origin), S(tab)), 0);
    }
    std::string sid = "sid", data = "sealed?";
    const int expect = r.code == 0 ? 1 : r.code;
    // The message of 102 as it stands; the check's reason is handed out
    // apart, once.
    auto expectReason = [&](const std::string& got) {
        EXPECT_EQ(got, kMsg102);
        char* why = nullptr;
        int len = 0;
        ASSERT_EQ(KVP_TakeReason(h, &why, &len), 0);
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why, static_cast<size_t>(len)).find(r.reason), std::string::npos)
            << std::string(why, static_cast<size_t>(len));
        EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&why)), 0);
        char* again = nullptr;
        EXPECT_EQ(KVP_TakeReason(h, &again, &len), 0);
        EXPECT_EQ(again, nullptr);
    };
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), expect);
    if (r.code != 0) {
        expectReason(Returned());
        EXPECT_EQ(Session().nKeyALen, 0);
        EXPECT_EQ(Session().sid[0], '\0');
    }
    EXPECT_EQ(KVP_NS_EnvelopData(h, S(sid), 3, S(data), L(data)), expect);
    if (r.code != 0) {
        expectReason(Returned());
        EXPECT_EQ(C(h)->m_binNSKey.m_nLength, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerCert,
    ::testing::Values(CertRow{"Good", "server", false, "", 0, ""},
                      CertRow{"SelfSigned", "selfsigned", false, "", 102, "인증서 경로 구축 실패"},
                      CertRow{"Expired", "expired", false, "", 102, "만료된 인증서입니다."},
                      CertRow{"NoKeyEncipherment", "nokeyenc", false, "", 102,
                              "the key usage does not allow keyEncipherment"},
                      CertRow{"OtherHostSettingOff", "otherhost", false, "https://www.session.test", 0, ""},
                      CertRow{"OtherHostSettingOn", "otherhost", true, "https://www.session.test", 102,
                              "the certificate's DNS names do not name www.session.test"},
                      CertRow{"OwnHostSettingOn", "server", true, "https://WWW.session.test:8443", 0, ""},
                      CertRow{"SettingOnNoOrigin", "server", true, "", 102, "the page's origin names no host"}),
    [](const ::testing::TestParamInfo<CertRow>& i) { return std::string(i.param.name); });

// A check made ahead, apart from the context (as the agent makes it outside
// its command lock), answers the command's check: its verdict when it
// covers the certificate and page, a failure when it was not made or the
// certificate changed meanwhile; the verdict held is dropped again.
TEST_F(SessionTest, CheckMadeAheadAnswersTheCommand) {
    Open(48, false);
    std::string origin = "https://www.session.test", tab = "tab", sid = "sid", data = "sealed?";
    ASSERT_EQ(KVP_SetRequestScope(h, S(origin), S(tab)), 0);
    // The 102 text stays the fixed one; the verdict's reason is handed out
    // apart, for the agent's log.
    auto reason = [&] {
        char* why = nullptr;
        int len = 0;
        std::string text;
        if (KVP_TakeReason(h, &why, &len) == 0 && why) {
            text.assign(why, static_cast<size_t>(len));
            KVP_MemFree(h, reinterpret_cast<void**>(&why));
        }
        return text;
    };
    auto ahead = [&](const std::string& cert, bool run) {
        EXPECT_EQ(SetCert(cert), 0);
        void* check = nullptr;
        EXPECT_EQ(KVP_ServerCertCheckBegin(h, nullptr, 0, &check), 0);
        EXPECT_NE(check, nullptr);
        // Run needs nothing of the context: on a thread of its own.
        if (run) std::thread([check] { EXPECT_EQ(KVP_ServerCertCheckRun(check), 0); }).join();
        return check;
    };
    // The verdicts of a good and an expired certificate, each as made.
    EXPECT_EQ(KVP_ServerCertCheckHold(h, ahead("server", true)), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 1);
    EXPECT_EQ(KVP_ServerCertCheckHold(h, ahead("expired", true)), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 102);
    EXPECT_NE(reason().find("만료된 인증서입니다."), std::string::npos);
    // Checked the good one, then the page hands over the expired one.
    EXPECT_EQ(KVP_ServerCertCheckHold(h, ahead("server", true)), 0);
    ASSERT_EQ(SetCert("expired"), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 102);
    EXPECT_NE(reason().find("the certificate changed while it was checked"), std::string::npos);
    // Held without being made: the command fails rather than check itself.
    EXPECT_EQ(KVP_ServerCertCheckHold(h, ahead("server", false)), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 102);
    EXPECT_NE(reason().find("too many checks are under way"), std::string::npos);
    // Another page's command is not answered from this page's verdict.
    EXPECT_EQ(KVP_ServerCertCheckHold(h, ahead("server", true)), 0);
    std::string other = "https://other.session.test";
    ASSERT_EQ(KVP_SetRequestScope(h, S(other), S(tab)), 0);
    ASSERT_EQ(SetCert("server"), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 102);
    // Dropped: the command checks by itself again.
    EXPECT_EQ(KVP_ServerCertCheckHold(h, nullptr), 0);
    EXPECT_EQ(KVP_EnvelopData(h, S(sid), 3, S(data), L(data)), 1);
    // Nothing to check ahead without a certificate; a null check is refused.
    void* none = nullptr;
    std::string bad = "not base64 !";
    ASSERT_EQ(KVP_SetServerCert(h, S(bad), L(bad)), 2002);
    EXPECT_NE(KVP_ServerCertCheckBegin(h, nullptr, 0, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(KVP_ServerCertCheckRun(nullptr), 105);
    EXPECT_EQ(KVP_ServerCertCheckBegin(nullptr, nullptr, 0, &none), 100);
    EXPECT_EQ(KVP_ServerCertCheckHold(nullptr, ahead("server", false)), 100);
}

// The check trusts the configured root only as pinned, and says why not.
TEST_F(SessionTest, RootTrustedOnlyAsPinned) {
    const std::string pin = server->RootPin();
    ASSERT_FALSE(pin.empty());
    std::string otherPin = "00";
    for (int i = 1; i < 32; ++i) otherPin += ":00";
    const std::string dead = "http://127.0.0.1:" + std::to_string(qxtest::freePort()) + "/roots";
    const struct {
        const char* name;
        std::string dirUrl, pin;
        int code;
        std::string reason;
    } rows[] = {
        {"OpensslLine", server->RootUrl(), pin, 0, ""},
        {"NoPin", server->RootUrl(), "", ProcessCode::kNoRootCert, "CA_INFO1 (cn=SessionRootCA,o=QXTest,c=KR): root not pinned: no CA_SHA256"},
        {"OtherPin", server->RootUrl(), otherPin, ProcessCode::kNoRootCert, "): root fingerprint does not match CA_SHA256"},
        {"BadPin", server->RootUrl(), pin + ":00", ProcessCode::kNoRootCert, "): root not pinned: CA_SHA256 has 66 hex digits, not 64"},
        {"Unreachable", dead, pin, ProcessCode::kNoRootCert,
         "): root not reachable at DIR_URL/CA_DN " + dead + "/cn=SessionRootCA,o=QXTest,c=KR; root not reachable at DIR_URL " + dead},
    };
    const std::string der = ptest::FileText(server->file("server.der"));
    CBinary cert;
    cert.set(S(der), L(der));
    for (const auto& r : rows) {
        ptest::SessionServer::WriteToolkitConf(inst.path(), r.dirUrl, r.pin);
        ServerCertCheck check(0, inst.path().c_str());
        EXPECT_EQ(check.Verify(cert, nullptr, false), r.code) << r.name << ": " << check.Reason();
        if (r.code == 0) {
            EXPECT_TRUE(check.Reason().empty()) << r.name << ": " << check.Reason();
        } else {
            EXPECT_NE(check.Reason().find(r.reason), std::string::npos) << r.name << ": " << check.Reason();
        }
    }
}

TEST(ServerCertNames, HostMatching) {
    struct Row {
        const char* name;
        const char* host;
        bool match;
    };
    const Row rows[] = {
        {"www.session.test", "www.session.test", true}, {"WWW.Session.Test", "www.session.test", true},
        {"*.session.test", "www.session.test", true},   {"*.session.test", "a.b.session.test", false},
        {"*.session.test", "session.test", false},      {"session.test", "www.session.test", false},
        {"", "www.session.test", false},                {"www.session.test", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ServerCertCheck::NameMatchesHost(r.name, r.host), r.match) << r.name << " / " << r.host;
    EXPECT_EQ(ServerCertCheck::OriginHost("https://WWW.Example.com:8443/path"), "www.example.com");
    EXPECT_EQ(ServerCertCheck::OriginHost("http://example.com"), "example.com");
    EXPECT_EQ(ServerCertCheck::OriginHost("https://[::1]:443"), "::1");
    EXPECT_EQ(ServerCertCheck::OriginHost(nullptr), "");
    EXPECT_EQ(ServerCertCheck::CommonName("c=KR,o=QXTest,cn=www.session.test"), "www.session.test");
    EXPECT_EQ(ServerCertCheck::CommonName("CN=a.test, O=x"), "a.test");
    EXPECT_EQ(ServerCertCheck::CommonName("o=x"), "");
    std::string names[4];
    int n = 0;
    ServerCertCheck::DnsNames("DNS Name=a.test, DNS Name=b.test, URL=http://c", names, 4, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(names[0], "a.test");
    EXPECT_EQ(names[1], "b.test");
}

// --- read-outs and the function table --------------------------------------------------

TEST_F(SessionTest, CertInfoAndSerial) {
    Open(48);
    tagSELCERTDETAIL& d = C(h)->m_selCertDetail;
    strcpy(d.szSerialNo, "01 02 03");
    strcpy(d.szSubjectDN, "cn=holder,o=QXTest,c=KR");
    strcpy(d.szEncCertB64, "MIIB");
    struct Row {
        const char* key;
        const char* value;  // null: nothing handed out
    };
    const Row rows[] = {{"serial_no", "01 02 03"},  {"SERIAL_NO", "01 02 03"}, {"serial", nullptr},
                        {"subject_dn", "cn=holder,o=QXTest,c=KR"}, {"enc_cert", "MIIB"}, {"issuer_dn", nullptr},
                        {"date_not_after", nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        char marker = 'm';
        char* out = &marker;
        int len = -1;
        KVP_GetCertInfo(h, const_cast<char*>(r.key), &out, &len);
        if (!r.value) {
            EXPECT_EQ(len, 0);
            EXPECT_EQ(out, &marker);
            continue;
        }
        ASSERT_NE(out, &marker);
        EXPECT_EQ(std::string(out, static_cast<size_t>(len)), r.value);
        EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&out)), 0);
    }
    char* out = nullptr;
    int len = 0;
    KVP_GetCertDN(h, &out, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "cn=holder,o=QXTest,c=KR");
    KVP_MemFree(h, reinterpret_cast<void**>(&out));
    // The read-outs leave the return buffer alone.
    EXPECT_EQ(Returned(), "<none>");

    KVP_NS_GetCertSerialNum(h);
    EXPECT_EQ(Returned(), "<none>");
    C(h)->m_binNSSerialNum = const_cast<char*>("3A 7F");
    KVP_NS_GetCertSerialNum(h);
    EXPECT_EQ(Returned(), "3A 7F");
    EXPECT_EQ(C(h)->SetVerifyRootCert(), 0);
}

void Marker() {}

TEST(SessionTable, FunctionTableSlots) {
    KVP_FUNCTION_LIST t;
    for (KVP_ENTRY& e : t.slot) e = &Marker;
    const KVP_ENTRY marker = t.slot[5];
    ASSERT_EQ(KVP_GetFunctionList(&t), 0);
    EXPECT_EQ(t.slot[24], reinterpret_cast<KVP_ENTRY>(&KVP_EnvelopData));
    EXPECT_EQ(t.slot[25], reinterpret_cast<KVP_ENTRY>(&KVP_EncryptData));
    EXPECT_EQ(t.slot[26], reinterpret_cast<KVP_ENTRY>(&KVP_DecryptData));
    EXPECT_EQ(t.slot[27], reinterpret_cast<KVP_ENTRY>(&KVP_EncryptData2));
    EXPECT_EQ(t.slot[28], reinterpret_cast<KVP_ENTRY>(&KVP_DecryptData2));
    EXPECT_EQ(t.slot[32], reinterpret_cast<KVP_ENTRY>(&KVP_GetCertInfo));
    EXPECT_EQ(t.slot[33], reinterpret_cast<KVP_ENTRY>(&KVP_GetCertDN));
    EXPECT_EQ(t.slot[36], reinterpret_cast<KVP_ENTRY>(&KVP_NS_EnvelopData));
    EXPECT_EQ(t.slot[37], reinterpret_cast<KVP_ENTRY>(&KVP_NS_Encrypt));
    EXPECT_EQ(t.slot[38], reinterpret_cast<KVP_ENTRY>(&KVP_NS_Decrypt));
    EXPECT_EQ(t.slot[39], reinterpret_cast<KVP_ENTRY>(&KVP_NS_GetCertSerialNum));
    for (int empty : {5, 17, 21, 22}) EXPECT_EQ(t.slot[empty], marker) << empty;
}

}  // namespace
