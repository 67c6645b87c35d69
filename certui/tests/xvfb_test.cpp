// The windows on a real X server (Xvfb, twice the size): what tesseract reads
// from a screenshot must hold the holder names python3 reads from the
// certificates, the language file's captions and the requesting host; Escape
// typed through xdotool closes each dialog. Skipped when the X tools are
// missing (scripts/setup.sh installs them).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTextCodec>
#include <QTimer>
#include <cctype>
#include <memory>
#include <sstream>

#include "CertListCalls.h"
#include "CertViewMainDialog.h"
#include "PasswordDialog.h"
#include "PythonView.h"
#include "RemoveableDialog.h"
#include "SelectCertDialog.h"
#include "WindowFixture.h"
#include "XvfbDisplay.h"

using namespace winfx;
using xvfbfx::ReadsAs;
using xvfbfx::Squeeze;
using xvfbfx::XvfbDisplay;

namespace {

// The display lives as long as the program; a test environment stops it
// after the last case, and the server is killed with the program however
// that ends (XvfbDisplay::Start).
XvfbDisplay xvfb;
XvfbDisplay* display = nullptr;  // &xvfb once started
std::string skipWhy;

class DisplayEnvironment : public ::testing::Environment {
public:
    void TearDown() override { xvfb.Stop(); }
};
const ::testing::Environment* const kDisplayEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Holder names (common names) as python3-cryptography reads them.
std::map<std::string, std::string> PythonHolders() {
    static const char* kScript = R"PY(
import sys, os
from cryptography import x509
from cryptography.x509.oid import NameOID
for name in sys.argv[2:]:
    c = x509.load_der_x509_certificate(open(os.path.join(sys.argv[1], name + '.cer'), 'rb').read())
    print(name, c.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value.encode('utf-8').hex())
)PY";
    std::string out;
    std::map<std::string, std::string> m;
    if (qxtest::runPython(kScript, {std::string(QX_CERTSTORE_DATA_DIR) + "/store", "ys_sign", "sk_sign"}, &out) != 0)
        return m;
    for (const std::string& line : qxtest::linesOf(out)) {
        std::istringstream in(line);
        std::string name, hex;
        in >> name >> hex;
        std::string cn;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) cn += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        m[name] = cn;
    }
    return m;
}

// The name part of a holder name (its leading letters, Hangul or Latin): the
// column cuts the digits behind it.
std::string NameHead(const std::string& cn) {
    size_t i = 0;
    while (i < cn.size() && ((static_cast<unsigned char>(cn[i]) & 0x80) || std::isalpha(static_cast<unsigned char>(cn[i]))))
        ++i;
    return cn.substr(0, i);
}

void Pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

class OnX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!display) {
            std::string missing;
            if (!XvfbDisplay::Available(&missing)) {
                skipWhy = "X test tools missing: " + missing;
                return;
            }
            display = &xvfb;
            if (!display->Start(&skipWhy)) return;
            display->UseForQt(2);
            App();
            QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
            setenv("TZ", "UTC", 1);
            tzset();
        }
    }
    void SetUp() override {
        if (!display || !display->Running()) GTEST_SKIP() << skipWhy;
        ASSERT_EQ(QApplication::platformName().toStdString(), "xcb");
    }
    std::string Kor(const char* section, const char* key) {
        static auto lang = ReadLanguage(std::string(QX_CERTUI_DIR) + "/lang/KOR.ini");
        return lang[section][key];
    }
    // Screenshot of the whole screen; what tesseract reads inside the
    // window, blanks removed.
    std::string ReadWindow(unsigned long xid) {
        for (int i = 0; i < 20; ++i) Pump();
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(display->WindowRect(xid, &x, &y, &w, &h));
        const std::string png = scratch.file("shot.png");
        EXPECT_TRUE(display->Screenshot(png));
        return Squeeze(XvfbDisplay::Ocr(png, std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                                                 "+" + std::to_string(y)));
    }
    // Escape through X input to the window, then the event loop until the
    // dialog is gone.
    void EscapeCloses(QWidget* w, unsigned long xid) {
        ASSERT_EQ(display->Focus(xid, Pump), 0);
        ASSERT_EQ(display->Key("Escape", Pump), 0);
        for (int i = 0; i < 200 && w->isVisible(); ++i) Pump();
        EXPECT_FALSE(w->isVisible());
        for (int i = 0; i < 200 && display->Viewable(xid); ++i) Pump();
        EXPECT_FALSE(display->Viewable(xid));
    }
    qxtest::TempDir scratch;
    Install install;
    Boxes boxes;
};

