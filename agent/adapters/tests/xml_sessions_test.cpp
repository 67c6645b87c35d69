// The XBSP_ rows through the dispatcher: each page (Origin and SessionID) on
// its own selection within its lifetime, its own XML settings and load
// options; Init clears only the calling page; the expiry pass and the end
// of a session wipe the page's XML state.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "../../core/tests/DispatchClient.h"
#include "AdapterBackend.h"
#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "KestrovanNPDlg.h"
#include "StandInBackend.h"
#include "XmlTestPki.h"

using namespace xmlpki;

namespace {

const char kA[] = "https://a.example";
const char kB[] = "https://b.example";
const char kDoc[] = "<p:order xmlns:p=\"urn:p\"><!-- c --><p:item>book</p:item></p:order>";
const char kExc[] = "http://www.w3.org/2001/10/xml-exc-c14n#";

time_t g_now = 3000000;
time_t testClock() { return g_now; }

class XmlSessions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().error();
        g_now = 3000000;
        CDebugViewWin32::Instance()->SetCurrentPath(const_cast<char*>(dir.path().c_str()));
        app.setFileVersion("1.0.0.5");
        app.SetClock(testClock);
        resetWindow();
        xml.init_function();
        ASSERT_EQ(xml.load_dll(QX_XMLLIB_DIR), 0);
        xml.setKestrovanInterface(&window(), showCert);
        backend.SetXML(&xml);
        backend.SetKeyCacheMinutes(5);
        app.SetBackend(&backend);
    }

    qxtest::Reply cmd(const char* origin, const std::string& sid, const std::string& id,
                      const std::vector<std::string>& params = {}) {
        return qxtest::command(app, origin, sid, id, params);
    }
    int code(const qxtest::Reply& r) { return r.json["ResultCode"].asInt(); }
    std::string msg(const qxtest::Reply& r) { return r.json["ResultMessage"].asString(); }
    int signCode(const char* origin, const std::string& sid, std::string* doc = nullptr) {
        qxtest::Reply r = cmd(origin, sid, "XBSP_MakeXMLDSIG", {kDoc});
        if (doc) *doc = msg(r);
        return code(r);
    }

    qxtest::TempDir dir;
    CKestrovanNPDlg app;
    CPKI_Interface pki;
    CCAPI_Interface capi;
    StandInBackend others;
    AdapterBackend backend{&pki, &capi, &others};
    CXMLInterface xml;
};

// The selection serves the page that made it, within its lifetime; another
// origin or another SessionID finds none, for every command that reads it.
TEST_F(XmlSessions, SelectionServesItsPage) {
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    EXPECT_EQ(signCode(kA, "s1"), 1004);
    qxtest::Reply r = cmd(kA, "s1", "XBSP_GetUserDN");
    ASSERT_EQ(code(r), 0);
    EXPECT_EQ(msg(r), "CN=Holder,O=Test,C=KR");
    EXPECT_EQ(window().origin, kA);
    EXPECT_EQ(signCode(kA, "s1"), 0);

    const std::string km = Pki::get().text("km.pem");
    // A document for the holder's key-management certificate.
    qxtest::Reply e = cmd(kA, "s1", "XBSP_MakeXMLEncryption", {km, kDoc});
    ASSERT_EQ(code(e), 0) << msg(e);
    const std::string encrypted = msg(e);
    EXPECT_EQ(code(cmd(kA, "s1", "XBSP_MakeXMLDecryption", {"", "", "", encrypted})), 0);
    for (auto page : {std::make_pair(kB, "s1"), std::make_pair(kA, "s2")}) {
        SCOPED_TRACE(std::string(page.first) + " " + page.second);
        EXPECT_EQ(signCode(page.first, page.second), 1004);
        EXPECT_EQ(code(cmd(page.first, page.second, "XBSP_MakeSOAPDSIG", {kDoc})), 1004);
        EXPECT_EQ(code(cmd(page.first, page.second, "XBSP_GetRandom", {km})), 1004);
        EXPECT_EQ(code(cmd(page.first, page.second, "XBSP_MakeXMLEncryption", {"", kDoc})), 1004);
        qxtest::Reply d = cmd(page.first, page.second, "XBSP_MakeXMLDecryption", {"", "", "", encrypted});
        EXPECT_EQ(code(d), 1004);
        EXPECT_EQ(msg(d).find("book"), std::string::npos);
    }
    EXPECT_EQ(window().calls, 1);

    g_now += 4 * 60;
    EXPECT_EQ(signCode(kA, "s1"), 0);
    EXPECT_EQ(code(cmd(kA, "s1", "XBSP_GetRandom", {km})), 0);
    g_now += 60;
    EXPECT_EQ(signCode(kA, "s1"), 1004);
    EXPECT_EQ(code(cmd(kA, "s1", "XBSP_GetRandom", {km})), 1004);
}

