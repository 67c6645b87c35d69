// The KVP_ context: creation on the GUI thread with a stand-in dialog entry
// point, initialisation, the return buffer, the property table, the server
// certificate (checked against openssl's DER), session identifiers, request
// scope and the settings of section "Process".
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CryptoProcInterface.h"
#include "GenContent.h"
#include "GenKey.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"
#include "PythonView.h"
#include "TestUtil.h"

// Stand-in for the certificate manager's dialog entry point, found by name
// in this executable: it "runs the GUI loop" until a test releases it.
namespace standin {
std::mutex m;
std::condition_variable cv;
bool release = false;
std::atomic<int> calls{0};
int argcSeen = 0;
}  // namespace standin

// C linkage keeps the symbol's name unmangled and default visibility keeps it exported even in a
// build that hides symbols; a lookup by name needs both. The returned 7 turns up in m_nStatus once
// the call has ended.
extern "C" __attribute__((visibility("default"))) int ShowUserCertInit(int argc, char** argv) {
    (void)argv;
    standin::calls++;
    standin::argcSeen = argc;
    std::unique_lock<std::mutex> lock(standin::m);
    // The predicate covers spurious wakeups and a release that was set before the wait began.
    standin::cv.wait(lock, [] { return standin::release; });
    return 7;
}

namespace {

using Ctx = CKestrovanProcessInterface;

// The handle must have been made from a Ctx pointer, because a cast from void* adjusts nothing and
// checks nothing.
Ctx* C(void* h) { return static_cast<Ctx*>(h); }

// Goes by the stored length, so values with zero bytes compare in full. A buffer without data
// reads as "", which means that unset and empty look the same to these tests.
std::string Text(const CBinary& b) { return b.m_pData ? std::string(b.m_pData, static_cast<size_t>(b.m_nLength)) : ""; }

class KvpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Building the context directly avoids KVP_InitQT, which does not return until the entry
        // point does. The toolkit is not loaded yet; tests that need it call Init.
        h = new Ctx(0, 48, 2, nullptr);
    }
    // Runs before the fixture's members are destroyed, so inst's directory still exists while the
    // context is released. Tests must not release h themselves.
    void TearDown() override { KVP_UnInit(h); }
    int Init(int sym = 48, int hash = 2) { return KVP_Init(h, sym, hash, const_cast<char*>(inst.path().c_str())); }
    std::string Returned() {
        char* out = nullptr;
        int len = -1;
        EXPECT_EQ(KVP_GetReturnData(h, &out, &len), 0);
        if (!out) return "<none>";
        std::string s(out, static_cast<size_t>(len));
        EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&out)), 0);
        EXPECT_EQ(out, nullptr);
        return s;
    }

    ptest::InstallDir inst;
    void* h = nullptr;
};

