// The bridge against the recording stand-in process library: which KVP_
// function each method calls, with which arguments in which order (texts as
// their pointer and length pairs), the page's scope before every command,
// the result buffer, and the blocks the library hands out being released.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestrovanInterface.h"
#include "LoggedOutPages.h"
#include "KestrovanProcessAPI.h"
#include "RecordingProcessLibrary.h"

namespace {

// The length is passed explicitly, so a text with a zero byte inside reaches the bridge whole,
// which the three-byte argument in the table test depends on.
CBinary Bin(const std::string& s) {
    CBinary b;
    b.set(const_cast<char*>(s.data()), static_cast<int>(s.size()));
    return b;
}

// A buffer without data reads as the empty string. Otherwise exactly m_nLength bytes are taken, so
// zero bytes inside a result take part in the comparison.
std::string Str(const CBinary& b) { return b.m_pData ? std::string(b.m_pData, b.m_nLength) : std::string(); }

const char kOrigin[] = "https://a.example";
const char kSid[] = "S1";
// The log form of one recorded call: the function name, then each argument after a bar with its
// kind in front, here s for a text. The other kinds used below are i for a number and b for a
// flag.
const std::string kScope = std::string("KVP_SetRequestScope|s:") + kOrigin + "|s:" + kSid;

// Each test starts with a context from InitQT and a named page, but with an apparently empty log.
// Calls() and Commands() show only what was recorded after the latest Clear().
class BridgeRecording : public ::testing::Test {
protected:
    void SetUp() override {
        REC_Reset();
        // The bridge keeps the pointer to this array in m_ppArgv, so the array is static to
        // outlive SetUp. It ends with a null pointer like the argument list of main.
        static char arg0[] = "Kestrovan4NP";
        static char* argv[] = {arg0, nullptr};
        bridge.m_nArgc = 1;
        bridge.m_ppArgv = argv;
        // This folder has to come back as the text argument of every KVP_Init that the tests below
        // expect.
        bridge.m_binyInstallPath = const_cast<char*>("/opt/inst");
        ASSERT_EQ(bridge.InitQT(), 0);
        ASSERT_EQ(bridge.m_pProcessContext, REC_Handle());
        // This only stores the page in the bridge. The library hears of it as KVP_SetRequestScope
        // right before a command, which is why that call still turns up in the log after the
        // Clear() below.
        bridge.SetRequestScope(kOrigin, kSid);
        Clear();
    }
    // Runs after every test of the fixture, so a block left unreleased by any bridge call fails
    // its test even where the test never looks at memory itself.
    void TearDown() override { EXPECT_EQ(REC_Outstanding(), 0) << "a handed block was not released"; }
    // The calls since the last Clear.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        const std::vector<std::string>& all = rec::Calls();
        for (size_t i = m_mark; i < all.size(); ++i) out.push_back(all[i]);
        return out;
    }
    // Moves the mark only. The recorded calls stay in the library's log, and so do answers queued
    // with REC_Answer that no call has used yet.
    void Clear() { m_mark = rec::Calls().size(); }
    // The library calls other than the scope and the result fetch.
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        // The scope call is matched by its start because arguments follow its name in the log; the
        // other two are recorded as bare names. KVP_EndScope is not filtered, so it counts as a
        // command.
        for (const std::string& c : Calls())
            if (c.rfind("KVP_SetRequestScope", 0) != 0 && c != "KVP_GetReturnData" && c != "KVP_MemFree")
                out.push_back(c);
        return out;
    }
    CKestrovanInterface bridge;
    // Index into the library's log of the first call that belongs to the current step.
    size_t m_mark = 0;
};

TEST_F(BridgeRecording, InitQTHandsArguments) {
    // The reset empties the log but leaves m_mark behind the call recorded in SetUp. Calls() would
    // therefore come back empty here, so the test reads rec::Calls() directly.
    REC_Reset();
    CKestrovanInterface b;
    static char arg0[] = "agent";
    static char* argv[] = {arg0, nullptr};
    b.m_nArgc = 1;
    b.m_ppArgv = argv;
    EXPECT_EQ(b.InitQT(), 0);
    ASSERT_EQ(rec::Calls().size(), 1u);
    EXPECT_EQ(rec::Calls()[0], "KVP_InitQT|i:1|s:agent");
    EXPECT_EQ(b.m_pProcessContext, REC_Handle());
}

// One row per bridge call of the common shape.
struct OneShape {
    const char* name;
    // Receives the bridge and the three test buffers; each row passes on those its method takes
    // and ignores the rest.
    std::function<int(CKestrovanInterface&, CBinary&, CBinary&, CBinary&)> call;
    std::string expected;  // the library call with its arguments; <E> stands for data2
};

