// The bridge on the real process library, with the dialog entry point
// answered by a scripted stand-in from openssl fixtures: a signature made
// through the bridge verifies with `openssl cms -verify`; and two pages,
// driven through the agent's dispatcher, see nothing of each other's
// certificate, key or results, also after Logout and expiry.
#include <json/json.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BridgeBackend.h"
#include "DebugViewWin32.h"
#include "DialogStandIn.h"
#include "GenKey.h"
#include "DispatchClient.h"
#include "KestrovanInterface.h"
#include "KestrovanNPDlg.h"
#include "KestrovanProcessAPI.h"

namespace {

using dialog::FileText;
using dialog::kCms;
using dialog::Pkcs8Der;

const char kOriginA[] = "https://a.session.test";
const char kOriginB[] = "https://b.session.test";

CBinary Bin(const std::string& s) {
    CBinary b;
    b.set(const_cast<char*>(s.data()), static_cast<int>(s.size()));
    return b;
}

std::string B64(const std::string& bytes) {
    qxtest::TempDir t;
    qxtest::writeFile(t.file("in"), bytes);
    return dialog::Trim(dialog::Shell("openssl base64 -A -in " + qxtest::shq(t.file("in"))));
}

std::string Str(const CBinary& b) { return b.m_pData ? std::string(b.m_pData, b.m_nLength) : std::string(); }

dialog::Answer Signer() {
    static const std::string cert = FileText(kCms + "sign256.der");
    static const std::string key = Pkcs8Der(kCms + "sign256.key.pem");
    dialog::Answer a = dialog::Confirmed();
    memset(a.info.szSignCert, 0, sizeof a.info.szSignCert);
    memset(a.info.szSignPriKey, 0, sizeof a.info.szSignPriKey);
    dialog::Put(a.info.szSignCert, &a.info.nSignCertLen, cert);
    dialog::Put(a.info.szSignPriKey, &a.info.nSignPriKeyLen, key);
    return a;
}

class BridgeProcess : public ptest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        dialog::queue.clear();
        dialog::calls = 0;
        server->WriteConfig(inst.path(), "", "", false);
        // Without arguments the library makes its context and starts no GUI loop.
        bridge.m_nArgc = 0;
        bridge.m_binyInstallPath = const_cast<char*>(inst.path().c_str());
        ASSERT_EQ(bridge.InitQT(), 0);
        ASSERT_NE(bridge.m_pProcessContext, nullptr);
        h = nullptr;  // the bridge owns the context
    }
    void TearDown() override { bridge.UnInit(); }

    int InitBridge() {
        CBinary ignored, cert = Bin(server->text("server.b64")), oid, logo;
        return bridge.Init(ignored, cert, 48, 3, oid, 1, 0, logo);
    }
    // The payload of a frame of the given type, unwrapped by the fake server.
    std::string Unframe(const std::string& text, int type) {
        std::vector<std::string> r = server->Ask("unframe " + text);
        EXPECT_EQ(r.size(), 2u) << ptest::Join(r);
        if (r.size() != 2) return "";
        EXPECT_EQ(r[0], std::to_string(type));
        return ptest::Unhex(r[1]);
    }
    std::string Unbase64(const std::string& text) {
        qxtest::writeFile(tmp.file("b64"), text + "\n");
        dialog::Shell("openssl base64 -d -A -in " + qxtest::shq(tmp.file("b64")) + " -out " +
                      qxtest::shq(tmp.file("bin")));
        return FileText(tmp.file("bin"));
    }
    // `openssl cms -verify` of a DER SignedData against the test root: the content.
    std::string Verified(const std::string& der) {
        qxtest::writeFile(tmp.file("chain.pem"), FileText(kCms + "root.pem") + FileText(kCms + "ica.pem"));
        qxtest::writeFile(tmp.file("sd.der"), der);
        std::string out;
        EXPECT_EQ(qxtest::openssl("cms -verify -inform DER -in " + qxtest::shq(tmp.file("sd.der")) + " -CAfile " +
                                      qxtest::shq(tmp.file("chain.pem")) + " -out " + qxtest::shq(tmp.file("out")),
                                  &out),
                  0)
            << out;
        return FileText(tmp.file("out"));
    }

    CKestrovanInterface bridge;
    qxtest::TempDir tmp;
};

