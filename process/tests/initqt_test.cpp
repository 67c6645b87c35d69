// KVP_InitQT with the certificate manager's real dialog entry point
// (libCertolan, offscreen platform): the main thread stays in the GUI loop
// while a worker initialises and uses the handle, then ends the loop.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <gtest/gtest.h>

#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
#include "ProcessTestUtil.h"

extern "C" int ShowUserCertInit(int argc, char** argv);

namespace {

using Ctx = CKestrovanProcessInterface;

TEST(KvpInitQTReal, MainThreadRunsLoopWhileWorkerUsesHandle) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The context finds the dialog library's entry point by name.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "ShowUserCertInit"), reinterpret_cast<void*>(&ShowUserCertInit));

    void* h = nullptr;
    std::atomic<bool> workerDone{false};
    std::atomic<bool> sawLoopThread{false};
    int initRc = -1, propRc = -1, loadType = -1;
    ptest::InstallDir inst;
    std::thread worker([&] {
        // Wait for the application object the entry point creates.
        for (int i = 0; i < 30000 && !QCoreApplication::instance(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        sawLoopThread = app->thread() != QThread::currentThread();
        initRc = KVP_Init(h, 48, 2, const_cast<char*>(inst.path().c_str()));
        propRc = KVP_SetPropertyN(h, const_cast<char*>("LoadType"), 2);
        loadType = static_cast<Ctx*>(h)->m_nLoadType;
        workerDone = true;
        QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
    });
    char arg0[] = "agent";
    char* argv[] = {arg0, nullptr};
    // Blocks in the GUI loop until the worker ends it.
    const int rc = KVP_InitQT(&h, 1, argv);
    worker.join();
    EXPECT_EQ(rc, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(workerDone.load()) << "the loop ended before the worker used the handle";
    EXPECT_TRUE(sawLoopThread.load());
    EXPECT_EQ(initRc, 0);
    EXPECT_EQ(propRc, 0);
    EXPECT_EQ(loadType, 2);
    EXPECT_EQ(static_cast<Ctx*>(h)->m_nStatus, 0);
    KVP_UnInit(h);
}

}  // namespace
