// Kestrovan4NP: the agent program. It starts as a daemon (or in the
// foreground with --foreground), sets up its logger on the install folder,
// switches a root start to the configured user, loads or makes its TLS
// material, starts the expiry thread and the HTTPS server, makes the one
// shared process-library bridge and the XML adapter (which loads the XML
// security library from the install folder before the server starts), and runs the certificate dialogs' GUI loop
// on the main thread through the bridge until a page sends TerminateCS (or,
// in the foreground, until SIGINT). Without a display the GUI loop does not
// start and the main thread only waits.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "AdapterBackend.h"
#include "AgentLog.h"
#include "AgentServer.h"
#include "AgentSettings.h"
#include "BridgeBackend.h"
#include "CXMLInterface.h"
#include "KestrovanInterface.h"
#include "KestrovanNPDlg.h"
#include "Privilege.h"
#include "RootEntry.h"
#include "RootPath.h"
#include "StandInBackend.h"
#include "TlsMaterial.h"
#include "ULogFile.h"

namespace {

const char kInstallDir[] = "/opt/Kestrovan4NPRB";
const char kVersion[] = "1.0.0.5";
const int ZO4VA_SERCER_PORT[] = {42233, 45533};

// Signals and the exit callback reach the main thread through this pipe:
// a handler may only write to it.
int g_wake[2] = {-1, -1};

void wakeMain(char what) {
    int saved = errno;
    ssize_t n = write(g_wake[1], &what, 1);
    (void)n;
    errno = saved;
}

void signal_handler(int sig) { wakeMain(static_cast<char>(sig)); }

void* terminate_callback(void*) {
    wakeMain('T');
    return nullptr;
}

struct Options {
    bool foreground = false;
    std::string installDir = kInstallDir;
    std::vector<int> ports{ZO4VA_SERCER_PORT[0], ZO4VA_SERCER_PORT[1]};
    std::string user;
    bool ok = true;
    bool help = false;
};

void usage(FILE* to) {
    fprintf(to,
            "usage: Kestrovan4NP [--foreground] [--user NAME]\n"
            "  --foreground   stay in the foreground (Ctrl-C ends it); without it the agent\n"
            "                 prints its addresses and certificate paths and goes on as a daemon\n"
            "  --user NAME    when started as root, the user to run as (else the settings' User)\n"
            "test options:\n"
            "  --test-install-root DIR   install folder instead of %s\n"
            "  --test-ports P1[,P2]      ports instead of 42233,45533\n",
            kInstallDir);
}

bool parsePorts(const std::string& text, std::vector<int>* out) {
    out->clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char* end = nullptr;
        long v = strtol(item.c_str(), &end, 10);
        if (item.empty() || *end || v < 1 || v > 65535) return false;
        out->push_back(static_cast<int>(v));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return !out->empty() && out->size() <= 2;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--foreground") {
            o.foreground = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--user" && i + 1 < argc) {
            o.user = argv[++i];
        } else if (a == "--test-install-root" && i + 1 < argc) {
            o.installDir = argv[++i];
            if (o.installDir.empty() || o.installDir[0] != '/' || o.installDir.size() >= 200) o.ok = false;
        } else if (a == "--test-ports" && i + 1 < argc) {
            if (!parsePorts(argv[++i], &o.ports)) o.ok = false;
        } else {
            o.ok = false;
        }
    }
    return o;
}

void say(bool foreground, const char* level, const std::string& text) {
    KV_LOG(level, "%s", text.c_str());
    if (foreground || strcmp(level, "ERROR") == 0) fprintf(stderr, "Kestrovan4NP: %s\n", text.c_str());
}

