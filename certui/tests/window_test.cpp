// ctest-shards: 4
// The selection window on the offscreen platform over the list's fixture
// store: captions per language against iconv's reading of the language
// file, the four cells of each row against python3's reading of the
// certificates, the caller's options per selection, the medium buttons and
// pictures, the logo, the PKCS#12 import, the drive dialog, the keys and the
// origin line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCodec>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

#include "CertViewMainDialog.h"
#include "PasswordDialog.h"
#include "LangText.h"
#include "PythonView.h"
#include "RemoveableDialog.h"
#include "SelectCertDialog.h"
#include "WindowFixture.h"

using namespace winfx;

namespace {

// What python3-cryptography reads from a fixture certificate: the holder
// name (the first attribute of the subject as the list writes it, the
// common name) and the last day of validity.
std::map<std::string, std::pair<std::string, std::string>> PythonCells() {
    // The script prints one line per certificate: fixture name, common name in hex, last day. The
    // hex keeps a name with blanks or Hangul in one token, so the reader below can split the line
    // with >>. The first argument is the store directory, the rest are fixture names without
    // ".cer".
    static const char* kScript = R"PY(
import sys, os
from cryptography import x509
from cryptography.x509.oid import NameOID
for name in sys.argv[2:]:
    c = x509.load_der_x509_certificate(open(os.path.join(sys.argv[1], name + '.cer'), 'rb').read())
    cn = c.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value
    print(name, cn.encode('utf-8').hex(), c.not_valid_after_utc.strftime('%Y-%m-%d'))
)PY";
    std::string out;
    std::map<std::string, std::pair<std::string, std::string>> m;
    // When python3 fails the map is returned empty. SetUp then stops on its size check, so no test
    // goes on to compare the window with empty strings.
    if (qxtest::runPython(kScript,
                          {std::string(QX_CERTSTORE_DATA_DIR) + "/store", "ys_sign", "ys2_sign", "sk_sign",
                           "cc_expired", "rem_sign"},
                          &out) != 0)
        return m;
    for (const std::string& line : qxtest::linesOf(out)) {
        std::istringstream in(line);
        std::string name, hex, date;
        in >> name >> hex >> date;
        std::string cn;
        // Two hex digits make one byte: "ed998d" becomes ED 99 8D, the UTF-8 form of one Hangul
        // syllable. Writing the test as i + 1 < size() also handles an empty string, where size()
        // - 1 would wrap to a huge number.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) cn += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        m[name] = {cn, date};
    }
    return m;
}

// The issuer and policy cells as python3 works them out: the issuer's common
// name and the first policy OID read by cryptography, each given its display
// name by the install folder's name files (read through the euc_kr codec):
// the last issuer entry whose cn equals the CN in any letter case, the
// policy line of the OID as it stands, else the CN or the OID itself (with
// blanks between the arcs, as the toolkit writes OIDs).
std::map<std::string, std::pair<std::string, std::string>> PythonNames(const std::string& install) {
    // The two name files are read by different rules. In the issuer file a repeated key keeps its
    // first value and text is trimmed, while a repeated policy OID keeps its last line. A policy
    // name is cut to 59 bytes before it is decoded, so the limit counts EUC-KR bytes and not
    // characters. Both results are printed as hex, again to keep names with blanks in one token.
    static const char* kScript = R"PY(
import sys, os
from cryptography import x509
from cryptography.x509.oid import NameOID
def lines(path):
    return open(path, 'rb').read().decode('euc_kr').splitlines()
def ini(path):
    out, sec = {}, None
    for l in lines(path):
        l = l.strip()
        if not l or l.startswith('#'): continue
        if l.startswith('['): sec = l[1:l.index(']')]; out.setdefault(sec, {}); continue
        k, _, v = l.partition('=')
        out.setdefault(sec, {}).setdefault(k.strip(), v.strip())
    return out
issuers = ini(os.path.join(sys.argv[1], 'Issuer_KOR.conf'))
count = int(issuers['Info_count']['Issuer_Info'])
# One entry per line feed, nothing trimmed (a carriage return stays with the
# name), nothing after the last line feed; the OID keys the toolkit's form.
policies = {}
for l in open(os.path.join(sys.argv[1], 'Policy_KOR.conf'), 'rb').read().split(b'\n')[:-1]:
    k, sep, v = l.partition(b'=')
    if sep: policies[k.decode().replace('.', ' ')] = v[:59].decode('euc_kr')
for name in sys.argv[3:]:
    c = x509.load_der_x509_certificate(open(os.path.join(sys.argv[2], name + '.cer'), 'rb').read())
    cn = c.issuer.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value
    shown = cn
    for i in range(1, count + 1):
        e = issuers['Issuer_Info%d' % i]
        if e['cn'].lower() == cn.lower(): shown = e['name']
    oid = c.extensions.get_extension_for_class(x509.CertificatePolicies).value[0].policy_identifier.dotted_string
    oid = oid.replace('.', ' ')
    print(name, shown.encode().hex(), policies.get(oid, oid).encode().hex())
)PY";
    auto unhex = [](const std::string& hex) {
        std::string t;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) t += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return t;
    };
    std::string out;
    std::map<std::string, std::pair<std::string, std::string>> m;
    // Four fixtures are asked for here, not five: rem_sign is listed from the removable drive, and
    // the test that uses this map compares the rows of the hard disk. A failed run gives an empty
    // map, which the caller has to check for.
    if (qxtest::runPython(kScript,
                          {install, std::string(QX_CERTSTORE_DATA_DIR) + "/store", "ys_sign", "ys2_sign", "sk_sign",
                           "cc_expired"},
                          &out) != 0)
        return m;
    for (const std::string& line : qxtest::linesOf(out)) {
        std::istringstream in(line);
        std::string name, issuer, policy;
        in >> name >> issuer >> policy;
        m[name] = {unhex(issuer), unhex(policy)};
    }
    return m;
}

// Runs f on the next modal dialog of type T once it is up.
template <typename T>
void WhenModal(std::function<void(T*)> f) {
    // The timer lives on the heap because this function returns before the dialog exists. Call it
    // before the click that opens the dialog: that click does not return until the dialog closes,
    // and the timer ticks inside the dialog's own event loop. Polling goes on until a T is the
    // active modal widget.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        // With no modal widget, or one of another type, the cast gives null and the next tick
        // tries again.
        if (T* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before f runs, because f sends events and may run the event loop, where
            // another tick would call f a second time. The timer is released with deleteLater
            // since this code runs inside its own signal.
            timer->stop();
            timer->deleteLater();
            f(d);
        }
    });
    timer->start(5);
}

// The captions of a dialog that do not fit their widgets: a wrapping label
// needs more height than it has, any other label or a button more width.
// Pictures and empty texts are left out.
std::vector<std::string> Overflowing(QWidget* root) {
    std::vector<std::string> out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if root were shown. Plain isVisible would
        // be false for the labels of a dialog that has not been shown, such as the password dialog
        // in the tests below, and the check would pass without looking at anything.
        if (l->text().isEmpty() || !l->isVisibleTo(root)) continue;
        const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                        : l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width();
        if (!fits) out.push_back(l->objectName().toStdString() + ": " + l->text().toStdString());
    }
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text().isEmpty()) continue;
        // The text has to leave 8 pixels of the button's width free: a button 122 pixels wide
        // takes a caption of up to 114.
        if (b->fontMetrics().horizontalAdvance(b->text()) > b->width() - 8)
            out.push_back(b->objectName().toStdString() + ": " + b->text().toStdString());
    }
    return out;
}

