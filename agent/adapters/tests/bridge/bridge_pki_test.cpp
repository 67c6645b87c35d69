// The PKI adapter's dialog through the bridge, driven through the agent
// with the recording stand-in process library: the library hears of the
// asking page before the dialog, the dialog gets that page's origin record
// and the options the adapter forces (CA mask 15, load type 1), and a page
// that signs after another is named afresh.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AdapterBackend.h"
#include "BridgeBackend.h"
#include "DebugViewWin32.h"
#include "DispatchClient.h"
#include "KestrovanInterface.h"
#include "KestrovanNPDlg.h"
#include "KestrovanProcessAPI.h"
#include "RecordingProcessLibrary.h"
#include "TestUtil.h"

namespace {

class BridgePki : public ::testing::Test {
protected:
    void SetUp() override {
        CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(dir.path().c_str()));
        REC_Reset();
        static char arg0[] = "Kestrovan4NP";
        static char* argv[] = {arg0, nullptr};
        bridge.m_nArgc = 1;
        bridge.m_ppArgv = argv;
        bridge.m_binyInstallPath = const_cast<char*>(dir.path().c_str());
        ASSERT_EQ(bridge.InitQT(), 0);
        pki.SetKestrovanInterface(&bridge, &CKestrovanInterface::ShowCertFor);
        app.m_pKestrovanInterface = &bridge;
        app.SetBackend(&backend);
    }
    void TearDown() override { app.SetBackend(nullptr); }
    qxtest::Reply Send(const std::string& origin, const std::string& sid, const std::string& id,
                       const Json::Value& params = Json::Value(Json::objectValue)) {
        std::string body = qxtest::requestBody(id, sid, params);
        return qxtest::dispatch(app, body.c_str(), origin);
    }
    // The library calls from the last scope naming on.
    std::vector<std::string> SinceScope() const {
        const std::vector<std::string>& all = rec::Calls();
        size_t at = all.size();
        for (size_t i = all.size(); i-- > 0;)
            if (all[i].rfind("KVP_SetRequestScope", 0) == 0) {
                at = i;
                break;
            }
        return std::vector<std::string>(all.begin() + static_cast<long>(at), all.end());
    }

    qxtest::TempDir dir;
    CKestrovanInterface bridge;
    CPKI_Interface pki;
    CCAPI_Interface capi;
    AdapterBackend adapters{&pki, &capi, nullptr};
    BridgeBackend backend{&bridge, &adapters};
    CKestrovanNPDlg app;
};

TEST_F(BridgePki, DialogNamesTheAskingPage) {
    ASSERT_EQ(Send("https://a.example", "S1", "PKI_Init").json["ResultCode"].asInt(), 0);
    Json::Value p(Json::objectValue);
    p["3"] = "data";
    // The dialog is cancelled.
    REC_Answer(0, nullptr, 0);   // KVP_Init
    REC_Answer(-1, nullptr, 0);  // KVP_ShowCert
    qxtest::Reply r = Send("https://a.example", "S1", "PKI_SignedData", p);
    EXPECT_EQ(r.json["ResultCode"].asInt(), -1) << r.text;
    const std::string install = dir.path();
    EXPECT_EQ(SinceScope(), (std::vector<std::string>{
                                "KVP_SetRequestScope|s:https://a.example|s:S1",
                                "KVP_Init|i:48|i:2|s:" + install,
                                "KVP_ShowCert|b:0|init:1|load:15/1|origin:https://a.example|extra|sel",
                            }));
    // Another page asks next: the library hears of it before its dialog.
    ASSERT_EQ(Send("https://b.example", "S7", "PKI_Init").json["ResultCode"].asInt(), 0);
    REC_Answer(0, nullptr, 0);
    REC_Answer(-1, nullptr, 0);
    Send("https://b.example", "S7", "PKI_SignedData", p);
    std::vector<std::string> b = SinceScope();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], "KVP_SetRequestScope|s:https://b.example|s:S7");
    EXPECT_EQ(b[2], "KVP_ShowCert|b:0|init:1|load:15/1|origin:https://b.example|extra|sel");
}