TEST_F(BridgeRecording, OneShapeCallsPassArgumentsAndFetchResult) {
    using B = CKestrovanInterface;
    // The library's names often differ from the bridge's: SignedData calls KVP_SignData and
    // Encrypt calls KVP_EncryptData. Numbers and flags must arrive unchanged, the negative option
    // -2 included, while the third argument of Login never reaches the library.
    const std::vector<OneShape> rows = {
        {"Login", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.Login(d, e, "unused"); },
         "KVP_Login|s:d1S1|s:<E>"},
        {"SignedData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.SignedData(d, 3, e); },
         "KVP_SignData|s:d1S1|i:3|s:<E>"},
        {"EnvelopedSignData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.EnvelopedSignData(d, e); },
         "KVP_EnvelopedSignData|s:d1S1|s:<E>"},
        {"EnvelopData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.EnvelopData(d, e); },
         "KVP_EnvelopData|s:d1S1|s:<E>"},
        {"EncryptedSignData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.EncryptedSignData(d, -2, e); },
         "KVP_EncryptedSignData|s:d1S1|i:-2|s:<E>"},
        {"Encrypt", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.Encrypt(d, e); },
         "KVP_EncryptData|s:d1S1|s:<E>"},
        {"Decrypt", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.Decrypt(d, e); },
         "KVP_DecryptData|s:d1S1|s:<E>"},
        {"Encrypt2", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.Encrypt2(d, e); },
         "KVP_EncryptData2|s:d1S1|s:<E>"},
        {"Decrypt2", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.Decrypt2(d, e); },
         "KVP_DecryptData2|s:d1S1|s:<E>"},
        {"SetSessionKeyExchange",
         [](B& b, CBinary& d, CBinary& e, CBinary& f) { return b.SetSessionKeyExchange(d, e, f); },
         "KVP_SetSessionKeyExchange|s:d1S1|s:<E>|s:third"},
        {"SignedData_CertAndKeyOption",
         [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.SignedData_CertAndKeyOption(d, 4, e); },
         "KVP_SignedData_CertAndKeyOption|s:d1S1|i:4|s:<E>"},
        {"SignedData_PKCS7", [](B& b, CBinary& d, CBinary&, CBinary&) { return b.SignedData_PKCS7(true, false, d); },
         "KVP_SignedData_PKCS7|b:1|b:0|s:d1S1"},
        {"NS_SignedData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.NS_SignedData(d, e, true); },
         "KVP_NS_SignedData|s:d1S1|s:<E>|b:1"},
        {"NS_EnvelopData", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.NS_EnvelopData(d, e); },
         "KVP_NS_EnvelopData|s:d1S1|s:<E>"},
        {"NS_Encrypt", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.NS_Encrypt(d, e); },
         "KVP_NS_Encrypt|s:d1S1|s:<E>"},
        {"NS_Decrypt", [](B& b, CBinary& d, CBinary& e, CBinary&) { return b.NS_Decrypt(d, e); },
         "KVP_NS_Decrypt|s:d1S1|s:<E>"},
    };
    // The count makes a dropped or added row a deliberate change, since a missing row would
    // otherwise pass unnoticed.
    ASSERT_EQ(rows.size(), 16u);
    for (const OneShape& r : rows) {
        SCOPED_TRACE(r.name);
        // The length 3 is needed for the second buffer: built from the literal alone, the string
        // would end at the zero byte and hold only "e".
        CBinary d = Bin("d1S1"), e = Bin(std::string("e\0x", 3)), f = Bin("third");

        // Success: the library's code and its return data.
        Clear();
        // An answer is used up by the next command, not by the scope call before it; otherwise the
        // command would return 0 instead of 7. The code 7 has no meaning of its own here and shows
        // that the bridge passes codes through.
        REC_Answer(7, "result", 6);
        EXPECT_EQ(r.call(bridge, d, e, f), 7);
        EXPECT_EQ(Str(bridge.m_binyReturnData), "result");
        std::vector<std::string> calls = Calls();
        // This must be an ASSERT because the entries are indexed below. The order matters: scope
        // first, then the command, then the fetch of its result, and the release of the fetched
        // block last.
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0], kScope);
        // data2 is "e", a zero byte and "x": all three bytes reach the library.
        std::string want = r.expected;
        size_t at = want.find("<E>");
        // The row for SignedData_PKCS7 has no placeholder, and replace() at npos would throw. For
        // SignedData, the tail "|s:<E>" becomes "|s:" followed by the three bytes of the second
        // buffer.
        if (at != std::string::npos) want.replace(at, 3, std::string("e\0x", 3));
        EXPECT_EQ(calls[1], want);
        EXPECT_EQ(calls[2], "KVP_GetReturnData");
        EXPECT_EQ(calls[3], "KVP_MemFree");

        // A failing call still replaces the result with the library's text.
        REC_Answer(112, "error text", 10);
        EXPECT_EQ(r.call(bridge, d, e, f), 112);
        EXPECT_EQ(Str(bridge.m_binyReturnData), "error text");
        // A call whose library leaves no return data empties the result.
        REC_Answer(0, nullptr, 0);
        EXPECT_EQ(r.call(bridge, d, e, f), 0);
        EXPECT_TRUE(bridge.m_binyReturnData.isEmpty());
    }
}