TEST_F(OnX, SelectionWindowReadsAndEscapeCloses) {
    auto holders = PythonHolders();
    ASSERT_EQ(holders.size(), 2u) << "python3 with cryptography is needed";
    Stores stores;
    Environment env(stores);
    SelectCertDialog dlg;
    Options o(install.path(), 1);
    ASSERT_EQ(dlg.SetInitOption(&o.init, &o.load, o.extra.get()), 0);
    dlg.InitSetControl();
    dlg.SetRequestOrigin("https://bank.example.test");
    ASSERT_EQ(dlg.Initalize(), 0);
    dlg.SetInitMediaCert(1);
    dlg.show();
    // A selected row is white on blue, which tesseract reads poorly.
    dlg.findChild<QTableView*>("tableView_certlist")->clearSelection();

    const unsigned long xid = display->FindWindow(Kor("UserInterface", "DLG_SELCERT_CAPITON"), Pump);
    ASSERT_NE(xid, 0u);
    int w = 0, h = 0;
    ASSERT_TRUE(display->WindowSize(xid, &w, &h));
    EXPECT_EQ(w, 391 * 2);
    EXPECT_EQ(h, 482 * 2);

    const std::string text = ReadWindow(xid);
    for (const char* f : {"ys_sign", "sk_sign"}) {
        const std::string head = NameHead(holders[f]);
        ASSERT_FALSE(head.empty()) << f;
        EXPECT_TRUE(ReadsAs(text, head)) << f << " in: " << text;
    }
    EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_STATIC_CERTPASSWORD")))) << text;
    EXPECT_NE(text.find("bank.example.test"), std::string::npos) << text;
    EscapeCloses(&dlg, xid);
}

// ---- the selection window's pictures and texts, per language ----

struct WindowLanguage {
    int language;
    const char* file;      // the language file the window reads
    const char* ocrLangs;  // tesseract's language for its texts
};
void PrintTo(const WindowLanguage& c, std::ostream* os) { *os << "language " << c.language; }

class OnXLanguage : public OnX, public ::testing::WithParamInterface<WindowLanguage> {
protected:
    std::string Text(const char* key) {
        auto lang = ReadLanguage(install.dir.file(GetParam().file));
        return lang["UserInterface"][key];
    }
    // The selection window of the case's language over the fixture store,
    // shown and found on the display.
    unsigned long ShowWindow(SelectCertDialog& dlg) {
        Options o(install.path(), GetParam().language);
        EXPECT_EQ(dlg.SetInitOption(&o.init, &o.load, o.extra.get()), 0);
        dlg.InitSetControl();
        EXPECT_EQ(dlg.Initalize(), 0);
        dlg.SetInitMediaCert(1);
        dlg.show();
        return display->FindWindow(Text("DLG_SELCERT_CAPITON"), Pump);
    }
    // What tesseract reads in part of a widget (rows from top to the bottom)
    // in the window's screenshot (shot, scale pixels a point): cut out,
    // scaled up four times, made black on white with a margin (a disabled
    // button's picture is drawn pale) and read as one block.
    std::string ReadWidget(const std::string& shot, QWidget* window, QWidget* w, int scale, int top = 0,
                           const char* langs = nullptr) {
        const QPoint at = w->mapTo(window, QPoint(0, top));
        const std::string crop = std::to_string(w->width() * scale) + "x" + std::to_string((w->height() - top) * scale) +
                                 "+" + std::to_string(at.x() * scale) + "+" + std::to_string(at.y() * scale);
        const std::string cut = scratch.file("widget.png");
        if (qxtest::runCommand("convert " + qxtest::shq(shot) + " -crop " + crop +
                               " +repage -resize 400% -colorspace Gray -normalize -threshold 60% -bordercolor white "
                               "-border 40 " + qxtest::shq(cut) + " >/dev/null 2>&1") != 0)
            return std::string();
        return Squeeze(XvfbDisplay::Ocr(cut, std::string(), langs ? langs : GetParam().ocrLangs, 100, 6));
    }
};

