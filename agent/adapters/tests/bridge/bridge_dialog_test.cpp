// The bridge with the real process library and the real selection window
// (offscreen): the main thread enters the GUI loop through the bridge's
// InitQT as the agent does; a worker signs through the bridge, the window
// names the asking page, QTest types the password and presses OK, and the
// signature verifies with `openssl cms -verify` against the store's CA.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QtTest>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CertuiExports.h"
#include "KestrovanInterface.h"
#include "KestrovanProcessInterface.h"
#include "SelectionHost.h"
#include "TestUtil.h"
#include "WindowFixture.h"

namespace {

using namespace std::chrono_literals;

const char kOrigin[] = "https://shop.example:8443";

CKestrovanInterface* g_bridge = nullptr;
winfx::Install* g_install = nullptr;

std::string FileText(const std::string& path) {
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}

CBinary Bin(const std::string& s) {
    CBinary b;
    b.set(const_cast<char*>(s.data()), static_cast<int>(s.size()));
    return b;
}

void OnGui(const std::function<void()>& f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

QWidget* ModalWindow() {
    QWidget* found = nullptr;
    WaitFor([&] {
        OnGui([&] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible() && w->findChild<QLineEdit*>("lineEdit_password")) found = w;
        });
        return found != nullptr;
    });
    return found;
}

TEST(BridgeDialog, OriginShownPasswordTypedSignatureVerifies) {
    ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr; })) << "the GUI loop did not start";
    ASSERT_NE(g_bridge->m_pProcessContext, nullptr);
    g_bridge->SetRequestScope(kOrigin, "tab1");
    // The server certificate travels as Base64 text.
    std::string b64;
    ASSERT_EQ(qxtest::runCommand("openssl base64 -A -in " + qxtest::shq(winfx::StoreFile("ca.cer")), &b64), 0);
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
    CBinary ignored, serverCert = Bin(b64), oid, logo;
    ASSERT_EQ(g_bridge->Init(ignored, serverCert, 48, 15, oid, 1, 0, logo), 0);

    std::atomic<int> rc{12345};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CBinary data = Bin("signed through the window");
        rc = g_bridge->SignedData_PKCS7(false, false, data);
        done = true;
    });
    QWidget* w = ModalWindow();
    if (!w) {
        worker.join();
        FAIL() << "no selection window; the bridge answered " << rc.load();
    }
    std::string shown;
    int rows = 0;
    OnGui([&] {
        shown = w->findChild<QLabel*>("label_origin")->text().toStdString();
        QTableView* table = w->findChild<QTableView*>("tableView_certlist");
        rows = table->model()->rowCount();
        table->selectRow(0);
        QLineEdit* password = w->findChild<QLineEdit*>("lineEdit_password");
        password->setFocus();
        QTest::keyClicks(password, "fixture-pass");
        QTest::mouseClick(w->findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
    });
    EXPECT_NE(shown.find(kOrigin), std::string::npos) << shown;
    EXPECT_EQ(rows, 1);
    if (!WaitFor([&] { return done.load(); }, 60s)) {
        // Free the worker of a window left open.
        while (!done) {
            OnGui([] {
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
            });
            std::this_thread::sleep_for(20ms);
        }
    }
    worker.join();
    ASSERT_EQ(rc.load(), 1) << std::string(g_bridge->m_binyReturnData.m_pData ? g_bridge->m_binyReturnData.m_pData : "");

    // The result is the Base64 of a SignedData over the data.
    qxtest::TempDir t;
    qxtest::writeFile(t.file("sd.b64"), std::string(g_bridge->m_binyReturnData.m_pData,
                                                     static_cast<size_t>(g_bridge->m_binyReturnData.m_nLength)) +
                                            "\n");
    std::string out;
    ASSERT_EQ(qxtest::runCommand("openssl base64 -d -A -in " + qxtest::shq(t.file("sd.b64")) + " -out " +
                                     qxtest::shq(t.file("sd.der")) + " && openssl x509 -inform DER -in " +
                                     qxtest::shq(winfx::StoreFile("ca.cer")) + " -out " + qxtest::shq(t.file("ca.pem")) +
                                     " && openssl cms -verify -inform DER -in " + qxtest::shq(t.file("sd.der")) +
                                     " -CAfile " + qxtest::shq(t.file("ca.pem")) + " -out " +
                                     qxtest::shq(t.file("content")) + " 2>&1",
                                 &out),
              0)
        << out;
    EXPECT_EQ(FileText(t.file("content")), "signed through the window");
}

