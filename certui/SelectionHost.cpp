/*
 * Carries a certificate selection from the calling thread to the GUI thread and its result back.
 * Init creates or adopts the application object, publishes it together with the shared window and
 * runs the event loop. Select runs in place on the GUI thread; on another thread it queues a
 * request held on its own stack and sleeps until Drain, posted to the event loop, has run it and
 * set done. Both ways end in Run, which fills the window, shows it modally and copies the result
 * out. The queue is used under m_mutex, while m_bBusy belongs to the GUI thread and keeps
 * selections from nesting.
 */
#include "SelectionHost.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CertuiExports.h"
#include "SecureWipe.h"
#include "SelectCertDialog.h"

namespace {

const int kArgument = 1001;
const int kNoGui = 1007;

// The origin in the reserved argument, when it is our record; else "".
const char* OriginOf(void* reserved, char* buffer, size_t size) {
    std::memset(buffer, 0, size);
    const tagREQUESTORIGIN* origin = static_cast<const tagREQUESTORIGIN*>(reserved);
    // The size must match exactly (260) before the text is read. At most 255 bytes are copied into
    // the zeroed buffer, so the text stays terminated even when the record's is not.
    if (origin && origin->nSize == static_cast<int>(sizeof(tagREQUESTORIGIN)))
        std::memcpy(buffer, origin->szOrigin, strnlen(origin->szOrigin, sizeof origin->szOrigin - 1));
    return buffer;
}

// The platform Qt would take: "-platform" argument, QT_QPA_PLATFORM, else
// X11; options after ':' left off.
std::string PlatformOf(int argc, char** argv, std::string* display) {
    std::string platform;
    for (int i = 1; argv && i + 1 < argc; ++i) {
        if (!argv[i] || !argv[i + 1]) continue;
        if (std::strcmp(argv[i], "-platform") == 0) platform = argv[i + 1];
        if (std::strcmp(argv[i], "-display") == 0) *display = argv[i + 1];
    }
    if (platform.empty()) {
        const char* env = std::getenv("QT_QPA_PLATFORM");
        if (env) platform = env;
    }
    if (platform.empty()) platform = "xcb";
    // Cuts at the first separator: "xcb:opt" becomes "xcb", and of a list such as "wayland;xcb"
    // the first entry is left.
    const size_t cut = platform.find_first_of(":;");
    if (cut != std::string::npos) platform.resize(cut);
    return platform;
}

// False only when the plugin folders are found and none holds the platform.
bool PluginInstalled(const std::string& platform) {
    QStringList dirs;
    const QByteArray own = qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty()) dirs << QString::fromLocal8Bit(own);
    for (const QString& d : QCoreApplication::libraryPaths()) dirs << d + "/platforms";
    bool anyFolder = false;
    for (const QString& d : dirs) {
        if (!QDir(d).exists()) continue;
        anyFolder = true;
        if (QFileInfo::exists(d + "/libq" + QString::fromStdString(platform) + ".so")) return true;
    }
    // With no plugin folder found nothing is proved, so the answer is true and the start is left
    // to Qt.
    return !anyFolder;
}

// Whether the X server of display answers, asked through the X client
// library the X11 platform itself loads.
bool DisplayAnswers(const std::string& display) {
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        // xcb_connect hands back an object even when the connection failed, so the error query
        // decides, and a failed connection is disconnected too.
        void* c = connect(display.c_str(), nullptr);
        if (c) {
            ok = hasError(c) == 0;
            disconnect(c);
        }
    }
    dlclose(xcb);
    return ok;
}

}  // namespace

SelectionHost& SelectionHost::Instance() {
    static SelectionHost* host = new SelectionHost;  // lives as long as the process
    return *host;
}

bool SelectionHost::CanStartGui(int argc, char** argv) {
    std::string display;
    const std::string platform = PlatformOf(argc, argv, &display);
    if (!PluginInstalled(platform)) return false;
    // Other platforms pass on the plugin check alone; the display is probed for X11.
    if (platform != "xcb") return true;
    if (display.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) return false;
        display = env;
    }
    return DisplayAnswers(display);
}

int SelectionHost::Init(int argc, char** argv) {
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    bool own = false;
    if (!QCoreApplication::instance()) {
        // Checked beforehand because the QApplication constructor aborts the process when it
        // cannot load a platform.
        if (!CanStartGui(argc, argv)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the same lock that empties the queue: a caller on another thread is either
            // released here or sees the flag in Select, and does not queue unnoticed in between.
            m_bNoGui = true;
            // Nobody will show a window: every waiting caller hears so.
            for (Request* r : m_queue) {
                r->result = kNoGui;
                r->done = true;
            }
            m_queue.clear();
            m_done.notify_all();
            return kNoGui;
        }
        // QApplication keeps a reference to argc, so it gets a member that outlives this call's
        // parameter.
        m_nArgc = argc;
        app = new QApplication(m_nArgc, argv);
        own = true;
    }
    if (!app) return kNoGui;  // a core application without widgets
    SelectCertDialog* dialog = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dialog = m_dialog;
    }
    if (!dialog) dialog = new SelectCertDialog;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_app = app;
        m_bOwnApp = own;
        m_dialog = dialog;
        m_bNoGui = false;
        // Callers that queued before the application existed had nothing to post to, so their
        // Drain is posted now.
        if (!m_queue.empty()) PostDrainLocked();
    }
    int rc = 0;
    // Closing the window ends a loop (code 0); only a window never used for
    // a selection lets it stay ended. The program's end asks with another
    // code (QCoreApplication::exit(1)), and that ends it whatever the
    // window did.
    do {
        rc = app->exec();
    } while (dialog->m_nQuitFlag != 1 && rc == 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dialog = nullptr;
        m_app = nullptr;
    }
    delete dialog;
    QCoreApplication::exit(0);
    if (own) delete app;
    return rc;
}