// These methods return the library's code but never fetch its return data, so a page can still
// read the result of its previous command after them.
TEST_F(BridgeRecording, DirectCallsLeaveResultAlone) {
    bridge.m_binyReturnData = const_cast<char*>("kept");
    CBinary sid = Bin("sid-9"), cert = Bin("CERT"), key = Bin("KEY"), idn = Bin("8001011234567");
    // Return data is offered along with the code, so a bridge that fetched it by mistake would
    // overwrite "kept".
    REC_Answer(1, "x", 1);
    EXPECT_EQ(bridge.SetSessionID(sid), 1);
    // Nothing is queued at this point, and the recording library answers 0 to a command without a
    // queued answer. The zeros expected further down come about the same way.
    EXPECT_EQ(bridge.CheckCreateSession(sid), 0);
    REC_Answer(121, "vid", 3);
    EXPECT_EQ(bridge.isValidCertVID(idn), 121);
    EXPECT_EQ(bridge.SetCertAndPriekey(cert, key), 0);
    EXPECT_EQ(bridge.GetSelectCertInfo(), 0);
    EXPECT_EQ(bridge.NS_GetCertSerialNum(), 0);
    EXPECT_EQ(Str(bridge.m_binyReturnData), "kept");
    const std::vector<std::string> want = {
        "KVP_SetSessionID|s:sid-9",        "KVP_CheckCreateSession|s:sid-9",
        "KVP_isVerifyVID|s:8001011234567", "KVP_SetCertAndPrikey|s:CERT|s:KEY",
        "KVP_GetSelectCertInfo",           "KVP_NS_GetCertSerialNum",
    };
    EXPECT_EQ(Commands(), want);
    // Commands() leaves out the result fetch, so its absence has to be checked on the unfiltered
    // calls.
    for (const std::string& c : Calls()) EXPECT_NE(c, "KVP_GetReturnData");
}

// The random arrives in a block that the library allocates, and the bridge has to copy it into the
// output before releasing it.
TEST_F(BridgeRecording, GetCertRandomReleasesBlock) {
    CBinary cert = Bin("PEMCERT");
    for (int i = 0; i < 50; ++i) {
        CBinary out;
        REC_Answer(0, "sealed-random", 13);
        ASSERT_EQ(bridge.GetCertRandom(cert, out), 0);
        EXPECT_EQ(Str(out), "sealed-random");
        // Checked inside the loop so that a leak is reported in the round where it happens and not
        // as a total at the end.
        ASSERT_EQ(REC_Outstanding(), 0) << "round " << i;
    }
    // A failure hands nothing out and leaves the output empty.
    CBinary out;
    // The library has a text ready here too, but with a code other than 0 it must not end up in
    // the output.
    REC_Answer(208, "refused", 7);
    EXPECT_EQ(bridge.GetCertRandom(cert, out), 208);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(Commands().back(), "KVP_GetCertKeyRandom|s:PEMCERT");

    CBinary name = Bin("subject"), info;
    REC_Answer(0, "cn=holder", 9);
    bridge.GetCertInfo(name, info);
    EXPECT_EQ(Str(info), "cn=holder");
    EXPECT_EQ(Commands().back(), "KVP_GetCertInfo|s:subject");
}

// The property setters' mappings.
struct SetterRow {
    const char* name;
    std::function<void(CKestrovanInterface&)> call;
    // The full list of commands in order. An empty list means that the setter must not reach the
    // library at all.
    std::vector<std::string> expected;
};

