// Helpers of the entry-point driver tests: the main thread runs the GUI
// loop as the agent's does, the cases run on a thread of their own, start
// the loop (StartGui), act on the modal window through calls queued to the
// GUI thread (OnGui), and ask for selections from worker threads as the
// process library does (Worker, whose record is 0xA5 until written).
#pragma once
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "CertListAPI.h"
#include "CertListCalls.h"
#include "CertuiExports.h"
#include "KeyFixture.h"
#include "PythonView.h"
#include "SelectCertDialog.h"
#include "WindowFixture.h"

namespace entryfx {

using namespace std::chrono_literals;
using winfx::Options;

// ---- the GUI thread ----

inline std::mutex g_startMutex;
inline std::condition_variable g_startCv;
inline bool g_start = false;

// Lets the main thread enter ShowUserCertInit (once).
inline void StartGui() {
    std::lock_guard<std::mutex> lock(g_startMutex);
    g_start = true;
    g_startCv.notify_all();
}

// Runs f on the GUI thread and waits for it.
inline void OnGui(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    ASSERT_NE(app, nullptr);
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The selection window once it is up and modal (null after the limit).
inline SelectCertDialog* Modal(std::chrono::milliseconds limit = 20s) {
    SelectCertDialog* found = nullptr;
    WaitFor(
        [&] {
            if (!QCoreApplication::instance()) return false;
            OnGui([&] {
                auto* d = qobject_cast<SelectCertDialog*>(QApplication::activeModalWidget());
                if (d && d->isVisible()) found = d;
            });
            return found != nullptr;
        },
        limit);
    return found;
}

inline bool Hidden(SelectCertDialog* d) {
    return WaitFor([&] {
        bool hidden = false;
        OnGui([&] { hidden = !d->isVisible(); });
        return hidden;
    });
}

inline QLineEdit* PasswordBox(SelectCertDialog* d) { return d->findChild<QLineEdit*>("lineEdit_password"); }
inline QPushButton* Button(SelectCertDialog* d, const char* name) { return d->findChild<QPushButton*>(name); }

// Clicks a button of the selection window from the window's own event loop
// (the button opens a modal dialog, whose loop would hold a blocking call)
// and gives the modal dialog of type D once it is up (null after the limit).
template <class D>
D* ClickForModal(SelectCertDialog* d, const char* button, std::chrono::milliseconds limit = 20s) {
    OnGui([&] {
        QMetaObject::invokeMethod(
            d, [d, button] { QTest::mouseClick(Button(d, button), Qt::LeftButton); }, Qt::QueuedConnection);
    });
    D* found = nullptr;
    WaitFor(
        [&] {
            OnGui([&] { found = qobject_cast<D*>(QApplication::activeModalWidget()); });
            return found != nullptr;
        },
        limit);
    return found;
}
inline QTableView* Table(SelectCertDialog* d) { return d->findChild<QTableView*>("tableView_certlist"); }

// ---- a worker as the process library runs one ----

struct Worker {
    Options opts;
    tagREQUESTORIGIN origin{};
    std::unique_ptr<tagSELCERTINFO> out{new tagSELCERTINFO};
    void* reserved = &origin;
    std::atomic<int> rc{12345};
    std::atomic<bool> done{false};
    std::thread thread;

    Worker(const std::string& install, const std::string& host) : opts(install, 1) {
        std::memset(out.get(), 0xA5, sizeof *out);
        origin.nSize = sizeof origin;
        std::snprintf(origin.szOrigin, sizeof origin.szOrigin, "%s", host.c_str());
    }
    void Start() {
        thread = std::thread([this] {
            rc = ShowUserCert(0, nullptr, &opts.init, &opts.load, reserved, opts.extra.get(), out.get());
            done = true;
        });
    }
    // The worker's answer; a window still open after a minute is closed
    // (the case has failed by then).
    int Join() {
        WaitFor([this] { return done.load(); }, 60s);
        CloseLeftWindows();
        return rc;
    }
    // A case that failed half-way leaves its window open: closing every
    // modal window frees the worker (and the cases after it).
    ~Worker() { CloseLeftWindows(); }
    void CloseLeftWindows() {
        while (thread.joinable() && !done) {
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [] {
                        if (QWidget* w = QApplication::activeModalWidget()) w->close();
                    },
                    Qt::BlockingQueuedConnection);
            std::this_thread::sleep_for(20ms);
        }
        if (thread.joinable()) thread.join();
    }
    bool Untouched() const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(out.get());
        for (size_t i = 0; i < sizeof *out; ++i)
            if (p[i] != 0xA5) return false;
        return true;
    }
};


// What python3-cryptography reads of a certificate: the subject as the
// list's DN text (last RDN first), in UTF-8, and the common name.
struct PyCert {
    std::string subject, cn, cnCp949;
};
inline PyCert PythonCert(const std::string& file) {
    static const char* kScript = R"PY(
import sys
from cryptography import x509
from cryptography.x509.oid import NameOID
short = {NameOID.COMMON_NAME: 'cn', NameOID.ORGANIZATIONAL_UNIT_NAME: 'ou', NameOID.ORGANIZATION_NAME: 'o',
         NameOID.COUNTRY_NAME: 'c'}
c = x509.load_der_x509_certificate(open(sys.argv[1], 'rb').read())
parts = [short[a.oid] + '=' + a.value for rdn in reversed(list(c.subject.rdns)) for a in rdn]
cn = c.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value
print(','.join(parts).encode('utf-8').hex(), cn.encode('utf-8').hex(), cn.encode('cp949').hex())
)PY";
    std::string out;
    PyCert p;
    if (qxtest::runPython(kScript, {file}, &out) != 0) return p;
    std::istringstream in(out);
    std::string a, b, c;
    in >> a >> b >> c;
    p.subject = keyfx::Unhex(a);
    p.cn = keyfx::Unhex(b);
    p.cnCp949 = keyfx::Unhex(c);
    return p;
}

// Waits for StartGui, then runs the GUI loop on this (the main) thread.
inline int RunGuiLoop() {
    {
        std::unique_lock<std::mutex> lock(g_startMutex);
        g_startCv.wait(lock, [] { return g_start; });
    }
    static char name[] = "certui_entry";
    static char* argv[] = {name, nullptr};
    return ShowUserCertInit(1, argv);
}

}  // namespace entryfx
