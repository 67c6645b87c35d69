// The password dialog on the offscreen platform: captions from each language
// file (compared with iconv's reading), empty without the file, the empty
// and over-long refusals, and the keys that close or confirm it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "PasswordDialog.h"
#include "WindowFixture.h"

using namespace winfx;

namespace {

struct Dialog {
    PasswordDialog d;
    Dialog(const std::string& dir, int language) {
        // Language and directory are set before InitSetControl, so they are in place when the
        // captions are filled in.
        d.m_nLanguage = language;
        // The size limit cuts a path too long for m_szDir and still ends it with a zero.
        std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", dir.c_str());
        d.InitSetControl();
        // show() returns at once, unlike exec(), so the test can send clicks and keys itself. It
        // also gives the later isVisible() checks a meaning, as a dialog that was not shown would
        // count as closed.
        d.show();
    }
    // Found by object name; findChild gives null if the form no longer has a child of that name
    // and type.
    QLineEdit* box() { return d.findChild<QLineEdit*>("lineEdit_password"); }
    QPushButton* button(const char* name) { return d.findChild<QPushButton*>(name); }
};

class Password : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is constructed, so this runs once
    // ahead of the suite's tests.
    static void SetUpTestSuite() { App(); }
    Install install;
    Boxes boxes;
};

struct LanguageCase {
    int language;
    const char* file;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "language " << c.language; }
