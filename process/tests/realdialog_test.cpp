// The signing command end to end with the real selection window: the main
// thread runs the window's GUI loop through KVP_InitQT (offscreen), a worker
// asks KVP_SignData and waits, and the test picks the fixture certificate,
// types its password key by key and presses Return. The signed frame is
// unwrapped by the fake server and its SignedData checked by
// `openssl cms -verify` against the fixture store's CA, with the signer,
// the content and a signing time; mode 0 then signs with the key the window
// decrypted, without another window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextCodec>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "CertStoreEnv.h"
#include "EntryDriver.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"
#include "SelectionHost.h"
#include "SessionFixture.h"
#include "SessionServer.h"

using namespace entryfx;
using namespace std::chrono_literals;

namespace {

void* g_h = nullptr;

std::string StoreFile(const std::string& name) { return winfx::StoreFile(name); }

// The process library's install folder with the window's language and name
// files beside the toolkit and the fake server's settings.
struct DialogInstall {
    ptest::InstallDir inst;
    explicit DialogInstall(const ptest::SessionServer& server) {
        server.WriteConfig(inst.path(), "", "", false);
        winfx::Copy(winfx::UiDir() + "/lang/KOR.ini", inst.file("KOR.ini"));
        winfx::Copy(winfx::UiDir() + "/lang/ENG.ini", inst.file("ENG.ini"));
        const std::string names = std::string(QX_CERTSTORE_DATA_DIR) + "/names/ok/";
        for (const char* lang : {"KOR", "ENG"}) {
            winfx::Copy(names + "Policy_KOR.conf", inst.file(std::string("Policy_") + lang + ".conf"));
            winfx::Copy(names + "Issuer_KOR.conf", inst.file(std::string("Issuer_") + lang + ".conf"));
        }
    }
};

std::string Returned(void* h) {
    char* out = nullptr;
    int len = -1;
    EXPECT_EQ(KVP_GetReturnData(h, &out, &len), 0);
    if (!out) return "<none>";
    std::string s(out, static_cast<size_t>(len));
    EXPECT_EQ(KVP_MemFree(h, reinterpret_cast<void**>(&out)), 0);
    return s;
}

// The content of a type-20 frame's SignedData as openssl verifies it
// against the store's CA; the signer into signer.der.
std::string OpensslVerified(ptest::SessionServer& server, const qxtest::TempDir& tmp, const std::string& frame) {
    std::vector<std::string> r = server.Ask("unframe " + frame);
    EXPECT_EQ(r.size(), 2u) << ptest::Join(r);
    if (r.size() != 2) return "<no frame>";
    EXPECT_EQ(r[0], "20");
    qxtest::writeFile(tmp.file("sd.der"), ptest::Unhex(r[1]));
    std::string out;
    EXPECT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(StoreFile("ca.cer")) + " -out " +
                                  qxtest::shq(tmp.file("ca.pem")),
                              &out),
              0)
        << out;
    qxtest::writeFile(tmp.file("out"), std::string());
    EXPECT_EQ(qxtest::openssl("cms -verify -inform DER -in " + qxtest::shq(tmp.file("sd.der")) + " -CAfile " +
                                  qxtest::shq(tmp.file("ca.pem")) + " -signer " + qxtest::shq(tmp.file("signer.pem")) +
                                  " -out " + qxtest::shq(tmp.file("out")),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::openssl("x509 -in " + qxtest::shq(tmp.file("signer.pem")) + " -outform DER -out " +
                                  qxtest::shq(tmp.file("signer.der")),
                              &out),
              0)
        << out;
    std::string printed;
    EXPECT_EQ(qxtest::openssl("cms -cmsout -print -inform DER -in " + qxtest::shq(tmp.file("sd.der")), &printed), 0);
    EXPECT_NE(printed.find("signingTime"), std::string::npos);
    return keyfx::FileText(tmp.file("out"));
}