// Common ground of the suites here. Each test gets its own install folder, stores and dialog,
// opens a selection with Open, acts on the widgets by object name and compares with the language
// file or with python3's reading in cells. Derived parameterised suites inherit the static set-up,
// so it runs once per suite and must be harmless when repeated.
class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        App();
        // The locale codec decides how QString::fromLocal8Bit reads bytes, as Chosen does with a
        // file path, so it is fixed here instead of being left to the machine's locale.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        // python3 prints the last day of validity in UTC. A local zone could shift the day shown
        // in the list: in a zone nine hours ahead, 15:00 UTC is already midnight of the next day.
        // tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        // One python3 reading for all suites of the program.
        if (!cells) cells = new std::map<std::string, std::pair<std::string, std::string>>(PythonCells());
    }
    void SetUp() override {
        // Five is the number of fixtures PythonCells asks for. A failed ASSERT in SetUp keeps the
        // test body from running, so the tests may rely on the map being filled.
        ASSERT_EQ(cells->size(), 5u) << "python3 with cryptography is needed";
        // The environment is put in place before the dialog is made, and TearDown takes them away
        // in the opposite order.
        env.reset(new Environment(stores));
        dlg.reset(new SelectCertDialog);
    }
    void TearDown() override {
        dlg.reset();
        env.reset();
        // The file chooser and the viewer opener are static, so one set by a test would still be
        // there for the dialog of the next test in the same process.
        SelectCertDialog::SetFileChooser(nullptr);
        SelectCertDialog::SetViewerOpener(nullptr);
    }
    // One selection's set-up as the entry point runs it.
    int Open(Options& o, const char* origin = nullptr) {
        // The order is that of a real selection: options, captions, origin, list set-up, medium,
        // show. When Initalize fails its code is returned and the window is not shown. Open may be
        // called again on the same dialog with other options, which is how the tests check that
        // nothing of one selection reaches the next.
        EXPECT_EQ(dlg->SetInitOption(&o.init, &o.load, o.extra.get()), 0);
        dlg->InitSetControl();
        // Without an origin the call is left out altogether, so a line left from an earlier
        // selection has to be cleared by the other steps.
        if (origin) dlg->SetRequestOrigin(origin);
        const int rc = dlg->Initalize();
        if (rc != 0) return rc;
        // Medium 6 is the certificate handed over in memory and 1 the hard disk. The tests read
        // the same numbers back from m_nMediaType, where 2 stands for a removable drive.
        dlg->SetInitMediaCert(o.load.bMemoryCert ? 6 : 1);
        dlg->show();
        return 0;
    }
    Options Opts(int language = 1) { return Options(install.path(), language); }
    template <typename W>
    W* Child(const char* name) {
        // findChild gives null unless a child has both this object name and this type. Most
        // callers use the result straight away, so the names in the tests have to follow any
        // renaming in the form.
        return dlg->findChild<W*>(name);
    }
    QTableView* Table() { return Child<QTableView>("tableView_certlist"); }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> v;
        for (int r = 0; r < dlg->m_model.rowCount(); ++r) v.push_back(dlg->m_model.item(r, c)->text().toStdString());
        return v;
    }
    std::set<std::string> Holders() {
        auto v = Column(0);
        return std::set<std::string>(v.begin(), v.end());
    }
    int RowOf(const std::string& fixture) {
        // Rows are found by common name, so the fixtures listed together need different ones. Pass
        // only names PythonCells reads: the [] adds an empty entry for an unknown name to the
        // shared map, and the size check in SetUp would then fail the tests that follow in this
        // process.
        const std::string cn = (*cells)[fixture].first;
        for (int r = 0; r < dlg->m_model.rowCount(); ++r)
            if (dlg->m_model.item(r, 0)->text().toStdString() == cn) return r;
        // A fixture that is not listed gives -1, which callers check for before using the row.
        return -1;
    }
    void ClickRow(int row) {
        // An item view receives its mouse events on the viewport, and visualRect answers in
        // viewport coordinates, so both belong together. Sending the click to the table itself
        // would miss the cell.
        const QRect cell = Table()->visualRect(dlg->m_model.index(row, 0));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    std::string Kor(const char* section, const char* key) {
        // Read once per process, from the source tree and not from the test's install folder. A
        // missing section or key yields an empty string, so a mistyped key shows up as a
        // comparison with "".
        static auto lang = ReadLanguage(std::string(QX_CERTUI_DIR) + "/lang/KOR.ini");
        return lang[section][key];
    }
    // Pictures are compared as RGB32 on both sides, because images of different pixel formats do
    // not compare equal even when they look the same. The conversion leaves transparency out of
    // the comparison.
    static QImage Picture(const QString& resource) { return QImage(resource).convertToFormat(QImage::Format_RGB32); }
    static QImage IconOf(QPushButton* b) {
        // The picture is asked for at one fixed size. The button's own icon size changes with its
        // state, 52 by 62 when pressed and 50 by 60 when not, and would make the comparison depend
        // on it.
        return b->icon().pixmap(QSize(50, 60)).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Filled by the first suite that starts and kept until the process ends. It is a pointer so
    // that python3 runs from the set-up and not while static objects are being built.
    static std::map<std::string, std::pair<std::string, std::string>>* cells;
    Install install;
    Stores stores;
    std::unique_ptr<Environment> env;
    std::unique_ptr<SelectCertDialog> dlg;
    // Collects the message boxes put up during a test. The tests count them and read the latest
    // through last(), without having to close anything.
    Boxes boxes;
};
std::map<std::string, std::pair<std::string, std::string>>* Window::cells = nullptr;

std::set<std::string> Names(std::initializer_list<std::string> fixtures,
                            const std::map<std::string, std::pair<std::string, std::string>>& cells) {
    std::set<std::string> s;
    // at() throws for a name that python3 has not read, whereas [] would quietly put an empty name
    // into the expected set.
    for (const std::string& f : fixtures) s.insert(cells.at(f).first);
    return s;
}

// ---- captions ----

struct LanguageCase {
    // One run of the caption tests: the language number given to the window, the language file
    // whose texts it should show, and the ending of its picture names.
    int language;
    const char* file;
    const char* suffix;  // of the medium pictures
};
// gtest finds this function by argument type and uses it to print the case. Without it gtest
// prints the bytes of the struct, which hold pointer values that can differ from run to run.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "language " << c.language; }
class WindowCaptions : public Window, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(WindowCaptions, TextsAndPicturesOfTheLanguage) {
    auto lang = ReadLanguage(install.dir.file(GetParam().file));
    auto& ui = lang["UserInterface"];
    // A map without entries would give "" for each key below, and a window without captions would
    // then pass.
    ASSERT_FALSE(ui.empty());
    Options o = Opts(GetParam().language);
    ASSERT_EQ(Open(o), 0);
    EXPECT_EQ(dlg->windowTitle().toStdString(), ui["DLG_SELCERT_CAPITON"]);
    EXPECT_EQ(Child<QGroupBox>("groupBox")->title().toStdString(), ui["DLG_GROUPBOX_MEDIA"]);
    const std::pair<const char*, const char*> texts[] = {
        {"label_find", "DLG_FINDCERT_TEXT"},     {"label_pwd", "DLG_STATIC_CERTPASSWORD"}};
    for (const auto& t : texts) EXPECT_EQ(Child<QLabel>(t.first)->text().toStdString(), ui[t.second]) << t.first;
    const std::pair<const char*, const char*> buttons[] = {{"pushButton_find", "DLG_BUTTON_FIND"},
                                                           {"pushButton_ok", "DLG_BUTTON_OK"},
                                                           {"pushButton_cancel", "DLG_BUTTON_CANCEL"},
                                                           {"pushButton_view", "DLG_BUTTON_VIEW"}};
    for (const auto& b : buttons) EXPECT_EQ(Child<QPushButton>(b.first)->text().toStdString(), ui[b.second]) << b.first;
    const char* headers[] = {"DLG_CERTLISTCTRL_DN", "DLG_CERTLISTCTRL_ISSUER", "DLG_CERTLISTCTRL_USAGE",
                             "DLG_CERTLISTCTRL_VALIDITYTO"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(dlg->m_model.horizontalHeaderItem(c)->text().toStdString(), ui[headers[c]]) << c;
    EXPECT_EQ(Child<QLineEdit>("lineEdit_msg")->text().toStdString(), lang["Message"]["MSG_SELECTCERT_SELCERTINPUTPWD"]);
    // Hard disk pressed, removable normal, the other four off.
    const QString s = GetParam().suffix;
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_hdd")), Picture(":/png/image/HDD_P" + s + ".png"));
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_remove")), Picture(":/png/image/MOVE_N" + s + ".png"));
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_token")), Picture(":/png/image/TOKEN_N" + s + ".png"));
    EXPECT_TRUE(Child<QPushButton>("pushButton_hdd")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("pushButton_remove")->isEnabled());
    for (const char* off : {"pushButton_smcert", "pushButton_token", "pushButton_smcard", "pushButton_phone"})
        EXPECT_FALSE(Child<QPushButton>(off)->isEnabled()) << off;
    // The icon of the pressed button is two pixels larger each way than that of a normal one.
    EXPECT_EQ(Child<QPushButton>("pushButton_hdd")->iconSize(), QSize(52, 62));
    EXPECT_EQ(Child<QPushButton>("pushButton_remove")->iconSize(), QSize(50, 60));
}

// Language 0 is expected to give the same English texts and pictures as 2, so the Korean file is
// tied to the value 1 and not to "anything but 2".
INSTANTIATE_TEST_SUITE_P(Languages, WindowCaptions,
                         ::testing::Values(LanguageCase{1, "KOR.ini", ""}, LanguageCase{2, "ENG.ini", "E"},
                                           LanguageCase{0, "ENG.ini", "E"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& i) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must differ within the suite: here Language1, Language2
                             // and Language0.
                             return "Language" + std::to_string(i.param.language);
                         });

// Every caption the language file gives the window fits its widget: a
// line that wraps needs no more height than the widget has, any other text
// no more width and height.
TEST_P(WindowCaptions, TextsFitTheirWidgets) {
    Options o = Opts(GetParam().language);
    ASSERT_EQ(Open(o), 0);
    for (const char* name : {"label_find", "label_pwd"}) {
        QLabel* l = Child<QLabel>(name);
        ASSERT_FALSE(l->text().isEmpty()) << name;
        // Wrapped text adapts to the width it has, so height is what can run out. Text on a single
        // line is measured in both directions by its size hint.
        if (l->wordWrap()) {
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << name << ": " << l->text().toStdString();
        } else {
            EXPECT_LE(l->sizeHint().width(), l->width()) << name << ": " << l->text().toStdString();
            EXPECT_LE(l->sizeHint().height(), l->height()) << name << ": " << l->text().toStdString();
        }
    }
    for (const char* name : {"pushButton_find", "pushButton_ok", "pushButton_cancel", "pushButton_view"}) {
        QPushButton* b = Child<QPushButton>(name);
        ASSERT_FALSE(b->text().isEmpty()) << name;
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 8) << name;
    }
    QGroupBox* media = Child<QGroupBox>("groupBox");
    EXPECT_LE(media->fontMetrics().horizontalAdvance(media->title()), media->width());
}

// The password and drive dialogs and the viewer: their captions fit too.
TEST_P(WindowCaptions, SmallerDialogsTextsFit) {
    PasswordDialog password;
    password.m_nLanguage = GetParam().language;
    std::snprintf(password.m_szDir, sizeof password.m_szDir, "%s", install.path().c_str());
    password.InitSetControl();
    // Overflowing passes over empty captions, so this proves that the captions present fit, not
    // that they are present.
    EXPECT_EQ(Overflowing(&password), std::vector<std::string>());

    Options o = Opts(GetParam().language);
    ASSERT_EQ(Open(o), 0);
    RemoveableDialog drives;
    drives.m_nLanguage = GetParam().language;
    std::snprintf(drives.m_szDir, sizeof drives.m_szDir, "%s", install.path().c_str());
    // The drive dialog works on the window's own list object, which is why the window is opened
    // before it.
    drives.m_hCertList = dlg->m_pList;
    drives.InitSetControl();
    ASSERT_EQ(drives.GetRemovableDisk(), 0);
    EXPECT_EQ(Overflowing(&drives), std::vector<std::string>());

    const int row = RowOf("sk_sign");
    ASSERT_GE(row, 0);
    ClickRow(row);
    // The placeholder makes the final comparison fail if the viewer never comes up. The callback
    // clears it first and then adds whatever does not fit.
    std::vector<std::string> viewer{"not shown"};
    WhenModal<CertViewMainDialog>([&](CertViewMainDialog* v) {
        // Each page as the user sees it.
        QTabWidget* tabs = v->findChild<QTabWidget*>("tabWidget");
        viewer.clear();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (const std::string& s : Overflowing(tabs->currentWidget())) viewer.push_back(s);
        }
        for (QPushButton* b : {v->findChild<QPushButton*>("pushButton_ok"), v->findChild<QPushButton*>("pushButton_verify")})
            if (b->fontMetrics().horizontalAdvance(b->text()) > b->width() - 8) viewer.push_back(b->text().toStdString());
        // Escape ends the viewer's event loop. Without it the click on the view button below would
        // not return and the test would hang.
        QTest::keyClick(v, Qt::Key_Escape);
    });
    QTest::mouseClick(Child<QPushButton>("pushButton_view"), Qt::LeftButton);
    EXPECT_EQ(viewer, std::vector<std::string>());
}

