// The entry points on a real X server (Xvfb, twice the size): a worker asks
// for a selection; tesseract reads the worker's origin host and the holder
// names from a screenshot of the whole screen; the password typed with
// xdotool and Return pressed through X input confirm, and the worker gets 0
// and the key openssl decrypts. Skipped when the X tools are missing
// (scripts/setup.sh installs them).
#include <atomic>

#include <gtest/gtest.h>

#include <QTextCodec>

#include "EntryDriver.h"
#include "SelectionHost.h"
#include "XvfbDisplay.h"

using namespace entryfx;
using xvfbfx::ReadsAs;
using xvfbfx::XvfbDisplay;

namespace {

// The display lives as long as the program (a static object, stopped also
// when the program leaves through exit); the server is killed with the
// program however that ends (XvfbDisplay::Start).
XvfbDisplay g_xvfb;
XvfbDisplay* g_display = nullptr;  // &g_xvfb once it runs
std::atomic<bool> g_guiEnded{false};
std::string g_skip;
winfx::Install* g_install = nullptr;
winfx::Stores* g_stores = nullptr;
winfx::Environment* g_env = nullptr;

// The name part of a holder name (its leading letters): the column cuts
// the digits behind it.
std::string NameHead(const std::string& cn) {
    size_t i = 0;
    while (i < cn.size() && ((static_cast<unsigned char>(cn[i]) & 0x80) || std::isalpha(static_cast<unsigned char>(cn[i]))))
        ++i;
    return cn.substr(0, i);
}

TEST(OnX, OriginAndHoldersReadThenXInputConfirms) {
    if (!g_display) GTEST_SKIP() << g_skip;
    StartGui();
    ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr; }));
    OnGui([] { InfoBox::SetHook(&winfx::Boxes::Catch); });
    Worker w(g_install->path(), "https://pay.example:8443");
    w.Start();
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr);
    const PyCert ys = PythonCert(winfx::StoreFile("ys_sign.cer"));
    const PyCert sk = PythonCert(winfx::StoreFile("sk_sign.cer"));
    const PyCert ys2 = PythonCert(winfx::StoreFile("ys2_sign.cer"));
    // No highlighted row: every holder name on plain ground.
    OnGui([&] { Table(d)->clearSelection(); });
    ASSERT_FALSE(ys.cn.empty()) << "python3 with cryptography is needed";

    // What a person sees: the asking host and the holders.
    const unsigned long window = g_display->FindWindow(".", nullptr);
    ASSERT_NE(window, 0u);
    qxtest::TempDir shots;
    std::string text;
    for (int attempt = 0; attempt < 3 && (text.find("pay.example") == std::string::npos); ++attempt) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(g_display->Screenshot(shots.file("screen.png")));
        text = XvfbDisplay::Ocr(shots.file("screen.png"));
    }
    EXPECT_NE(text.find("pay.example"), std::string::npos) << text;
    EXPECT_TRUE(ReadsAs(text, NameHead(ys.cn))) << text;
    EXPECT_TRUE(ReadsAs(text, NameHead(sk.cn))) << text;
    EXPECT_TRUE(ReadsAs(text, NameHead(ys2.cn))) << text;

    // Real X input: the holder's row, the password box focused, typed, Return.
    bool selected = false;
    OnGui([&] {
        for (int r = 0; r < d->m_model.rowCount(); ++r)
            if (d->m_model.item(r, 0)->text().toStdString() == ys.cn) {
                Table(d)->selectRow(r);
                selected = true;
            }
        d->activateWindow();
        PasswordBox(d)->setFocus();
    });
    ASSERT_TRUE(selected);
    ASSERT_EQ(g_display->Focus(window, nullptr), 0);
    ASSERT_EQ(g_display->Type("fixture-pass", nullptr), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::string typed;
        OnGui([&] { typed = PasswordBox(d)->text().toStdString(); });
        return typed == "fixture-pass";
    }));
    ASSERT_EQ(g_display->Key("Return", nullptr), 0);
    ASSERT_EQ(w.Join(), 0);
    const std::string key = keyfx::OpensslPlainKey(winfx::StoreFile("ys_sign.key"), "fixture-pass");
    ASSERT_FALSE(key.empty());
    EXPECT_TRUE(keyfx::Same(keyfx::Bytes(w.out->szSignPriKey, w.out->nSignPriKeyLen), key));
    EXPECT_EQ(w.out->nMediaType, 1);
}

// After the last case: the GUI loop on the display is ended, then the
// display, whatever the cases did.
class DisplayEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!g_display) return;
        StartGui();
        WaitFor([] { return QCoreApplication::instance() != nullptr; });
        SelectionHost::Instance().RequestQuit();
        WaitFor([] { return g_guiEnded.load(); });
        g_display->Stop();
    }
};

}  // namespace

// The main thread runs the GUI loop on the X server; the case runs on a
// thread of its own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("TZ", "UTC", 1);
    tzset();
    std::string missing;
    if (!XvfbDisplay::Available(&missing)) {
        g_skip = "X test tools missing: " + missing;
    } else {
        if (g_xvfb.Start(&g_skip)) {
            g_display = &g_xvfb;
            g_display->UseForQt(2);
        }
    }
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    g_install = new winfx::Install;
    g_stores = new winfx::Stores;
    g_env = new winfx::Environment(*g_stores);

    int rc = 1;
    std::thread tests([&] { rc = RUN_ALL_TESTS(); });
    if (g_display) RunGuiLoop();
    g_guiEnded = true;
    tests.join();
    g_xvfb.Stop();
    delete g_env;
    delete g_stores;
    delete g_install;
    return rc;
}