TEST_F(BridgeRecording, PropertySetterMappings) {
    using B = CKestrovanInterface;
    // The value has no "=", so the bridge builds a DN around it, and the built text is cut. The
    // name keeps 255 of its 300 characters after "cn=", and the ou, o and c parts no longer
    // appear.
    const std::string longCN(300, 'h');
    // The language rows pin an uneven mapping: -1, 0 and 1 go up by one to 0, 1 and 2, while 2
    // becomes 1 and 5 stays 5. SetProperty matches names without regard to case and sends the
    // library's own spelling, so "focus" arrives as Focus and the accepted ReplaceIsserName as
    // ReplaceIssuerName. VerifyImage, CMSOption and unknown names are dropped.
    const std::vector<SetterRow> rows = {
        {"lang0", [](B& b) { b.SetLanguageOption(0); }, {"KVP_SetPropertyN|s:LanguageType|i:1"}},
        {"lang1", [](B& b) { b.SetLanguageOption(1); }, {"KVP_SetPropertyN|s:LanguageType|i:2"}},
        {"lang2", [](B& b) { b.SetLanguageOption(2); }, {"KVP_SetPropertyN|s:LanguageType|i:1"}},
        {"langm1", [](B& b) { b.SetLanguageOption(-1); }, {"KVP_SetPropertyN|s:LanguageType|i:0"}},
        {"lang5", [](B& b) { b.SetLanguageOption(5); }, {"KVP_SetPropertyN|s:LanguageType|i:5"}},
        {"cn_plain", [](B& b) { CBinary v = Bin("Hong"); b.SetCertCN(v); },
         {"KVP_SetPropertyS|s:SubjectDN|s:cn=Hong,ou=TW_PKI,o=Tarnwick,c=KR"}},
        {"cn_dn", [](B& b) { CBinary v = Bin("cn=Hong,o=X"); b.SetCertCN(v); },
         {"KVP_SetPropertyS|s:SubjectDN|s:cn=Hong,o=X"}},
        {"cn_empty", [](B& b) { CBinary v; b.SetCertCN(v); }, {}},
        {"cn_long", [longCN](B& b) { CBinary v = Bin(longCN); b.SetCertCN(v); },
         {"KVP_SetPropertyS|s:SubjectDN|s:cn=" + longCN.substr(0, 255)}},
        {"focus", [](B& b) { CBinary n = Bin("focus"), v = Bin("7"); b.SetProperty(n, v); },
         {"KVP_SetPropertyN|s:Focus|i:7"}},
        {"lockcount", [](B& b) { CBinary n = Bin("PASSWORDLOCKCOUNT"), v = Bin("3"); b.SetProperty(n, v); },
         {"KVP_SetPropertyN|s:PasswordLockCount|i:3"}},
        {"issuer", [](B& b) { CBinary n = Bin("IssuerDN"), v = Bin("o=CA"); b.SetProperty(n, v); },
         {"KVP_SetPropertyS|s:IssuerDN|s:o=CA"}},
        {"extrapath", [](B& b) { CBinary n = Bin("setextraprivatepath"), v = Bin("/p"); b.SetProperty(n, v); },
         {"KVP_SetPropertyS|s:SetExtraPrivatePath|s:/p"}},
        {"replaceissuer", [](B& b) { CBinary n = Bin("ReplaceIsserName"), v = Bin("X"); b.SetProperty(n, v); },
         {"KVP_SetPropertyS|s:ReplaceIssuerName|s:X"}},
        {"verifyimage", [](B& b) { CBinary n = Bin("VerifyImage"), v = Bin("1"); b.SetProperty(n, v); }, {}},
        {"cmsoption", [](B& b) { CBinary n = Bin("CMSOption"), v = Bin("1"); b.SetProperty(n, v); }, {}},
        {"unknown", [](B& b) { CBinary n = Bin("Other"), v = Bin("1"); b.SetProperty(n, v); }, {}},
        {"initoption", [](B& b) { b.SetInitOption(4, 1); },
         {"KVP_SetPropertyN|s:ToolTip|i:4", "KVP_SetPropertyN|s:ExpiredHide|i:1"}},
        {"phone", [](B& b) { b.SetPhoneCertOpt(2); }, {"KVP_SetPropertyN|s:PhoneType|i:2"}},
        {"mobile", [](B& b) { CBinary u = Bin("https://m"); b.SetMobileKeyURL(u); },
         {"KVP_SetPropertyS|s:MobileKeyURL|s:https://m"}},
        {"media", [](B& b) { b.SetEnableMediaType(6); }, {"KVP_SetPropertyN|s:EnableMediaType|i:6"}},
        {"keypad_on", [](B& b) { CBinary u = Bin("https://k"); b.SetVirtualKeyPad(true, u); },
         {"KVP_SetPropertyS|s:VirtualKeyPadURL|s:https://k"}},
        {"keypad_off", [](B& b) { CBinary u = Bin("https://k"); b.SetVirtualKeyPad(false, u); }, {}},
        {"token", [](B& b) { b.SetTokenOption(9); }, {"KVP_SetPropertyN|s:TokenType|i:9"}},
        {"globalsid", [](B& b) { CBinary s = Bin("g-1"); b.SetGlobalSessionID(s); },
         {"KVP_SetGlobalSessionID|s:g-1"}},
        {"sessionurl", [](B& b) { CBinary u = Bin("https://s/"); b.InitSessionURL(u); },
         {"KVP_InitSessionURL|s:https://s/"}},
        {"property2", [](B& b) { CBinary i = Bin("ign"), x = Bin("a"), y = Bin("b"); b.SetProperty2(i, x, y); },
         {"KVP_SetProperty2|s:PrivateCertCNName|s:a|s:b"}},
        {"ubikey",
         [](B& b) {
             // Commas, dots and blanks fall away and the remaining digits are read as one number,
             // so "1, 2.3 4" becomes 1234.
             CBinary v = Bin("1, 2.3 4"), p = Bin("pop"), c = Bin("chan"), k = Bin("kbd");
             b.UbiKeyInit(v, p, c, k);
         },
         {"KVP_SetPropertyN|s:UbiKeyVersion|i:1234", "KVP_SetPropertyS|s:UbiKeyPopupURL|s:pop",
          "KVP_SetPropertyS|s:UbiKeyChannelURL|s:chan", "KVP_SetPropertyS|s:UbiKeyKeyboard|s:kbd"}},
        {"manage", [](B& b) { b.SetCertManageOption(1, 2); }, {}},
        {"charset", [](B& b) { b.SetCharset(1); }, {}},
    };
    for (const SetterRow& r : rows) {
        SCOPED_TRACE(r.name);
        Clear();
        r.call(bridge);
        // Whole lists are compared, so an extra or reordered call fails as well. With no answers
        // queued each library call returns 0, which lets the rows with several calls run to their
        // end.
        EXPECT_EQ(Commands(), r.expected);
    }
}

// A setter that makes several library calls gives up at the first code other than 0, leaving the
// later properties as they were.
TEST_F(BridgeRecording, SettersStopAtFirstFailure) {
    REC_Answer(5, nullptr, 0);
    bridge.SetInitOption(4, 1);
    // Code 5 answers the ToolTip call, so ExpiredHide is never sent.
    EXPECT_EQ(Commands(), std::vector<std::string>{"KVP_SetPropertyN|s:ToolTip|i:4"});
    Clear();
    REC_Answer(0, nullptr, 0);
    // The 0 lets the version through and the 9 stops the sequence at the popup URL, so neither the
    // channel URL nor the keyboard follows.
    REC_Answer(9, nullptr, 0);
    CBinary v = Bin("10"), p = Bin("pop"), c = Bin("chan"), k = Bin("kbd");
    bridge.UbiKeyInit(v, p, c, k);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"KVP_SetPropertyN|s:UbiKeyVersion|i:10",
                                                    "KVP_SetPropertyS|s:UbiKeyPopupURL|s:pop"}));
}