// Each medium button, enabled or not, shows its medium's name in the
// window's language, the logo the system's name, and the line beside the
// find button is read whole.
TEST_P(OnXLanguage, MediumNamesAndFindLineRead) {
    Stores stores;
    Environment env(stores);
    SelectCertDialog dlg;
    const unsigned long xid = ShowWindow(dlg);
    ASSERT_NE(xid, 0u);
    for (int i = 0; i < 20; ++i) Pump();
    int w = 0, h = 0;
    ASSERT_TRUE(display->WindowSize(xid, &w, &h));
    const int scale = w / dlg.width();
    ASSERT_EQ(scale, 2);
    const std::string shot = scratch.file("window.png");
    ASSERT_TRUE(display->ScreenshotWindow(xid, shot));

    const std::pair<const char*, const char*> media[] = {
        {"pushButton_hdd", "DLG_BUTTONMEDIA_HDD"},       {"pushButton_remove", "DLG_BUTTONMEDIA_REMOVE"},
        {"pushButton_smcert", "DLG_BUTTONMEDIA_USIM"},   {"pushButton_token", "DLG_BUTTONMEDIA_PKCS11"},
        {"pushButton_smcard", "DLG_BUTTONMEDIA_SMCARD"}, {"pushButton_phone", "DLG_BUTTONMEDIA_PHONE"}};
    for (const auto& m : media) {
        const std::string name = Squeeze(Text(m.second));
        ASSERT_FALSE(name.empty()) << m.second;
        // The name is the picture's lower half.
        QWidget* button = dlg.findChild<QWidget*>(m.first);
        const std::string read = ReadWidget(shot, &dlg, button, scale, button->height() * 2 / 5);
        EXPECT_TRUE(ReadsAs(read, name)) << m.first << ": " << name << " read as " << read;
    }
    // The logo carries the system's name.
    const std::string logo = ReadWidget(shot, &dlg, dlg.findChild<QWidget*>("label_logo"), scale, 0, "eng");
    EXPECT_TRUE(ReadsAs(logo, "Kestrovan4NP")) << logo;
    const std::string sentence = Text("DLG_FINDCERT_TEXT");
    const std::string read = ReadWidget(shot, &dlg, dlg.findChild<QWidget*>("label_find"), scale);
    EXPECT_TRUE(ReadsAs(read, Squeeze(sentence))) << sentence << " read as " << read;
    // Its last word as it stands: a line cut at the button loses its end.
    std::string last = sentence.substr(sentence.rfind(' ') + 1);
    while (!last.empty() && (last.back() == '.' || last.back() == '?')) last.pop_back();
    EXPECT_NE(read.find(last), std::string::npos) << last << " not in " << read;
    dlg.hide();
}

INSTANTIATE_TEST_SUITE_P(Languages, OnXLanguage,
                         ::testing::Values(WindowLanguage{1, "KOR.ini", "kor"}, WindowLanguage{2, "ENG.ini", "eng"},
                                           WindowLanguage{0, "ENG.ini", "eng"}),
                         [](const ::testing::TestParamInfo<WindowLanguage>& i) {
                             return "Language" + std::to_string(i.param.language);
                         });