void SelectionHost::RequestQuit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_app) return;
    // Queued so that it runs on the GUI thread. The flag is set before quit because Init reads it
    // as soon as exec returns.
    QMetaObject::invokeMethod(
        m_app,
        [this] {
            if (m_dialog) m_dialog->m_nQuitFlag = 1;
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

size_t SelectionHost::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void SelectionHost::PostDrainLocked() {
    // Must be queued: the caller holds m_mutex, which is not recursive, and Drain locks it again.
    QMetaObject::invokeMethod(m_app, [this] { Drain(); }, Qt::QueuedConnection);
}

int SelectionHost::Select(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved, tagEXTRAOPTION* extra,
                          tagSELCERTINFO* out, bool ownWindow) {
    if (!init || !load || !out) return kArgument;
    // The queue holds a pointer to this local, which stays valid because a queued caller does not
    // return before done is set.
    Request request{init, load, reserved, extra, out, ownWindow, 0, false};
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_app && QThread::currentThread() == m_app->thread()) {
        lock.unlock();
        // A selection already on the GUI thread's stack cannot wait for
        // itself to end.
        if (m_bBusy) return kNoGui;
        // The modal window runs an event loop inside Run, which can deliver a Drain or another
        // Select on this same thread; the flag turns both away.
        m_bBusy = true;
        const int rc = Run(request);
        m_bBusy = false;
        lock.lock();
        // A Drain delivered during Run returned without taking anything, so requests still queued
        // need a new post.
        if (!m_queue.empty() && m_app) PostDrainLocked();
        return rc;
    }
    if (m_bNoGui && !m_app) return kNoGui;
    m_queue.push_back(&request);
    if (m_app && m_dialog) PostDrainLocked();
    // notify_all wakes all waiting callers, so each checks its own done flag and sleeps on if
    // another request was finished.
    m_done.wait(lock, [&] { return request.done; });
    return request.result;
}

void SelectionHost::Drain() {
    // A selection below on the stack picks the queue up when it ends.
    if (m_bBusy) return;
    for (;;) {
        Request* request = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty() || !m_dialog) return;
            request = m_queue.front();
            m_queue.pop_front();
        }
        // m_mutex is not held during Run, so other threads can go on queueing while the window is
        // open.
        m_bBusy = true;
        const int rc = Run(*request);
        m_bBusy = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The result goes in before done. Once the lock is released the caller may return and
            // its request vanish, so it is not touched afterwards.
            request->result = rc;
            request->done = true;
        }
        m_done.notify_all();
    }
}

int SelectionHost::Run(Request& r) {
    SelectCertDialog* dialog = r.ownWindow ? new SelectCertDialog : m_dialog;
    QApplication* app = m_app;
    const bool quitOnClose = app ? app->quitOnLastWindowClosed() : false;
    // A window of its own must not end the GUI loop when it closes.
    if (r.ownWindow && app) app->setQuitOnLastWindowClosed(false);

    std::memset(dialog->m_szInstallPath, 0, sizeof dialog->m_szInstallPath);
    std::memcpy(dialog->m_szInstallPath, r.init->szInstallPath,
                strnlen(r.init->szInstallPath, sizeof dialog->m_szInstallPath - 1));
    int rc = dialog->SetInitOption(r.init, r.load, r.extra);
    if (rc == 0) {
        dialog->InitSetControl();
        char origin[256];
        // Has to follow SetInitOption, which empties the origin line.
        dialog->SetRequestOrigin(OriginOf(r.reserved, origin, sizeof origin));
        // Makes the loop in Init start again when closing the shared window ends it with code 0.
        if (!r.ownWindow) dialog->m_nQuitFlag = 0;
        // Reset so that a 1 left by an earlier selection in the reused window cannot pass for a
        // confirmation.
        dialog->m_nResult = -1;
        rc = dialog->Initalize();
        if (!r.ownWindow) LOG_LEVEL("DEBUG", __FILE__, __LINE__, "ShowUserCert", "Initalize : %d", rc);
    }
    if (rc == 0) {
        // Opens on memory (6) when the caller handed over a certificate, else on the hard disk
        // (1).
        dialog->SetInitMediaCert(r.load->bMemoryCert ? 6 : 1);
        dialog->exec();
        if (dialog->m_nResult == 1) {
            dialog->GetSelectCertinfo(r.out);
            rc = 0;
        } else {
            rc = -1;
        }
        if (!r.ownWindow) LOG_LEVEL("DEBUG", __FILE__, __LINE__, "ShowUserCert", "ShowUserCert end");
    }
    // Comes after the copy into the caller's record, and also runs when set up failed or the user
    // cancelled.
    dialog->WipeSecrets();
    if (r.ownWindow) {
        delete dialog;
        if (app) app->setQuitOnLastWindowClosed(quitOnClose);
    }
    return rc;
}