// A text as one word of the shell, in single quotes where it needs them.
std::string shellWord(const std::string& text) {
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,:@") ==
                             std::string::npos)
        return text;
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The shell command that makes the browser (Chromium's NSS database of the
// user who runs it) trust the CA. In a home without that database yet (no
// browser has run there) it first makes an empty one, without a password; an
// existing one keeps its other entries. The entries of earlier CAs of this
// agent (one made again after its files were lost) go first, so the name
// stands for the current CA alone.
std::string trustCommand(const std::string& caPath) {
    const std::string db = "\"sql:$HOME/.pki/nssdb\"";
    return "test -f \"$HOME/.pki/nssdb/cert9.db\" || { mkdir -p \"$HOME/.pki/nssdb\" && certutil -d " + db +
           " -N --empty-password; } && { while certutil -d " + db + " -D -n Kestrovan4NP 2>/dev/null; do :; done; " +
           "certutil -d " + db + " -A -t \"C,,\" -n Kestrovan4NP -i " + shellWord(caPath) + "; }";
}

void detachStdio() {
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
}

// Waits on the wake pipe for the end: TerminateCS's callback, or SIGINT in
// the foreground. SIGHUP and SIGTERM are only logged.
void waitForEnd() {
    for (;;) {
        char what = 0;
        ssize_t n = read(g_wake[0], &what, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (what == static_cast<char>(SIGHUP)) {
            KV_LOG("DEBUG", "SIGHUP > hangup signal catched");
        } else if (what == static_cast<char>(SIGTERM)) {
            KV_LOG("DEBUG", "SIGTERM > terminate signal catched");
        } else if (what == static_cast<char>(SIGINT) || what == 'T') {
            break;
        } else {
            KV_LOG("DEBUG", "default > %d", what);
        }
    }
}

// Starts as a daemon: the parent ends at once, the child goes on.
void detachFromStarter(const Options& opt) {
    if (opt.foreground) return;
    pid_t pid = fork();
    if (pid != 0) exit(0);  // the parent, or a failed fork
}

bool rootStart() { return geteuid() == 0 || getuid() == 0; }

// A toolkit log file that is not written, said once in the agent's log.
void sayToolkitLogRefused(const char* text) { KV_LOG("ERROR", "toolkit log: %s", text); }

// The logger writes into the install folder, which is also the agent's path.
// A root start holds the daily file until it has switched to its user, who
// then makes it. The toolkit's log tells it the files it does not write.
CDebugViewWin32* startLogger(const Options& opt, char* currentPath, size_t size) {
    snprintf(currentPath, size, "%s", opt.installDir.c_str());
    CDebugViewWin32* logger = CDebugViewWin32::Instance();
    logger->Initialize();
    ULogFile::setRefusalHook(sayToolkitLogRefused);
    if (rootStart()) logger->HoldFile();
    logger->SetCurrentPath(currentPath);
    KV_LOG("DEBUG", "CurrentPath = %s", currentPath);
    return logger;
}

// The wake pipe and the signals: job control, broken pipes and children are
// ignored; SIGHUP and SIGTERM are logged; SIGINT ends a foreground agent.
bool installSignals(bool foreground) {
    if (pipe2(g_wake, O_CLOEXEC) != 0) return false;
    struct sigaction ign;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    for (int sig : {SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN, SIGPIPE, SIGCHLD}) sigaction(sig, &ign, nullptr);
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = signal_handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &act, nullptr);
    sigaction(SIGTERM, &act, nullptr);
    sigaction(SIGINT, foreground ? &act : &ign, nullptr);
    return true;
}

// Names each root entry of the toolkit configuration file that no fetched
// root can match, so that a site sees at the start why its server
// certificates and verifications are refused.
void sayUnpinnedRoots(const Options& opt) {
    const std::string conf = opt.installDir + "/QXCToolkitV30.conf";
    const int count = CRootEntry::Count(conf.c_str());
    for (int i = 1; i <= count; ++i) {
        CRootEntry entry;
        std::string digits, why;
        if (!CRootEntry::Read(conf.c_str(), i, &entry) || entry.Pinned(&digits, &why)) continue;
        say(opt.foreground, "ERROR",
            "QXCToolkitV30.conf: root " + entry.Name() + " " + why + "; this root is never trusted");
    }
}

// A root start takes code and settings from the install folder only when no
// other user can change anything on the way to it.
bool installFolderIsRoots(const Options& opt, const char* installDir) {
    std::string why;
    if (RootPath::Trusted(installDir, &why)) return true;
    say(opt.foreground, "ERROR", std::string("install folder ") + installDir + ": " + why +
                                     ": a root start needs folders of root's that neither the group nor others "
                                     "can change");
    return false;
}

// Root keeps fetched certification paths only in a work folder "cache" of
// its own; any other (an earlier user's, a link, one others may write) is
// left alone, and the toolkit's own check of it runs without the cache.
void sayRootCache(const Options& opt, const char* installDir) {
    const std::string cache = std::string(installDir) + "/cache";
    std::string why;
    if (RootPath::OwnFolder(cache, &why)) return;
    say(opt.foreground, "ERROR", "work folder: " + cache + " (" + why +
                                     ") is not root's own folder: running as root without the path cache");
}

// Runs as the configured user when started as root; false: the agent ends.
// The user's work folder "cache" in the install folder (the toolkit's
// fetched CA certificates and its other caches) is made for the user when
// missing, as is the day's log file while logging is on (so that the user
// may write it in a folder only root can write to); nothing that is there
// changes owner. The log file, held until now, is then written by the user
// (or by root when no user is set).
bool switchUser(const Options& opt, const AgentSettings& settings, const char* installDir, CDebugViewWin32* logger,
                Privilege::Result* priv) {
    std::string message;
    std::vector<std::string> notes;
    std::vector<Privilege::Place> places = {{std::string(installDir) + "/cache", true}};
    if (logger->m_nLogLevel != 0) places.push_back({logger->m_szLogFile, false});
    *priv = Privilege::Apply(opt.user.empty() ? settings.user : opt.user, places, &message, &notes);
    if (*priv == Privilege::kFailed) {
        say(opt.foreground, "ERROR", "cannot switch user: " + message);
        return false;
    }
    logger->ReleaseFile();
    for (const std::string& note : notes) say(opt.foreground, "ERROR", "work folder: " + note);
    if (*priv == Privilege::kRootNoUser) {
        say(opt.foreground, "ERROR", "warning: " + message);
        sayRootCache(opt, installDir);
    }
    if (*priv == Privilege::kSwitched) say(opt.foreground, "GINFO", message);
    return true;
}

// The server's TLS material, loaded or made; a new CA is announced with the
// command that makes the browser trust it. False: the agent ends.
bool loadTlsMaterial(const Options& opt, const AgentSettings& settings, bool userConfig, TlsMaterial* material,
                     std::string* configDir) {
    std::string error;
    *configDir = TlsMaterial::ConfigDir(userConfig, &error);
    if (configDir->empty() || material->LoadOrCreate(*configDir, settings.hostName, &error) != 0) {
        say(opt.foreground, "ERROR", "TLS material: " + error);
        return false;
    }
    const std::string trust = trustCommand(material->caPath);
    if (!material->Replaced().empty())
        say(opt.foreground, "ERROR",
            "the stored TLS material was not used (" + material->Replaced() +
                "): a new local CA was made, the browser must trust it again (" + trust + ")");
    else if (material->Fresh())
        say(opt.foreground, "ERROR", "a new local CA was made: the browser must trust it (" + trust + ")");
    return true;
}

// The agent's objects, made in order and released in the order below.
struct Parts {
    CKestrovanNPDlg* app = nullptr;
    CKestrovanInterface* bridge = nullptr;
    CPKI_Interface* pki = nullptr;
    CCAPI_Interface* capi = nullptr;
    CXMLInterface* xml = nullptr;
    StandInBackend* others = nullptr;
    AdapterBackend* adapters = nullptr;
    BridgeBackend* backend = nullptr;
    AgentServer* server = nullptr;
};

void makeApplication(Parts* p, char* currentPath) {
    p->app = new CKestrovanNPDlg;
    p->app->setCurrentPath(currentPath);
    p->app->setFileVersion(kVersion);
    p->app->zo4va_callback_func(terminate_callback);
    p->app->OnInitDialog();
}

// The one process-library bridge, shared by every session. The PKI and CAPI
// commands run on their adapters, each page on its own state (the PKI
// adapter's dialog runs through the bridge); the rows of the process library
// run through the bridge, which names each command's page to the library; the
// XML commands run on the XML adapter over the XML security library from the
// install folder, and reach the dialog through the bridge as the PKI adapter
// does.
void makeBackends(Parts* p, CDebugViewWin32* logger, char* currentPath, const AgentSettings& settings) {
    p->bridge = new CKestrovanInterface;
    p->bridge->m_nArgc = logger->m_nArgc;
    p->bridge->m_ppArgv = logger->m_ppArgv;
    p->bridge->m_binyInstallPath = currentPath;
    p->app->m_pKestrovanInterface = p->bridge;
    p->pki = new CPKI_Interface;
    p->capi = new CCAPI_Interface;
    p->pki->SetKestrovanInterface(p->bridge, &CKestrovanInterface::ShowCertFor);
    // The XML security library is loaded once, before any request; without it
    // (or with an export missing) the XML commands answer 1001 themselves.
    p->xml = new CXMLInterface;
    p->xml->init_function();
    int xmlLoad = p->xml->load_dll(currentPath);
    if (xmlLoad != 0) KV_LOG("ERROR", "XML security library not loaded from %s (%d)", currentPath, xmlLoad);
    p->xml->setKestrovanInterface(p->bridge, &CKestrovanInterface::ShowCertFor);
    p->others = new StandInBackend;
    p->adapters = new AdapterBackend(p->pki, p->capi, p->others);
    p->pki->SetPaymentFirmKey(settings.paymentFirmKey, settings.paymentFirmIv);
    p->adapters->SetKeyCacheMinutes(settings.keyCacheMinutes);
    p->adapters->SetXML(p->xml);
    p->backend = new BridgeBackend(p->bridge, p->adapters);
    p->app->SetBackend(p->backend);
}

// The end-to-end layer: its own key pair beside the TLS material, and the
// MAC key the pages use from the settings file.
void setUpEndToEnd(const Options& opt, AgentSettings* settings, const std::string& configDir, TlsMaterial* material,
                   CKestrovanNPDlg* app) {
    std::string error;
    if (material->LoadOrCreateE2E(configDir, &error) != 0)
        say(opt.foreground, "ERROR", "end-to-end key pair: " + error);
    else if (!material->E2EReplaced().empty())
        say(opt.foreground, "ERROR",
            "the stored end-to-end key pair was not used (" + material->E2EReplaced() +
                "): a new pair was made, pages get its certificate with their next makecert");
    if (settings->e2eMacKey.empty())
        say(opt.foreground, "ERROR", "settings: no E2EMacKey, the end-to-end layer stays off");
    app->SetE2EMaterial(material->E2ECertDer(), material->E2EKeyDer(), settings->e2eMacKey);
    material->WipeE2EKey();
    if (!settings->e2eMacKey.empty()) explicit_bzero(&settings->e2eMacKey[0], settings->e2eMacKey.size());
}

// The HTTPS server on the first port that opens; none: the agent runs
// without a listener.
void startServer(Parts* p, const Options& opt, TlsMaterial* material, const AgentSettings& settings) {
    p->server = new AgentServer(p->app);
    for (int port : opt.ports) {
        p->app->m_nPort = port;
        int rc = p->server->Start(port, material->CertDer(), material->KeyDer(), settings);
        if (rc == 0) {
            KV_LOG("DEBUG", "Mongooes server started!!!");
            p->app->m_nInit = 1;
            break;
        }
        KV_LOG("ERROR", "Mongooes server start fail(%d) !!!", rc);
        if (opt.foreground) fprintf(stderr, "Kestrovan4NP: port %d: start failed (%d)\n", port, rc);
        p->server->Stop();
    }
    material->WipeKey();
}

// Every start prints its addresses, the paths of its CA certificate and
// server material and the command that makes the browser trust the CA; a
// daemon does so before it lets go of its terminal.
void announce(const Options& opt, const CKestrovanNPDlg& app, const TlsMaterial& material) {
    if (app.m_nInit)
        printf("Kestrovan4NP %s listening on https://localhost:%d/ (127.0.0.1 and [::1])\n", kVersion, app.m_nPort);
    else
        printf("Kestrovan4NP %s: no port could be opened; running without a listener\n", kVersion);
    printf("CA certificate:     %s\nserver certificate: %s\nserver key:         %s\n", material.caPath.c_str(),
           material.certPath.c_str(), material.keyPath.c_str());
    printf("trust the CA (Chromium, NSS): %s\n", trustCommand(material.caPath).c_str());
    if (opt.foreground)
        printf("Ctrl-C ends the agent.\n");
    else
        printf("running as a daemon, process %d; a page's TerminateCS ends it.\n", static_cast<int>(getpid()));
    fflush(stdout);
    if (!opt.foreground) detachStdio();
}

// The main thread runs the dialogs' GUI loop through the bridge; a waiter
// ends the loop when the end comes. When the loop cannot start (no display)
// or ends early, the main thread waits for the end itself.
void runUntilEnd(CKestrovanInterface* bridge) {
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool loopDone = false;
    std::thread waiter([&] {
        waitForEnd();
        std::unique_lock<std::mutex> g(doneLock);
        while (!loopDone) {
            // A code other than 0: the selection host runs its loop again
            // after a plain quit once a window has been used.
            if (QCoreApplication* qapp = QCoreApplication::instance())
                QMetaObject::invokeMethod(qapp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
            doneChanged.wait_for(g, std::chrono::milliseconds(100));
        }
    });
    bridge->InitQT();
    {
        std::lock_guard<std::mutex> g(doneLock);
        loopDone = true;
    }
    doneChanged.notify_all();
    waiter.join();
}

template <class T>
void release(T*& object) {
    delete object;
    object = nullptr;
}

void tearDown(Parts* p) {
    p->server->Stop();
    KV_LOG("DEBUG", "EXIT APP");
    // The application's expiry thread may still log: it ends (joined) before
    // the logger goes.
    release(p->server);
    p->app->SetBackend(nullptr);
    release(p->app);
    // The agent's teardown ends the process library's context.
    p->bridge->UnInit();
    release(p->backend);
    release(p->adapters);
    release(p->others);
    release(p->pki);
    release(p->capi);
    // Only the agent's teardown closes the XML security library.
    p->xml->close_dll();
    release(p->xml);
    release(p->bridge);
    release(CDebugViewWin32::m_pSingletone);
}

// Blocks from this size on are mapped (see main).
const int kMappedBlock = 256 * 1024;

}  // namespace

int main(int argc, char** argv) {
    Options opt = parseOptions(argc, argv);
    if (opt.help || !opt.ok) {
        usage(opt.ok ? stdout : stderr);
        return opt.ok ? 0 : 2;
    }
    detachFromStarter(opt);

    char currentPath[260] = {0};
    CDebugViewWin32* logger = startLogger(opt, currentPath, sizeof currentPath);
    // Blocks the size of a large request (its body, reply and parsed values)
    // come straight from the system and go back when freed. glibc would
    // otherwise raise this threshold after the first such block and keep
    // them in the worker threads' arenas for good.
    if (mallopt(M_MMAP_THRESHOLD, kMappedBlock) != 1) KV_LOG("ERROR", "mallopt M_MMAP_THRESHOLD failed");
    // A heap that shrinks keeps no spare pages at its top: each worker
    // thread's arena would otherwise keep 128 kB resident after a burst of
    // connections.
    if (mallopt(M_TOP_PAD, 0) != 1) KV_LOG("ERROR", "mallopt M_TOP_PAD failed");
    if (!installSignals(opt.foreground)) return 1;
    if (chdir(currentPath) != 0) KV_LOG("ERROR", "chdir %s: %s", currentPath, strerror(errno));
    if (!opt.foreground && setsid() < 0) exit(0);

    if (rootStart() && !installFolderIsRoots(opt, currentPath)) return 1;
    AgentSettings settings;
    std::vector<std::string> warnings;
    std::string refusal;
    if (!settings.Read(opt.installDir, &warnings, rootStart(), &refusal)) {
        say(opt.foreground, "ERROR", "settings: " + refusal);
        return 1;
    }
    for (const std::string& w : warnings) say(opt.foreground, "ERROR", "settings: " + w);
    sayUnpinnedRoots(opt);
    Privilege::Result priv;
    if (!switchUser(opt, settings, currentPath, logger, &priv)) return 1;
    logger->m_nArgc = argc;
    logger->m_ppArgv = argv;

    TlsMaterial material;
    std::string configDir;
    if (!loadTlsMaterial(opt, settings, priv != Privilege::kSwitched, &material, &configDir)) return 1;

    static Parts parts;
    makeApplication(&parts, currentPath);
    makeBackends(&parts, logger, currentPath, settings);
    setUpEndToEnd(opt, &settings, configDir, &material, parts.app);
    startServer(&parts, opt, &material, settings);
    announce(opt, *parts.app, material);

    runUntilEnd(parts.bridge);
    tearDown(&parts);
    return 0;
}