// The usage and issuer cells take their names from the name files of the
// window's language: Korean for language 1, English for any other.
TEST_P(WindowCaptions, ListNamesFollowTheLanguage) {
    const std::string dist = std::string(QX_CERTUI_DIR) + "/../dist/";
    QTextCodec* euckr = QTextCodec::codecForName("EUC-KR");
    ASSERT_NE(euckr, nullptr);
    // The two languages get different names for the same issuer, and the files of both are
    // installed, so a window that read the wrong file would show a wrong name and not merely an
    // empty one.
    const std::pair<const char*, QString> issuers[] = {{"KOR", QString::fromUtf8("금융 인증 기관")},
                                                       {"ENG", QString("Payments CA")}};
    for (const auto& i : issuers) {
        Copy(dist + "Policy_" + i.first + ".conf", install.dir.file(std::string("Policy_") + i.first + ".conf"));
        // The issuer name has to reach the file as EUC-KR bytes. For the English name these are
        // the same as ASCII. The cn line ties the entry to the issuer of ys_sign, the certificate
        // looked up below.
        const QByteArray text = "[Info_count]\nIssuer_Info=1\n[Issuer_Info1]\ncn=yessignCA Class 2\nname=" +
                                euckr->fromUnicode(i.second) + "\n";
        qxtest::writeFile(install.dir.file(std::string("Issuer_") + i.first + ".conf"), text.toStdString());
    }
    const bool korean = GetParam().language == 1;
    // The expected policy name is read from the same distribution file that was copied into the
    // install folder, so a change of wording there does not break the test.
    auto policies = ReadLanguage(dist + (korean ? "Policy_KOR.conf" : "Policy_ENG.conf"));
    // The name files have no section: their lines come under "".
    const std::string usage = policies[""]["1.2.410.200004.5.2.1.2"];
    ASSERT_FALSE(usage.empty());
    const std::string issuer = (korean ? issuers[0] : issuers[1]).second.toStdString();

    Options o = Opts(GetParam().language);
    ASSERT_EQ(Open(o), 0);
    const int row = RowOf("ys_sign");
    ASSERT_GE(row, 0);
    EXPECT_EQ(dlg->m_model.item(row, 1)->text().toStdString(), issuer);
    EXPECT_EQ(dlg->m_model.item(row, 2)->text().toStdString(), usage);
}

