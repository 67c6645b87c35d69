// The removable-drive dialog over the list's drives from a scratch mount
// table: two vfat drives (one with a Hangul folder) in table order, the
// display text through the local codec, the chosen mount path byte for byte,
// the refusal without a selection, and 1111 without drives.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCodec>

#include "CertListCalls.h"
#include "RemoveableDialog.h"
#include "WindowFixture.h"

using namespace winfx;

namespace {

// The list is opened once the Environment stands on the scratch stores, and TearDown takes them
// down in the reverse order. Each case gets its own install folder, stores, list and box record,
// so one case may rewrite the mount table without touching the next.
class Drives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        App();
        // The desktop's 8-bit encoding: UTF-8 file names.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    }
    void SetUp() override {
        env.reset(new Environment(stores));
        ASSERT_EQ(CertListCalls::Current().Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())),
                  0);
    }
    void TearDown() override {
        CertListCalls::Current().UnInitalize(list);
        env.reset();
    }
    // Builds the dialog the way its caller would: language, folder and list handle must be in
    // place before InitSetControl, which fills the captions from them. The drive rows are not
    // there yet; they come with a separate GetRemovableDisk call.
    std::unique_ptr<RemoveableDialog> Open(int language = 1) {
        std::unique_ptr<RemoveableDialog> d(new RemoveableDialog);
        d->m_nLanguage = language;
        std::snprintf(d->m_szDir, sizeof d->m_szDir, "%s", install.path().c_str());
        d->m_hCertList = list;
        d->InitSetControl();
        return d;
    }
    static QTableView* Table(RemoveableDialog& d) { return d.findChild<QTableView*>("tableView_remobable"); }
    static QPushButton* Button(RemoveableDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

    Install install;
    Stores stores;
    std::unique_ptr<Environment> env;
    void* list = nullptr;
    Boxes boxes;
};

TEST_F(Drives, TwoDrivesInTableOrder) {
    auto d = Open();
    ASSERT_EQ(d->GetRemovableDisk(), 0);
    EXPECT_EQ(d->m_nResult, 0);
    ASSERT_EQ(d->m_model.rowCount(), 2);
    // The row text is a slash, a name and the whole mount path in brackets, so both drives can be
    // told apart even when their names are alike.
    EXPECT_EQ(d->m_model.item(0)->text().toStdString(), "/USB (" + stores.usb1 + ")");
    EXPECT_EQ(d->m_model.item(1)->text().toStdString(),
              "/\xEC\x9D\xB4\xEB\x8F\x99\xEC\x8B\x9D (" + stores.usb2 + ")");
    auto lang = ReadLanguage(install.dir.file("KOR.ini"));
    EXPECT_EQ(d->m_model.horizontalHeaderItem(0)->text().toStdString(), lang["UserInterface"]["DLG_REMOVABLE_LIST"]);
    EXPECT_EQ(Table(*d)->columnWidth(0), 284);
}

// Choosing a row by click then OK, or by double click, hands back that
// drive's mount path unchanged.
struct PickCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold just
    // letters, digits and underscores.
    const char* name;
    int row;
    bool doubleClick;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }
class DrivePick : public Drives, public ::testing::WithParamInterface<PickCase> {};

TEST_P(DrivePick, HandsBackTheMountPath) {
    auto d = Open();
    ASSERT_EQ(d->GetRemovableDisk(), 0);
    d->show();
    QTableView* table = Table(*d);
    table->selectRow(GetParam().row);
    if (GetParam().doubleClick) {
        // visualRect answers in viewport coordinates, and only a shown table has a useful layout.
        // The mouse events therefore go to the viewport, not to the table widget around it.
        const QRect cell = table->visualRect(d->m_model.index(GetParam().row, 0));
        // A double click is a press, a release and the double-click event.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    } else {
        QTest::mouseClick(Button(*d, "pushButton_ok"), Qt::LeftButton);
    }
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const std::string want = GetParam().row == 0 ? stores.usb1 : stores.usb2;
    EXPECT_EQ(std::string(d->m_szSelectedPath), want);
    EXPECT_EQ(boxes.size(), 0u);
}

// Row 1 is the drive with the Hangul folder. It is taken both ways, since its path is the one a
// wrong text conversion would change.
INSTANTIATE_TEST_SUITE_P(Picks, DrivePick,
                         ::testing::Values(PickCase{"FirstOk", 0, false}, PickCase{"HangulOk", 1, false},
                                           PickCase{"HangulDoubleClick", 1, true}),
                         [](const ::testing::TestParamInfo<PickCase>& i) { return std::string(i.param.name); });