TEST(KvpInitQT, WorkerUsesHandleWhileLoopRuns) {
    void* h = nullptr;
    char arg0[] = "agent";
    char* argv[] = {arg0, nullptr};
    // KVP_InitQT blocks on this thread while the test thread plays the worker. The handle is
    // written before the entry point raises the atomic calls, so once the loop below sees a
    // non-zero count, h can be read without a lock.
    std::thread gui([&] { EXPECT_EQ(KVP_InitQT(&h, 1, argv), 0); });
    while (standin::calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The handle was stored before the loop started.
    ASSERT_NE(h, nullptr);
    ptest::InstallDir inst;
    EXPECT_EQ(KVP_Init(h, 48, 2, const_cast<char*>(inst.path().c_str())), 0);
    EXPECT_EQ(KVP_SetPropertyN(h, const_cast<char*>("LoadType"), 2), 0);
    EXPECT_EQ(C(h)->m_nLoadType, 2);
    EXPECT_EQ(standin::argcSeen, 1);
    {
        std::lock_guard<std::mutex> g(standin::m);
        // Set under the mutex, so the change cannot slip in between the waiting thread's test of
        // release and its going to sleep, which would lose the notification.
        standin::release = true;
    }
    standin::cv.notify_all();
    // The status is read after the join because it takes the entry point's result, and the thread
    // also refers to locals of this test.
    gui.join();
    EXPECT_EQ(C(h)->m_nStatus, 7);
    KVP_UnInit(h);

    // argc 0: 1001, the handle exists all the same.
    void* h2 = nullptr;
    EXPECT_EQ(KVP_InitQT(&h2, 0, argv), 1001);
    ASSERT_NE(h2, nullptr);
    EXPECT_EQ(KVP_SetPropertyN(h2, const_cast<char*>("Focus"), 1), 0);
    EXPECT_EQ(KVP_InitQT(&h2, 1, nullptr), 1001);
    KVP_UnInit(h2);
    KVP_UnInit(nullptr);
}

TEST_F(KvpTest, InitCreatesOnceAndFollowsSymAlg) {
    // A refused algorithm must leave nothing half built: the toolkit, the facade and both
    // generators stay null, and the later valid Init starts from there.
    EXPECT_EQ(KVP_Init(h, 48, 0, const_cast<char*>(inst.path().c_str())), 1022);
    EXPECT_EQ(C(h)->m_hToolkit, nullptr);
    EXPECT_EQ(C(h)->m_hCrypto, nullptr);
    EXPECT_EQ(C(h)->m_pGenKey, nullptr);
    EXPECT_EQ(C(h)->m_pGenContent, nullptr);
    EXPECT_EQ(KVP_Init(h, 0, 2, const_cast<char*>(inst.path().c_str())), 1022);
    EXPECT_EQ(KVP_Init(nullptr, 48, 2, const_cast<char*>(inst.path().c_str())), 1007);
    EXPECT_EQ(KVP_Init(h, 48, 2, nullptr), 1001);

    ASSERT_EQ(Init(48), 0);
    // The pointers and the 32 guard bytes are noted so that the second Init can be shown to reuse
    // them. It moves m_nSymAlg from 48 to 80 inside the same facade; new objects or new guard
    // bytes would fail the comparisons below.
    CGenKey* key = C(h)->m_pGenKey;
    CGenContent* content = C(h)->m_pGenContent;
    void* crypto = C(h)->m_hCrypto;
    ASSERT_NE(key, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(static_cast<CCryptoProcInterface*>(crypto)->m_nSymAlg, 48u);
    ASSERT_EQ(C(h)->m_binGuardRandom.m_nLength, 32);
    const std::string guard = Text(C(h)->m_binGuardRandom);

    ASSERT_EQ(Init(80), 0);
    EXPECT_EQ(C(h)->m_pGenKey, key);
    EXPECT_EQ(C(h)->m_pGenContent, content);
    EXPECT_EQ(C(h)->m_hCrypto, crypto);
    EXPECT_EQ(static_cast<CCryptoProcInterface*>(crypto)->m_nSymAlg, 80u);
    EXPECT_EQ(Text(C(h)->m_binGuardRandom), guard);
    EXPECT_EQ(C(h)->CheckInitState(), 0);
}

TEST_F(KvpTest, InitWithoutToolkitLibrary) {
    qxtest::TempDir empty;
    // An install directory without the library gives 1010, and the context goes on reporting that
    // it is not initialised.
    EXPECT_EQ(KVP_Init(h, 48, 2, const_cast<char*>(empty.path().c_str())), 1010);
    EXPECT_EQ(C(h)->CheckInitState(), 1008);
}

TEST_F(KvpTest, CheckInitState) {
    EXPECT_EQ(C(h)->CheckInitState(), 1008);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(C(h)->CheckInitState(), 0);
    // A negative load type counts as not initialised even though the toolkit is loaded. It is set
    // back to 1 before LoadCAType is tried, so that the second 1008 can come only from the latter.
    KVP_SetPropertyN(h, const_cast<char*>("LoadType"), -1);
    EXPECT_EQ(C(h)->CheckInitState(), 1008);
    KVP_SetPropertyN(h, const_cast<char*>("LoadType"), 1);
    KVP_SetPropertyN(h, const_cast<char*>("LoadCAType"), -3);
    EXPECT_EQ(C(h)->CheckInitState(), 1008);
    // The code is also kept in the context, not just returned.
    EXPECT_EQ(C(h)->m_nStatus, 1008);
}

TEST_F(KvpTest, ReturnBuffer) {
    // The 0x1 and the 99 are markers that are compared and not dereferenced. With an empty buffer
    // the call returns 0 but writes neither output, so callers must set their pointer to null
    // first to tell the cases apart.
    char* out = reinterpret_cast<char*>(0x1);
    int len = 99;
    EXPECT_EQ(KVP_GetReturnData(h, &out, &len), 0);
    EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(len, 99);
    // A null handle gives 1 here, whereas the property setters answer 100.
    EXPECT_EQ(KVP_GetReturnData(nullptr, &out, &len), 1);

    EXPECT_EQ(C(h)->SetMessage(108), 108);
    EXPECT_EQ(Returned(), "서버로부터 전송받은 메세지가 올바르지 않습니다.");
    // The next operation wipes the buffer when it starts: a failure without a
    // message leaves nothing to fetch, never the earlier result.
    EXPECT_EQ(KVP_SetServerCert(h, nullptr, 0), 1001);
    EXPECT_EQ(Returned(), "<none>");
    C(h)->SetMessage(100);
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 137);
    EXPECT_EQ(Returned(), "<none>");
    C(h)->SetMessage(100);
    EXPECT_EQ(KVP_SetRequestScope(h, const_cast<char*>("https://a.example"), const_cast<char*>("s1")), 0);
    EXPECT_EQ(Returned(), "<none>");

    // Freeing is refused with 105 for a null pointer, a null address and memory the library did
    // not hand out. In the last case the caller's pointer keeps its value.
    void* none = nullptr;
    EXPECT_EQ(KVP_MemFree(h, &none), 105);
    EXPECT_EQ(KVP_MemFree(h, nullptr), 105);
    char foreign[8] = "abc";
    void* fp = foreign;
    EXPECT_EQ(KVP_MemFree(h, &fp), 105);
    EXPECT_EQ(fp, foreign);
}

TEST_F(KvpTest, MessageTable) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {100, "클라이언트 보안모듈 초기화에 실패했습니다."},
        {112, "세션ID 생성에 실패했습니다.(세션ID가 존재하지않습니다.)"},
        {116, "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
        {133, "base64 디코딩에 실패했습니다."},
        {149, "암/복호화할 키가 존재하지 않습니다."},
        {208, "개인키 랜덤정보를 얻는데 실패하였습니다."},
    };
    for (const auto& r : rows) EXPECT_STREQ(Ctx::MessageText(r.code), r.text) << r.code;
    // Counts the codes below 1000 that have a text. The number pins the table's size, so adding or
    // removing a message means changing it.
    int count = 0;
    for (int code = 0; code < 1000; ++code) count += Ctx::MessageText(code) != nullptr;
    EXPECT_EQ(count, 20);
    EXPECT_EQ(Ctx::MessageText(137), nullptr);
    // A code without a text leaves the buffer empty.
    C(h)->SetMessage(100);
    C(h)->SetMessage(137);
    EXPECT_EQ(Returned(), "<none>");
}