// The viewer's state pictures: a disc of the state's colour (blue within its
// dates, amber due for renewal, red expired or failed) with a white mark of
// its own inside.
TEST_F(Window, StatePicturesAreColouredDiscsWithDistinctMarks) {
    struct State {
        const char* picture;
        int hueFrom, hueTo;  // the disc's hue, in degrees
    };
    const State states[] = {{":/bmp/image/Cert_Valid.bmp", 195, 225},
                            {":/bmp/image/Cert_Renewal.bmp", 25, 50},
                            {":/bmp/image/Cert_Invalid.bmp", -10, 15}};
    // One mask per picture, a flag for each pixel looked at that tells whether it is white.
    std::vector<std::vector<bool>> marks;
    for (const State& st : states) {
        SCOPED_TRACE(st.picture);
        const QImage img = Picture(st.picture);
        ASSERT_EQ(img.size(), QSize(48, 48));
        std::vector<bool> mark;
        int disc = 0;
        // The inner 28 by 28 pixels of the 48 by 48 picture are looked at, 784 in all. The outer
        // ten pixels on each side are left out of both counts.
        for (int y = 10; y < 38; ++y)
            for (int x = 10; x < 38; ++x) {
                const QColor c = img.pixelColor(x, y);
                const bool white = c.lightness() > 230;
                mark.push_back(white);
                int hue = c.hue();
                // Hue is a circle, and red lies on both sides of 0. Moving values above 300 down
                // by 360 makes the red range one interval: 352 becomes -8, inside -10 to 15, while
                // a blue of 210 stays as it is.
                if (hue > 300) hue -= 360;
                // QColor gives hue -1 for a grey, which would fall into the red range, so the
                // saturation limit is needed to keep greys out of the count.
                if (!white && c.saturation() > 120 && hue >= st.hueFrom && hue <= st.hueTo) ++disc;
            }
        const int whites = static_cast<int>(std::count(mark.begin(), mark.end(), true));
        EXPECT_GT(whites, 40);
        EXPECT_GT(disc, 200);
        marks.push_back(mark);
    }
    // The masks hold white or not white and no colour, so two pictures with the same mark would be
    // caught here even though their discs differ.
    EXPECT_NE(marks[0], marks[1]);
    EXPECT_NE(marks[0], marks[2]);
    EXPECT_NE(marks[1], marks[2]);
}

TEST_F(Window, WithoutLanguageFileTextsAreEmptyAndItLists) {
    // This install folder has no language file at first; KOR.ini is written into it further down
    // for the second half of the test.
    Install bare(false, false);
    Options o(bare.path(), 2);
    o.load.nLoadCAType = 15;
    ASSERT_EQ(Open(o), 0);
    EXPECT_TRUE(dlg->windowTitle().isEmpty());
    EXPECT_TRUE(Child<QPushButton>("pushButton_ok")->text().isEmpty());
    EXPECT_TRUE(dlg->m_model.horizontalHeaderItem(0)->text().isEmpty());
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
    // A Korean file with its sections but without the keys: the same.
    qxtest::writeFile(bare.dir.file("KOR.ini"), std::string("[UserInterface]\n[Message]\n"));
    Options k(bare.path(), 1);
    // With no format text to put the origin into, the origin is still expected on its line,
    // standing alone.
    ASSERT_EQ(Open(k, "https://bank.example"), 0);
    EXPECT_TRUE(dlg->windowTitle().isEmpty());
    EXPECT_TRUE(Child<QLabel>("label_find")->text().isEmpty());
    EXPECT_TRUE(Child<QLineEdit>("lineEdit_msg")->text().isEmpty());
    EXPECT_EQ(Child<QLabel>("label_origin")->text().toStdString(), "https://bank.example");
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
}

// ---- rows ----