// Settings are the page's own; a page without them gets Init's.
TEST_F(XmlSessions, SettingsPerPage) {
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_GetUserDN")), 0);
    ASSERT_EQ(code(cmd(kB, "s1", "XBSP_GetUserDN")), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_SetXMLConf", {"not(ancestor-or-self::ds:Signature)", kExc, ""})), 0);
    std::string a, b;
    ASSERT_EQ(signCode(kA, "s1", &a), 0) << a;
    ASSERT_EQ(signCode(kB, "s1", &b), 0) << b;
    EXPECT_NE(a.find(std::string("Algorithm=\"") + kExc + "\""), std::string::npos);
    EXPECT_EQ(b.find(std::string("Algorithm=\"") + kExc + "\""), std::string::npos);
    EXPECT_NE(b.find(std::string("Algorithm=\"") + CXMLInterface::kDefaultC14NMethod + "\""), std::string::npos);
    // B's unsupported method stays B's.
    ASSERT_EQ(code(cmd(kB, "s1", "XBSP_SetXMLConf", {"not(ancestor-or-self::ds:Signature)", "urn:other", ""})), 0);
    EXPECT_EQ(signCode(kB, "s1"), 1002);
    EXPECT_EQ(signCode(kA, "s1"), 0);
    // A's Init brings A back to the defaults and forgets A's selection only.
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    EXPECT_EQ(signCode(kA, "s1"), 1004);
    EXPECT_EQ(signCode(kB, "s1"), 1002);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_GetUserDN")), 0);
    ASSERT_EQ(signCode(kA, "s1", &a), 0);
    EXPECT_NE(a.find(std::string("Algorithm=\"") + CXMLInterface::kDefaultC14NMethod + "\""), std::string::npos);
}

TEST_F(XmlSessions, LoadOptionsPerPage) {
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_SetCertLoadConf", {"CertDN", "CN=Holder"})), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_GetUserDN")), 0);
    EXPECT_EQ(window().subjectFilter, "CN=Holder");
    ASSERT_EQ(code(cmd(kB, "s1", "XBSP_GetUserDN")), 0);
    EXPECT_EQ(window().subjectFilter, "");
}

// A cancelled window gives its code alone (no ResultMessage); nothing is
// selected.
TEST_F(XmlSessions, CancelledWindowGivesItsCode) {
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    window().answer = -1;
    qxtest::Reply r = cmd(kA, "s1", "XBSP_GetUserDN");
    EXPECT_EQ(code(r), -1);
    EXPECT_FALSE(r.json.isMember("ResultMessage")) << r.text;
    EXPECT_EQ(signCode(kA, "s1"), 1004);
}

// The expiry pass wipes a lapsed selection; the end of the session all of
// the page's XML state.
TEST_F(XmlSessions, LapsedAndEndedStateWiped) {
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_Init")), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_SetXMLConf", {"not(ancestor-or-self::ds:Signature)", kExc, "opt"})), 0);
    ASSERT_EQ(code(cmd(kA, "s1", "XBSP_GetUserDN")), 0);
    std::shared_ptr<_tKV4NPSESSION> rec = app.GetSessionRecord(kA, "s1");
    ASSERT_TRUE(rec && rec->xmlSelCert);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec->xmlSelCert->szSignPriKey), rec->xmlSelCert->nSignPriKeyLen),
              window().signKey);
    EXPECT_TRUE(rec->bXmlSettings);
    app.ExpirePass(g_now + 4 * 60);
    EXPECT_TRUE(rec->xmlSelCert);
    app.ExpirePass(g_now + 5 * 60);
    EXPECT_FALSE(rec->xmlSelCert);
    EXPECT_TRUE(rec->bXmlSettings);
    backend.EndSession(SessionRef{kA, "s1", rec});
    EXPECT_FALSE(rec->bXmlSettings);
    EXPECT_TRUE(rec->binyXmlXPath.isEmpty() && rec->binyXmlC14NMethod.isEmpty() && rec->binyXmlOption.isEmpty());
    // The adapter keeps nothing of the page between its commands.
    EXPECT_EQ(xml.m_SelCertInfo.nSignPriKeyLen, 0);
    EXPECT_TRUE(xml.m_binyXPath.isEmpty());
    const std::string keyPart = window().signKey.substr(0, 64);
    const char* raw = reinterpret_cast<const char*>(&xml);
    EXPECT_EQ(std::string(raw, sizeof xml).find(keyPart), std::string::npos);
}

}  // namespace