TEST(BridgeVersion, NumberFromText) {
    struct Row {
        const char* text;
        int number;
    };
    // Separators vanish and the digits join, so "1.0.2" gives 102 and "0.0.1" gives 1. One other
    // character, such as the "a" in "1.0a" or a minus sign, makes the whole text count as 0, not
    // just the rest. 2147483647 is the largest value an int holds; beyond it the answer is 0 as
    // well.
    const Row rows[] = {{"1.0.2", 102},  {"3, 1, 0, 4", 3104}, {" 7 ", 7}, {"", 0},          {"1.0a", 0},
                        {"-1", 0},       {"99999999999", 0},   {"2147483647", 2147483647},  {"...", 0},
                        {"0.0.1", 1}};
    for (const Row& r : rows)
        EXPECT_EQ(CKestrovanInterface::VersionNumber(r.text, static_cast<int>(strlen(r.text))), r.number) << r.text;
    const std::string forty(40, '1');
    EXPECT_EQ(CKestrovanInterface::VersionNumber(forty.c_str(), 40), 0);
    // A null text gives 0 even with a length of 3, so the pointer must be tested before the length
    // is trusted.
    EXPECT_EQ(CKestrovanInterface::VersionNumber(nullptr, 3), 0);
}

TEST_F(BridgeRecording, InitAndInitAddSequence) {
    CBinary ignored = Bin("x"), cert = Bin("SERVERCERT"), oid = Bin("1.2.3|4.5"), logo = Bin("logo.bmp");
    // The numbers are the algorithm 64, CA type 3, load type 2 and key stroke 1. The i:2 in
    // KVP_Init is the hash code and not the load type: the InitAdd calls below use load type 1 and
    // still expect i:2 there.
    EXPECT_EQ(bridge.Init(ignored, cert, 64, 3, oid, 2, 1, logo), 0);
    const std::vector<std::string> init = {
        "KVP_Init|i:64|i:2|s:/opt/inst",          "KVP_SetServerCert|s:SERVERCERT",
        "KVP_SetPropertyN|s:LoadCAType|i:3",      "KVP_SetPropertyS|s:ValidOID|s:1.2.3|4.5",
        "KVP_SetPropertyN|s:LoadType|i:2",        "KVP_SetPropertyN|s:KeyStroke|i:1",
        "KVP_SetPropertyS|s:LogoURL|s:logo.bmp",
    };
    EXPECT_EQ(Commands(), init);
    EXPECT_EQ(Calls().front(), kScope);

    // The folder a page names is not used: the library starts on the
    // install folder whatever the page sends.
    for (const char* page : {"/other/dir", "", "../../tmp/x", "/opt/inst/../evil"}) {
        SCOPED_TRACE(page);
        Clear();
        CBinary path = Bin(page);
        EXPECT_EQ(bridge.InitAdd(path, cert, 48, 1, oid, 1, 0, 5), 0);
        EXPECT_EQ(Commands().front(), "KVP_Init|i:48|i:2|s:/opt/inst");
    }
    Clear();
    CBinary path = Bin("/other/dir");
    EXPECT_EQ(bridge.InitAdd(path, cert, 48, 1, oid, 1, 0, 5), 0);
    // InitAdd makes the same seven steps as Init, so only the entries that differ are replaced.
    // ValidOID at index 3 stays, and the last step sends the phone type instead of the logo.
    std::vector<std::string> add = init;
    add[0] = "KVP_Init|i:48|i:2|s:/opt/inst";
    add[1] = "KVP_SetServerCert|s:SERVERCERT";
    add[2] = "KVP_SetPropertyN|s:LoadCAType|i:1";
    add[4] = "KVP_SetPropertyN|s:LoadType|i:1";
    add[5] = "KVP_SetPropertyN|s:KeyStroke|i:0";
    add[6] = "KVP_SetPropertyN|s:PhoneType|i:5";
    EXPECT_EQ(Commands(), add);

    // The first failure ends the sequence with its code.
    Clear();
    // The first answer goes to KVP_Init and the 102 to KVP_SetServerCert, so none of the five
    // properties after them may be set.
    REC_Answer(0, nullptr, 0);
    REC_Answer(102, nullptr, 0);
    EXPECT_EQ(bridge.Init(ignored, cert, 48, 3, oid, 2, 1, logo), 102);
    EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(BridgeRecording, ShowCertGivesTheDialogThePageOrigin) {
    tagINITOPT init{};
    tagLOADSELECTCERTOPTION load{};
    tagEXTRAOPTION* extra = new tagEXTRAOPTION();
    tagSELCERTINFO* sel = new tagSELCERTINFO();
    // KVP_Init's failure is not looked at; the dialog runs.
    REC_Answer(1007, nullptr, 0);
    REC_Answer(-1, nullptr, 0);
    // With null as the reserved argument the bridge supplies its own origin record, filled from
    // the current page. The -1 queued for the dialog comes back unchanged.
    EXPECT_EQ(bridge.ShowCert(false, &init, &load, nullptr, extra, sel), -1);
    const std::vector<std::string> want = {
        "KVP_Init|i:48|i:2|s:/opt/inst",
        std::string("KVP_ShowCert|b:0|init:0|load:0/0|origin:") + kOrigin + "|extra|sel",
    };
    EXPECT_EQ(Commands(), want);
    EXPECT_EQ(Calls().front(), kScope);

    // A caller's own reserved block passes unchanged.
    Clear();
    tagREQUESTORIGIN own{};
    // The record carries its own size so that the receiver can tell it from another kind of
    // reserved block; StandInShowCert below makes that very check.
    own.nSize = sizeof own;
    strcpy(own.szOrigin, "https://own.example");
    EXPECT_EQ(bridge.ShowCert(true, &init, &load, &own, extra, sel), 0);
    EXPECT_EQ(Commands().back(), "KVP_ShowCert|b:1|init:0|load:0/0|origin:https://own.example|extra|sel");

    // An origin longer than the record holds is cut, zero-terminated.
    Clear();
    bridge.SetRequestScope("https://" + std::string(300, 'o'), kSid);
    EXPECT_EQ(bridge.ShowCert(false, &init, &load, nullptr, extra, sel), 0);
    EXPECT_EQ(Commands().back(), "KVP_ShowCert|b:0|init:0|load:0/0|origin:https://" + std::string(247, 'o') + "|extra|sel");
    delete extra;
    delete sel;
}

struct StandInLog {
    int calls = 0;
    std::string origin;
};

// Has the parameters of ShowCert with the user pointer in front, through which it reaches the
// test's StandInLog.
int StandInShowCert(void* user, bool, tagINITOPT*, tagLOADSELECTCERTOPTION*, void* reserved, tagEXTRAOPTION*,
                    tagSELCERTINFO* out) {
    StandInLog* log = static_cast<StandInLog*>(user);
    log->calls++;
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    log->origin = o && o->nSize == static_cast<int>(sizeof *o) ? o->szOrigin : "<none>";
    // A mark in the caller's block, by which the test sees that the bridge handed over that block
    // itself and not a substitute.
    out->nSignCertLen = 3;
    return 0;
}

// The window keeps the language its caller asked for (the PKI and XML
// adapters ask for Korean), whatever the page chose for the library's own.
TEST_F(BridgeRecording, ShowCertKeepsTheCallersLanguage) {
    bridge.SetLanguageOption(1);  // the page's library windows: English (2)
    tagINITOPT init{};
    // Differs from the 2 that the page's choice sends to the library, so the log shows which of
    // the two reached the window.
    init.nLanguage = 1;
    tagLOADSELECTCERTOPTION load{};
    std::unique_ptr<tagEXTRAOPTION> extra(new tagEXTRAOPTION());
    std::unique_ptr<tagSELCERTINFO> sel(new tagSELCERTINFO());
    Clear();
    // ShowCert runs KVP_Init before the dialog, so the first answer is for that call and the -1
    // for the window.
    REC_Answer(0, nullptr, 0);
    REC_Answer(-1, nullptr, 0);
    EXPECT_EQ(bridge.ShowCert(false, &init, &load, nullptr, extra.get(), sel.get()), -1);
    EXPECT_EQ(Commands().back(), std::string("KVP_ShowCert|b:0|init:1|load:0/0|origin:") + kOrigin + "|extra|sel");
    EXPECT_EQ(init.nLanguage, 1);
}

TEST_F(BridgeRecording, ShowCertStandInSeam) {
    StandInLog log;
    bridge.SetShowCertStandIn(&StandInShowCert, &log);
    tagINITOPT init{};
    tagLOADSELECTCERTOPTION load{};
    tagEXTRAOPTION* extra = new tagEXTRAOPTION();
    tagSELCERTINFO* sel = new tagSELCERTINFO();
    EXPECT_EQ(bridge.ShowCert(false, &init, &load, nullptr, extra, sel), 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.origin, kOrigin);
    EXPECT_EQ(sel->nSignCertLen, 3);
    // Calls() is unfiltered, so this also rules out the scope call and the KVP_Init that normally
    // come before the dialog.
    EXPECT_TRUE(Calls().empty()) << "the stand-in answers in place of the library";
    delete extra;
    delete sel;
}

TEST_F(BridgeRecording, LogoutEndsOnlyTheCallingPage) {
    CBinary d = Bin("d1S1"), e = Bin("e");
    REC_Answer(1, "signed", 6);
    // Leaves "signed" in the result buffer, so that its being empty after Logout means something.
    bridge.SignedData(d, 1, e);
    Clear();
    // The argument does not choose the page. The scope that ends is the one given to
    // SetRequestScope, and this text appears nowhere in the expected call.
    CBinary ignored = Bin("xS1");
    bridge.Logout(ignored);
    // The page is named in KVP_EndScope itself, so no KVP_SetRequestScope goes before it.
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string("KVP_EndScope|s:") + kOrigin + "|s:" + kSid}));
    EXPECT_TRUE(bridge.m_binyReturnData.isEmpty());
    EXPECT_EQ(bridge.m_pProcessContext, REC_Handle()) << "the context serves the other pages";
    // Another page goes on using the context.
    bridge.SetRequestScope("https://b.example", "S2");
    REC_Answer(1, "signed-b", 8);
    EXPECT_EQ(bridge.SignedData(d, 1, e), 1);
    EXPECT_EQ(Str(bridge.m_binyReturnData), "signed-b");
    // Only the teardown releases the context.
    Clear();
    bridge.UnInit();
    EXPECT_EQ(Calls(), std::vector<std::string>{"KVP_UnInit"});
    EXPECT_EQ(bridge.m_pProcessContext, nullptr);
}