TEST_F(Window, CellsEqualPythonsReading) {
    auto names = PythonNames(install.path());
    // Guards the comparisons below: after a failed script names[f] would hand out empty strings
    // for the issuer and policy cells.
    ASSERT_EQ(names.size(), 4u);
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    ASSERT_EQ(dlg->m_model.rowCount(), 4);
    EXPECT_EQ(dlg->m_nMediaType, 1);
    for (const char* f : {"ys_sign", "ys2_sign", "sk_sign", "cc_expired"}) {
        const int r = RowOf(f);
        ASSERT_GE(r, 0) << f;
        EXPECT_EQ(dlg->m_model.item(r, 3)->text().toStdString(), (*cells)[f].second) << f;
        // Issuer and policy cells: python3's names for the certificate.
        EXPECT_EQ(dlg->m_model.item(r, 1)->text().toStdString(), names[f].first) << f;
        EXPECT_EQ(dlg->m_model.item(r, 2)->text().toStdString(), names[f].second) << f;
    }
    // The Hangul holder name arrives as the certificate holds it.
    EXPECT_NE(Holders().count((*cells)["ys_sign"].first), 0u);
    // The first row is already selected when the window opens. Tests that want to prove a click
    // chose the row therefore use a row above 0.
    EXPECT_EQ(Table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(Table()->selectionModel()->selectedRows().first().row(), 0);
}

TEST_F(Window, EmptyMediumShowsNoCertificateLine) {
    // Takes the hard disk's certificates away before the window is opened, since Open is what
    // fills the list. An empty list is reported in the message line and not by a box.
    std::filesystem::remove_all(stores.home + "/NPKI");
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    EXPECT_EQ(dlg->m_model.rowCount(), 0);
    EXPECT_EQ(Child<QLineEdit>("lineEdit_msg")->text().toStdString(), Kor("Message", "MSG_SELECTCERT_NOCERT"));
    EXPECT_EQ(boxes.size(), 0u);
}

// Options of one selection do not reach the next.
struct SelectionCase {
    // The options of a first selection and, in first, the fixtures it should list. The second
    // selection is the same in each case.
    const char* name;
    int loadOption;
    const char* subject;
    std::vector<std::string> first;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
class WindowSelections : public Window, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(WindowSelections, NextSelectionListsAllAgain) {
    Options o = Opts();
    o.load.nLoadOption = GetParam().loadOption;
    std::snprintf(o.load.szSubjectDN, sizeof o.load.szSubjectDN, "%s", GetParam().subject);
    ASSERT_EQ(Open(o), 0);
    std::set<std::string> want;
    for (const std::string& f : GetParam().first) want.insert((*cells)[f].first);
    EXPECT_EQ(Holders(), want);
    // A new set of options on the same dialog. If the expired filter or the subject stayed behind,
    // the full set of four would not come back.
    Options plain = Opts();
    ASSERT_EQ(Open(plain), 0);
    EXPECT_EQ(Holders(), Names({"ys_sign", "ys2_sign", "sk_sign", "cc_expired"}, *cells));
}

// The value 1 in nLoadOption leaves cc_expired out of the list. The subject case leaves that
// option at 0, so the single row it expects is due to the subject name alone.
INSTANTIATE_TEST_SUITE_P(
    Options, WindowSelections,
    ::testing::Values(
        SelectionCase{"HideExpired", 1, "", {"ys_sign", "ys2_sign", "sk_sign"}},
        SelectionCase{"SubjectFilter", 0,
                      "CN=\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99()0011042020061612345678,OU=kfb,ou=personal4IB,o=YESSIGN,c=kr",
                      {"ys_sign"}}),
    [](const ::testing::TestParamInfo<SelectionCase>& i) { return std::string(i.param.name); });

// Expired rows: bit 1 of nLoadOption locks the password box, bit 2 of
// nToolTip tells the expiry date once per click.
struct ExpiredCase {
    // The two options are tested apart and together, because they must not influence each other:
    // locks is about the password box, tells about the message.
    const char* name;
    int loadOption;
    int toolTip;
    bool locks;
    bool tells;
};
void PrintTo(const ExpiredCase& c, std::ostream* os) { *os << c.name; }
class WindowExpired : public Window, public ::testing::WithParamInterface<ExpiredCase> {};

TEST_P(WindowExpired, ClickOnExpiredRow) {
    Options o = Opts();
    o.load.nLoadOption = GetParam().loadOption;
    o.load.nToolTip = GetParam().toolTip;
    ASSERT_EQ(Open(o), 0);
    // Drops any box that opening the window put up, so that the counts below come from the clicks
    // alone.
    boxes.All().clear();
    const int expired = RowOf("cc_expired");
    const int valid = RowOf("ys_sign");
    ASSERT_GE(expired, 0);
    QLineEdit* box = Child<QLineEdit>("lineEdit_password");
    ClickRow(expired);
    EXPECT_EQ(box->isEnabled(), !GetParam().locks);
    // The second click lands on a row that is already selected. Two boxes are expected all the
    // same, so the message has to hang on the click and not on a change of selection.
    ClickRow(expired);
    if (GetParam().tells) {
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes.last().title.toStdString(), Kor("UserInterface", "DLG_SELCERT_CAPITON"));
        std::string want = Kor("Message", "MSG_SELECTCERT_EXIRED");
        // Puts the date in place of the two characters "%s". If the language text had no "%s",
        // find would give npos and replace would throw, which fails the test.
        want.replace(want.find("%s"), 2, (*cells)["cc_expired"].second);
        EXPECT_EQ(boxes.last().text.toStdString(), want);
    } else {
        EXPECT_EQ(boxes.size(), 0u);
    }
    // A valid row has to undo the lock and must not add a box, so the count stays at two where the
    // expired row told its date.
    ClickRow(valid);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(boxes.size(), GetParam().tells ? 2u : 0u);
}

// In numbers, bit 1 of nLoadOption is the value 2 and bit 2 of nToolTip the value 4. The last case
// sets the tip bits 0 and 1, together 3, and expects silence.
INSTANTIATE_TEST_SUITE_P(Bits, WindowExpired,
                         ::testing::Values(ExpiredCase{"None", 0, 0, false, false},
                                           ExpiredCase{"Lock", 2, 0, true, false},
                                           ExpiredCase{"Tell", 0, 4, false, true},
                                           ExpiredCase{"LockAndTell", 2, 4, true, true},
                                           ExpiredCase{"OtherTipBits", 0, 3, false, false}),
                         [](const ::testing::TestParamInfo<ExpiredCase>& i) { return std::string(i.param.name); });

// ---- removable drive ----

TEST_F(Window, DriveLoadThenButtons) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    // Armed before the click, as the click below returns only after this callback has confirmed
    // the dialog. Row 1 is the second drive, the one behind stores.usb2, which the path check
    // below confirms.
    WhenModal<RemoveableDialog>([](RemoveableDialog* d) {
        d->findChild<QTableView*>("tableView_remobable")->selectRow(1);
        QTest::mouseClick(d->findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>("pushButton_remove"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_nMediaType, 2);
    EXPECT_EQ(Holders(), Names({"rem_sign"}, *cells));
    EXPECT_EQ(std::string(dlg->m_pCertInfo[0].szSignCertPath),
              stores.usb2 + "/NPKI/yessign/USER/r1/signCert.der");
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_hdd")), Picture(":/png/image/HDD_N.png"));
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_remove")), Picture(":/png/image/MOVE_P.png"));
    EXPECT_TRUE(Child<QPushButton>("pushButton_remove")->isEnabled());
    // Back to the hard disk.
    QTest::mouseClick(Child<QPushButton>("pushButton_hdd"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_nMediaType, 1);
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
}

TEST_F(Window, DriveCancelKeepsTheList) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    WhenModal<RemoveableDialog>([](RemoveableDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QTest::mouseClick(Child<QPushButton>("pushButton_remove"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
    // The entries are still the hard disk's, and so is the medium.
    EXPECT_EQ(dlg->m_nMediaType, 1);
    // After a cancel neither button shows its pressed picture, not even that of the hard disk,
    // although its entries are still listed.
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_hdd")), Picture(":/png/image/HDD_N.png"));
    EXPECT_EQ(IconOf(Child<QPushButton>("pushButton_remove")), Picture(":/png/image/MOVE_N.png"));
    EXPECT_TRUE(Child<QPushButton>("pushButton_remove")->isEnabled());
}

TEST_F(Window, NoDriveBox) {
    // The mount table is left with the root file system alone, so there is no drive to offer. The
    // click then gives a message box and no drive dialog, and so no WhenModal is needed.
    qxtest::writeFile(stores.mtab, std::string("/dev/sda1 / ext4 rw 0 0\n"));
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    QTest::mouseClick(Child<QPushButton>("pushButton_remove"), Qt::LeftButton);
    EXPECT_EQ(dlg->m_nErrCode, 1111);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title.toStdString(), Kor("UserInterface", "DLG_REMOVABLE_CAPTION"));
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_REMDRIVE_GETINFOFAIL"));
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
}

// ---- logo ----

std::string FileText(const std::string& path) {
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}

struct LogoCase {
    const char* name;
    const char* logoName;
    const char* dataFile;  // Base64 fixture for "LOAD_DATA", or a literal after '='
    const char* want;      // resource shown, or "" for the data's own picture
};
void PrintTo(const LogoCase& c, std::ostream* os) { *os << c.name; }
class WindowLogo : public Window, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(WindowLogo, ShowsTheRightPicture) {
    Options o = Opts();
    std::snprintf(o.load.szLogoName, sizeof o.load.szLogoName, "%s", GetParam().logoName);
    // A leading '=' is stripped and the rest taken literally, so "=" alone means empty data. Other
    // values name a fixture file whose text is used.
    const std::string data = GetParam().dataFile[0] == '=' ? std::string(GetParam().dataFile + 1)
                                                            : FileText(Data(GetParam().dataFile));
    std::snprintf(o.extra->szLogoData, sizeof o.extra->szLogoData, "%s", data.c_str());
    ASSERT_EQ(Open(o), 0);
    const QPixmap shown = Child<QLabel>("label_logo")->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    const QImage want = GetParam().want[0] ? Picture(GetParam().want)
                                           : QImage(QString::fromStdString(Data("logo.bmp"))).convertToFormat(
                                                 QImage::Format_RGB32);
    // Two null images compare equal, so a mistyped resource name in a case could pass unnoticed
    // without this check.
    ASSERT_FALSE(want.isNull());
    EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_RGB32), want);
    EXPECT_TRUE(Child<QLabel>("label_logo")->isVisible());
}

// The default Logo.bmp is expected whenever the data or the name cannot be used, PNG data
// included. For names the results follow the part after the last slash:
// "/opt/pages/Cert_Valid.bmp" gives Cert_Valid.bmp, "../../etc/passwd" leaves "passwd", which is
// no resource, and "Cert_Valid.bmp/" leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Logos, WindowLogo,
    ::testing::Values(LogoCase{"DataBmp", "LOAD_DATA", "logo.b64", ""},
                      LogoCase{"DataEmpty", "LOAD_DATA", "=", ":/bmp/image/Logo.bmp"},
                      LogoCase{"DataNotBase64", "LOAD_DATA", "=not base64!", ":/bmp/image/Logo.bmp"},
                      LogoCase{"DataPng", "LOAD_DATA", "logo.png.b64", ":/bmp/image/Logo.bmp"},
                      LogoCase{"DataBmpCut", "LOAD_DATA", "=Qk0=", ":/bmp/image/Logo.bmp"},
                      LogoCase{"NoName", "", "=", ":/bmp/image/Logo.bmp"},
                      LogoCase{"NamedResource", "RoruvIzidLogo.bmp", "=", ":/bmp/image/RoruvIzidLogo.bmp"},
                      LogoCase{"NameWithDirectories", "/opt/pages/Cert_Valid.bmp", "=", ":/bmp/image/Cert_Valid.bmp"},
                      LogoCase{"NameOutsideResources", "../../etc/passwd", "=", ":/bmp/image/Logo.bmp"},
                      LogoCase{"NameEndsInSlash", "Cert_Valid.bmp/", "=", ":/bmp/image/Logo.bmp"}),
    [](const ::testing::TestParamInfo<LogoCase>& i) { return std::string(i.param.name); });

TEST_F(Window, LogoDataOfFullLengthIsKeptWhole) {
    Options o = Opts();
    std::memset(o.extra->szLogoData, 'A', sizeof o.extra->szLogoData - 1);
    ASSERT_EQ(dlg->SetInitOption(&o.init, &o.load, o.extra.get()), 0);
    // The array holds 200000 bytes: 199999 of data and the terminator. strnlen is given the size
    // of the array so that the count ends there even if a terminator were missing.
    EXPECT_EQ(strnlen(dlg->m_ExtraOpt.szLogoData, sizeof dlg->m_ExtraOpt.szLogoData), 199999u);
    // A caller that fills the terminator too is cut there, never read past.
    std::memset(o.extra->szLogoData, 'A', sizeof o.extra->szLogoData);
    ASSERT_EQ(dlg->SetInitOption(&o.init, &o.load, o.extra.get()), 0);
    EXPECT_EQ(strnlen(dlg->m_ExtraOpt.szLogoData, sizeof dlg->m_ExtraOpt.szLogoData), 199999u);
}

// ---- PKCS#12 import ----

std::string g_chosen;
// The chooser is a plain function and can capture nothing, so the path reaches it through
// g_chosen, which a test sets before it clicks. An empty path stands for a dialog closed without a
// choice.
QString Chosen(QWidget*) { return QString::fromLocal8Bit(g_chosen.c_str()); }

// Types a password into the password dialog and confirms, or cancels.
void AnswerPassword(const char* password) {
    // The callback runs after this function has returned, so it gets its own copy of the password.
    // A null pointer means cancel and is replaced by "", since a std::string must not be built
    // from null.
    const std::string pw = password ? password : "";
    const bool cancel = password == nullptr;
    WhenModal<PasswordDialog>([pw, cancel](PasswordDialog* d) {
        if (cancel) {
            QTest::keyClick(d, Qt::Key_Escape);
            return;
        }
        QTest::keyClicks(d->findChild<QLineEdit*>("lineEdit_password"), QString::fromStdString(pw));
        QTest::keyClick(d, Qt::Key_Return);
    });
}

// A successful import replaces the list of the hard disk with the entry from the file, moves the
// medium to 6 and keeps the password the file was opened with. No box is shown on this path.
TEST_F(Window, ImportListsTheSignPairOnMemory) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    g_chosen = Data("sign.p12");
    SelectCertDialog::SetFileChooser(&Chosen);
    AnswerPassword("pfx-pass");
    QTest::mouseClick(Child<QPushButton>("pushButton_find"), Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 0u);
    EXPECT_EQ(dlg->m_nMediaType, 6);
    EXPECT_EQ(Holders(), Names({"ys_sign"}, *cells));
    EXPECT_STREQ(dlg->m_szPfxPassword, "pfx-pass");
    EXPECT_EQ(Child<QLineEdit>("lineEdit_msg")->text().toStdString(), Kor("Message", "MSG_SELECTCERT_SELCERTINPUTPWD"));
    std::vector<uint8_t> cert = qxtest::readFile(StoreFile("ys_sign.cer"));
    // The length is settled before the bytes are compared, so memcmp runs over exactly the part
    // the entry claims to hold.
    ASSERT_EQ(dlg->m_pCertInfo[0].nSignCertLen, static_cast<int>(cert.size()));
    EXPECT_EQ(0, std::memcmp(dlg->m_pCertInfo[0].bySignCert, cert.data(), cert.size()));
}

// Import failures leave the list and the kept password as they were.
struct ImportCase {
    // One way for an import to fail, with the keys of the title and text of the box it should
    // give. A box title of "" means that the failure is silent, as when the user cancels.
    const char* name;
    const char* file;
    const char* password;  // null: cancel the password dialog
    const char* boxTitle;  // UserInterface key, or "" for no box
    const char* boxText;   // Message key
};
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }
class WindowImportFails : public Window, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(WindowImportFails, KeepsThePreviousList) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    const std::set<std::string> before = Holders();
    ASSERT_EQ(before.size(), 4u);
    // Stands for the password of an earlier import. The attempts below must not write over it, not
    // even when a new password has been typed.
    std::snprintf(dlg->m_szPfxPassword, sizeof dlg->m_szPfxPassword, "earlier");
    g_chosen = Data(GetParam().file);
    SelectCertDialog::SetFileChooser(&Chosen);
    AnswerPassword(GetParam().password);
    QTest::mouseClick(Child<QPushButton>("pushButton_find"), Qt::LeftButton);
    EXPECT_EQ(Holders(), before);
    EXPECT_EQ(dlg->m_nMediaType, 1);
    EXPECT_STREQ(dlg->m_szPfxPassword, "earlier");
    if (GetParam().boxTitle[0]) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.last().title.toStdString(), Kor("UserInterface", GetParam().boxTitle));
        EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", GetParam().boxText));
    } else {
        EXPECT_EQ(boxes.size(), 0u);
    }
}