TEST_F(KvpTest, FunctionList) {
    KVP_FUNCTION_LIST t;
    // Each slot is filled with a known function first, so a slot the call leaves alone can be told
    // from one it writes. A slot that rightly received KVP_EndScope would look untouched, so the
    // checked slots must not include one.
    KVP_ENTRY mark = reinterpret_cast<KVP_ENTRY>(&KVP_EndScope);
    for (auto& s : t.slot) s = mark;
    ASSERT_EQ(KVP_GetFunctionList(&t), 0);
    for (int i : {5, 17, 21, 22}) EXPECT_EQ(t.slot[i], mark) << i;
    for (int i : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_NE(t.slot[i], mark) << i;
    EXPECT_EQ(t.slot[13], reinterpret_cast<KVP_ENTRY>(&KVP_SetServerCert));
    EXPECT_EQ(t.slot[6], reinterpret_cast<KVP_ENTRY>(&KVP_SetPropertyS));
    EXPECT_EQ(KVP_GetFunctionList(nullptr), 1001);
    // Starts at -5 so that the 0 below must have been written. With a null handle the call merely
    // has to return.
    int media = -5;
    KVP_GetMediaType(h, &media);
    EXPECT_EQ(media, 0);
    KVP_GetMediaType(nullptr, &media);
}

// ---- Properties ----

struct PropCase {
    const char* name;  // test name
    char kind;         // 'N', 'S' or '2'
    const char* prop;
    int number;
    const char* text1;
    const char* text2;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::string (*read)(Ctx&);
    const char* expect;
};

std::string N(int v) { return std::to_string(v); }

// Names match in any mix of case. LoadCAType 0 is stored as 15, and the flags ToolTip and Focus
// reduce other numbers to 1. The USIM switch answers to "TokenUSIMEnabe", without the l; the
// spelling with it changes nothing. Unknown names also return 0, so those rows read a field that
// must have kept its initial value.
const PropCase kProps[] = {
    {"LoadCATypeZeroLower", 'N', "loadcatype", 0, nullptr, nullptr, [](Ctx& c) { return N(c.m_nLoadCAType); }, "15"},
    {"LoadCAType7", 'N', "LoadCAType", 7, nullptr, nullptr, [](Ctx& c) { return N(c.m_nLoadCAType); }, "7"},
    {"TokenUSIMEnableWithL", 'N', "TokenUSIMEnable", 1, nullptr, nullptr,
     [](Ctx& c) { return N(c.m_bTokenUSIMEnable); }, "0"},
    {"TokenUSIMEnabeUpper", 'N', "TOKENUSIMENABE", 1, nullptr, nullptr, [](Ctx& c) { return N(c.m_bTokenUSIMEnable); },
     "1"},
    {"ToolTip5", 'N', "ToolTip", 5, nullptr, nullptr, [](Ctx& c) { return N(c.m_bToolTip); }, "1"},
    {"ToolTip0", 'N', "ToolTip", 0, nullptr, nullptr, [](Ctx& c) { return N(c.m_bToolTip); }, "0"},
    {"EnableMediaType", 'N', "EnableMediaType", 9, nullptr, nullptr, [](Ctx& c) { return N(c.m_nEnableMediaType); },
     "9"},
    {"USIMRAONSiteCode", 'N', "USIMRAONSiteCode", -2, nullptr, nullptr,
     [](Ctx& c) { return std::to_string(c.m_nUSIMRAONSiteCode); }, "-2"},
    {"CMSOption", 'N', "cmsoption", 6, nullptr, nullptr, [](Ctx& c) { return N(c.m_nCMSOption); }, "6"},
    {"Focus", 'N', "Focus", 3, nullptr, nullptr, [](Ctx& c) { return N(c.m_bFocus); }, "1"},
    {"UnknownNumber", 'N', "NoSuchName", 3, nullptr, nullptr, [](Ctx& c) { return N(c.m_nLoadType); }, "1"},
    {"ValidOID", 'S', "ValidOID", 0, "1.2.410.200004.5.2.1.2", nullptr, [](Ctx& c) { return Text(c.m_binValidOID); },
     "1.2.410.200004.5.2.1.2"},
    {"SubjectDNUpper", 'S', "SUBJECTDN", 0, "cn=Hong", nullptr, [](Ctx& c) { return Text(c.m_binSubjectDN); },
     "cn=Hong"},
    {"LogoURLNull", 'S', "LogoURL", 0, nullptr, nullptr, [](Ctx& c) { return Text(c.m_binLogoURL); }, ""},
    {"ReplaceIssuerName", 'S', "ReplaceIssuerName", 0, "X", nullptr,
     [](Ctx& c) { return Text(c.m_binReplaceIssuerName); }, "X"},
    {"SetExtraPrivatePath", 'S', "SetExtraPrivatePath", 0, "/p", nullptr,
     [](Ctx& c) { return Text(c.m_binExtraPrivatePath); }, "/p"},
    {"ServerCertEmpty", 'S', "ServerCert", 0, "", nullptr, [](Ctx& c) { return Text(c.m_binServerCert); }, ""},
    {"USIMCertListIgnored", 'S', "USIMCertList", 0, "x", nullptr, [](Ctx& c) { return Text(c.m_binLoadOType); }, ""},
    {"PCertOIDName", '2', "SetPCertOIDName", 0, "first", "second", [](Ctx& c) { return Text(c.m_binPCertOIDName); },
     "second"},
    {"PCertCNName", '2', "setpcertcnname", 0, "name", "value",
     [](Ctx& c) { return Text(c.m_binPCertCNName) + "|" + Text(c.m_binPCertCNValue); }, "name|value"},
    {"UnknownTwo", '2', "PrivateCertCNName", 0, "a", "b", [](Ctx& c) { return Text(c.m_binPCertCNName); }, ""},
};

class KvpProperty : public ::testing::TestWithParam<PropCase> {};

TEST_P(KvpProperty, Stores) {
    const PropCase& p = GetParam();
    // A context for each row keeps values from leaking between rows. KVP_Init is not called, so
    // the setters have to work without the toolkit.
    void* h = new Ctx(0, 48, 2, nullptr);
    char* name = const_cast<char*>(p.prop);
    int rc = p.kind == 'N'   ? KVP_SetPropertyN(h, name, p.number)
             : p.kind == 'S' ? KVP_SetPropertyS(h, name, const_cast<char*>(p.text1))
                             : KVP_SetProperty2(h, name, const_cast<char*>(p.text1), const_cast<char*>(p.text2));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(p.read(*C(h)), p.expect);
    KVP_UnInit(h);
}

// googletest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, KvpProperty, ::testing::ValuesIn(kProps),
                         [](const ::testing::TestParamInfo<PropCase>& i) { return std::string(i.param.name); });

