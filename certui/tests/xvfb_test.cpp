// The windows on a real X server (Xvfb, twice the size): what tesseract reads
// from a screenshot must hold the holder names python3 reads from the
// certificates, the language file's captions and the requesting host; Escape
// typed through xdotool closes each dialog. The viewer's state picture, read
// from the screen, before and after a failed check; the real information
// boxes' buttons and icons, read through Qt. Skipped when the X tools are missing
// (scripts/setup.sh installs them). CERTUI_XVFB_SHOTS names a folder that
// keeps the screenshots of the viewer and the boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <cctype>
#include <functional>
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
    // The drive dialog in Korean over the fixture's drives, shown.
    void WithDriveDialog(const std::function<void(RemoveableDialog&, const Stores&)>& body) {
        Stores stores;
        Environment env(stores);
        void* list = nullptr;
        ASSERT_EQ(CertListCalls::Current().Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())),
                  0);
        {
            RemoveableDialog d;
            d.m_nLanguage = 1;
            std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", install.path().c_str());
            d.m_hCertList = list;
            d.InitSetControl();
            EXPECT_EQ(d.GetRemovableDisk(), 0);
            d.show();
            body(d, stores);
        }
        CertListCalls::Current().UnInitalize(list);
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
    // A copy of a screenshot for the folder CERTUI_XVFB_SHOTS names.
    static void Keep(const std::string& png, const std::string& name) {
        const char* keep = std::getenv("CERTUI_XVFB_SHOTS");
        if (keep && *keep) qxtest::runCommand("cp " + qxtest::shq(png) + " " + qxtest::shq(std::string(keep) + "/" + name));
    }
    // The first message box that trigger brings up, shown for real: read
    // through Qt once it is drawn, photographed, and closed with its button.
    struct SeenBox {
        int icon = -1;
        std::vector<std::string> buttons;
        std::string text;
    };
    SeenBox RealBox(const std::function<void()>& trigger, const std::string& shotName) {
        InfoBox::SetHook(nullptr);
        SeenBox seen;
        QPointer<QMessageBox> box;
        bool done = false;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (done) return;
            if (!box) {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return;
            }
            if (++ticks < 15 || !box->isVisible()) return;  // drawn first
            done = true;
            seen.icon = box->icon();
            seen.text = box->text().toStdString();
            for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(b->text().toStdString());
            const std::string png = scratch.file(shotName);
            if (display->ScreenshotWindow(box->winId(), png)) Keep(png, shotName);
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->reject();
        });
        timer.start();
        trigger();
        timer.stop();
        InfoBox::SetHook(&Boxes::Catch);
        return seen;
    }
    // An information box of a window in the given language, whatever it
    // says: the information icon, one button captioned from the language
    // file, and the text.
    void ExpectBox(const SeenBox& seen, int language, const std::string& text) {
        auto lang = ReadLanguage(install.dir.file(language == 1 ? "KOR.ini" : "ENG.ini"));
        const std::string ok = lang["UserInterface"]["DLG_BUTTON_OK"];
        ASSERT_FALSE(ok.empty());
        EXPECT_EQ(seen.buttons, std::vector<std::string>{ok});
        EXPECT_EQ(seen.icon, static_cast<int>(QMessageBox::Information));
        EXPECT_EQ(seen.text, text);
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
    WithDriveDialog([&](RemoveableDialog& d, const Stores& stores) {
        const unsigned long xid = display->FindWindow(Kor("UserInterface", "DLG_REMOVABLE_CAPTION"), Pump);
        ASSERT_NE(xid, 0u);
        const std::string text = ReadWindow(xid);
        EXPECT_TRUE(ReadsAs(text, Squeeze(Kor("UserInterface", "DLG_REMOVABLE_TITLE")))) << text;
        EXPECT_TRUE(ReadsAs(text, "/USB(" + stores.usb1 + ")")) << text;
        EscapeCloses(&d, xid);
    });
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

// ---- the viewer's state picture ----

// Pixels of a widget in a screenshot of its window (scale pixels a point)
// that are mostly green (the colour of a tick) or mostly red (a cross).
struct Tints {
    int green = 0, red = 0;
};
Tints TintsOf(const std::string& shot, QWidget* window, QWidget* w, int scale) {
    const QImage image(QString::fromStdString(shot));
    Tints t;
    const QPoint at = w->mapTo(window, QPoint(0, 0)) * scale;
    for (int y = std::max(at.y(), 0); y < std::min(at.y() + w->height() * scale, image.height()); ++y) {
        for (int x = std::max(at.x(), 0); x < std::min(at.x() + w->width() * scale, image.width()); ++x) {
            const QRgb p = image.pixel(x, y);
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (g > r + 40 && g > b + 40) ++t.green;
            if (r > g + 40 && r > b + 40) ++t.red;
        }
    }
    return t;
}

// A certificate of the store whose issuer the toolkit's configuration does
// not name (its one root is another CA's). The page opens on the dates
// alone: no tick and no word of a check; a failed check turns the picture
// into the cross beside the failure's text, and its box is an error in the
// window's language. The entry keeps its state.
TEST_F(OnX, ViewerStateFollowsTheCheck) {
    Stores stores;
    Environment env(stores);
    std::string pin = "AA";
    for (int i = 1; i < 32; ++i) pin += ":AA";
    qxtest::writeFile(install.dir.file("QXCToolkitV30.conf"),
                      "[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n[CA_INFO1]\nCA_DN=cn=Other Root,o=Test,c=KR\n"
                      "DIR_URL=http://127.0.0.1:9/root.der\nCA_SHA256=" + pin + "\n");
    const CertListCalls& l = CertListCalls::Current();
    void* list = nullptr;
    ASSERT_EQ(l.Initalize(&list, nullptr, 0, 1, const_cast<char*>(install.path().c_str())), 0);
    tagLOADCERTOPT opt{};
    opt.nPKITypeMask = 15;
    ASSERT_EQ(l.SetType(list, &opt), 0);
    ASSERT_EQ(l.SetMediaType(list, 1, const_cast<char*>(""), 0), 0);
    ASSERT_EQ(l.LoadCertList(list), 0);
    // The first entry within its dates and outside the renewal window.
    std::unique_ptr<tagCERTINFO> entry(new tagCERTINFO());
    bool found = false;
    for (int i = 0; i < l.GetCertCount(list) && !found; ++i) {
        ASSERT_EQ(l.GetCertInfo(list, i, entry.get()), 0);
        found = entry->nValidityState == 3;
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
        for (int i = 0; i < 20; ++i) Pump();
        int w = 0, h = 0;
        ASSERT_TRUE(display->WindowSize(xid, &w, &h));
        const int scale = w / v.width();
        ASSERT_EQ(scale, 2);
        QLabel* status = v.m_NormalForm.findChild<QLabel*>("label_status");
        QLabel* picture = v.m_NormalForm.findChild<QLabel*>("label_certimage");

        // At open: the dates' text, which is not the text of a good check,
        // and no tick on the screen.
        EXPECT_EQ(status->text().toStdString(), Kor("UserInterface", "DLG_CERVIEWNORAL_CERTVALID"));
        EXPECT_NE(status->text().toStdString(), Kor("Message", "MSG_CERTVERIFY_SUCESS"));
        const std::string opened = scratch.file("viewer_open.png");
        ASSERT_TRUE(display->ScreenshotWindow(xid, opened));
        Keep(opened, "viewer_open.png");
        const Tints atOpen = TintsOf(opened, &v, picture, scale);
        EXPECT_EQ(atOpen.green, 0) << "a tick before any check";

        const SeenBox seen = RealBox(
            [&] { QTest::mouseClick(v.findChild<QPushButton*>("pushButton_verify"), Qt::LeftButton); }, "viewer_box.png");
        EXPECT_NE(v.m_nErrCode, 0);
        EXPECT_EQ(entry->nValidityState, 3);
        EXPECT_EQ(seen.icon, static_cast<int>(QMessageBox::Information));
        EXPECT_EQ(seen.buttons, std::vector<std::string>{Kor("UserInterface", "DLG_BUTTON_OK")});
        EXPECT_EQ(seen.text.rfind(Kor("Message", "MSG_CERTVERIFY_FAIL") + "\n(", 0), 0u) << seen.text;

        // After the failure: its text and the cross.
        for (int i = 0; i < 20; ++i) Pump();
        EXPECT_EQ(status->text().toStdString(), Kor("Message", "MSG_CERTVERIFY_FAIL"));
        EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
                  QImage(":/bmp/image/Cert_Invalid.bmp").convertToFormat(QImage::Format_RGB32))
            << "the cross after a failed check";
        const std::string failed = scratch.file("viewer_failed.png");
        ASSERT_TRUE(display->ScreenshotWindow(xid, failed));
        Keep(failed, "viewer_failed.png");
        const Tints afterFailure = TintsOf(failed, &v, picture, scale);
        EXPECT_EQ(afterFailure.green, 0) << "a tick after a failed check";
        EXPECT_GT(afterFailure.red, 200);
        EscapeCloses(&v, xid);
    }
    l.UnInitalize(list);
}