// The PKI adapter's window is Korean whatever the page chose; the
// library's own windows follow the page's SetLanguageOption (else the
// library's default, 0, English), and what another page chose in between
// changes neither.
TEST_F(BridgePki, AdapterWindowKoreanLibraryWindowsThePages) {
    struct Page {
        const char* origin;
        const char* option;  // SetLanguageOption's argument; null: none
        int language;        // the library's language type for its own windows
    };
    const Page pages[] = {{"https://en.example", "1", 2}, {"https://plain.example", nullptr, 0},
                          {"https://ko.example", "0", 1}};
    for (const Page& page : pages) {
        ASSERT_EQ(Send(page.origin, "S1", "PKI_Init").json["ResultCode"].asInt(), 0);
        if (!page.option) continue;
        Json::Value o(Json::objectValue);
        o["0"] = page.option;
        Send(page.origin, "S1", "SetLanguageOption", o);
    }
    Json::Value p(Json::objectValue);
    p["3"] = "data";
    for (int round = 0; round < 2; ++round) {
        for (const Page& page : pages) {
            SCOPED_TRACE(std::string(page.origin) + " round " + std::to_string(round));
            REC_Answer(0, nullptr, 0);   // KVP_Init
            REC_Answer(-1, nullptr, 0);  // KVP_ShowCert: cancelled
            Send(page.origin, "S1", "PKI_SignedData", p);
            // The library's own windows read its "LanguageType": the page's.
            std::string held = "KVP_SetPropertyN|s:LanguageType|i:0";
            for (const std::string& c : rec::Calls())
                if (c.rfind("KVP_SetPropertyN|s:LanguageType|", 0) == 0) held = c;
            EXPECT_EQ(held, "KVP_SetPropertyN|s:LanguageType|i:" + std::to_string(page.language));
            // The adapter's window: language 1, Korean.
            EXPECT_EQ(rec::Calls().back(),
                      std::string("KVP_ShowCert|b:0|init:1|load:15/1|origin:") + page.origin + "|extra|sel");
        }
    }
}

// After its Logout the page's PKI_ window is not offered either: the library
// answers as without a context (100), until the page's Init; another page's
// window opens.
TEST_F(BridgePki, NoWindowAfterLogoutUntilInit) {
    Json::Value p(Json::objectValue);
    p["3"] = "data";
    ASSERT_EQ(Send("https://a.example", "S1", "PKI_Init").json["ResultCode"].asInt(), 0);
    Send("https://a.example", "S1", "Logout");
    qxtest::Reply r = Send("https://a.example", "S1", "PKI_SignedData", p);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 100) << r.text;
    EXPECT_EQ(r.json.get("ResultMessage", "").asString(), "") << r.text;
    REC_Answer(0, nullptr, 0);   // KVP_Init
    REC_Answer(-1, nullptr, 0);  // KVP_ShowCert: cancelled
    EXPECT_EQ(Send("https://b.example", "S1", "PKI_SignedData", p).json["ResultCode"].asInt(), -1);
    Json::Value init(Json::objectValue);
    init["1"] = "cert";
    init["2"] = "48";
    EXPECT_EQ(Send("https://a.example", "S1", "Init", init).json["ResultCode"].asInt(), 1);
    REC_Answer(0, nullptr, 0);
    REC_Answer(-1, nullptr, 0);
    EXPECT_EQ(Send("https://a.example", "S1", "PKI_SignedData", p).json["ResultCode"].asInt(), -1);
}

TEST_F(BridgePki, SessionEndReachesTheLibrary) {
    Send("https://a.example", "S1", "PKI_Init");
    REC_Reset();
    void* h = nullptr;
    KVP_InitQT(&h, 0, nullptr);  // keep the stand-in's handle live
    Send("https://a.example", "S1", "Logout");
    bool ended = false;
    for (const std::string& c : rec::Calls())
        if (c == "KVP_EndScope|s:https://a.example|s:S1")
            ended = true;
    EXPECT_TRUE(ended);
    for (const std::string& c : rec::Calls()) EXPECT_NE(c, "KVP_UnInit") << "Logout keeps the context";
}