TEST_F(BridgeProcess, SignedDataVerifiesWithOpenssl) {
    bridge.SetRequestScope(kOriginA, "tab1");
    ASSERT_EQ(InitBridge(), 0);
    dialog::queue.push_back(Signer());
    CBinary sid = Bin("sid-1"), data = Bin("bridge content");
    ASSERT_EQ(bridge.SignedData(sid, 1, data), 1);
    EXPECT_EQ(dialog::calls, 1);
    EXPECT_EQ(dialog::origin, kOriginA) << "the dialog names the asking page";
    EXPECT_EQ(Verified(Unframe(Str(bridge.m_binyReturnData), 20)), "bridge content");

    // A failing call replaces the result with the library's text.
    CBinary empty;
    EXPECT_EQ(bridge.SignedData(empty, 1, data), 105);
    EXPECT_EQ(Str(bridge.m_binyReturnData), CKestrovanProcessInterface::MessageText(105));

    // Logout leaves the context for the other pages; the page itself gets
    // the library's answer for a missing context, and an empty result.
    CBinary ignored;
    bridge.Logout(ignored);
    EXPECT_NE(bridge.m_pProcessContext, nullptr);
    EXPECT_TRUE(bridge.m_binyReturnData.isEmpty());
    EXPECT_EQ(bridge.SignedData(sid, 0, data), 100);
    EXPECT_TRUE(bridge.m_binyReturnData.isEmpty()) << Str(bridge.m_binyReturnData);
}

// The hash the bridge initialises the library with, which the session keys
// are derived with as the web servers derive them: code 2, the toolkit's MD5.
TEST_F(BridgeProcess, InitHashIsTheToolkitsMd5) {
    bridge.SetRequestScope(kOriginA, "tab1");
    ASSERT_EQ(InitBridge(), 0);
    CKestrovanProcessInterface* ctx = static_cast<CKestrovanProcessInterface*>(bridge.m_pProcessContext);
    const int md5 = CKestrovanInterface::kHashMd5;
    EXPECT_EQ(md5, 2);
    EXPECT_EQ(ctx->m_nHashAlg, md5);
    CBinary digest;
    ASSERT_NE(ctx->m_pGenKey, nullptr);
    ASSERT_EQ(ctx->m_pGenKey->Hash(md5, "abc", 3, digest), 0);
    std::string hex;
    for (int i = 0; i < digest.m_nLength; ++i) {
        char two[3];
        snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(digest.m_pData[i]));
        hex += two;
    }
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");  // RFC 1321, MD5 ("abc")
}

time_t g_agentNow = 1700000000;
time_t AgentClock() { return g_agentNow; }