TEST_F(OnX, PasswordDialogReadsAndEscapeCloses) {
    PasswordDialog d;
    d.m_nLanguage = 1;
    std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", install.path().c_str());
    d.InitSetControl();
    d.show();
    const unsigned long xid = display->FindWindow(Kor("UserInterface", "DLG_CERTPASSWORD_CAPITON"), Pump);
    ASSERT_NE(xid, 0u);
    const std::string text = ReadWindow(xid);
    EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_STATIC_CERTPASSWORD")))) << text;
    EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_CERTPASSWORD_INPUT")))) << text;
    EscapeCloses(&d, xid);
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(OnX, DriveDialogReadsAndEscapeCloses) {
    Stores stores;
    Environment env(stores);
    void* list = nullptr;
    ASSERT_EQ(CertListCalls::Current().Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())), 0);
    {
        RemoveableDialog d;
        d.m_nLanguage = 1;
        std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", install.path().c_str());
        d.m_hCertList = list;
        d.InitSetControl();
        ASSERT_EQ(d.GetRemovableDisk(), 0);
        d.show();
        const unsigned long xid = display->FindWindow(Kor("UserInterface", "DLG_REMOVABLE_CAPTION"), Pump);
        ASSERT_NE(xid, 0u);
        const std::string text = ReadWindow(xid);
        EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_REMOVABLE_TITLE")))) << text;
        EXPECT_TRUE(ReadsAs(text, "/USB(" + stores.usb1 + ")")) << text;
        EscapeCloses(&d, xid);
    }
    CertListCalls::Current().UnInitalize(list);
}

TEST_F(OnX, ViewerReadsAndEscapeCloses) {
    auto holders = PythonHolders();
    ASSERT_EQ(holders.size(), 2u) << "python3 with cryptography is needed";
    Stores stores;
    Environment env(stores);
    const CertListCalls& l = CertListCalls::Current();
    void* list = nullptr;
    ASSERT_EQ(l.Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())), 0);
    tagLOADCERTOPT opt{};
    opt.nPKITypeMask = 15;
    ASSERT_EQ(l.SetType(list, &opt), 0);
    ASSERT_EQ(l.SetMediaType(list, 1, const_cast<char*>(""), 0), 0);
    ASSERT_EQ(l.LoadCertList(list), 0);
    // The entry of sk_sign, by its serial.
    std::unique_ptr<tagCERTINFO> entry(new tagCERTINFO());
    bool found = false;
    for (int i = 0; i < l.GetCertCount(list) && !found; ++i) {
        ASSERT_EQ(l.GetCertInfo(list, i, entry.get()), 0);
        found = std::string(entry->szUID).find(NameHead(holders["sk_sign"])) == 0;
    }
    ASSERT_TRUE(found);
    {
        CertViewMainDialog v;
        v.m_pList = list;
        std::snprintf(v.m_szLangFile, sizeof v.m_szLangFile, "%s", install.dir.file("KOR.ini").c_str());
        v.m_NormalForm.m_pCertInfo = entry.get();
        v.m_DetailForm.m_pCertInfo = entry.get();
        v.InitSetControl();
        v.show();
        const unsigned long xid = display->FindWindow(Kor("UserInterface", "DLG_CERTVIEW_CAPITON"), Pump);
        ASSERT_NE(xid, 0u);
        const std::string text = ReadWindow(xid);
        EXPECT_TRUE(ReadsAs(text, NameHead(holders["sk_sign"]))) << text;
        // The issuer's name as the store's CA was made; the usage caption and
        // the explanation from the language file (the 8-point status line
        // reads too poorly to compare).
        EXPECT_TRUE(ReadsAs(text, "yessignCAClass2")) << text;
        EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_CERVIEWNORAL_KEYUSAGE_DIGITALSIGN")))) << text;
        EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_CERVIEWNORAL_EXPLAIN")))) << text;
        EscapeCloses(&v, xid);
        EXPECT_EQ(v.result(), QDialog::Rejected);
    }
    l.UnInitalize(list);
}

}  // namespace