// A wrong password has a message of its own under the window's title. The file without a key and
// the file that is no PKCS#12 share the general import failure, and cancelling shows nothing.
INSTANTIATE_TEST_SUITE_P(
    Imports, WindowImportFails,
    ::testing::Values(
        ImportCase{"WrongPassword", "sign.p12", "not-it", "DLG_SELCERT_CAPITON", "MSG_SELECTCERT_PASSWORD_DIFFERENT"},
        // The list refuses a file without a key outright.
        ImportCase{"NoKey", "nokey.p12", "pfx-pass", "MSG_MANAGEUSER_ALERT_TITLE_IMPORT",
                   "MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"},
        ImportCase{"NotPkcs12", "logo.bmp", "pfx-pass", "MSG_MANAGEUSER_ALERT_TITLE_IMPORT",
                   "MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"},
        ImportCase{"PasswordCancelled", "sign.p12", nullptr, "", ""}),
    [](const ::testing::TestParamInfo<ImportCase>& i) { return std::string(i.param.name); });

TEST_F(Window, ImportPathLongerThanTheListTakesIsRefused) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    // 260 bytes: cutting it to 259 would name another file.
    std::string dir = stores.dir.path() + "/";
    while (dir.size() < 200) dir += "d";
    // The directory part is 201 bytes with this slash, the name is filled up until the path has
    // 256, and ".p12" makes 260. The length is spread over two components because file systems
    // commonly limit a single name to 255 bytes.
    dir += "/";
    std::string path = dir;
    while (path.size() < 256) path += "p";
    path += ".p12";
    ASSERT_EQ(path.size(), 260u);
    std::filesystem::create_directories(dir);
    Copy(Data("sign.p12"), path);
    // A copy also lies under the path cut to 259 bytes. If the path were shortened on the way, a
    // readable file would be found there and the import would go ahead instead of being refused.
    Copy(Data("sign.p12"), path.substr(0, 259));
    g_chosen = path;
    SelectCertDialog::SetFileChooser(&Chosen);
    QTest::mouseClick(Child<QPushButton>("pushButton_find"), Qt::LeftButton);  // no password dialog comes
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title.toStdString(), Kor("UserInterface", "MSG_MANAGEUSER_ALERT_TITLE_IMPORT"));
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT"));
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
}