TEST_F(Drives, OkWithoutSelectionShowsTheTitleAndStays) {
    auto d = Open();
    ASSERT_EQ(d->GetRemovableDisk(), 0);
    d->show();
    // Clears whatever row the dialog may have selected by itself, so the refusal below has one
    // possible cause.
    Table(*d)->clearSelection();
    QTest::mouseClick(Button(*d, "pushButton_ok"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->m_szSelectedPath[0], 0);
    ASSERT_EQ(boxes.size(), 1u);
    auto lang = ReadLanguage(install.dir.file("KOR.ini"));
    // The box takes the window's caption as its title and the dialog's own heading as its text;
    // the path stays an empty string.
    EXPECT_EQ(boxes.last().title.toStdString(), lang["UserInterface"]["DLG_REMOVABLE_CAPTION"]);
    EXPECT_EQ(boxes.last().text.toStdString(), lang["UserInterface"]["DLG_REMOVABLE_TITLE"]);
}

TEST_F(Drives, NoDriveAnswers1111) {
    // The list was already opened in SetUp with two drives in the table. An answer of 1111
    // therefore also shows that the mount table is read when the drives are asked for, not kept
    // from the opening.
    qxtest::writeFile(stores.mtab, std::string("/dev/sda1 / ext4 rw 0 0\n"));
    auto d = Open();
    EXPECT_EQ(d->GetRemovableDisk(), 1111);
    EXPECT_EQ(d->m_nResult, 1111);
}

TEST_F(Drives, EscapeCancelsReturnConfirms) {
    auto d = Open();
    ASSERT_EQ(d->GetRemovableDisk(), 0);
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    auto again = Open();
    ASSERT_EQ(again->GetRemovableDisk(), 0);
    again->show();
    // With a row selected, the keypad Enter that leaves the dialog open cannot be put down to a
    // missing selection. Return then accepts the same row.
    Table(*again)->selectRow(1);
    QTest::keyClick(again.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(again->isVisible());
    QTest::keyClick(again.get(), Qt::Key_Return);
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_EQ(std::string(again->m_szSelectedPath), stores.usb2);
}

struct CaptionCase {
    int language;
    const char* file;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << "language " << c.language; }
class DriveCaptions : public Drives, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(DriveCaptions, FromTheLanguageFile) {
    // The auto drops the reference and copies the section, so it outlives the temporary that
    // ReadLanguage returns.
    auto ui = ReadLanguage(install.dir.file(GetParam().file))["UserInterface"];
    auto d = Open(GetParam().language);
    EXPECT_EQ(d->windowTitle().toStdString(), ui["DLG_REMOVABLE_CAPTION"]);
    EXPECT_EQ(d->findChild<QLabel*>("label_text")->text().toStdString(), ui["DLG_REMOVABLE_TITLE"]);
    EXPECT_EQ(Button(*d, "pushButton_ok")->text().toStdString(), ui["DLG_BUTTON_OK"]);
    EXPECT_EQ(Button(*d, "pushButton_cancel")->text().toStdString(), ui["DLG_BUTTON_CANCEL"]);
}

// Language 1 reads KOR.ini and 2 reads ENG.ini; 0 shows that a number with no file of its own gets
// the English texts.
INSTANTIATE_TEST_SUITE_P(Languages, DriveCaptions,
                         ::testing::Values(CaptionCase{1, "KOR.ini"}, CaptionCase{2, "ENG.ini"},
                                           CaptionCase{0, "ENG.ini"}),
                         [](const ::testing::TestParamInfo<CaptionCase>& i) {
                             return "Language" + std::to_string(i.param.language);
                         });

TEST_F(Drives, WithoutLanguageFileTextsAreEmpty) {
    // Only the dialog looks at this bare folder. The list still comes from the fixture's full
    // install, which is why both drives are found while the texts and the column heading stay
    // empty.
    Install bare(false, false);
    RemoveableDialog d;
    d.m_nLanguage = 2;
    std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", bare.path().c_str());
    d.m_hCertList = list;
    d.InitSetControl();
    EXPECT_TRUE(d.windowTitle().isEmpty());
    EXPECT_TRUE(d.findChild<QLabel*>("label_text")->text().isEmpty());
    ASSERT_EQ(d.GetRemovableDisk(), 0);
    EXPECT_TRUE(d.m_model.horizontalHeaderItem(0)->text().isEmpty());
    EXPECT_EQ(d.m_model.rowCount(), 2);
}

TEST_F(Drives, FormGeometry) {
    auto d = Open();
    // Equal minimum and maximum sizes make the window fixed. The OK button ends at x = 10 + 150 =
    // 160 and Cancel starts at 163, so the two do not overlap.
    EXPECT_EQ(d->minimumSize(), QSize(322, 219));
    EXPECT_EQ(d->maximumSize(), QSize(322, 219));
    EXPECT_EQ(Table(*d)->geometry(), QRect(10, 30, 301, 141));
    EXPECT_EQ(Button(*d, "pushButton_ok")->geometry(), QRect(10, 180, 150, 36));
    EXPECT_EQ(Button(*d, "pushButton_cancel")->geometry(), QRect(163, 180, 150, 36));
}

}  // namespace