TEST(KvpProperties, NullHandleAndEmptying) {
    EXPECT_EQ(KVP_SetPropertyN(nullptr, const_cast<char*>("LoadType"), 1), 100);
    EXPECT_EQ(KVP_SetPropertyS(nullptr, const_cast<char*>("LogoURL"), const_cast<char*>("x")), 100);
    EXPECT_EQ(KVP_SetProperty2(nullptr, const_cast<char*>("SetPCertCNName"), nullptr, nullptr), 100);
    void* h = new Ctx(0, 48, 2, nullptr);
    KVP_SetPropertyS(h, const_cast<char*>("LogoURL"), const_cast<char*>("https://logo"));
    EXPECT_EQ(Text(C(h)->m_binLogoURL), "https://logo");
    // An empty text clears this property, unlike ServerCert, where an empty value is ignored.
    KVP_SetPropertyS(h, const_cast<char*>("LogoURL"), const_cast<char*>(""));
    EXPECT_EQ(Text(C(h)->m_binLogoURL), "");
    EXPECT_EQ(KVP_SetPropertyN(h, nullptr, 1), 0);
    KVP_UnInit(h);
}

// ---- Server certificate and session identifiers ----

TEST_F(KvpTest, ServerCertFromOpensslReq) {
    ASSERT_EQ(Init(), 0);
    qxtest::TempDir tmp;
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=server -days 2 "
                              "-keyout " + qxtest::shq(tmp.file("k.pem")) + " -out " + qxtest::shq(tmp.file("c.pem")),
                              &out),
              0)
        << out;
    // The DER form of the same certificate is the independent reference for what the facade should
    // hold after decoding.
    ASSERT_EQ(qxtest::openssl("x509 -in " + qxtest::shq(tmp.file("c.pem")) + " -outform DER -out " +
                              qxtest::shq(tmp.file("c.der"))),
              0);
    std::string b64;
    // Joins the Base64 body of the PEM file. Skipping lines with "-----" removes just the markers,
    // as the dash is not in this alphabet.
    for (const std::string& line : qxtest::linesOf(ptest::FileText(tmp.file("c.pem"))))
        if (line.find("-----") == std::string::npos) b64 += line;
    // One call fills two places: the context keeps the Base64 text as given, the facade the
    // decoded bytes.
    ASSERT_EQ(KVP_SetServerCert(h, &b64[0], static_cast<int>(b64.size())), 0);
    EXPECT_EQ(Text(C(h)->m_binServerCert), b64);
    auto* facade = static_cast<CCryptoProcInterface*>(C(h)->m_hCrypto);
    EXPECT_EQ(Text(facade->m_binServerCert), ptest::FileText(tmp.file("c.der")));

    // Property ServerCert with an empty value leaves both untouched.
    KVP_SetPropertyS(h, const_cast<char*>("ServerCert"), const_cast<char*>(""));
    EXPECT_EQ(Text(C(h)->m_binServerCert), b64);
    EXPECT_EQ(Text(facade->m_binServerCert), ptest::FileText(tmp.file("c.der")));

    // Not Base64: the facade refuses, the stored text stays, no message.
    EXPECT_EQ(KVP_SetServerCert(h, const_cast<char*>("*not*base64*"), 12), 2002);
    // After a refusal the two copies no longer match: the context has the new text while the
    // facade still holds the earlier certificate.
    EXPECT_EQ(Text(C(h)->m_binServerCert), "*not*base64*");
    EXPECT_EQ(Text(facade->m_binServerCert), ptest::FileText(tmp.file("c.der")));
    EXPECT_EQ(Returned(), "<none>");
    EXPECT_EQ(KVP_SetServerCert(h, const_cast<char*>("x"), 0), 1001);
    EXPECT_EQ(KVP_SetServerCert(nullptr, const_cast<char*>("x"), 1), 100);
}