TEST_F(Window, NoFileChosenChangesNothing) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    // g_chosen is global and may still hold the path of an earlier test in this process.
    g_chosen.clear();
    SelectCertDialog::SetFileChooser(&Chosen);
    QTest::mouseClick(Child<QPushButton>("pushButton_find"), Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 0u);
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
}

TEST_F(Window, MemoryCertificateIsTheOnlyRow) {
    Options o = Opts();
    std::vector<uint8_t> cert = qxtest::readFile(StoreFile("ys_sign.cer"));
    std::vector<uint8_t> key = qxtest::readFile(Data("sign_key.der"));
    // The flag tells the window to use the certificate and key copied in below. Each is given as
    // bytes with a length, since DER data may contain zero bytes and cannot be measured as a
    // string.
    o.load.bMemoryCert = 1;
    std::memcpy(o.load.szMemCert, cert.data(), cert.size());
    o.load.nMemCertLen = static_cast<int>(cert.size());
    std::memcpy(o.load.szMemPriKey, key.data(), key.size());
    o.load.nMemPriKeyLen = static_cast<int>(key.size());
    ASSERT_EQ(Open(o), 0);
    EXPECT_EQ(dlg->m_nMediaType, 6);
    EXPECT_EQ(Holders(), Names({"ys_sign"}, *cells));
    // The memory fields are ignored without the flag.
    o.load.bMemoryCert = 0;
    ASSERT_EQ(Open(o), 0);
    EXPECT_EQ(dlg->m_nMediaType, 1);
    EXPECT_EQ(dlg->m_model.rowCount(), 4);
    // The caller's structure still holds the old length at this point. What is checked is the
    // window's own copy, where it has to be 0 once the flag is off.
    EXPECT_EQ(dlg->m_LoadOpt.nMemCertLen, 0);
}

// ---- keys, view and origin ----

struct KeyCase {
    // One key press in the password box: whether it closes the window, and the message it should
    // bring, if any.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool closes;
    const char* box;  // Message key of the box shown, or ""
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
class WindowKeys : public Window, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(WindowKeys, KeyInThePasswordBox) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    // The key goes to the password box, where the user's typing goes, and not to the dialog, so
    // the way from the box to the dialog is tested too.
    QTest::keyClick(Child<QLineEdit>("lineEdit_password"), GetParam().key, GetParam().mods);
    EXPECT_EQ(!dlg->isVisible(), GetParam().closes);
    if (GetParam().closes) {
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        // m_nResult is 0 once the window was closed by Escape and stays -1 while no decision has
        // been taken.
        EXPECT_EQ(dlg->m_nResult, 0);
    } else {
        EXPECT_EQ(dlg->m_nResult, -1);
    }
    if (GetParam().box[0]) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", GetParam().box));
    } else {
        EXPECT_EQ(boxes.size(), 0u);
    }
}