class PasswordCaptions : public Password, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(PasswordCaptions, FromTheLanguageFile) {
    auto lang = ReadLanguage(install.dir.file(GetParam().file));
    // A reference into lang, which must stay alive as long as ui is used.
    auto& ui = lang["UserInterface"];
    // Guards the comparisons below: the dialog's texts are empty without a language file, so an
    // unread file would make empty equal empty and pass.
    ASSERT_FALSE(ui.empty());
    Dialog w(install.path(), GetParam().language);
    EXPECT_EQ(w.d.windowTitle().toStdString(), ui["DLG_CERTPASSWORD_CAPITON"]);
    EXPECT_EQ(w.d.findChild<QLabel*>("label_title")->text().toStdString(), ui["DLG_CERTPASSWORD_INPUT"]);
    EXPECT_EQ(w.d.findChild<QLabel*>("label_pwd")->text().toStdString(), ui["DLG_STATIC_CERTPASSWORD"]);
    EXPECT_EQ(w.button("pushButton_ok")->text().toStdString(), ui["DLG_BUTTON_OK"]);
    EXPECT_EQ(w.button("pushButton_cancel")->text().toStdString(), ui["DLG_BUTTON_CANCEL"]);
    EXPECT_EQ(w.box()->echoMode(), QLineEdit::Password);
    // The empty-password box in the same language.
    QTest::mouseClick(w.button("pushButton_ok"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title.toStdString(), ui["DLG_SELCERT_CAPITON"]);
    EXPECT_EQ(boxes.last().text.toStdString(), lang["Message"]["MSG_SELECTCERT_INPUTPASSWORD"]);
}

// Language 0 is expected to give the same English texts as 2.
INSTANTIATE_TEST_SUITE_P(Languages, PasswordCaptions,
                         ::testing::Values(LanguageCase{1, "KOR.ini"}, LanguageCase{2, "ENG.ini"},
                                           LanguageCase{0, "ENG.ini"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& i) {
                             // Named by number because two cases share ENG.ini, and GoogleTest
                             // wants unique names without a dot.
                             return "Language" + std::to_string(i.param.language);
                         });

TEST_F(Password, WithoutLanguageFileTextsAreEmptyAndItWorks) {
    // A second installation used in place of the fixture's own, which does have the language
    // files.
    Install bare(false, false);
    Dialog w(bare.path(), 2);
    EXPECT_TRUE(w.d.windowTitle().isEmpty());
    EXPECT_TRUE(w.d.findChild<QLabel*>("label_title")->text().isEmpty());
    EXPECT_TRUE(w.button("pushButton_ok")->text().isEmpty());
    QTest::keyClicks(w.box(), "secret");
    QTest::mouseClick(w.button("pushButton_ok"), Qt::LeftButton);
    EXPECT_EQ(w.d.result(), QDialog::Accepted);
    EXPECT_STREQ(w.d.m_szPassword, "secret");
}

// Lengths in bytes of the local encoding around the 1024-byte buffer.
struct LengthCase {
    const char* name;
    int length;
    bool accepted;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
class PasswordLengths : public Password, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PasswordLengths, LongestFitsLongerIsRefused) {
    Dialog w(install.path(), 1);
    // QLineEdit cuts text to its maximum length. The limit is raised above the longest case, 2000,
    // so that the over-long text reaches the dialog's own check.
    w.box()->setMaxLength(4096);
    const std::string typed(static_cast<size_t>(GetParam().length), 'p');
    w.box()->setText(QString::fromStdString(typed));
    QTest::mouseClick(w.button("pushButton_ok"), Qt::LeftButton);
    if (GetParam().accepted) {
        EXPECT_EQ(w.d.result(), QDialog::Accepted);
        EXPECT_EQ(std::string(w.d.m_szPassword), typed);
        EXPECT_EQ(boxes.size(), 0u);
    } else {
        EXPECT_TRUE(w.d.isVisible());
        // A refused password must not leave a cut-off copy in the buffer.
        EXPECT_EQ(w.d.m_szPassword[0], 0);
        ASSERT_EQ(boxes.size(), 1u);
        auto lang = ReadLanguage(install.dir.file("KOR.ini"));
        EXPECT_EQ(boxes.last().text.toStdString(), lang["Message"]["MSG_SELECTCERT_PASSWORD_MAX"]);
    }
}

// 1023 bytes and the closing zero fill the 1024-byte buffer exactly; 1024 would need one byte
// more. Each 'p' takes one byte, so characters and bytes agree.
INSTANTIATE_TEST_SUITE_P(Lengths, PasswordLengths,
                         ::testing::Values(LengthCase{"One", 1, true}, LengthCase{"Max1023", 1023, true},
                                           LengthCase{"Over1024", 1024, false}, LengthCase{"Over2000", 2000, false}),
                         [](const ::testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST_F(Password, EmptyKeepsItOpen) {
    Dialog w(install.path(), 1);
    QTest::mouseClick(w.button("pushButton_ok"), Qt::LeftButton);
    EXPECT_TRUE(w.d.isVisible());
    EXPECT_NE(w.d.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.size(), 1u);
}

// Keys sent to the password box: it passes Escape and Return on to the
// dialog; the keypad's Enter does nothing.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool closes;
    int result;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
class PasswordKeys : public Password, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PasswordKeys, KeyInThePasswordBox) {
    Dialog w(install.path(), 1);
    // Typed first so that Return has a password to accept; with an empty box it would meet the
    // empty-password refusal instead.
    QTest::keyClicks(w.box(), "pw");
    QTest::keyClick(w.box(), GetParam().key, GetParam().mods);
    EXPECT_EQ(!w.d.isVisible(), GetParam().closes);
    // A dialog still open has no outcome to compare. For KeypadEnter the result in the table just
    // selects the empty password expected below.
    if (GetParam().closes) {
        EXPECT_EQ(w.d.result(), GetParam().result);
    }
    // The buffer is filled on acceptance alone: Escape must leave it empty although "pw" was
    // typed.
    EXPECT_EQ(std::string(w.d.m_szPassword), GetParam().result == QDialog::Accepted ? "pw" : "");
    EXPECT_EQ(boxes.size(), 0u);
}

// Qt reports the main Return key and the keypad's Enter as different key codes, so each has its
// own case.
INSTANTIATE_TEST_SUITE_P(
    Keys, PasswordKeys,
    ::testing::Values(KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, true, QDialog::Rejected},
                      KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, true, QDialog::Accepted},
                      KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false, QDialog::Rejected}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(Password, CancelKeepsNoPassword) {
    Dialog w(install.path(), 1);
    QTest::keyClicks(w.box(), "pw");
    QTest::mouseClick(w.button("pushButton_cancel"), Qt::LeftButton);
    EXPECT_EQ(w.d.result(), QDialog::Rejected);
    EXPECT_EQ(w.d.m_szPassword[0], 0);
}

TEST_F(Password, FormGeometry) {
    Dialog w(install.path(), 1);
    // Equal minimum and maximum sizes mean the user cannot resize the form, so the fixed positions
    // below stay valid.
    EXPECT_EQ(w.d.minimumSize(), QSize(400, 110));
    EXPECT_EQ(w.d.maximumSize(), QSize(400, 110));
    EXPECT_EQ(w.box()->geometry(), QRect(110, 40, 281, 21));
    EXPECT_EQ(w.button("pushButton_ok")->geometry(), QRect(6, 70, 190, 31));
    EXPECT_EQ(w.button("pushButton_cancel")->geometry(), QRect(202, 70, 190, 31));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and QDialog lets Enter
    // click such a button. With this off, OK is not picked that way.
    EXPECT_FALSE(w.button("pushButton_ok")->autoDefault());
}

}  // namespace