// ---- information boxes in the window's language ----

struct PasswordBoxCase {
    int language;
    const char* file;
};
void PrintTo(const PasswordBoxCase& c, std::ostream* os) { *os << "language " << c.language; }
class OnXPasswordBox : public OnX, public ::testing::WithParamInterface<PasswordBoxCase> {};

// OK with an empty password: the user is asked for what is missing.
TEST_P(OnXPasswordBox, EmptyPasswordIsAnInformationBoxInTheWindowsLanguage) {
    PasswordDialog d;
    d.m_nLanguage = GetParam().language;
    std::snprintf(d.m_szDir, sizeof d.m_szDir, "%s", install.path().c_str());
    d.InitSetControl();
    d.show();
    for (int i = 0; i < 20; ++i) Pump();
    const SeenBox seen = RealBox([&] { d.findChild<QPushButton*>("pushButton_ok")->click(); },
                                 std::string("password_box_") + std::to_string(GetParam().language) + ".png");
    auto lang = ReadLanguage(install.dir.file(GetParam().file));
    ExpectBox(seen, GetParam().language, lang["Message"]["MSG_SELECTCERT_INPUTPASSWORD"]);
    EXPECT_TRUE(d.isVisible());
    d.hide();
}

INSTANTIATE_TEST_SUITE_P(Languages, OnXPasswordBox,
                         ::testing::Values(PasswordBoxCase{1, "KOR.ini"}, PasswordBoxCase{2, "ENG.ini"}),
                         [](const ::testing::TestParamInfo<PasswordBoxCase>& i) {
                             return "Language" + std::to_string(i.param.language);
                         });

