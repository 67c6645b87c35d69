// The window's answers to list failures the fixture store cannot produce,
// through a stand-in list table: a load that fails with another code, a
// drive list that cannot be filled or allocated, a medium switch refused.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "CertListCalls.h"
#include "RemoveableDialog.h"
#include "SelectCertDialog.h"
#include "WindowFixture.h"

using namespace winfx;

namespace {

// What the stand-in answers; each test sets its own.
struct Script {
    // Zero is success in these codes, so a freshly reset Script lets the calls it governs succeed
    // and a test sets just the ones it wants to fail.
    int loadCode = 0;
    int mediaCode = 0;
    int driveCount = 0;
    int driveCountCode = 0;
    int driveFillCode = 0;
    // Steers nothing: Load counts its calls here so that a test can show the list was not loaded.
    int loads = 0;
};
Script g;
int g_handle = 0;

int Init(void** h, void*, int, int, char*) {
    *h = &g_handle;
    return 0;
}
void UnInit(void*) {}
int SetType(void*, tagLOADCERTOPT*) { return 0; }
int SetMedia(void*, int, char*, int) { return g.mediaCode; }
// Writes the count even when it returns a failure. The CountFails case thus offers 2 drives
// together with 1001, and passes if the dialog goes by the code and shows no rows.
int DriveCount(void*, int* n) {
    *n = g.driveCount;
    return g.driveCountCode;
}
int Drives(void*, tagDRIVEINFO* d) {
    if (g.driveFillCode) return g.driveFillCode;
    // The call carries no array size, so the caller must have room for driveCount entries. A count
    // of 2 gives "/d0" and "/d1".
    for (int i = 0; i < g.driveCount; ++i) std::snprintf(d[i].szDisplayName, sizeof d[i].szDisplayName, "/d%d", i);
    return 0;
}
int Load(void*) {
    // Counted before the answer is given, so a load that fails is counted too.
    ++g.loads;
    return g.loadCode;
}
int Count(void*) { return 0; }
int Info(void*, int, tagCERTINFO*) { return 1001; }
int Memory(void*, char*, int, char*, int, char*, int, char*, int) { return 0; }
int Pfx(void*, char*, char*, char**, int*, char**, int*, char**, int*, char**, int*) { return 0; }
void Free(void*, void**) {}
int Verify(void*, char*, int, int, char*) { return 1001; }

// The entries go by position and must keep the member order of CertListCalls. Load and Count have
// the same signature, so swapping those two would still compile.
const CertListCalls kStandIn = {Init, UnInit, SetType, SetMedia, DriveCount, Drives,
                                Load, Count,  Info,    Memory,   Pfx,        Free, Verify};

class FakeList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { App(); }
    void SetUp() override {
        // g is shared by the whole file; without this reset one test's failure codes would carry
        // over into the next.
        g = Script();
        CertListCalls::SetCurrent(&kStandIn);
        dlg.reset(new SelectCertDialog);
        Options o(install.path(), 1);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on a
        // half-prepared dialog.
        ASSERT_EQ(dlg->SetInitOption(&o.init, &o.load, o.extra.get()), 0);
        dlg->InitSetControl();
        ASSERT_EQ(dlg->Initalize(), 0);
    }
    void TearDown() override {
        dlg.reset();
        CertListCalls::SetCurrent(nullptr);
    }
    std::string Kor(const char* section, const char* key) {
        // The result is returned by value because the parsed file is a temporary that ends with
        // this statement.
        return ReadLanguage(install.dir.file("KOR.ini"))[section][key];
    }
    Install install;
    Boxes boxes;
    std::unique_ptr<SelectCertDialog> dlg;
};

// Load answers: 1115 goes to the message line, anything else to a box.
struct LoadCase {
    const char* name;
    int code;
    bool box;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
class FakeLoads : public FakeList, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FakeLoads, LoadAnswer) {
    g.loadCode = GetParam().code;
    EXPECT_EQ(dlg->LoadCertDisk(1, nullptr), GetParam().code);
    EXPECT_EQ(dlg->m_model.rowCount(), 0);
    if (GetParam().box) {
        // ASSERT stops the test here, before last() is asked for a box that may not be there.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.last().title.toStdString(), Kor("UserInterface", "DLG_SELCERT_CAPITON"));
        EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_FAIL"));
    } else {
        EXPECT_EQ(boxes.size(), 0u);
        EXPECT_EQ(dlg->findChild<QLineEdit*>("lineEdit_msg")->text().toStdString(),
                  Kor("Message", "MSG_SELECTCERT_NOCERT"));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, FakeLoads,
                         ::testing::Values(LoadCase{"NoCertificate", 1115, false}, LoadCase{"Failure", 1001, true},
                                           LoadCase{"NoMemory", 1000, true}),
                         [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

TEST_F(FakeList, RefusedMediumLoadsNothing) {
    g.mediaCode = 1001;
    EXPECT_EQ(dlg->LoadCertDisk(2, const_cast<char*>("/media/x")), 1001);
    // The count runs from the reset in SetUp, so this also requires that Initalize loaded nothing.
    EXPECT_EQ(g.loads, 0);
    EXPECT_EQ(boxes.size(), 0u);
}

// Drive lists the dialog cannot show: 1111, or 1000 when the array cannot
// be allocated.
struct DriveCase {
    const char* name;
    int count;
    int countCode;
    int fillCode;
    int want;
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }
class FakeDrives : public FakeList, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(FakeDrives, GatherAnswer) {
#if defined(__SANITIZE_ADDRESS__)
    // Chosen by the expected code, so the other drive cases still run under the sanitizer.
    if (GetParam().want == 1000) GTEST_SKIP() << "the sanitizer's allocator stops on an impossible size";
#endif
    // Set after SetUp has finished, so the window was initialised with a count of 0 and these
    // values affect just the dialog created below.
    g.driveCount = GetParam().count;
    g.driveCountCode = GetParam().countCode;
    g.driveFillCode = GetParam().fillCode;
    RemoveableDialog d;
    d.m_nLanguage = 1;
    d.m_hCertList = &g_handle;
    EXPECT_EQ(d.GetRemovableDisk(), GetParam().want);
    EXPECT_EQ(d.m_nResult, GetParam().want);
    EXPECT_EQ(d.m_model.rowCount(), GetParam().want == 0 ? GetParam().count : 0);
}

// The values after the name are count, countCode, fillCode and want. CannotAllocate reports the
// largest 32-bit int with success, so the failure has to come from the array allocation and not
// from a list call.
INSTANTIATE_TEST_SUITE_P(Drives, FakeDrives,
                         ::testing::Values(DriveCase{"Two", 2, 0, 0, 0}, DriveCase{"None", 0, 0, 0, 1111},
                                           DriveCase{"CountFails", 2, 1001, 0, 1111},
                                           DriveCase{"FillFails", 2, 0, 1001, 1111},
                                           DriveCase{"CannotAllocate", 0x7fffffff, 0, 0, 1000}),
                         [](const ::testing::TestParamInfo<DriveCase>& i) { return std::string(i.param.name); });

TEST_F(FakeList, DriveFailureBoxInTheWindow) {
    g.driveFillCode = 1001;
    g.driveCount = 1;
    QTest::mouseClick(dlg->findChild<QPushButton*>("pushButton_remove"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_nErrCode, 1111);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_REMDRIVE_GETINFOFAIL"));
}

}  // namespace
