// Every forwarded export of libCertolan, row by row from the binding table:
// the handle check, the required arguments, the back end that serves it, the
// codes of a missing library or entry, and the entry the stand-in records.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "BindingTestUtil.h"
#include "QXAPIWrap.h"

namespace {

// Argument values for one call: every position gets a usable value except
// `missing`, which gets a null pointer.
struct FacadeArgs {
    // Positions count from 1 in the tests that set this, so the default 0 matches no argument and
    // leaves every pointer usable.
    int missing = 0;
    unsigned char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0};
    BINSTR bins[16];
    char texts[16][64];
    int ints[16];
    long longs[16];
    unsigned long ulongs[16];
    bool bools[16];

    BINSTR* B(int i) {
        if (i == missing) return nullptr;
        // Refilled on each call, so a callee that changes the struct cannot affect a later one.
        // Length 7 covers 'a' to 'g' and leaves out the closing 0, which is there for D(), whose
        // callers get the bare pointer.
        bins[i] = BINSTR{bytes, 7};
        return &bins[i];
    }
    BINSTR* O(int i) { return B(i); }
    char* T(int i) {
        if (i == missing) return nullptr;
        snprintf(texts[i], sizeof texts[i], "text%d", i);
        return texts[i];
    }
    int I(int) { return 64; }
    bool F(int) { return true; }
    unsigned long U(int) { return 1; }
    unsigned char* D(int i) { return i == missing ? nullptr : bytes; }
    // Null whatever `missing` says, so a row must not mark this position as required: the tests
    // that expect the call to get past the argument check would then see the missing-argument
    // code.
    PKCS11_TOKEN_INFO* K(int) { return nullptr; }
    int* P(int i) { return i == missing ? nullptr : &ints[i]; }
    long* PL(int i) { return i == missing ? nullptr : &longs[i]; }
    unsigned long* PU(int i) { return i == missing ? nullptr : &ulongs[i]; }
    bool* PB(int i) { return i == missing ? nullptr : &bools[i]; }
};

struct FacadeCase {
    const char* name;
    const char* kinds;
    // Argument i is read at index i - 1, so "101" makes arguments 1 and 3 required and leaves 2
    // optional.
    const char* marks;  // '1' per required argument
    int miss;           // code for a missing required argument
    bool toolkit;
    bool gpki;
    // One digit per position, so only arguments 1 to 9 can be named here. An empty string means no
    // extra requirement.
    const char* gpkiRequired;  // positions required on back end 1 only
    const char* toolkitEntry;
    const char* gpkiEntry;
    bool custom;
    int (*call)(void*, FacadeArgs&);
};

const FacadeCase kFacadeCases[] = {
#include "FacadeCases.inc"
};

std::string Dir(const char* sub) { return std::string(QX_BINDING_STUB_DIR) + "/" + sub; }

// Uses EXPECT because ASSERT cannot return from a function with a result. The handle is returned
// even for a nonzero code: a missing library still leaves a handle that the tests call and must
// finish.
void* Open(int type, const std::string& dir, int expect) {
    void* h = nullptr;
    EXPECT_EQ(QX_Initalize(&h, type, const_cast<char*>(dir.c_str())), expect) << dir;
    return h;
}

// The six handles and two recorders are opened once and shared by all rows. A test that reads a
// recorder therefore resets it first, and one that programs an answer has to clear it again.
class BindingFacade : public ::testing::TestWithParam<FacadeCase> {
protected:
    static void SetUpTestSuite() {
        tkStub = new StandIn(Dir("tk"), "libQXCToolkitV30.so");
        gpStub = new StandIn(Dir("gp"), "libgpkiapi_v15.so");
        hTkMissing = Open(0, Dir("none"), 1023);
        hGpMissing = Open(1, Dir("none"), 1024);
        hTkEmpty = Open(0, Dir("tk_empty"), 0);
        hGpEmpty = Open(1, Dir("gp_empty"), 0);
        hTk = Open(0, Dir("tk"), 0);
        hGp = Open(1, Dir("gp"), 0);
    }
    static void TearDownTestSuite() {
        for (void* h : {hTkMissing, hGpMissing, hTkEmpty, hGpEmpty, hTk, hGp}) QX_Finish(h);
        delete tkStub;
        delete gpStub;
    }
    static StandIn* tkStub;
    static StandIn* gpStub;
    static void* hTkMissing;
    static void* hGpMissing;
    static void* hTkEmpty;
    static void* hGpEmpty;
    static void* hTk;
    static void* hGp;
};
StandIn* BindingFacade::tkStub = nullptr;
StandIn* BindingFacade::gpStub = nullptr;
void* BindingFacade::hTkMissing = nullptr;
void* BindingFacade::hGpMissing = nullptr;
void* BindingFacade::hTkEmpty = nullptr;
void* BindingFacade::hGpEmpty = nullptr;
void* BindingFacade::hTk = nullptr;
void* BindingFacade::hGp = nullptr;