// After its Logout the page reaches the library no more: its calls get the
// answer for a missing context, until its Init or InitAdd; the other pages,
// the same origin's other SessionIDs too, are served as before.
TEST_F(BridgeRecording, LoggedOutPageReachesNothingUntilItsInit) {
    CBinary ignored, d = Bin("d"), e = Bin("e"), cert = Bin("cert"), oid, logo, out;
    bridge.Logout(ignored);
    Clear();
    // The second round shows that the state lasts: neither a refused command nor naming the page
    // again brings it back.
    for (int round = 0; round < 2; ++round) {
        // As the dispatcher names the page before each command.
        bridge.SetRequestScope(kOrigin, kSid);
        EXPECT_EQ(bridge.SignedData(d, 1, e), 100);
        EXPECT_TRUE(bridge.m_binyReturnData.isEmpty());
        EXPECT_EQ(bridge.EnvelopData(d, e), 100);
        EXPECT_EQ(bridge.SetSessionID(d), 100);
        EXPECT_EQ(bridge.GetCertRandom(d, out), 100);
        // Setters return no code, so for this page they are simply without effect.
        bridge.SetLanguageOption(0);
        bridge.GetCertInfo(d, out);
        EXPECT_TRUE(out.isEmpty());
        tagINITOPT init{};
        tagLOADSELECTCERTOPTION load{};
        std::unique_ptr<tagEXTRAOPTION> extra(new tagEXTRAOPTION());
        std::unique_ptr<tagSELCERTINFO> sel(new tagSELCERTINFO());
        EXPECT_EQ(bridge.ShowCert(false, &init, &load, nullptr, extra.get(), sel.get()), 100);
    }
    // The stand-in answers 100 only for a missing context; the page was
    // never named to the library.
    for (const std::string& c : Calls()) EXPECT_NE(c.rfind("KVP_SetRequestScope", 0), 0u) << c;
    // An empty SessionID is a page of its own, so the logged-out state is tied to the exact pair
    // of origin and SessionID.
    for (const char* sid : {"S2", ""}) {
        bridge.SetRequestScope(kOrigin, sid);
        REC_Answer(1, "other", 5);
        EXPECT_EQ(bridge.SignedData(d, 1, e), 1);
        EXPECT_EQ(Str(bridge.m_binyReturnData), "other");
    }
    bridge.SetRequestScope(kOrigin, kSid);
    // Init must clear the logged-out mark before its first library call, or it would get 100
    // itself.
    EXPECT_EQ(bridge.Init(ignored, cert, 48, 3, oid, 1, 0, logo), 0);
    REC_Answer(1, "again", 5);
    EXPECT_EQ(bridge.SignedData(d, 1, e), 1);
    EXPECT_EQ(Str(bridge.m_binyReturnData), "again");
    // A second Logout sets the mark anew, so that InitAdd can be tried as the other way back.
    bridge.Logout(ignored);
    EXPECT_EQ(bridge.SignedData(d, 1, e), 100);
    EXPECT_EQ(bridge.InitAdd(ignored, cert, 48, 3, oid, 1, 0, 0), 0);
    EXPECT_EQ(bridge.m_pProcessContext, REC_Handle());
}