TEST(RealDialog, SignDataThroughTheWindow) {
    StartGui();
    ASSERT_TRUE(WaitFor([] { return QCoreApplication::instance() != nullptr && g_h != nullptr; }))
        << "the GUI loop did not start";
    ptest::SessionServer server;
    ASSERT_TRUE(server.ok());
    DialogInstall install(server);
    // One certificate in a scratch home, at the store's clock.
    winfx::Stores stores;
    winfx::Environment env(stores);
    void* h = g_h;
    ASSERT_EQ(KVP_Init(h, 48, 2, const_cast<char*>(install.inst.path().c_str())), 0);
    // The agent's settings: every CA type, Korean texts.
    ASSERT_EQ(KVP_SetPropertyN(h, const_cast<char*>("LoadCAType"), 15), 0);
    ASSERT_EQ(KVP_SetPropertyN(h, const_cast<char*>("LanguageType"), 1), 0);
    ASSERT_EQ(KVP_SetRequestScope(h, const_cast<char*>("https://www.session.test"), const_cast<char*>("tab1")), 0);

    std::string sid = "sid-1", data = "signed through the window";
    std::atomic<int> rc{12345};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        rc = KVP_SignData(h, &sid[0], static_cast<int>(sid.size()), 1, &data[0], static_cast<int>(data.size()));
        done = true;
    });
    // A case that fails half-way closes what is open and waits for the worker.
    struct Joiner {
        std::thread& t;
        std::atomic<bool>& done;
        ~Joiner() {
            while (!done) {
                OnGui([] {
                    if (QWidget* w = QApplication::activeModalWidget()) w->close();
                });
                std::this_thread::sleep_for(20ms);
            }
            if (t.joinable()) t.join();
        }
    } joiner{worker, done};
    SelectCertDialog* d = Modal();
    ASSERT_NE(d, nullptr) << "no window";
    const PyCert holder = PythonCert(StoreFile("ys_sign.cer"));
    bool found = false;
    std::string listed;
    OnGui([&] {
        for (int r = 0; r < d->m_model.rowCount(); ++r) listed += d->m_model.item(r, 0)->text().toStdString() + "|";
        listed += " (code " + std::to_string(d->m_nErrCode) + ", " +
                  d->findChild<QLineEdit*>("lineEdit_msg")->text().toStdString() + ", " + d->m_szInstallPath + ")";
        for (int r = 0; r < d->m_model.rowCount(); ++r)
            if (d->m_model.item(r, 0)->text().toStdString() == holder.cn) {
                Table(d)->selectRow(r);
                found = true;
            }
        if (!found) {
            d->reject();
            return;
        }
        QLineEdit* box = PasswordBox(d);
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, "fixture-pass");
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_TRUE(found) << holder.cn << " not among " << listed;
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, 60s)) << "the window is still open";
    worker.join();
    ASSERT_EQ(rc, 1);

    qxtest::TempDir tmp;
    EXPECT_EQ(OpensslVerified(server, tmp, Returned(h)), data);
    EXPECT_EQ(keyfx::FileText(tmp.file("signer.der")), keyfx::FileText(StoreFile("ys_sign.cer")));

    // The key the window decrypted serves mode 0 of the same scope.
    std::string again = "second";
    ASSERT_EQ(KVP_SignData(h, &sid[0], static_cast<int>(sid.size()), 0, &again[0], static_cast<int>(again.size())), 1);
    EXPECT_EQ(OpensslVerified(server, tmp, Returned(h)), again);
    bool open = false;
    OnGui([&] { open = QApplication::activeModalWidget() != nullptr; });
    EXPECT_FALSE(open);
}

}  // namespace

// The main thread runs the window's GUI loop as the agent does; the case
// runs on a thread of its own.
int main(int argc, char** argv) {
    // The window's entry points are linked in from its objects, and the
    // context finds them by name in this program first.
    static int (*volatile const keep[])(int, char**) = {&ShowUserCertInit};
    static int (*volatile const keepSelect)(int, char**, tagINITOPT*, tagLOADSELECTCERTOPTION*, void*, tagEXTRAOPTION*,
                                            tagSELCERTINFO*) = &ShowUserCert;
    (void)keep;
    (void)keepSelect;
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    int rc = 1;
    std::thread tests([&] {
        rc = RUN_ALL_TESTS();
        StartGui();
        WaitFor([] { return QCoreApplication::instance() != nullptr; });
        SelectionHost::Instance().RequestQuit();
    });
    {
        std::unique_lock<std::mutex> lock(g_startMutex);
        g_startCv.wait(lock, [] { return g_start; });
    }
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    static char name[] = "agent";
    static char* args[] = {name, nullptr};
    // Blocks in the GUI loop until the cases end it.
    KVP_InitQT(&g_h, 1, args);
    tests.join();
    if (g_h) KVP_UnInit(g_h);
    return rc;
}