TEST_P(BindingFacade, NullHandle) {
    FacadeArgs a;
    EXPECT_EQ(GetParam().call(nullptr, a), 1008);
}

TEST_P(BindingFacade, MissingRequiredArgumentBeforeTheBackEnd) {
    const FacadeCase& c = GetParam();
    for (int i = 1; c.marks[i - 1] != 0; ++i) {
        if (c.marks[i - 1] != '1') continue;
        // Handles with and without a library must give the same code, so the null check comes
        // before the library check (else 1023 or 1024) and before the check that the back end
        // serves the operation (else 1003).
        for (void* h : {hTkMissing, hGpMissing, hTk, hGp}) {
            tkStub->Reset();
            gpStub->Reset();
            FacadeArgs a;
            a.missing = i;
            EXPECT_EQ(c.call(h, a), c.miss) << "argument " << i;
            EXPECT_TRUE(tkStub->Calls().empty());
            EXPECT_TRUE(gpStub->Calls().empty());
        }
    }
}

TEST_P(BindingFacade, BackEndWithoutLibrary) {
    const FacadeCase& c = GetParam();
    FacadeArgs a;
    // An operation the back end does not serve answers 1003 even with no library loaded; the
    // library's own code appears only for a served one.
    EXPECT_EQ(c.call(hTkMissing, a), c.toolkit ? 1023 : 1003);
    EXPECT_EQ(c.call(hGpMissing, a), c.gpki ? 1024 : 1003);
}

TEST_P(BindingFacade, LibraryWithoutTheEntry) {
    const FacadeCase& c = GetParam();
    FacadeArgs a;
    EXPECT_EQ(c.call(hTkEmpty, a), 1003);
    EXPECT_EQ(c.call(hGpEmpty, a), 1003);
    // Back end 1 only: its extra required arguments.
    for (const char* p = c.gpkiRequired; *p; ++p) {
        FacadeArgs m;
        // The digit character becomes a position: '3' - '0' is 3.
        m.missing = *p - '0';
        EXPECT_EQ(c.call(hGpEmpty, m), 1001);
        // The same null is no argument error for the toolkit, so the call goes on to 1003.
        EXPECT_EQ(c.call(hTkEmpty, m), 1003);
    }
}

// The failing answer passes through; the kept text names the entry.
void CheckServed(void* h, const StandIn& stub, const char* entry, int (*call)(void*, FacadeArgs&)) {
    // The reset has to come before SetAnswer, because it also clears the programmed answer.
    stub.Reset();
    stub.SetAnswer(4711);
    FacadeArgs a;
    EXPECT_EQ(call(h, a), 4711);
    bool found = false;
    for (const StandIn::Call& k : stub.Calls()) {
        if (k.name != entry) continue;
        found = true;
        // The byte string entries take no context; their first argument is the BINSTR itself.
        if (strstr(entry, "_BINSTR_") == nullptr) {
            ASSERT_FALSE(k.args.empty());
            EXPECT_EQ(k.args[0], U64(stub.Context())) << "context first";
        }
    }
    EXPECT_TRUE(found) << entry;
    // QX_GetErrInfo2 answers 0 and leaves the buffer alone when no text is kept, so the start
    // value makes that case fail the comparison below.
    char kept[128] = "untouched";
    EXPECT_EQ(QX_GetErrInfo2(h, sizeof kept, kept), 0);
    EXPECT_EQ(std::string(kept), std::string("stand-in failure in ") + entry);
}

TEST_P(BindingFacade, ServedByItsBackEnd) {
    const FacadeCase& c = GetParam();
    if (c.toolkit) {
        CheckServed(hTk, *tkStub, c.toolkitEntry, c.call);
    } else {
        tkStub->Reset();
        FacadeArgs a;
        EXPECT_EQ(c.call(hTk, a), 1003);
        EXPECT_TRUE(tkStub->Calls().empty());
    }
    if (c.gpki) {
        CheckServed(hGp, *gpStub, c.gpkiEntry, c.call);
    } else {
        gpStub->Reset();
        FacadeArgs a;
        EXPECT_EQ(c.call(hGp, a), 1003);
        EXPECT_TRUE(gpStub->Calls().empty());
    }
    tkStub->Reset();
    gpStub->Reset();
}

// GoogleTest builds the test names from the row names, so these must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BindingFacade, ::testing::ValuesIn(kFacadeCases),
                         [](const ::testing::TestParamInfo<FacadeCase>& i) { return std::string(i.param.name); });

}  // namespace