TEST_F(KvpTest, SessionIdentifiers) {
    ASSERT_EQ(Init(), 0);
    std::string id19(19, 'a'), id20(20, 'b');
    // On success this function returns 1, not 0. An id of 19 characters is too short and is
    // replaced by a generated one of 28; 20 characters are enough to be kept as given.
    EXPECT_EQ(KVP_SetSessionID(h, &id19[0], 19), 1);
    const std::string made = Text(C(h)->m_binSessionID);
    EXPECT_EQ(made.size(), 28u);
    EXPECT_NE(made, id19);
    EXPECT_EQ(made.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The same short id must give another value each time, so the generated id cannot be derived
    // from the input alone.
    EXPECT_EQ(KVP_SetSessionID(h, &id19[0], 19), 1);
    EXPECT_NE(Text(C(h)->m_binSessionID), made);
    EXPECT_EQ(KVP_SetSessionID(h, &id20[0], 20), 1);
    EXPECT_EQ(Text(C(h)->m_binSessionID), id20);
    EXPECT_EQ(KVP_SetSessionID(nullptr, &id20[0], 20), 100);

    // The global variant stores what it gets, even an empty or a short text, and returns 0 on
    // success.
    EXPECT_EQ(KVP_SetGlobalSessionID(h, const_cast<char*>(""), 0), 0);
    EXPECT_EQ(Text(C(h)->m_binSessionID), "");
    EXPECT_EQ(KVP_SetGlobalSessionID(h, const_cast<char*>("short"), 5), 0);
    EXPECT_EQ(Text(C(h)->m_binSessionID), "short");
    EXPECT_EQ(KVP_InitSessionURL(h, nullptr), 105);
    EXPECT_EQ(KVP_InitSessionURL(h, const_cast<char*>("https://s.example/session")), 0);
    EXPECT_EQ(Text(C(h)->m_binSessionURL), "https://s.example/session");
    EXPECT_EQ(KVP_InitSessionURL(nullptr, const_cast<char*>("u")), 100);
}

// What a page keeps is bounded: each text by its bound, all texts of one
// origin together by the origin's. A refusal is 1001 and keeps what the page
// had. A full origin makes room from its least recently used pages: the page
// at work is served, other origins are not touched.
TEST_F(KvpTest, KeptTextsAreBounded) {
    ASSERT_EQ(Init(), 0);
    char a[] = "https://a.example", b[] = "https://b.example";
    ASSERT_EQ(KVP_SetRequestScope(h, a, const_cast<char*>("s0")), 0);
    std::string cert(KVP_MAX_SERVER_CERT, 'A'), overCert(KVP_MAX_SERVER_CERT + 1, 'B');
    // "QUJD" is Base64 for "ABC", which is no certificate. The check therefore asks only that the
    // size bound is not the reason for the code; the text must be stored whatever the facade
    // thinks of it.
    EXPECT_NE(KVP_SetServerCert(h, const_cast<char*>("QUJD"), 4), 1001);
    EXPECT_EQ(KVP_SetServerCert(h, &overCert[0], static_cast<int>(overCert.size())), 1001);
    EXPECT_EQ(C(h)->m_nStatus, 1001);
    EXPECT_EQ(Text(C(h)->m_binServerCert), "QUJD");
    EXPECT_EQ(KVP_SetPropertyS(h, const_cast<char*>("ServerCert"), &overCert[0]), 1001);
    EXPECT_EQ(Text(C(h)->m_binServerCert), "QUJD");
    EXPECT_NE(KVP_SetServerCert(h, &cert[0], static_cast<int>(cert.size())), 1001);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, KVP_MAX_SERVER_CERT);

    // Describes one bounded text: how to set it with 0 for success, how to read it back, and the
    // longest length accepted.
    struct Setter {
        const char* what;
        std::function<int(std::string&)> set;
        std::function<std::string()> read;
        size_t bound;
    };
    // KVP_SetSessionID reports success as 1, so its row translates that to 0 to fit the common
    // check. SetPCertCNName stores two texts; the row passes the same one twice and reads back the
    // second.
    const Setter setters[] = {
        {"LogoURL", [&](std::string& v) { return KVP_SetPropertyS(h, const_cast<char*>("LogoURL"), &v[0]); },
         [&] { return Text(C(h)->m_binLogoURL); }, KVP_MAX_KEPT_TEXT},
        {"LogoData", [&](std::string& v) { return KVP_SetPropertyS(h, const_cast<char*>("logodata"), &v[0]); },
         [&] { return Text(C(h)->m_binLogoData); }, KVP_MAX_LOGO_DATA},
        {"SetPCertOIDName",
         [&](std::string& v) { return KVP_SetProperty2(h, const_cast<char*>("SetPCertOIDName"), nullptr, &v[0]); },
         [&] { return Text(C(h)->m_binPCertOIDName); }, KVP_MAX_KEPT_TEXT},
        {"SetPCertCNName",
         [&](std::string& v) { return KVP_SetProperty2(h, const_cast<char*>("SetPCertCNName"), &v[0], &v[0]); },
         [&] { return Text(C(h)->m_binPCertCNValue); }, KVP_MAX_KEPT_TEXT},
        {"InitSessionURL", [&](std::string& v) { return KVP_InitSessionURL(h, &v[0]); },
         [&] { return Text(C(h)->m_binSessionURL); }, KVP_MAX_KEPT_TEXT},
        {"SetGlobalSessionID",
         [&](std::string& v) { return KVP_SetGlobalSessionID(h, &v[0], static_cast<int>(v.size())); },
         [&] { return Text(C(h)->m_binSessionID); }, KVP_MAX_KEPT_TEXT},
        {"SetSessionID", [&](std::string& v) { return KVP_SetSessionID(h, &v[0], static_cast<int>(v.size())) == 1 ? 0 : 1001; },
         [&] { return Text(C(h)->m_binSessionID); }, KVP_MAX_KEPT_TEXT},
    };
    // A text of exactly the bound is accepted and one character more is refused. Different letters
    // show that the refused text did not replace the first.
    for (const Setter& t : setters) {
        std::string first(t.bound, 'x'), over(t.bound + 1, 'y');
        EXPECT_EQ(t.set(first), 0) << t.what;
        EXPECT_EQ(t.set(over), 1001) << t.what;
        EXPECT_EQ(t.read(), first) << t.what << ": the refusal keeps what the page had";
    }

    // The origin's share: pages of a, each with a server certificate at its
    // bound, far past what the share holds. Every page is served; the
    // least recently used pages of a end to make room, b is not touched.
    ASSERT_EQ(KVP_SetRequestScope(h, b, const_cast<char*>("s1")), 0);
    ASSERT_NE(KVP_SetServerCert(h, &cert[0], static_cast<int>(cert.size())), 1001);
    // Twice as many pages as the certificates alone would allow. If the share held eight of them,
    // 16 pages would be made and at least eight would have to go.
    const int pages = 2 * KVP_MAX_ORIGIN_KEPT / KVP_MAX_SERVER_CERT;
    for (int i = 1; i <= pages; ++i) {
        std::string sid = "s" + std::to_string(i);
        ASSERT_EQ(KVP_SetRequestScope(h, a, &sid[0]), 0);
        ASSERT_NE(KVP_SetServerCert(h, &cert[0], static_cast<int>(cert.size())), 1001) << sid;
        ASSERT_EQ(C(h)->m_binServerCert.m_nLength, KVP_MAX_SERVER_CERT) << sid;
        // Checked after each page, so room must be made during the call that needs it and not at
        // some later time.
        ASSERT_LE(C(h)->OriginKeptBytes(a), static_cast<size_t>(KVP_MAX_ORIGIN_KEPT)) << sid;
    }
    // The newest pages kept their certificate, the oldest start afresh.
    std::string newest = "s" + std::to_string(pages - 1);
    // Steps back to the page before the last one, which shows that a page keeps its texts while
    // another is at work.
    ASSERT_EQ(KVP_SetRequestScope(h, a, &newest[0]), 0);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, KVP_MAX_SERVER_CERT);
    ASSERT_EQ(KVP_SetRequestScope(h, a, const_cast<char*>("s1")), 0);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, 0) << "the oldest page ended";
    // Both origins have a session called s1. Only the one of a was dropped, so a page is
    // identified by origin and session together.
    ASSERT_EQ(KVP_SetRequestScope(h, b, const_cast<char*>("s1")), 0);
    EXPECT_EQ(C(h)->m_binServerCert.m_nLength, KVP_MAX_SERVER_CERT) << "another origin keeps its page";
}