// GetCertInfo's names reach the page as Korean UTF-8: the issuer is the
// toolkit's DN text (code page 949), the subject comes from the selection
// window as UTF-8 (and is read as code page 949 only when it is not UTF-8);
// other fields pass as they are.
TEST_F(BridgePki, CertInfoNamesReadAsKorean) {
    void* h = nullptr;
    KVP_InitQT(&h, 0, nullptr);  // keep the stand-in's handle live
    struct Case {
        const char* key;
        std::string answer;
        std::string want;
    };
    const Case cases[] = {
        {"subject_dn", "cn=\xC8\xAB\xB1\xE6\xB5\xBF,o=\xC7\xD1\xB1\xB9", "cn=홍길동,o=한국"},
        {"ISSUER_DN", "cn=\xC7\xD1\xB1\xB9 CA", "cn=한국 CA"},
        {"subject_dn", "cn=\xB0", "cn=\xEF\xBF\xBD"},  // a lead byte without trail
        {"subject_dn", "cn=홍길동", "cn=홍길동"},         // UTF-8 from the window
        {"serial_no", "01ab", "01ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        REC_Answer(0, c.answer.data(), static_cast<int>(c.answer.size()));
        Json::Value p(Json::objectValue);
        p["0"] = c.key;
        qxtest::Reply r = Send("https://a.example", "S1", "GetCertInfo", p);
        EXPECT_EQ(r.json["ResultMessage"].asString(), c.want) << r.text;
    }
}

}  // namespace

namespace {

// A back end behind the bridge that makes checks ahead for its own rows and
// records what reaches it.
class CheckingFallback : public CommandBackend {
public:
    void Run(const CommandTable::Row& row, CommandArgs&, CommandOutcome* out) override {
        steps.push_back(std::string("run ") + row.operation + (held ? " held" : ""));
        out->rc = 0;
    }
    std::string AdapterResult(CommandTable::Adapter) override { return ""; }
    std::string BridgeResult() override { return ""; }
    void* PrepareCheck(const CommandTable::Row& row, CommandArgs&) override {
        steps.push_back(std::string("prepare ") + row.operation);
        return &mine;
    }
    void RunCheck(void* check) override { steps.push_back(check == &mine ? "check mine" : "check other"); }
    void HoldCheck(void* check) override {
        if (check) steps.push_back(check == &mine ? "hold mine" : "hold other");
        held = check;
    }
    int mine = 0;
    void* held = nullptr;
    std::vector<std::string> steps;
};

}  // namespace

// The bridge hands the check of another back end's row to that back end:
// prepared, made and held there, with its own check in hand.
TEST(BridgeChecks, AnotherBackEndsRowKeepsItsCheck) {
    qxtest::TempDir dir;
    CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(dir.path().c_str()));
    CKestrovanInterface bridge;
    CheckingFallback fallback;
    BridgeBackend backend{&bridge, &fallback};
    CKestrovanNPDlg app;
    app.m_pKestrovanInterface = &bridge;
    app.SetBackend(&backend);
    Json::Value p(Json::objectValue);
    p["0"] = "<doc/>";
    for (const char* id : {"XBSP_VerifyXMLDSIG", "XBSP_VerifyXMLSignCert", "XBSP_VerifySOAPDSIG",
                           "XBSP_VerifySOAPSignCert", "XBSP_GetRandom"}) {
        SCOPED_TRACE(id);
        fallback.steps.clear();
        std::string body = qxtest::requestBody(id, "S1", p);
        qxtest::dispatch(app, body.c_str(), "https://a.example");
        const std::string op(id);
        EXPECT_EQ(fallback.steps,
                  (std::vector<std::string>{"prepare " + op, "check mine", "hold mine", "run " + op + " held"}));
        EXPECT_EQ(fallback.held, nullptr);
    }
    // A row that checks nothing ahead prepares nothing.
    fallback.steps.clear();
    std::string body = qxtest::requestBody("XBSP_MakeXMLDSIG", "S1", p);
    qxtest::dispatch(app, body.c_str(), "https://a.example");
    EXPECT_EQ(fallback.steps, std::vector<std::string>{"run XBSP_MakeXMLDSIG"});
    app.SetBackend(nullptr);
}