// Texts travel %XX-encoded.
std::string Pct(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class BridgeAgent : public BridgeProcess {
protected:
    void SetUp() override {
        BridgeProcess::SetUp();
        backend.reset(new BridgeBackend(&bridge, nullptr));
        app.m_pKestrovanInterface = &bridge;
        app.SetClock(&AgentClock);
        app.SetBackend(backend.get());
        g_agentNow = 1700000000;
        dialog::g_now = 1700000000;
        bridge.SetRequestScope(kOriginA, "tab1");
        ASSERT_EQ(InitBridge(), 0);
        static_cast<CKestrovanProcessInterface*>(bridge.m_pProcessContext)->m_pfnClock = &dialog::FakeClock;
    }
    void TearDown() override {
        app.SetBackend(nullptr);
        BridgeProcess::TearDown();
    }
    qxtest::Reply Send(const std::string& origin, const std::string& sid, const std::string& id,
                       const Json::Value& params = Json::Value(Json::objectValue)) {
        std::string body = qxtest::requestBody(id, sid, params);
        qxtest::Reply r = qxtest::dispatch(app, body.c_str(), origin);
        EXPECT_TRUE(r.parsed) << r.text;
        return r;
    }
    // Page A puts its memory certificate and key in the library.
    void SetMemoryPair(const std::string& origin, const std::string& sid) {
        // The library confirms the handed pair in the dialog.
        dialog::queue.push_back(Signer());
        const int before = dialog::calls;
        Json::Value p(Json::objectValue);
        p["0"] = Pct(B64(FileText(kCms + "sign256.der")));
        p["1"] = Pct(B64(Pkcs8Der(kCms + "sign256.key.pem")));
        qxtest::Reply r = Send(origin, sid, "SetCertAndPriekey", p);
        ASSERT_EQ(r.json["ResultCode"].asString(), "1") << r.text;
        EXPECT_EQ(dialog::calls, before + 1);
        EXPECT_EQ(dialog::origin, origin) << "the dialog names the asking page";
    }
    // Init's parameters: the server certificate text and the CA type, with
    // algorithm 48, load type 1 and no logo.
    static Json::Value InitParams(const std::string& cert, const char* caType) {
        Json::Value p(Json::objectValue);
        p["0"] = "";
        p["1"] = cert;
        p["2"] = "48";
        p["3"] = caType;
        p["4"] = "";
        p["5"] = "1";
        p["6"] = "0";
        p["7"] = "";
        return p;
    }
    qxtest::Reply SignMemory(const std::string& origin, const std::string& sid, const std::string& data) {
        Json::Value p(Json::objectValue);
        p["0"] = "1";
        p["1"] = "0";
        p["2"] = Pct(data);
        return Send(origin, sid, "SignedData_PKCS7", p);
    }

    CKestrovanNPDlg app;
    std::unique_ptr<BridgeBackend> backend;
};

TEST_F(BridgeAgent, SecondOriginFindsNothingOfTheFirst) {
    SetMemoryPair(kOriginA, "S1");
    qxtest::Reply a = SignMemory(kOriginA, "S1", "page A data");
    ASSERT_EQ(a.json["ResultCode"].asString(), "1") << a.text;
    const std::string signedA = a.json["ResultMessage"].asString();
    EXPECT_EQ(Verified(Unbase64(signedA)), "page A data");

    // B, and A under another SessionID: no pair to sign with.
    for (const auto& page : {std::make_pair(std::string(kOriginB), std::string("S1")),
                             std::make_pair(std::string(kOriginA), std::string("S2"))}) {
        SCOPED_TRACE(page.first + " " + page.second);
        qxtest::Reply r = SignMemory(page.first, page.second, "other");
        EXPECT_EQ(r.json["ResultCode"].asString(), "106") << r.text;
        EXPECT_EQ(r.json["ResultMessage"].asString().find(signedA.substr(0, 40)), std::string::npos);
        // GetReturnData gives the page's own last result, never A's signature.
        qxtest::Reply g = Send(page.first, page.second, "GetReturnData");
        EXPECT_EQ(g.json["ResultCode"].asString(), "0");
        EXPECT_EQ(g.json["ResultMessage"].asString(), r.json["ResultMessage"].asString());
    }
    // A page that ran no bridge command reads an empty result.
    qxtest::Reply fresh = Send(kOriginB, "S9", "GetReturnData");
    EXPECT_EQ(fresh.json["ResultMessage"].asString(), "");
    // A still reads its own.
    qxtest::Reply g = Send(kOriginA, "S1", "GetReturnData");
    EXPECT_EQ(g.json["ResultMessage"].asString(), signedA);

    // Logout of B leaves A's pair and the context.
    Send(kOriginB, "S1", "Logout");
    EXPECT_EQ(SignMemory(kOriginA, "S1", "again").json["ResultCode"].asString(), "1");
    // Logout of A ends A's pair: the same page afterwards is answered as
    // without a context, with nothing in its result.
    Send(kOriginA, "S1", "Logout");
    EXPECT_EQ(app.getSessionSize(), 2);  // A under S2 and B under S9 remain
    EXPECT_EQ(SignMemory(kOriginA, "S1", "after logout").json["ResultCode"].asString(), "100");
    EXPECT_EQ(Send(kOriginA, "S1", "GetReturnData").json["ResultMessage"].asString(), "");
    EXPECT_NE(bridge.m_pProcessContext, nullptr);
}

// After its Logout a page (origin and SessionID) gets the library's answer
// for a missing context from every bridge command, 100 and an empty result,
// no window and nothing run on defaults, until it calls Init or InitAdd
// again; other pages, the same origin's other SessionIDs included, go on.
TEST_F(BridgeAgent, LogoutEndsThePageUntilItsInit) {
    auto init = [&](const std::string& origin, const std::string& sid, const char* command) {
        Json::Value p(Json::objectValue);
        p["0"] = "";
        p["1"] = Pct(server->text("server.b64"));
        p["2"] = "48";
        p["3"] = "3";
        p["4"] = "";
        p["5"] = "1";
        p["6"] = "0";
        p["7"] = command == std::string("Init") ? "" : "0";
        return Send(origin, sid, command, p).json["ResultCode"].asString();
    };
    auto envelop = [&](const std::string& origin, const std::string& sid) {
        Json::Value p(Json::objectValue);
        p["0"] = "s";
        p["1"] = "sealed";
        return Send(origin, sid, "EnvelopData", p);
    };
    ASSERT_EQ(init(kOriginA, "S1", "Init"), "1");
    ASSERT_EQ(init(kOriginA, "S2", "Init"), "1");
    ASSERT_EQ(init(kOriginB, "S1", "Init"), "1");
    ASSERT_EQ(envelop(kOriginA, "S1").json["ResultCode"].asString(), "1");

    Send(kOriginA, "S1", "Logout");
    struct Command {
        const char* id;
        std::vector<std::pair<const char*, const char*>> params;
    };
    const Command commands[] = {
        {"SignedData", {{"0", "s"}, {"1", "1"}, {"2", "data"}}},
        {"EnvelopData", {{"0", "s"}, {"1", "data"}}},
        {"NS_EnvelopData", {{"0", "s"}, {"1", "data"}}},
        {"Encrypt", {{"0", "s"}, {"1", "data"}}},
        {"Login", {{"0", "s"}, {"1", "data"}}},
        {"SignedData_PKCS7", {{"0", "0"}, {"1", "0"}, {"2", "data"}}},
        {"setSessionID", {{"0", "s"}}},
        {"GetSelectCertInfo", {}},
    };
    const int windows = dialog::calls;
    for (int round = 0; round < 2; ++round) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.id) + " round " + std::to_string(round));
            Json::Value p(Json::objectValue);
            for (const auto& kv : c.params) p[kv.first] = kv.second;
            qxtest::Reply r = Send(kOriginA, "S1", c.id, p);
            EXPECT_EQ(r.json["ResultCode"].asString(), "100") << r.text;
            EXPECT_EQ(r.json.get("ResultMessage", "").asString(), "") << r.text;
            EXPECT_EQ(Send(kOriginA, "S1", "GetReturnData").json["ResultMessage"].asString(), "");
        }
    }
    EXPECT_EQ(dialog::calls, windows) << "no window for a page that logged out";
    // The others go on.
    EXPECT_EQ(envelop(kOriginB, "S1").json["ResultCode"].asString(), "1");
    EXPECT_EQ(envelop(kOriginA, "S2").json["ResultCode"].asString(), "1");
    // Init, or InitAdd, is the page's fresh start.
    ASSERT_EQ(init(kOriginA, "S1", "Init"), "1");
    qxtest::Reply again = envelop(kOriginA, "S1");
    EXPECT_EQ(again.json["ResultCode"].asString(), "1") << again.text;
    Send(kOriginA, "S1", "Logout");
    EXPECT_EQ(envelop(kOriginA, "S1").json["ResultCode"].asString(), "100");
    ASSERT_EQ(init(kOriginA, "S1", "InitAdd"), "1");
    EXPECT_EQ(envelop(kOriginA, "S1").json["ResultCode"].asString(), "1");
}