TEST_F(KvpTest, SessionIdWithoutToolkit) {
    // Not initialised: no random source, so no id can be made.
    std::string id(3, 'c');
    // Three characters are too few, so an id would have to be generated. That fails with 112, and
    // the text passed in stays stored.
    EXPECT_EQ(KVP_SetSessionID(h, &id[0], 3), 112);
    EXPECT_EQ(Text(C(h)->m_binSessionID), "ccc");
}

TEST_F(KvpTest, CheckCreateSession) {
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 137);
    // The lengths are set by hand to imitate the states of a session: key and IV of side A alone
    // are accepted, while neither side or both sides give 137.
    tagSESSIONINFO& s = C(h)->m_sessionInfo;
    s.nKeyALen = 16;
    s.nIvALen = 16;
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 0);
    s.nKeyBLen = 16;
    s.nIvBLen = 16;
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 137);
    EXPECT_EQ(KVP_CheckCreateSession(nullptr, nullptr, 0), 100);
}

// ---- Request scope and settings ----

void CacheKey(Ctx& c) {
    c.m_sessionInfo.cachedPriKey[0] = 0x55;
    c.m_sessionInfo.nCachedPriKeyLen = 1;
    c.m_sessionInfo.nCachedCertLen = 1;
    c.NoteCachedKey(time(nullptr));
}