// The selection window of the store in Korean, shown.
class OnXSelection : public OnX {
protected:
    void Show(int toolTip) {
        Options o(install.path(), 1);
        o.load.nToolTip = toolTip;
        ASSERT_EQ(dlg.SetInitOption(&o.init, &o.load, o.extra.get()), 0);
        dlg.InitSetControl();
        ASSERT_EQ(dlg.Initalize(), 0);
        dlg.SetInitMediaCert(1);
        dlg.show();
        for (int i = 0; i < 20; ++i) Pump();
        ASSERT_GT(dlg.m_nCertCount, 0);
    }
    int RowWhere(const std::function<bool(const tagCERTINFO&)>& want) {
        for (int i = 0; i < dlg.m_nCertCount; ++i)
            if (want(dlg.m_pCertInfo[i])) return i;
        return -1;
    }
    Stores stores;
    Environment env{stores};
    SelectCertDialog dlg;
};

// A wrong password for a certificate on the disk.
TEST_F(OnXSelection, WrongPasswordIsAnInformationBox) {
    ASSERT_NO_FATAL_FAILURE(Show(0));
    const int row = RowWhere([](const tagCERTINFO& c) { return c.nValidityState != 2 && c.nValidityState != 5; });
    ASSERT_GE(row, 0);
    dlg.findChild<QTableView*>("tableView_certlist")->selectRow(row);
    dlg.findChild<QLineEdit*>("lineEdit_password")->setText("not-the-password");
    const SeenBox seen = RealBox([&] { dlg.on_pushButton_ok_clicked(); }, "wrong_password_box.png");
    ExpectBox(seen, 1, Kor("Message", "MSG_SELECTCERT_PASSWORD_DIFFERENT_KOR"));
    EXPECT_TRUE(dlg.isVisible());
    dlg.hide();
}

// OK and view without a chosen certificate.
TEST_F(OnXSelection, NoCertificateChosenIsAnInformationBox) {
    ASSERT_NO_FATAL_FAILURE(Show(0));
    dlg.findChild<QTableView*>("tableView_certlist")->clearSelection();
    dlg.findChild<QLineEdit*>("lineEdit_password")->setText("fixture-pass");
    const SeenBox ok = RealBox([&] { dlg.on_pushButton_ok_clicked(); }, "no_row_ok_box.png");
    ExpectBox(ok, 1, Kor("Message", "MSG_SELECTCERT_NOTSELECTCERT"));
    const SeenBox view = RealBox([&] { dlg.on_pushButton_view_clicked(); }, "no_row_view_box.png");
    ExpectBox(view, 1, Kor("Message", "MSG_SELECTCERT_NOTSELECTCERT"));
    EXPECT_TRUE(dlg.isVisible());
    dlg.hide();
}

// The expiry note on clicking an expired certificate stays a notice.
TEST_F(OnXSelection, ExpiryNoteIsANotice) {
    ASSERT_NO_FATAL_FAILURE(Show(4));
    const int row = RowWhere([](const tagCERTINFO& c) { return c.nValidityState == 2 || c.nValidityState == 5; });
    ASSERT_GE(row, 0);
    dlg.findChild<QTableView*>("tableView_certlist")->selectRow(row);
    const SeenBox seen = RealBox([&] { dlg.on_tableView_certlist_clicked(QModelIndex()); }, "expiry_box.png");
    ASSERT_EQ(seen.buttons.size(), 1u);
    EXPECT_EQ(seen.buttons[0], Kor("UserInterface", "DLG_BUTTON_OK"));
    EXPECT_EQ(seen.icon, static_cast<int>(QMessageBox::Information));
    dlg.hide();
}

// The drive dialog's OK without a drive chosen.
TEST_F(OnX, NoDriveChosenIsAnInformationBox) {
    WithDriveDialog([&](RemoveableDialog& d, const Stores&) {
        d.findChild<QTableView*>("tableView_remobable")->clearSelection();
        for (int i = 0; i < 20; ++i) Pump();
        const SeenBox seen =
            RealBox([&] { d.findChild<QPushButton*>("pushButton_ok")->click(); }, "no_drive_box.png");
        ExpectBox(seen, 1, Kor("UserInterface", "DLG_REMOVABLE_TITLE"));
        EXPECT_TRUE(d.isVisible());
        d.hide();
    });
}

}  // namespace