// The pages that logged out are bounded: in all, and for one origin, which
// then gives up its own oldest page, not another origin's.
TEST(LoggedOutPages, Bounded) {
    // B1 is added first and is therefore the oldest page of all. It has to survive the bound of
    // the other origin and be the first to go at the total bound.
    LoggedOutPages pages;
    pages.Add("https://b.example", "B1");
    for (size_t i = 0; i <= LoggedOutPages::kMaxPerOrigin; ++i) pages.Add("https://a.example", std::to_string(i));
    // The loop runs to kMaxPerOrigin inclusive and so adds one page too many for its origin, which
    // costs that origin page "0". The remaining 1 is B1.
    EXPECT_EQ(pages.Size(), LoggedOutPages::kMaxPerOrigin + 1);
    EXPECT_FALSE(pages.Contains("https://a.example", "0"));
    EXPECT_TRUE(pages.Contains("https://a.example", "1"));
    EXPECT_TRUE(pages.Contains("https://b.example", "B1"));
    // Marking a page again makes it the newest of its origin.
    pages.Add("https://a.example", "1");
    // With the origin full again, this entry pushes out its oldest. Page "1" has just been
    // renewed, so the loss falls on "2".
    pages.Add("https://a.example", "new");
    EXPECT_TRUE(pages.Contains("https://a.example", "1"));
    EXPECT_FALSE(pages.Contains("https://a.example", "2"));
    pages.Remove("https://a.example", "1");
    EXPECT_FALSE(pages.Contains("https://a.example", "1"));
    // In all: the oldest page goes first.
    for (size_t i = 0; pages.Size() < LoggedOutPages::kMaxPages; ++i)
        pages.Add("https://o" + std::to_string(i % 16) + ".example", std::to_string(i));
    // Reaching the limit exactly evicts nothing; only the next page does. The filling loop ends
    // only while its sixteen origins, each under its own bound, can hold the rest of kMaxPages, so
    // keep that in mind when changing either constant.
    EXPECT_TRUE(pages.Contains("https://b.example", "B1"));
    pages.Add("https://c.example", "C1");
    EXPECT_EQ(pages.Size(), LoggedOutPages::kMaxPages);
    EXPECT_FALSE(pages.Contains("https://b.example", "B1"));
    EXPECT_TRUE(pages.Contains("https://c.example", "C1"));
}