TEST_F(KvpTest, RequestScope) {
    char a[] = "https://a.example", b[] = "https://b.example", s1[] = "s1", s2[] = "s2";
    EXPECT_EQ(KVP_SetRequestScope(nullptr, a, s1), 100);
    EXPECT_EQ(KVP_SetRequestScope(h, nullptr, s1), 105);
    EXPECT_EQ(KVP_SetRequestScope(h, const_cast<char*>(""), s1), 105);
    EXPECT_EQ(KVP_EndScope(nullptr, a, s1), 100);
    EXPECT_EQ(KVP_EndScope(h, const_cast<char*>(""), s1), 105);

    ASSERT_EQ(KVP_SetRequestScope(h, a, s1), 0);
    CacheKey(*C(h));
    // Taken after the key was cached, so now + 5 * 60 is at least a full lifetime later. A key
    // that has just reached its limit already counts as expired.
    const time_t now = time(nullptr);
    EXPECT_TRUE(C(h)->CachedKeyUsable(now));
    // Another session or origin may not use it.
    ASSERT_EQ(KVP_SetRequestScope(h, a, s2), 0);
    EXPECT_FALSE(C(h)->CachedKeyUsable(now));
    ASSERT_EQ(KVP_SetRequestScope(h, b, s1), 0);
    EXPECT_FALSE(C(h)->CachedKeyUsable(now));
    // Changing scope only makes the key unusable; it is not erased, so returning to its origin and
    // session makes it usable again.
    ASSERT_EQ(KVP_SetRequestScope(h, a, s1), 0);
    EXPECT_TRUE(C(h)->CachedKeyUsable(now));
    // Past the lifetime (5 minutes by default).
    EXPECT_FALSE(C(h)->CachedKeyUsable(now + 5 * 60));

    // Ending another scope keeps it; ending its own drops it.
    EXPECT_EQ(KVP_EndScope(h, b, s1), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 1);
    EXPECT_EQ(KVP_EndScope(h, a, s2), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 1);
    EXPECT_EQ(KVP_EndScope(h, a, s1), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 0);
    // The key byte itself must be cleared, not just its length.
    EXPECT_EQ(C(h)->m_sessionInfo.cachedPriKey[0], 0);
    EXPECT_FALSE(C(h)->CachedKeyUsable(now));

    // Origin without a session: every session of that origin.
    ASSERT_EQ(KVP_SetRequestScope(h, a, s2), 0);
    CacheKey(*C(h));
    EXPECT_EQ(KVP_EndScope(h, a, nullptr), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 0);

    // Both null: only what has outlived its lifetime goes.
    ASSERT_EQ(KVP_SetRequestScope(h, a, s1), 0);
    CacheKey(*C(h));
    EXPECT_EQ(KVP_EndScope(h, nullptr, nullptr), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 1);
    // Moving the cache time back replaces a wait of five minutes. The same call that kept the
    // fresh key now removes it.
    C(h)->m_tCacheTime = time(nullptr) - 5 * 60;
    EXPECT_EQ(KVP_EndScope(h, nullptr, nullptr), 0);
    EXPECT_EQ(C(h)->m_sessionInfo.nCachedPriKeyLen, 0);
}

