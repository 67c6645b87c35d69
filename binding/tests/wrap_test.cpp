// The handle's life cycle and the two bindings as classes: loading, the
// re-binding edge cases, teardown, the error text and the checks that
// differ between the toolkit and the GPKI binding.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "BindingTestUtil.h"
#include "GPKIWrap.h"
#include "QXAPIWrap.h"
#include "QXTKWrap.h"
#include "WrapperAPI.h"

namespace {

std::string Dir(const char* sub) { return std::string(QX_BINDING_STUB_DIR) + "/" + sub; }
// The pointer belongs to the string passed in. With a temporary, as in C(Dir("tk")), it is valid
// until the end of the full expression, which covers the call but not a stored copy.
char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

TEST(BindingHandle, InitalizeRefusesTypeAndDirectory) {
    struct {
        int type;
        const char* dir;
        int code;
    } rows[] = {{2, "/tmp", 1020}, {-1, "/tmp", 1020}, {0, "", 1021}, {1, nullptr, 1021}, {5, nullptr, 1020}};
    for (const auto& r : rows) {
        void* h = nullptr;
        // The type is checked before the directory: the row with type 5 and a null directory gives
        // 1020, not 1021. A refused call creates no handle.
        EXPECT_EQ(QX_Initalize(&h, r.type, const_cast<char*>(r.dir)), r.code) << r.type;
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(QX_Initalize(nullptr, 0, C(Dir("tk"))), 1001);
}

TEST(BindingHandle, MissingLibraryKeepsTheHandle) {
    void* h = nullptr;
    ASSERT_EQ(QX_Initalize(&h, 0, C(Dir("none"))), 1023);
    // Unlike a refused type or directory, a missing library still creates the handle, so the
    // caller has to finish it.
    ASSERT_NE(h, nullptr);
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(CertLoad(h, &empty), 1023);  // the library is checked before the arguments
    // The toolkit binding does not serve this operation, so it answers 1003 and not the missing
    // library's 1023.
    EXPECT_EQ(QX_SetOption(h, 1), 1003);
    char buf[16] = "as it was";
    EXPECT_EQ(QX_GetErrInfo(h, sizeof buf, buf), 1023);
    // No text has been kept yet: the call succeeds and leaves the buffer as it was.
    EXPECT_EQ(QX_GetErrInfo2(h, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "as it was");
    QX_Finish(h);
    QX_Finish(nullptr);

    void* g = nullptr;
    ASSERT_EQ(QX_Initalize(&g, 1, C(Dir("none"))), 1024);
    EXPECT_EQ(CertLoad(g, &empty), 1024);
    EXPECT_EQ(QX_GetErrInfo(g, sizeof buf, buf), 1024);
    QX_Finish(g);
}

TEST(BindingHandle, NullHandleEverywhere) {
    char buf[40];
    EXPECT_EQ(QX_GetErrInfo(nullptr, sizeof buf, buf), 1008);
    EXPECT_EQ(QX_GetErrInfo2(nullptr, sizeof buf, buf), 1008);
    EXPECT_EQ(QX_GetVersion(nullptr, sizeof buf, buf), 1008);
}

TEST(BindingHandle, LongDirectoryIsCutAndItsPathRefused) {
    // The directory is kept as its first 259 characters; the library path
    // built from it does not fit and is not opened (a cut path could name
    // another file).
    std::string dir = Dir("tk") + "/" + std::string(300, 'd');
    CWrapperAPI api;
    EXPECT_EQ(api.Initalize(0, C(dir)), 1023);
    EXPECT_EQ(std::string(api.m_szLibDir), dir.substr(0, 259));
    EXPECT_EQ(api.m_pQXTKWrap->m_hLibrary, nullptr);

    // The path "<dir>/libQXCToolkitV30.so" may take 258 characters and its
    // terminator; one more is refused, not cut.
    std::string base = Dir("tk");
    // The slash and the 19 characters of the file name take 20, so the directory is padded to 238
    // and the path comes to 258. Repeated slashes still name the same directory.
    std::string fits = base + std::string(258 - 20 - base.size(), '/');
    // One more slash makes the path 259 characters, or 260 with its terminator.
    std::string over = fits + "/";
    CQXTKWrap a, b;
    EXPECT_EQ(a.Init(C(fits)), 0) << fits.size();
    EXPECT_EQ(b.Init(C(over)), 1023) << over.size();
    a.Finish();
    b.Finish();
}

TEST(BindingHandle, RebindingGivesAFreshContextAndKeepsTheOtherBinding) {
    StandIn tk(Dir("tk"), "libQXCToolkitV30.so");
    StandIn gp(Dir("gp"), "libgpkiapi_v15.so");
    tk.Reset();
    gp.Reset();
    void* h = nullptr;
    ASSERT_EQ(QX_Initalize(&h, 1, C(Dir("gp"))), 0);
    void* first = h;
    // The same handle moves to the other back end. The GPKI binding stays loaded with its context,
    // which the single recorded GPKI call below confirms.
    ASSERT_EQ(QX_Initalize(&h, 0, C(Dir("tk"))), 0);
    EXPECT_EQ(h, first);
    CWrapperAPI* api = static_cast<CWrapperAPI*>(h);
    CGPKIWrap* gpkiBinding = api->m_pGPKIWrap;
    ASSERT_NE(gpkiBinding, nullptr);
    // Binding the same type again ends the old context before it starts a new one, hence Init,
    // Finish, Init in the record.
    ASSERT_EQ(QX_Initalize(&h, 0, C(Dir("tk"))), 0);
    EXPECT_EQ(api->m_pGPKIWrap, gpkiBinding);
    EXPECT_EQ(api->m_nType, 0);
    std::vector<std::string> names;
    for (const auto& c : tk.Calls()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"QXTK_API_Init", "QXTK_API_Finish", "QXTK_API_Init"}));
    EXPECT_TRUE(gp.Calls().size() == 1);
    // Finishes both bindings, not just the one in use.
    QX_Finish(h);
    names.clear();
    for (const auto& c : tk.Calls()) names.push_back(c.name);
    EXPECT_EQ(names.back(), "QXTK_API_Finish");
    EXPECT_EQ(gp.Calls().back().name, "GPKI_API_Finish");
}

TEST(BindingHandle, FailedInitKeepsItsText) {
    StandIn tk(Dir("tk"), "libQXCToolkitV30.so");
    tk.Reset();
    // Set after the reset, which would clear it.
    tk.SetInitAnswer(1001);
    void* h = nullptr;
    EXPECT_EQ(QX_Initalize(&h, 0, C(Dir("tk"))), 1001);
    char kept[64] = "";
    EXPECT_EQ(QX_GetErrInfo2(h, sizeof kept, kept), 0);
    EXPECT_STREQ(kept, "stand-in failure in QXTK_API_Init");
    // Operations run with a null context; the library answers them.
    EXPECT_EQ(CertUnLoad(h), 0);
    // The context is the first argument, recorded by its address, so a null one shows as 0.
    EXPECT_EQ(tk.Calls().back().args[0], 0u);
    QX_Finish(h);
    EXPECT_NE(tk.Calls().back().name, "QXTK_API_Finish");  // no context to end
}

TEST(BindingWrap, FinishTwiceAndDestructionWithoutFinish) {
    StandIn tk(Dir("tk"), "libQXCToolkitV30.so");
    tk.Reset();
    {
        CQXTKWrap w;
        ASSERT_EQ(w.Init(C(Dir("tk"))), 0);
        EXPECT_EQ(w.Finish(), 0);
        // A second finish finds nothing left to end and still answers 0.
        EXPECT_EQ(w.Finish(), 0);
        EXPECT_EQ(w.m_hLibrary, nullptr);
        EXPECT_EQ(w.m_pContext, nullptr);
        EXPECT_EQ(w.CertUnLoad(), 1023);
    }
    tk.Reset();
    {
        CQXTKWrap w;
        ASSERT_EQ(w.Init(C(Dir("tk"))), 0);
    }
    ASSERT_EQ(tk.Calls().size(), 1u);  // only the init: destruction does not end the context
    EXPECT_EQ(tk.Calls()[0].name, "QXTK_API_Init");
}

TEST(BindingWrap, ErrorTextSizesAndCodes) {
    StandIn tk(Dir("tk"), "libQXCToolkitV30.so");
    tk.Reset();
    CQXTKWrap w;
    CGPKIWrap g;
    // The missing library is reported ahead of the null buffer. Once the libraries are loaded, the
    // same null gives 1001 from the toolkit binding and 1000 from the GPKI one.
    EXPECT_EQ(w.GetErrInfo(8, nullptr), 1023);
    EXPECT_EQ(g.GetErrInfo(8, nullptr), 1024);
    ASSERT_EQ(w.Init(C(Dir("tk"))), 0);
    ASSERT_EQ(g.Init(C(Dir("gp"))), 0);
    EXPECT_EQ(w.GetErrInfo(8, nullptr), 1001);
    EXPECT_EQ(g.GetErrInfo(8, nullptr), 1000);
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(w.GetErrInfo(sizeof buf, buf), 1006);  // nothing failed yet
    EXPECT_STREQ(buf, "");
    tk.SetAnswer(5);
    EXPECT_EQ(w.CertUnLoad(), 5);
    EXPECT_STREQ(w.m_szLastErrMsg, "stand-in failure in QXTK_CERT_Unload");
    char one[1] = {'z'};
    // A size of 1 has room only for the terminator, so the call succeeds with an empty text.
    EXPECT_EQ(w.GetErrInfo(1, one), 0);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(w.GetErrInfo(sizeof buf, buf), 0);
    // Eight bytes hold the first seven characters and the terminator.
    EXPECT_STREQ(buf, "stand-i");
    w.Finish();
    // The kept text lasts only until the binding is finished.
    EXPECT_STREQ(w.m_szLastErrMsg, "");
    g.Finish();
}

TEST(BindingWrap, EmptyByteStringDeleteDiffersByBackEnd) {
    StandIn gp(Dir("gp"), "libgpkiapi_v15.so");
    gp.Reset();
    CQXTKWrap w;
    CGPKIWrap g;
    ASSERT_EQ(w.Init(C(Dir("tk"))), 0);
    ASSERT_EQ(g.Init(C(Dir("gp"))), 0);
    BINSTR empty{nullptr, 0};
    // The toolkit binding refuses an empty byte string itself, while the GPKI binding passes it on
    // to the library and returns its answer. A null pointer is refused by the GPKI binding too.
    EXPECT_EQ(w.BINSTR_Delete(&empty), 1001);
    EXPECT_EQ(g.BINSTR_Delete(&empty), 0);
    EXPECT_EQ(gp.Calls().back().name, "GPKI_BINSTR_Delete");
    EXPECT_EQ(gp.Calls().back().args, (std::vector<uint64_t>{U64(&empty)}));
    EXPECT_EQ(g.BINSTR_Delete(nullptr), 1001);
    w.Finish();
    g.Finish();
}

TEST(BindingWrap, MissingEntryAfterTheArgumentChecks) {
    CQXTKWrap w;
    ASSERT_EQ(w.Init(C(Dir("tk_empty"))), 0);
    EXPECT_EQ(w.PKCS11Login(nullptr), 1001);
    char pin[] = "1";
    EXPECT_EQ(w.PKCS11Login(pin), 1003);
    EXPECT_EQ(w.TSPTimeStampFile(pin, 1, 1, pin, nullptr, false, nullptr, nullptr, nullptr), 1001);
    w.Finish();
    CGPKIWrap g;
    ASSERT_EQ(g.Init(C(Dir("gp_empty"))), 0);
    char empty[] = "";
    EXPECT_EQ(g.LDAPGetDataByURL(1, empty, nullptr), 1001);
    // The URL only has to be non-empty, so `pin` will do. The null third argument is no error
    // here, since the call gets as far as the missing entry.
    EXPECT_EQ(g.LDAPGetDataByURL(1, pin, nullptr), 1003);
    g.Finish();
}

// The functions are looked up once per loaded library: a function missing
// from one library is found in the next one loaded, and one found is
// forgotten when the library is closed; repeated calls reach the library
// every time.
TEST(BindingWrap, EntriesFollowTheLoadedLibrary) {
    StandIn tk(Dir("tk"), "libQXCToolkitV30.so");
    StandIn gp(Dir("gp"), "libgpkiapi_v15.so");
    char pin[] = "1";
    CQXTKWrap w;
    CGPKIWrap g;
    // The second round loads the empty libraries after the full ones, so a function pointer kept
    // from the first round would show as an answer other than 1003.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(w.Init(C(Dir("tk_empty"))), 0);
        ASSERT_EQ(g.Init(C(Dir("gp_empty"))), 0);
        EXPECT_EQ(w.PKCS11Login(pin), 1003);
        EXPECT_EQ(w.PKCS11Login(pin), 1003);
        EXPECT_EQ(g.HSMLogin(pin), 1003);
        w.Finish();
        g.Finish();

        // Reset before Init, so that the init is the first call in the record.
        tk.Reset();
        gp.Reset();
        ASSERT_EQ(w.Init(C(Dir("tk"))), 0);
        ASSERT_EQ(g.Init(C(Dir("gp"))), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.PKCS11Login(pin), 0);
            EXPECT_EQ(g.HSMLogin(pin), 0);
        }
        const auto calls = tk.Calls();
        // One init and three logins; the loop below starts at 1 to skip the init.
        ASSERT_EQ(calls.size(), 4u);
        for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].name, "QXTK_PKCS11_Login");
        EXPECT_EQ(gp.Calls().size(), 4u);
        w.Finish();
        g.Finish();
    }
}

}  // namespace