// The lines of the agent's daily log files in dir.
std::vector<std::string> LogLines(const std::string& dir) {
    std::vector<std::string> lines;
    DIR* d = opendir(dir.c_str());
    if (!d) return lines;
    while (struct dirent* e = readdir(d)) {
        if (std::string(e->d_name).rfind("kestrovan4np_", 0) != 0) continue;
        std::string text = FileText(dir + "/" + e->d_name);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    closedir(d);
    return lines;
}

// A server certificate the check refuses: the page reads 102 with the
// message table's text as it stands; why goes to the agent's log, one line
// that names the page's origin.
TEST_F(BridgeAgent, RefusedServerCertAnswersTheTextTheLogSaysWhy) {
    qxtest::TempDir logs;
    qxtest::writeFile(inst.file("_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=" + logs.path() + "/\n");
    CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(inst.path().c_str()));
    ASSERT_EQ(Send(kOriginB, "S1", "Init", InitParams(Pct(server->text("nokeyenc.b64")), "3")).json["ResultCode"].asString(),
              "1");
    const std::string text = CKestrovanProcessInterface::MessageText(102);
    for (const char* command : {"EnvelopData", "NS_EnvelopData"}) {
        SCOPED_TRACE(command);
        Json::Value e(Json::objectValue);
        e["0"] = "s";
        e["1"] = "sealed";
        qxtest::Reply r = Send(kOriginB, "S1", command, e);
        EXPECT_EQ(r.json["ResultCode"].asString(), "102") << r.text;
        EXPECT_EQ(r.json["ResultMessage"].asString(), text);
        EXPECT_EQ(Send(kOriginB, "S1", "GetReturnData").json["ResultMessage"].asString(), text);
    }
    remove(inst.file("_ZO4VA_LOG_").c_str());
    int said = 0;
    for (const std::string& line : LogLines(logs.path())) {
        if (line.find("keyEncipherment") == std::string::npos) continue;
        ++said;
        EXPECT_NE(line.find(kOriginB), std::string::npos) << line;
    }
    EXPECT_EQ(said, 2) << "one line for each refusal";
}

// A library result larger than a page keeps is answered whole (it verifies
// with openssl) and not kept: GetReturnData then answers as for a page
// without a result, never with the page's earlier one.
TEST_F(BridgeAgent, LargeResultAnsweredNotKept) {
    SetMemoryPair(kOriginA, "S1");
    qxtest::Reply a = SignMemory(kOriginA, "S1", "small");
    ASSERT_EQ(a.json["ResultCode"].asString(), "1") << a.text;
    ASSERT_NE(Send(kOriginA, "S1", "GetReturnData").json["ResultMessage"].asString(), "");
    std::string data(3300000, 'd');
    for (size_t i = 0; i < data.size(); i += 1021) data[i] = static_cast<char>('a' + i % 26);
    qxtest::Reply big = SignMemory(kOriginA, "S1", data);
    ASSERT_EQ(big.json["ResultCode"].asString(), "1") << big.text.substr(0, 300);
    const std::string signedBig = big.json["ResultMessage"].asString();
    const size_t bound = _tKV4NPSESSION::kMaxKeptResult;
    EXPECT_GT(signedBig.size(), bound);
    EXPECT_TRUE(Verified(Unbase64(signedBig)) == data) << "the whole signature of the whole input";
    EXPECT_EQ(Send(kOriginA, "S1", "GetReturnData").json["ResultMessage"].asString(), "");
}

// A full origin (the library's texts of its pages) makes room from its least
// recently used pages: each new page's Init is served, the oldest page then
// starts afresh (its memory pair is gone: 106), another origin keeps its own.
TEST_F(BridgeAgent, FullOriginEndsItsLeastRecentlyUsedPage) {
    SetMemoryPair(kOriginA, "old");
    ASSERT_EQ(SignMemory(kOriginA, "old", "x").json["ResultCode"].asString(), "1");
    SetMemoryPair(kOriginB, "S1");
    const std::string cert(65000, 'C');
    const int pages = 2 * KVP_MAX_ORIGIN_KEPT / static_cast<int>(cert.size());
    for (int i = 0; i < pages; ++i) {
        qxtest::Reply r = Send(kOriginA, "p" + std::to_string(i), "Init", InitParams(cert, "15"));
        ASSERT_NE(r.json["ResultCode"].asString(), "1001") << i << " " << r.text.substr(0, 300);
    }
    EXPECT_EQ(SignMemory(kOriginA, "old", "y").json["ResultCode"].asString(), "106");
    EXPECT_EQ(SignMemory(kOriginB, "S1", "y").json["ResultCode"].asString(), "1");
}

TEST_F(BridgeAgent, SessionExpiryEndsThePagesScope) {
    // Session with a short timeout, then a memory pair.
    Json::Value install(Json::objectValue);
    install["0"] = "S1";
    install["1"] = "test";
    install["2"] = "1";
    Send(kOriginA, "S1", "InstallCheck", install);
    SetMemoryPair(kOriginA, "S1");
    ASSERT_EQ(SignMemory(kOriginA, "S1", "x").json["ResultCode"].asString(), "1");
    // The page stays away longer than its timeout: the expiry pass ends it.
    g_agentNow += 61;
    app.ExpirePass(g_agentNow);
    EXPECT_EQ(app.getSessionSize(), 0);
    EXPECT_EQ(SignMemory(kOriginA, "S1", "y").json["ResultCode"].asString(), "106");
}

TEST_F(BridgeAgent, ExpiryPassDropsWhatOutlivedItsLifetime) {
    SetMemoryPair(kOriginA, "S1");
    ASSERT_EQ(SignMemory(kOriginA, "S1", "x").json["ResultCode"].asString(), "1");
    CKestrovanProcessInterface* ctx = static_cast<CKestrovanProcessInterface*>(bridge.m_pProcessContext);
    ASSERT_GT(ctx->m_binMemCert.m_nLength, 0);
    // Past the key cache's lifetime, one pass of the expiry thread wipes the
    // pair although no command came.
    dialog::g_now += ctx->m_nKeyCacheMinutes * 60;
    app.ExpirePass(g_agentNow);
    EXPECT_EQ(ctx->m_binMemCert.m_nLength, 0);
}

}  // namespace