// One settings file and what KVP_Init should make of it. keyHex and ivHex are the stored bytes as
// lower-case hex, empty when the value must not be used.
struct SettingsCase {
    const char* name;
    const char* file;  // content of Kestrovan4NP.ini, null for none
    int minutes;
    const char* keyHex;
    const char* ivHex;
    mode_t mode;  // of the file
};

// The IV is written in upper case while the table expects lower case, so both forms of hex digits
// are read.
const char kSecretValues[] = "[Process]\nKeyCacheMinutes=0\nChallengeKey=00112233445566778899aabbccddeeff\n"
                             "ChallengeIV=FFEEDDCCBBAA99887766554433221100\n";

// In BadValues each setting fails on its own: "abc" is no number, so the default of 5 stays;
// "0011" is too short for the key; "zz" is not hex. The modes 0644, 0640 and 0620 each add one
// permission for group or others beyond 0600, or two in the first case, and leave the minutes in
// effect.
const SettingsCase kSettings[] = {
    {"NoFile", nullptr, 5, "", "", 0600},
    {"Values", kSecretValues, 0, "00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 0600},
    {"OtherSection", "[Server]\nKeyCacheMinutes=9\n", 5, "", "", 0600},
    {"BadValues", "[Process]\nKeyCacheMinutes=abc\nChallengeKey=0011\nChallengeIV=zz112233445566778899aabbccddeeff\n",
     5, "", "", 0600},
    {"Minutes30", "[Process]\nKeyCacheMinutes=30\n", 30, "", "", 0600},
    // A file other users may read or change keeps its secrets unused; its
    // other settings apply.
    {"ReadableByOthers", kSecretValues, 0, "", "", 0644},
    {"ReadableByGroup", kSecretValues, 0, "", "", 0640},
    {"WritableByGroup", kSecretValues, 0, "", "", 0620},
    {"MinutesReadableByOthers", "[Process]\nKeyCacheMinutes=30\n", 30, "", "", 0644},
};

class KvpSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(KvpSettings, Read) {
    const SettingsCase& c = GetParam();
    ptest::InstallDir inst;
    if (c.file) {
        qxtest::writeFile(inst.file("Kestrovan4NP.ini"), std::string(c.file));
        // The mode is set explicitly because that of a new file depends on the umask. It has to be
        // in place before KVP_Init reads the settings.
        ASSERT_EQ(chmod(inst.file("Kestrovan4NP.ini").c_str(), c.mode), 0);
    }
    void* h = new Ctx(0, 48, 2, nullptr);
    ASSERT_EQ(KVP_Init(h, 48, 2, const_cast<char*>(inst.path().c_str())), 0);
    EXPECT_EQ(C(h)->m_nKeyCacheMinutes, c.minutes);
    EXPECT_EQ(ptest::Hex(Text(C(h)->m_binChallengeKey)), c.keyHex);
    EXPECT_EQ(ptest::Hex(Text(C(h)->m_binChallengeIV)), c.ivHex);
    if (c.minutes == 0) {
        // The cache is off: a key cached just now is not usable.
        KVP_SetRequestScope(h, const_cast<char*>("https://a.example"), const_cast<char*>("s"));
        // The scope is set just before, so a mismatch of origin or session cannot be what makes
        // the key unusable; the lifetime of zero is.
        CacheKey(*C(h));
        EXPECT_FALSE(C(h)->CachedKeyUsable(time(nullptr)));
    }
    KVP_UnInit(h);
}

INSTANTIATE_TEST_SUITE_P(Table, KvpSettings, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingsCase>& i) { return std::string(i.param.name); });

}  // namespace