TEST_F(BridgeRecording, EndScopeForms) {
    EXPECT_EQ(bridge.EndScope("https://a.example", "S1"), 0);
    // Empty texts are handed over as null pointers, not as empty strings; the log shows them as
    // <null>.
    EXPECT_EQ(bridge.EndScope("", ""), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"KVP_EndScope|s:https://a.example|s:S1",
                                                 "KVP_EndScope|s:<null>|s:<null>"}));
}

TEST_F(BridgeRecording, NoScopeNoCommand) {
    // Without a page origin the library refuses the scope; nothing runs.
    bridge.SetRequestScope("", "S1");
    CBinary d = Bin("d"), e = Bin("e");
    // The 105 is the library's answer to the scope call. No answer is queued, so a command that
    // did run would have returned 0.
    EXPECT_EQ(bridge.SignedData(d, 1, e), 105);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(BridgeRecording, NoOpsCallNothing) {
// The list macro applies this to each method name in turn. The semicolon belongs to the macro
// because the entries stand without separators.
#define QX_CALL_NOOP(method) EXPECT_EQ(bridge.method(), 0);
    QX_BRIDGE_NOOPS(QX_CALL_NOOP)
#undef QX_CALL_NOOP
    EXPECT_TRUE(Calls().empty());
}

TEST(BridgeNoContext, LibraryAnswersForMissingContext) {
    REC_Reset();
    // InitQT is not called, so there is no context. The page is still named, which makes 100 the
    // answer to the missing context and not to a missing scope.
    CKestrovanInterface b;
    b.SetRequestScope(kOrigin, kSid);
    CBinary d = Bin("d"), e = Bin("e"), out;
    EXPECT_EQ(b.SignedData(d, 1, e), 100);
    EXPECT_TRUE(b.m_binyReturnData.isEmpty());
    EXPECT_EQ(b.SetSessionID(d), 100);
    EXPECT_EQ(b.GetCertRandom(d, out), 100);
    EXPECT_TRUE(out.isEmpty());
    // This test does not use the fixture, so it has to check for unreleased blocks itself.
    EXPECT_EQ(REC_Outstanding(), 0);
}

}  // namespace

namespace {

// A value the library would not keep for the page: noted with its bound for
// the reply, taken once; 1001 for an empty certificate is no such refusal.
TEST_F(BridgeRecording, RefusalsNameTheirBound) {
    std::string text;
    // With nothing refused so far there is nothing to take, and the call says so by returning
    // false.
    EXPECT_FALSE(bridge.TakeRefusal(&text));
    CBinary ignored = Bin(""), oid = Bin(""), logo = Bin("");
    // One byte over the bound, the smallest size refused. The bridge decides this itself, before
    // the library sees any part of Init.
    CBinary big = Bin(std::string(KVP_MAX_SERVER_CERT + 1, 'Q'));
    EXPECT_EQ(bridge.Init(ignored, big, 64, 15, oid, 1, 0, logo), CKestrovanInterface::kRefused);
    EXPECT_TRUE(Commands().empty()) << "nothing of the page changes, its algorithm included";
    ASSERT_TRUE(bridge.TakeRefusal(&text));
    // The text gives the actual size and both bounds; the origin's 4194304 bytes are 64 times the
    // 65536 of one page.
    EXPECT_EQ(text, "ERR_INVALID_INPUT ServerCert of 65537 bytes: a page keeps at most 65536 (the pages of an "
                    "origin 4194304 in all)");
    EXPECT_FALSE(bridge.TakeRefusal(&text)) << "taken once";

    // The library's refusal of a value it was given.
    REC_Answer(CKestrovanInterface::kRefused, nullptr, 0);
    CBinary url = Bin("https://s.example/session");
    bridge.InitSessionURL(url);
    ASSERT_TRUE(bridge.TakeRefusal(&text));
    EXPECT_NE(text.find("SessionURL of 25 bytes: a page keeps at most 8192"), std::string::npos) << text;
    REC_Answer(CKestrovanInterface::kRefused, nullptr, 0);
    CBinary name = Bin("IssuerDN"), value = Bin("cn=x");
    bridge.SetProperty(name, value);
    ASSERT_TRUE(bridge.TakeRefusal(&text));
    // For SetProperty the note carries the property's name and the size of its value: "cn=x" is 4
    // bytes.
    EXPECT_NE(text.find("IssuerDN of 4 bytes"), std::string::npos) << text;

    REC_Answer(0, nullptr, 0);
    // KVP_Init succeeds and KVP_SetServerCert refuses the empty certificate. The caller gets the
    // same code as for an oversized value, so only TakeRefusal tells the two cases apart.
    REC_Answer(CKestrovanInterface::kRefused, nullptr, 0);
    CBinary empty;
    EXPECT_EQ(bridge.Init(ignored, empty, 48, 15, oid, 1, 0, logo), CKestrovanInterface::kRefused);
    EXPECT_FALSE(bridge.TakeRefusal(&text));
}

}  // namespace