// Return acts as the OK button and, as the box is empty, asks for a password. The Enter key of the
// keypad is expected to do nothing, although a QDialog by default treats both keys alike.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowKeys,
    ::testing::Values(KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, true, ""},
                      KeyCase{"ReturnReachesOk", Qt::Key_Return, Qt::NoModifier, false, "MSG_SELECTCERT_INPUTPASSWORD"},
                      KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, false, ""},
                      KeyCase{"Letter", Qt::Key_A, Qt::NoModifier, false, ""}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(Window, OkRefusalsKeepItOpen) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    QLineEdit* box = Child<QLineEdit>("lineEdit_password");
    // The box itself takes up to 1024 characters, so this text goes in whole and it is OK that
    // refuses it: 1024 is already one too many.
    box->setText(QString(1024, 'p'));
    QTest::mouseClick(Child<QPushButton>("pushButton_ok"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_PASSWORD_MAX"));
    Table()->clearSelection();
    // With a password of proper length, the missing selection is the one thing left for OK to
    // object to.
    box->setText("pw");
    QTest::mouseClick(Child<QPushButton>("pushButton_ok"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_NOTSELECTCERT"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(box->text(), "pw");
}

tagCERTINFO* g_viewed = nullptr;
int g_views = 0;
// Takes the place of the real viewer and notes the entry it was given. It returns at once, so the
// clicks in the test do not wait for a modal dialog.
void Viewer(QWidget*, tagCERTINFO* entry, const char*, void*) {
    g_viewed = entry;
    ++g_views;
}

TEST_F(Window, DoubleClickAndViewOpenTheViewerOnThatRow) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    SelectCertDialog::SetViewerOpener(&Viewer);
    g_views = 0;
    const int row = RowOf("sk_sign");
    // Row 0 is selected from the start, so a viewer opened there would not prove that the click
    // chose the row.
    ASSERT_GT(row, 0);
    const QRect cell = Table()->visualRect(dlg->m_model.index(row, 0));
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // A single click, then a double click on the same cell: one viewer in total, so the single
    // click opens none.
    EXPECT_EQ(g_views, 1);
    // The pointer must be that of the entry in the window's own array, which shows that row
    // numbers and array positions run in step.
    EXPECT_EQ(g_viewed, &dlg->m_pCertInfo[row]);
    QTest::mouseClick(Child<QPushButton>("pushButton_view"), Qt::LeftButton);
    EXPECT_EQ(g_views, 2);
    Table()->clearSelection();
    // With nothing selected the button gives a message and the count stays at 2. The viewer must
    // not be called with some left-over row.
    QTest::mouseClick(Child<QPushButton>("pushButton_view"), Qt::LeftButton);
    EXPECT_EQ(g_views, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text.toStdString(), Kor("Message", "MSG_SELECTCERT_NOTSELECTCERT"));
}

TEST_F(Window, ViewOpensTheCertificateViewerOnTheRow) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    const int row = RowOf("sk_sign");
    ASSERT_GT(row, 0);
    ClickRow(row);
    std::string holder, title;
    bool modal = false;
    // Capturing by reference is fine here: the click below blocks until Escape has closed the
    // viewer, so these variables outlive the callback.
    WhenModal<CertViewMainDialog>([&](CertViewMainDialog* v) {
        title = v->windowTitle().toStdString();
        // The holder is read from the page itself and compared with python3's name, so a viewer
        // opened on another row would be noticed.
        holder = v->m_NormalForm.findChild<QLabel*>("label_subject")->text().toStdString();
        modal = v->isModal();
        QTest::keyClick(v, Qt::Key_Escape);
    });
    QTest::mouseClick(Child<QPushButton>("pushButton_view"), Qt::LeftButton);
    EXPECT_TRUE(modal);
    EXPECT_EQ(title, Kor("UserInterface", "DLG_CERTVIEW_CAPITON"));
    EXPECT_EQ(holder, (*cells)["sk_sign"].first);
}

struct OriginCase {
    // False uses an install folder without a language file, where the origin is expected without
    // any words around it.
    const char* name;
    bool languageFile;
    const char* origin;
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
class WindowOrigin : public Window, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(WindowOrigin, PlainTextLineBelowTheButtons) {
    Install bare(false, false);
    Options o = GetParam().languageFile ? Opts() : Options(bare.path(), 1);
    ASSERT_EQ(Open(o, GetParam().origin), 0);
    QLabel* line = Child<QLabel>("label_origin");
    std::string want = GetParam().origin;
    if (GetParam().languageFile) {
        std::string format = Kor("UserInterface", "DLG_SELCERT_ORIGIN");
        // The origin is put in by plain replacement and not by a printf call, so percent signs in
        // it stay as they are: "%s%n%x" in the case below has to appear letter for letter.
        want = format.replace(format.find("%s"), 2, GetParam().origin);
    }
    EXPECT_EQ(line->text().toStdString(), want);
    // Plain text keeps a label from reading markup. With Qt's automatic detection, "<b>" in an
    // origin could be rendered and not shown.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    // The line ends at 478, inside the fixed height of 482. Equal minimum and maximum sizes mean
    // that the window cannot be resized.
    EXPECT_EQ(line->geometry(), QRect(10, 458, 371, 20));
    EXPECT_EQ(dlg->minimumSize(), QSize(391, 482));
    EXPECT_EQ(dlg->maximumSize(), QSize(391, 482));
    EXPECT_FALSE(line->geometry().intersects(Child<QLabel>("label_logo")->geometry()));
}

INSTANTIATE_TEST_SUITE_P(
    Origins, WindowOrigin,
    ::testing::Values(OriginCase{"Korean", true, "https://bank.example:8443"},
                      OriginCase{"Markup", true, "<b>https://evil.example</b><img src=x>"},
                      OriginCase{"Percent", true, "https://a.example/%s%n%x"},
                      OriginCase{"NoKey", false, "https://bank.example"}),
    [](const ::testing::TestParamInfo<OriginCase>& i) { return std::string(i.param.name); });

TEST_F(Window, OriginDoesNotOutliveItsSelection) {
    Options o = Opts();
    ASSERT_EQ(Open(o, "https://first.example"), 0);
    // Searched for and not compared, because the language file puts its own words around the
    // origin.
    EXPECT_NE(Child<QLabel>("label_origin")->text().toStdString().find("https://first.example"), std::string::npos);
    ASSERT_EQ(Open(o), 0);
    EXPECT_TRUE(Child<QLabel>("label_origin")->text().isEmpty());
}

TEST_F(Window, FormGeometry) {
    Options o = Opts();
    ASSERT_EQ(Open(o), 0);
    EXPECT_EQ(Child<QLabel>("label_logo")->geometry(), QRect(10, 10, 371, 81));
    EXPECT_EQ(Table()->geometry(), QRect(10, 190, 371, 148));
    EXPECT_EQ(Child<QLineEdit>("lineEdit_password")->geometry(), QRect(100, 372, 281, 21));
    EXPECT_EQ(Child<QLineEdit>("lineEdit_password")->maxLength(), 1024);
    EXPECT_EQ(Child<QLineEdit>("lineEdit_password")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QLineEdit>("lineEdit_msg")->isReadOnly());
    const char* media[] = {"pushButton_hdd", "pushButton_remove", "pushButton_smcert",
                           "pushButton_token", "pushButton_smcard", "pushButton_phone"};
    // The six medium buttons stand 60 pixels apart and are 58 wide, which leaves 2 between
    // neighbours. The first starts at 4, the last at 304.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Child<QPushButton>(media[i])->geometry(), QRect(4 + 60 * i, 24, 58, 68));
    EXPECT_EQ(Child<QPushButton>("pushButton_ok")->geometry(), QRect(10, 420, 122, 34));
    EXPECT_EQ(Child<QPushButton>("pushButton_cancel")->geometry(), QRect(136, 420, 122, 34));
    EXPECT_EQ(Child<QPushButton>("pushButton_view")->geometry(), QRect(260, 420, 120, 34));
    // Together 354 pixels, 17 less than the table's width of 371.
    const int widths[] = {95, 92, 92, 75};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Table()->columnWidth(c), widths[c]);
}

TEST_F(Window, ListSetUpFailureIsReturned) {
    // A folder with nothing in it passes SetInitOption and is noticed by Initalize, which returns
    // 1010. The steps are called one by one because Open would also run the ones between. A null
    // first argument is turned down by SetInitOption itself with 1001.
    qxtest::TempDir empty;
    Options o(empty.path(), 1);
    EXPECT_EQ(dlg->SetInitOption(&o.init, &o.load, o.extra.get()), 0);
    EXPECT_EQ(dlg->Initalize(), 1010);
    EXPECT_EQ(dlg->SetInitOption(nullptr, &o.load, o.extra.get()), 1001);
}

}  // namespace