// Opens a window through open (on a worker), reads its title and cancels it.
std::string TitleOfCancelledWindow(const std::function<void()>& open) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        open();
        done = true;
    });
    std::string title;
    if (QWidget* w = ModalWindow()) {
        OnGui([&] {
            title = w->windowTitle().toStdString();
            QTest::mouseClick(w->findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
        });
    }
    while (!WaitFor([&] { return done.load(); }, 100ms)) {
        OnGui([] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
    }
    worker.join();
    return title;
}

// The library's own window (a signature) comes up in the page's language:
// the one its SetLanguageOption chose, else English; the one the PKI and XML
// adapters open asks for Korean and is Korean whatever the page chose.
TEST(BridgeDialog, LibraryWindowInThePagesLanguageAdapterWindowKorean) {
    ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr; })) << "the GUI loop did not start";
    struct Case {
        const char* tab;
        int option;  // SetLanguageOption's argument; -2: none
        const char* file;
    };
    const Case cases[] = {{"plain", -2, "ENG.ini"}, {"korean", 0, "KOR.ini"}, {"english", 1, "ENG.ini"}};
    std::string b64;
    ASSERT_EQ(qxtest::runCommand("openssl base64 -A -in " + qxtest::shq(winfx::StoreFile("ca.cer")), &b64), 0);
    while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        const std::string want = winfx::ReadLanguage(g_install->dir.file(c.file))["UserInterface"]["DLG_SELCERT_CAPITON"];
        const std::string korean =
            winfx::ReadLanguage(g_install->dir.file("KOR.ini"))["UserInterface"]["DLG_SELCERT_CAPITON"];
        ASSERT_FALSE(want.empty());
        ASSERT_FALSE(korean.empty());
        // As the dispatcher names a page new to the agent.
        g_bridge->SetRequestScope(kOrigin, c.tab);
        g_bridge->SetPageLanguage(0);
        if (c.option != -2) g_bridge->SetLanguageOption(c.option);
        CBinary ignored, serverCert = Bin(b64), oid, logo;
        ASSERT_EQ(g_bridge->Init(ignored, serverCert, 48, 15, oid, 1, 0, logo), 0);

        EXPECT_EQ(TitleOfCancelledWindow([] {
                      CBinary data = Bin("data");
                      g_bridge->SignedData_PKCS7(false, false, data);
                  }),
                  want);
        EXPECT_EQ(TitleOfCancelledWindow([] {
                      tagINITOPT init{};
                      std::snprintf(init.szInstallPath, sizeof init.szInstallPath, "%s/", g_install->path().c_str());
                      init.nLanguage = 1;
                      tagLOADSELECTCERTOPTION load{};
                      load.nLoadCAType = 15;
                      load.nLoadType = 1;
                      std::unique_ptr<tagEXTRAOPTION> extra(new tagEXTRAOPTION());
                      std::unique_ptr<tagSELCERTINFO> sel(new tagSELCERTINFO());
                      CKestrovanInterface::ShowCertFor(g_bridge, false, &init, &load, nullptr, extra.get(), sel.get());
                  }),
                  korean);
    }
}

}  // namespace

// The main thread enters the GUI loop through the bridge, as the agent's
// does; the cases run on a thread of their own.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The process library finds the window's entry points by name.
    if (dlsym(RTLD_DEFAULT, "ShowUserCertInit") != reinterpret_cast<void*>(&ShowUserCertInit) ||
        dlsym(RTLD_DEFAULT, "ShowUserCert") != reinterpret_cast<void*>(&ShowUserCert)) {
        fprintf(stderr, "the window's entry points are not exported\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_install = new winfx::Install;
    qxtest::TempDir home;
    // One certificate in the store: SignKorea's signing pair.
    winfx::Copy(winfx::StoreFile("sk_sign.cer"), home.path() + "/NPKI/SignKorea/USER/sk1/signCert.der");
    winfx::Copy(winfx::StoreFile("sk_sign.key"), home.path() + "/NPKI/SignKorea/USER/sk1/signPri.key");
    qxtest::writeFile(home.file("mtab"), "/dev/sda1 / ext4 rw 0 0\n");
    CCertStoreEnv::SetClock(&winfx::Environment::Now);
    CCertStoreEnv::SetHomeDirectory(home.path().c_str());
    CCertStoreEnv::SetMountTable(home.file("mtab").c_str());

    static char name[] = "Kestrovan4NP";
    static char* args[] = {name, nullptr};
    CKestrovanInterface bridge;
    bridge.m_nArgc = 1;
    bridge.m_ppArgv = args;
    bridge.m_binyInstallPath = const_cast<char*>(g_install->path().c_str());
    g_bridge = &bridge;

    int rc = 1;
    std::thread tests([&] {
        rc = RUN_ALL_TESTS();
        WaitFor([] { return QCoreApplication::instance() != nullptr; });
        SelectionHost::Instance().RequestQuit();
    });
    bridge.InitQT();
    tests.join();
    bridge.UnInit();
    CCertStoreEnv::SetClock(nullptr);
    CCertStoreEnv::SetHomeDirectory(nullptr);
    CCertStoreEnv::SetMountTable(nullptr);
    delete g_install;
    return rc;
}
