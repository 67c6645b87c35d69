#include "KestrovanNPDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include <openssl/evp.h>

#include "AgentLog.h"
#include "JSONManager.h"
#include "QXCallDeadline.h"
#include "SecureWipe.h"
#include "StandInBackend.h"

const char* const CKestrovanNPDlg::kVersionReplyPrefix = "Kestrovan4NPRB ClientVersion : ";

namespace {

const char kMalformedMessage[] =
    "\xEB\xA9\x94\xEC\x8B\x9C\xEC\xA7\x80 \xED\x98\x95\xEC\x8B\x9D\xEC\x9D\xB4 "
    "\xEC\x98\xAC\xEB\xB0\x94\xEB\xA5\xB4\xEC\xA7\x80 \xEC\x95\x8A\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.(JSON.parse ERROR1)";
const char kUnknownBrowser[] = "Unknown Broswer";
const int kDefaultTimeout = 30;
const int kFirstSightTimeout = 60;

class MutexLock {
public:
    explicit MutexLock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~MutexLock() { pthread_mutex_unlock(m_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    pthread_mutex_t* m_;
};

time_t systemClock() { return time(nullptr); }

// A page-supplied text as it may appear in a log line: printable ASCII only,
// at most 64 bytes, the rest summarised.
std::string forLog(const char* text) {
    if (!text) return std::string();
    std::string out;
    size_t n = strlen(text);
    for (size_t i = 0; i < n && i < 64; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    if (n > 64) out += "...(" + std::to_string(n) + " bytes)";
    return out;
}

// The envelope's own messages, which the dispatcher answers before (or in
// place of) a command row; every other MessageID is the command table's.
enum class Envelope { kCommand, kInstallCheck, kTerminateCS, kMakecert, kEncdata, kHeartbeat };

struct EnvelopeMessage {
    const char* messageID;
    Envelope kind;
    bool endToEnd;  // a message of the end-to-end layer (its key, its wrapping)
};

const EnvelopeMessage kEnvelopeMessages[] = {
    {"InstallCheck", Envelope::kInstallCheck, false}, {"TerminateCS", Envelope::kTerminateCS, false},
    {"makecert", Envelope::kMakecert, true},          {"encdata", Envelope::kEncdata, true},
    {"heartbeat", Envelope::kHeartbeat, true},
};

const EnvelopeMessage kCommandMessage = {"", Envelope::kCommand, false};

// The envelope message a MessageID names (exactly, case-sensitive), or the
// command row's kind.
const EnvelopeMessage& envelopeOf(const std::string& messageID) {
    for (const EnvelopeMessage& m : kEnvelopeMessages)
        if (messageID == m.messageID) return m;
    return kCommandMessage;
}

// The text as a zero-terminated string sees it: up to its first zero byte.
std::string cText(const std::string& s) { return std::string(s.c_str()); }

void wipeString(std::string* s) {
    if (!s->empty()) secureWipe(&(*s)[0], s->size());
    s->clear();
}

std::string base64Of(const std::vector<unsigned char>& der) {
    if (der.empty() || der.size() > 1u << 20) return std::string();
    std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), der.data(), static_cast<int>(der.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// One text for every failure of the key transport, whatever the cause, so
// that the reply tells nothing about the padding of a forged "key".
const char kKeyTransportFailed[] = "the transported key could not be decrypted";
const char kJsonParseError[] = "JSON parse error";
const int kE2EIDBytes = 16;

// Header members must be texts (or absent, null, or boolean); a number, array
// or object there is answered as malformed JSON.
bool headersAreText(CJSONManager& envelope) {
    static const char* const kHeaders[] = {"Version", "ServiceID", "MessageID", "SessionID"};
    const Json::Value& root = envelope.getJsonValue();
    if (!root.isObject()) return false;
    for (const char* name : kHeaders) {
        const Json::Value* v = root.find(name, name + strlen(name));
        if (!v) continue;
        switch (v->type()) {
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::arrayValue:
        case Json::objectValue:
            return false;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

CKestrovanNPDlg::CKestrovanNPDlg()
    : m_nInit(0), m_nPort(0), m_nRunState(0), m_szFileVersion(), m_szCurrentPath(), m_mutex(),
      m_pfnExitCallback(nullptr), m_pKestrovanInterface(nullptr), m_bMutexReady(false),
      m_pBackend(nullptr), m_standIn(new StandInBackend), m_pfnClock(systemClock), m_nUseCounter(0),
      m_bMasterStop(false), m_bPassNow(false) {
    m_pBackend = m_standIn.get();
    pthread_mutex_init(&m_mutex, nullptr);
    m_bMutexReady = true;
}

CKestrovanNPDlg::~CKestrovanNPDlg() {
    wipeString(&m_strE2EKey);
    {
        // The manager leaves its context open; the object that opened it ends it.
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        m_ToolkitManager.Finish();
    }
    {
        std::lock_guard<std::mutex> g(m_masterWakeLock);
        m_bMasterStop = true;
    }
    m_masterWake.notify_all();
    if (m_master.joinable()) m_master.join();
    {
        MutexLock g(&m_mutex);
        m_mapSession.clear();
    }
    if (m_bMutexReady) pthread_mutex_destroy(&m_mutex);
}

void CKestrovanNPDlg::setCurrentPath(const char* path) {
    memset(m_szCurrentPath, 0, sizeof m_szCurrentPath);
    if (path) strncpy(m_szCurrentPath, path, sizeof m_szCurrentPath - 1);
}

void CKestrovanNPDlg::setFileVersion(const char* version) {
    memset(m_szFileVersion, 0, sizeof m_szFileVersion);
    if (version) strncpy(m_szFileVersion, version, sizeof m_szFileVersion - 1);
}

int CKestrovanNPDlg::zo4va_callback_func(ExitCallback callback) {
    m_pfnExitCallback = callback;
    return 0;
}

int CKestrovanNPDlg::OnInitDialog() {
    KV_LOG("DEBUG", "KESTROVAN4 NON-PLUGIN START");
    int rc = InitToolkit();
    if (rc != 0) KV_LOG("ERROR", "QXToolkit Init fail(%d) !!!", rc);
    StartMasterThread();
    return 1;
}

int CKestrovanNPDlg::InitToolkit() {
    std::lock_guard<std::mutex> commandLock(m_commandLock);
    return m_ToolkitManager.Init(m_szCurrentPath);
}

void CKestrovanNPDlg::SetE2EMaterial(const std::vector<unsigned char>& certDer,
                                     const std::vector<unsigned char>& keyDer, const std::string& macKey) {
    std::lock_guard<std::mutex> commandLock(m_commandLock);
    wipeString(&m_strE2EKey);
    m_strE2ECert = base64Of(certDer);
    m_strE2EKey = base64Of(keyDer);
    m_ToolkitManager.SetE2EMacKey(macKey);
}

void CKestrovanNPDlg::StartMasterThread() {
    if (m_master.joinable()) return;
    // Joinable rather than detached, so that an object that is destroyed (in
    // tests) first stops its thread; the program never destroys its object.
    m_master = std::thread(master_thread, this);
}

void* CKestrovanNPDlg::master_thread(void* self) {
    static_cast<CKestrovanNPDlg*>(self)->masterLoop();
    return nullptr;
}

int CKestrovanNPDlg::zo4va_start_thread(void* (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

void CKestrovanNPDlg::masterLoop() {
    for (;;) {
        if (ExpirePass(now())) {
            KV_LOG("DEBUG", "master_thread exit");
            if (m_pfnExitCallback) m_pfnExitCallback(nullptr);
            return;
        }
        std::unique_lock<std::mutex> g(m_masterWakeLock);
        m_masterWake.wait_for(g, std::chrono::seconds(1), [this] { return m_bMasterStop || m_bPassNow; });
        if (m_bMasterStop) return;
        m_bPassNow = false;
    }
}

bool CKestrovanNPDlg::ExpirePass(time_t at) {
    std::vector<SessionRef> live;
    bool stop = false;
    {
        MutexLock g(&m_mutex);
        if (m_nRunState == 0) return false;
        for (auto it = m_mapSession.begin(); it != m_mapSession.end();) {
            const _tKV4NPSESSION& s = *it->second;
            uint64_t idle = s.tLastAccess == 0 ? 0 : static_cast<uint64_t>(at - s.tLastAccess);
            uint64_t limit = static_cast<uint64_t>(s.nTimeout) * 60u;
            if (idle >= limit) {
                KV_LOG("DEBUG", "master_thread CheckTime = %d", static_cast<int>(idle));
                listEndLocked(SessionRef{it->first.first, it->first.second, it->second});
                it = m_mapSession.erase(it);
            } else {
                ++it;
            }
        }
        if (m_nRunState == 2) {
            for (auto& e : m_mapSession) listEndLocked(SessionRef{e.first.first, e.first.second, e.second});
            m_mapSession.clear();
            stop = true;
        }
        for (auto& e : m_mapSession) live.push_back(SessionRef{e.first.first, e.first.second, e.second});
        stop = stop && m_mapSession.empty();
    }
    // The back end's state of ended sessions and lapsed state of live ones
    // goes under the command lock, after the agent mutex is released.
    endPendingSessions(false, at, &live);
    return stop;
}

void CKestrovanNPDlg::endPendingSessions(bool wait, time_t at, const std::vector<SessionRef>* live) {
    // The adapters may be busy for minutes (a dialog waits for the user): the
    // expiry thread does not wait for them; what ended meanwhile stays listed
    // and is told on a later pass, or before the page's next command.
    std::unique_lock<std::mutex> commandLock(m_commandLock, std::defer_lock);
    if (wait) {
        commandLock.lock();
    } else if (!commandLock.try_lock()) {
        return;
    }
    std::vector<SessionRef> ends;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        ends = m_pendingEnds.TakeAll();
    }
    for (const SessionRef& e : ends) m_pBackend->EndSession(e);
    if (!live) return;
    m_pBackend->ExpiryPass(at, *live);
    for (const SessionRef& s : *live)
        if (s.record) s.record->countKept();
}

void CKestrovanNPDlg::listEndLocked(const SessionRef& ended) {
    // A session no command took to the back end has nothing there to end;
    // its record goes with its last holder.
    if (!ended.record || !ended.record->bBackEndUse) return;
    size_t givenUp;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        givenUp = m_pendingEnds.Add(ended);
    }
    if (givenUp > 0)
        KV_LOG("ERROR", "ended sessions not yet told: at the bound (%d, %d of an origin) the oldest end is given up",
               static_cast<int>(EndedSessions::kMaxEnds), static_cast<int>(EndedSessions::kMaxEndsPerOrigin));
}

void CKestrovanNPDlg::endListedSessionsBefore(const SessionRef& caller) {
    std::vector<SessionRef> ends;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        ends = m_pendingEnds.TakeAllBut(caller);
    }
    for (const SessionRef& e : ends) m_pBackend->EndSession(e);
}

size_t CKestrovanNPDlg::GetEndsListed() {
    std::lock_guard<std::mutex> g(m_pendingLock);
    return m_pendingEnds.Size();
}

time_t CKestrovanNPDlg::now() const { return m_pfnClock(); }

void CKestrovanNPDlg::SetClock(ClockFn clock) { m_pfnClock = clock ? clock : systemClock; }

void CKestrovanNPDlg::SetBackend(CommandBackend* backend) { m_pBackend = backend ? backend : m_standIn.get(); }

int CKestrovanNPDlg::getInit() { return m_nInit; }

const char* CKestrovanNPDlg::getFileVersion(int) { return m_szFileVersion; }

int CKestrovanNPDlg::setPort(int port) {
    KV_LOG("DEBUG", "<<< START");
    m_nPort = port;
    KV_LOG("GINFO", "m_nPort: %d", port);
    KV_LOG("DEBUG", ">>> END");
    return 0;
}

int CKestrovanNPDlg::getRunState() {
    MutexLock g(&m_mutex);
    return m_nRunState;
}

void CKestrovanNPDlg::RegisterSetting() {}

// ---- Session table --------------------------------------------------------

std::shared_ptr<_tKV4NPSESSION> CKestrovanNPDlg::createSessionLocked(const SessionKey& key, const char* browser,
                                                                     int timeout, int* result) {
    *result = 0;
    if (!makeRoomLocked(key.first)) {
        KV_LOG("ERROR", "KV4NPSESSION table full (%d)", static_cast<int>(kMaxSessions));
        *result = 1;
        return nullptr;
    }
    std::shared_ptr<_tKV4NPSESSION> record;
    try {
        record = std::make_shared<_tKV4NPSESSION>();
    } catch (const std::bad_alloc&) {
        KV_LOG("ERROR", "KV4NPSESSION alloc fail !!!");
        return nullptr;
    }
    (void)browser;
    // The process-library bridge does not exist yet: the session refers to none.
    record->pInterface = m_pKestrovanInterface;
    touchLocked(record.get());
    if (timeout < 1) timeout = kDefaultTimeout;
    if (timeout > _tKV4NPSESSION::kMaxTimeoutMinutes) timeout = _tKV4NPSESSION::kMaxTimeoutMinutes;
    record->nTimeout = timeout;
    try {
        m_mapSession.emplace(key, record);
    } catch (const std::bad_alloc&) {
        KV_LOG("ERROR", "KV4NPSESSION alloc fail !!!");
        return nullptr;
    }
    KV_LOG("GINFO", "KV4NPSESSION size: %d", static_cast<int>(m_mapSession.size()));
    return record;
}

void CKestrovanNPDlg::touchLocked(_tKV4NPSESSION* record) {
    record->tLastAccess = now();
    record->nUseOrder = ++m_nUseCounter;
}

bool CKestrovanNPDlg::endLeastRecentLocked(SessionMap::iterator from, SessionMap::iterator to) {
    // One a request holds is in use, not idle: an idle one goes first. The
    // expiry pass holds them all for a moment; then the least recently used
    // goes all the same (its holder keeps the record until it is done).
    auto older = [](const _tKV4NPSESSION& a, const _tKV4NPSESSION& b) {
        return a.tLastAccess < b.tLastAccess || (a.tLastAccess == b.tLastAccess && a.nUseOrder < b.nUseOrder);
    };
    SessionMap::iterator idle = to, any = to;
    for (auto it = from; it != to; ++it) {
        const _tKV4NPSESSION& s = *it->second;
        if (any == to || older(s, *any->second)) any = it;
        if (it->second.use_count() == 1 && (idle == to || older(s, *idle->second))) idle = it;
    }
    SessionMap::iterator pick = idle != to ? idle : any;
    if (pick == to) return false;
    KV_LOG("DEBUG", "KV4NPSESSION ended to make room (%d bytes of origin)", static_cast<int>(pick->first.first.size()));
    listEndLocked(SessionRef{pick->first.first, pick->first.second, pick->second});
    m_mapSession.erase(pick);
    return true;
}

bool CKestrovanNPDlg::makeRoomLocked(const std::string& origin) {
    // The map is ordered by origin first: an origin's sessions are one run.
    auto from = m_mapSession.lower_bound(SessionKey(origin, std::string()));
    auto to = from;
    size_t own = 0;
    while (to != m_mapSession.end() && to->first.first == origin) ++to, ++own;
    if (own >= kMaxSessionsPerOrigin) return endLeastRecentLocked(from, to);
    if (m_mapSession.size() < kMaxSessions) return true;
    // Full with every origin within its share: the largest gives way.
    SessionMap::iterator bestFrom = m_mapSession.end(), bestTo = m_mapSession.end();
    size_t best = 0;
    for (auto it = m_mapSession.begin(); it != m_mapSession.end();) {
        auto runFrom = it;
        size_t n = 0;
        while (it != m_mapSession.end() && it->first.first == runFrom->first.first) ++it, ++n;
        if (n > best) best = n, bestFrom = runFrom, bestTo = it;
    }
    return best > 0 && endLeastRecentLocked(bestFrom, bestTo);
}

int CKestrovanNPDlg::setSession(const std::string& origin, const char* sessionID, const char* browser,
                                int timeoutMinutes) {
    KV_LOG("DEBUG", "<<< START");
    MutexLock g(&m_mutex);
    if (!sessionID || !*sessionID) {
        KV_LOG("ERROR", "pszJsseionID is NULL");
        KV_LOG("DEBUG", ">>> END");
        return 1;
    }
    if (!browser || !*browser) {
        KV_LOG("ERROR", "pszBroswer is NULL");
        KV_LOG("DEBUG", ">>> END");
        return 1;
    }
    if (strlen(sessionID) > kMaxSessionIDLen) {
        KV_LOG("ERROR", "SessionID longer than %d bytes", static_cast<int>(kMaxSessionIDLen));
        KV_LOG("DEBUG", ">>> END");
        return 1;
    }
    // Both are request parameters: the line names their sizes, not their texts.
    KV_LOG("GINFO", "SseionID: (%d bytes), Broswer: (%d bytes)", static_cast<int>(strlen(sessionID)),
           static_cast<int>(strlen(browser)));
    SessionKey key(origin, sessionID);
    if (m_mapSession.find(key) == m_mapSession.end()) {
        int result = 0;
        createSessionLocked(key, browser, timeoutMinutes, &result);
        if (result != 0) {
            KV_LOG("DEBUG", ">>> END");
            return result;
        }
    }
    m_nRunState = 1;
    KV_LOG("DEBUG", ">>> END");
    return 0;
}

int CKestrovanNPDlg::getSessionSize() {
    MutexLock g(&m_mutex);
    return static_cast<int>(m_mapSession.size());
}

int CKestrovanNPDlg::deleteSessionInfo(_tKV4NPSESSION* record) {
    delete record;
    return 0;
}

bool CKestrovanNPDlg::GetSessionCopy(const std::string& origin, const std::string& sessionID, time_t* lastAccess,
                                     int* timeout, std::string* e2eSessionID) {
    MutexLock g(&m_mutex);
    auto it = m_mapSession.find(SessionKey(origin, sessionID));
    if (it == m_mapSession.end()) return false;
    if (lastAccess) *lastAccess = it->second->tLastAccess;
    if (timeout) *timeout = it->second->nTimeout;
    if (e2eSessionID) *e2eSessionID = it->second->szE2ESessionID;
    return true;
}

void CKestrovanNPDlg::makeOriginRoom(const std::string& origin, const _tKV4NPSESSION* working) {
    bool ended = false;
    {
        MutexLock g(&m_mutex);
        // The map is ordered by origin first: an origin's sessions are one run.
        std::vector<SessionMap::iterator> idle;
        size_t kept = 0;
        for (auto it = m_mapSession.lower_bound(SessionKey(origin, std::string()));
             it != m_mapSession.end() && it->first.first == origin; ++it) {
            kept += it->second->nKeptCount.load(std::memory_order_relaxed) + it->first.second.size();
            // One a request holds is working too: only idle ones that keep
            // something end.
            if (it->second.get() != working && it->second.use_count() == 1 &&
                it->second->nKeptCount.load(std::memory_order_relaxed) > 0)
                idle.push_back(it);
        }
        if (kept <= _tKV4NPSESSION::kMaxOriginKept) return;
        std::sort(idle.begin(), idle.end(), [](SessionMap::iterator a, SessionMap::iterator b) {
            const _tKV4NPSESSION &x = *a->second, &y = *b->second;
            return x.tLastAccess < y.tLastAccess || (x.tLastAccess == y.tLastAccess && x.nUseOrder < y.nUseOrder);
        });
        for (size_t i = 0; i < idle.size() && kept > _tKV4NPSESSION::kMaxOriginKept; ++i) {
            SessionMap::iterator it = idle[i];
            kept -= it->second->nKeptCount.load(std::memory_order_relaxed) + it->first.second.size();
            KV_LOG("DEBUG", "KV4NPSESSION ended to make room for what its origin keeps");
            listEndLocked(SessionRef{it->first.first, it->first.second, it->second});
            m_mapSession.erase(it);
            ended = true;
        }
    }
    // The reply is set and waits for this call: with the command lock busy
    // (another page's dialog waits for its user) the ended pages stay
    // listed, and the expiry thread's next pass after the lock comes free,
    // or a page's own next command, tells the back end.
    if (ended) endPendingSessions(false, 0, nullptr);
}

std::shared_ptr<_tKV4NPSESSION> CKestrovanNPDlg::GetSessionRecord(const std::string& origin,
                                                                  const std::string& sessionID) {
    MutexLock g(&m_mutex);
    auto it = m_mapSession.find(SessionKey(origin, sessionID));
    return it == m_mapSession.end() ? nullptr : it->second;
}

// ---- Dispatcher -------------------------------------------------------------

int CKestrovanNPDlg::setresponse(AgentRequest* req, const char* text, size_t len) {
    req->response_data.assign(text ? text : "", text ? len : 0);
    req->has_response = true;
    return 0;
}

void CKestrovanNPDlg::replyPlain(AgentRequest* req, CJSONManager& outer, const std::string& version,
                                 const std::string& serviceID, const std::string& messageID, int code,
                                 const char* message) {
    std::string text =
        outer.setResultValue(version.c_str(), serviceID.c_str(), messageID.c_str(), code, message, nullptr);
    setresponse(req, text.data(), text.size());
}

void CKestrovanNPDlg::reply44(AgentRequest* req, CJSONManager& outer) {
    // The header texts of an envelope that read nothing: all empty.
    replyPlain(req, outer, std::string(), std::string(), std::string(), 44, kMalformedMessage);
    KV_LOG("ERROR", "JSON.parse ERROR1");
}

int CKestrovanNPDlg::Dispatch(AgentRequest* req) {
    KV_LOG("DEBUG", "<<< START");
    if (!req) {
        KV_LOG("ERROR", "pRequestInfo is null");
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }
    CJSONManager outer;
    // The decrypted envelope of an encdata message; any other message is
    // read from the one parse of the body (outer), never a second copy.
    CJSONManager inner;

    if (!req->request_data || !*req->request_data) {
        std::string text = std::string(kVersionReplyPrefix) + m_szFileVersion;
        setresponse(req, text.data(), text.size());
        KV_LOG("ERROR", "pRequestInfo->request_data is null");
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }

    if (outer.setJSONstring(req->request_data) != 0 || !headersAreText(outer)) {
        CJSONManager unread;
        reply44(req, unread);
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }

    outer.setQXToolkitManager(&m_ToolkitManager);
    const std::string version = outer.getVersion();
    const std::string serviceID = outer.getServiceID();
    const std::string messageID = outer.getMessageID();
    const std::string sessionID = cText(outer.getSessionID());
    const EnvelopeMessage& envelope = envelopeOf(messageID);
    CJSONManager& params = envelope.kind == Envelope::kEncdata ? inner : outer;
    KV_LOG("DEBUG", "MessageID = %s", forLog(messageID.c_str()).c_str());
    KV_LOG("DEBUG", "JessionID = %s", forLog(sessionID.c_str()).c_str());

    if (envelope.kind == Envelope::kInstallCheck) {
        std::string sid = cText(params.getKeyStringValue("0"));
        std::string browser = cText(params.getKeyStringValue("1"));
        int timeout = params.getKeyIntValue("2");
        int rc = setSession(req->origin, sid.c_str(), browser.c_str(), timeout);
        replyPlain(req, outer, version, serviceID, messageID, rc, m_szFileVersion);
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }
    if (envelope.kind == Envelope::kTerminateCS) {
        replyPlain(req, outer, version, serviceID, messageID, 0, nullptr);
        {
            MutexLock g(&m_mutex);
            m_nRunState = 2;
        }
        // The stop is acted on at once, not at the next tick of the pass.
        {
            std::lock_guard<std::mutex> g(m_masterWakeLock);
            m_bPassNow = true;
        }
        m_masterWake.notify_all();
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }

    // What follows may wait for the command lock or a certificate's
    // servers: it runs in its turn, and the request waits for one outside
    // the server's workers.
    const long long budgetMs = CheckSlots::CallBudget(m_szCurrentPath).count();
    if (req->takeTurn && !req->takeTurn(req->turnContext, budgetMs, &req->turnWaitedMs)) {
        KV_LOG("DEBUG", ">>> END (waits for its turn)");
        return 0;
    }

    // The caller's session: found, or made on first sight. A command (in the
    // clear or wrapped in encdata) marks it as one the back end will know.
    const bool toBackEnd = envelope.kind == Envelope::kEncdata ||
                           (envelope.kind == Envelope::kCommand &&
                            CommandTable::Find(messageID.data(), messageID.size()) != nullptr);
    std::shared_ptr<_tKV4NPSESSION> session;
    {
        MutexLock g(&m_mutex);
        SessionKey key(req->origin, sessionID);
        auto it = m_mapSession.find(key);
        if (it != m_mapSession.end()) {
            session = it->second;
        } else if (!sessionID.empty() && sessionID.size() <= kMaxSessionIDLen) {
            int result = 0;
            session = createSessionLocked(key, kUnknownBrowser, kFirstSightTimeout, &result);
            if (session) m_nRunState = 1;
        }
        if (session) touchLocked(session.get());
        if (session && toBackEnd) session->bBackEndUse = true;
    }
    params.setQXToolkitManager(&m_ToolkitManager);
    if (!session) {
        // Not dispatched: no SessionID, one too long, or a full table.
        replyPlain(req, outer, version, serviceID, messageID, 1, nullptr);
        KV_LOG("DEBUG", ">>> END");
        return 0;
    }

    if (envelope.endToEnd) {
        bool goOn = runE2E(req, outer, inner, messageID, session);
        if (!goOn) {
            KV_LOG("DEBUG", ">>> END");
            return 0;
        }
    }

    if (req->request_type == 0) {
        unsigned char key[20], iv[20];
        int keyLen, ivLen;
        copySessionKey(session, key, iv, &keyLen, &ivLen);
        outer.setE2EMode(1);
        outer.setE2EKey(key, keyLen);
        outer.setE2EIv(iv, ivLen);
        outer.setE2EHeader(params.getVersion().c_str(), params.getServiceID().c_str(), params.getMessageID().c_str());
        secureWipe(key, sizeof key);
        secureWipe(iv, sizeof iv);
    }

    if (!req->has_response) runCommand(req, outer, params, sessionID, session);
    KV_LOG("DEBUG", ">>> END");
    return 0;
}

// ---- End-to-end layer ------------------------------------------------------
//
// The session's fields are copied out before the toolkit work and stored
// after it (the lock order of the header).

bool CKestrovanNPDlg::runE2E(AgentRequest* req, CJSONManager& outer, CJSONManager& inner,
                             const std::string& messageID, const std::shared_ptr<_tKV4NPSESSION>& session) {
    const Envelope kind = envelopeOf(messageID).kind;
    if (kind == Envelope::kMakecert) {
        runMakecert(req, outer, session);
        return false;
    }
    if (kind == Envelope::kEncdata) return runEncdata(req, outer, inner, session);
    runHeartbeat(req, outer, session);
    return true;
}

void CKestrovanNPDlg::copySessionKey(const std::shared_ptr<_tKV4NPSESSION>& session, unsigned char* key,
                                     unsigned char* iv, int* keyLen, int* ivLen, char* e2eID) {
    MutexLock g(&m_mutex);
    memcpy(key, session->byE2EKey, sizeof session->byE2EKey);
    memcpy(iv, session->byE2EIv, sizeof session->byE2EIv);
    *keyLen = session->nE2EKeyLen;
    *ivLen = session->nE2EIvLen;
    if (e2eID) memcpy(e2eID, session->szE2ESessionID, sizeof session->szE2ESessionID);
}

int CKestrovanNPDlg::drawE2ESessionID(std::string* out) {
    out->clear();
    CBinary random;
    int rc = m_ToolkitManager.FN_QXTK_CRYPT_GenRandom(kE2EIDBytes, random);
    if (rc == 0 && random.m_nLength != kE2EIDBytes) rc = CQXToolkitManager::kBadArgument;
    if (rc == 0) *out = CQXToolkitManager::ToHex(reinterpret_cast<unsigned char*>(random.m_pData), random.m_nLength);
    random.zeroEmpty();
    return rc;
}

void CKestrovanNPDlg::runMakecert(AgentRequest* req, CJSONManager& outer,
                                  const std::shared_ptr<_tKV4NPSESSION>& session) {
    std::string newID, certmac, cert;
    int rc;
    {
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        cert = m_strE2ECert;
        rc = drawE2ESessionID(&newID);
        if (rc == 0) {
            CBinary mac;
            rc = m_ToolkitManager.FN_QXTK_CRYPT_GenMAC(CQXToolkitManager::kMacHmacSha256,
                                                      m_ToolkitManager.GetE2EMacKey(), 1,
                                                      reinterpret_cast<const unsigned char*>(cert.data()),
                                                      static_cast<int>(cert.size()), mac);
            if (rc == 0) certmac = CQXToolkitManager::ToHex(reinterpret_cast<unsigned char*>(mac.m_pData), mac.m_nLength);
        }
    }
    if (rc != 0) KV_LOG("ERROR", "makecert fail(%d)", rc);
    std::string current;
    {
        MutexLock g(&m_mutex);
        if (rc == 0) session->setE2ESessionID(newID.c_str());
        current = session->szE2ESessionID;
    }
    std::string text =
        outer.result_makecert(outer.getVersion().c_str(), outer.getServiceID().c_str(), outer.getMessageID().c_str(),
                              rc, nullptr, current.c_str(), "RSA", "SEED-CBC", "sha256", cert.c_str(),
                              certmac.c_str());
    setresponse(req, text.data(), text.size());
}

bool CKestrovanNPDlg::runEncdata(AgentRequest* req, CJSONManager& outer, CJSONManager& inner,
                                 const std::shared_ptr<_tKV4NPSESSION>& session) {
    std::string keyText = outer.getKeyStringValue("key");
    std::string edata = cText(outer.getKeyStringValue("edata"));

    unsigned char key[20], iv[20];
    int keyLen, ivLen;
    char e2eID[sizeof session->szE2ESessionID];
    copySessionKey(session, key, iv, &keyLen, &ivLen, e2eID);

    int code = 0;
    std::string message;
    bool store = false;
    CBinary plain;
    {
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        if (!keyText.empty()) {
            CBinary secret;
            int rc = m_ToolkitManager.FN_QXTK_CRYPT_AsymDecrypt(CQXToolkitManager::kAsymRsaPrivate,
                                                                m_strE2EKey.c_str(), keyText.c_str(), secret);
            if (rc != 0) {
                code = 11;
                message = kKeyTransportFailed;
                KV_LOG("ERROR", "encdata key transport fail(%d)", rc);
            } else {
                CBinary derived;
                rc = m_ToolkitManager.ZO4VA_KDF(secret, m_ToolkitManager.GetE2EMacKey(), e2eID, derived);
                if (rc != 0) {
                    code = 22;
                    message = m_ToolkitManager.GetToolkitLastError();
                    KV_LOG("ERROR", "encdata key derivation fail(%d)", rc);
                } else {
                    memcpy(key, derived.m_pData, 16);
                    memcpy(iv, derived.m_pData + 16, 16);
                    keyLen = ivLen = 16;
                    store = true;
                }
                derived.zeroEmpty();
            }
            secret.zeroEmpty();
        }
        if (code == 0) {
            int rc = m_ToolkitManager.FN_QXTK_CRYPT_Decrypt(key, keyLen, iv, ivLen, edata.c_str(), plain);
            if (rc != 0) {
                code = 33;
                message = rc == CQXToolkitManager::kNotHex ? CQXToolkitManager::kNotHexText
                                                           : m_ToolkitManager.GetToolkitLastError();
                KV_LOG("ERROR", "encdata decrypt fail(%d)", rc);
            }
        }
    }
    if (store) {
        MutexLock g(&m_mutex);
        memcpy(session->byE2EKey, key, 16);
        memcpy(session->byE2EIv, iv, 16);
        session->nE2EKeyLen = 16;
        session->nE2EIvLen = 16;
    }
    secureWipe(key, sizeof key);
    secureWipe(iv, sizeof iv);
    wipeString(&keyText);
    wipeString(&edata);

    if (code == 0) {
        // The plaintext as a text: up to its first zero byte.
        std::string text(plain.m_pData ? plain.m_pData : "", plain.m_pData ? strnlen(plain.m_pData, plain.m_nLength) : 0);
        plain.zeroEmpty();
        if (inner.setJSONstring(text.c_str()) != 0 || !headersAreText(inner)) {
            code = 44;
            message = kJsonParseError;
        }
        wipeString(&text);
    }
    plain.zeroEmpty();
    if (code == 0) return true;
    replyPlain(req, outer, outer.getVersion(), outer.getServiceID(), outer.getMessageID(), code, message.c_str());
    return false;
}

void CKestrovanNPDlg::runHeartbeat(AgentRequest* req, CJSONManager& outer,
                                   const std::shared_ptr<_tKV4NPSESSION>& session) {
    std::string edata = cText(outer.getKeyStringValue("edata"));
    unsigned char key[20], iv[20];
    int keyLen, ivLen;
    copySessionKey(session, key, iv, &keyLen, &ivLen);
    int rc;
    std::string newID;
    {
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        CBinary plain;
        rc = m_ToolkitManager.FN_QXTK_CRYPT_Decrypt(key, keyLen, iv, ivLen, edata.c_str(), plain);
        plain.zeroEmpty();
        if (rc != 0) drawE2ESessionID(&newID);
    }
    secureWipe(key, sizeof key);
    secureWipe(iv, sizeof iv);
    wipeString(&edata);
    const std::string version = outer.getVersion();
    const std::string serviceID = outer.getServiceID();
    const std::string messageID = outer.getMessageID();
    if (rc == 0) {
        replyPlain(req, outer, version, serviceID, messageID, 99, nullptr);
        return;
    }
    {
        MutexLock g(&m_mutex);
        session->setE2ESessionID(newID.empty() ? nullptr : newID.c_str());
    }
    std::string text = outer.result_makecert(version.c_str(), serviceID.c_str(), messageID.c_str(), 0, nullptr,
                                             newID.c_str(), "RSA", "SEED-CBC", "sha256", "", "cermachexstring");
    setresponse(req, text.data(), text.size());
}

// The certificate check a row makes may fetch from the servers the
// certificate names: it is made ahead, outside the command lock, so that no
// other page waits for those servers. Null when the row has none to make.
// The request's whole wait, for its turn (waitedMs), for a check slot and
// for the fetches, stays within the call's network budget.
void* CKestrovanNPDlg::checkAhead(const CommandTable::Row& row, CommandArgs& args, long long waitedMs) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const milliseconds budget = CheckSlots::CallBudget(m_szCurrentPath);
    const steady_clock::time_point end = steady_clock::now() + budget - milliseconds(waitedMs);
    void* check = nullptr;
    {
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        endListedSessionsBefore(args.caller);
        check = m_pBackend->PrepareCheck(row, args);
    }
    if (!check) return nullptr;
    // With every slot taken it waits for one, within what is left.
    const milliseconds left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now());
    if (left.count() > 0 && m_checkSlots.Take(args.caller.origin, left)) {
        {
            // Look-ups the fetches give up count against this origin alone.
            QXCallDeadline fetchesEnd(end, args.caller.origin.c_str());
            m_pBackend->RunCheck(check);
        }
        m_checkSlots.Give(args.caller.origin);
    } else if (left.count() <= 0) {
        // Held unmade, the check fails the command.
        KV_LOG("ERROR", "certificate check not made: the wait for its turn took the network budget (%lld ms)",
               static_cast<long long>(budget.count()));
    } else {
        KV_LOG("ERROR", "certificate check not made: no check slot came free within the network budget (%lld ms)",
               static_cast<long long>(budget.count()));
    }
    return check;
}

bool CKestrovanNPDlg::runCommand(AgentRequest* req, CJSONManager& outer, CJSONManager& inner,
                                 const std::string& sessionID, const std::shared_ptr<_tKV4NPSESSION>& session) {
    const std::string innerID = inner.getMessageID();
    const CommandTable::Row* row = CommandTable::Find(innerID.data(), innerID.size());
    if (!row) return false;

    CommandArgs args;
    for (int i = 0; i < row->paramCount; ++i) {
        const CommandTable::Param& p = row->params[i];
        if (p.kind == CommandTable::kText) {
            std::string v = cText(inner.getKeyStringValue(p.name));
            if (p.appendSessionID) v += sessionID;
            args.text[i].set(&v[0], static_cast<int>(v.size()));
            wipeString(&v);
        } else {
            int n = inner.getKeyIntValue(p.name);
            args.number[i] = p.kind == CommandTable::kFlag ? (n != 0) : n;
        }
    }

    args.caller.origin = req->origin;
    args.caller.sessionID = sessionID;
    args.caller.record = session;
    args.now = now();

    void* check = (row->traits & CommandTable::kChecksAhead) ? checkAhead(*row, args, req->turnWaitedMs) : nullptr;

    CommandOutcome outcome;
    std::string message;
    bool hasMessage = false;
    {
        // Every row, the XML rows too, runs under the command lock alone: a
        // dialog waiting for the user then holds up no session lookup of
        // another request and no pass of the expiry thread.
        std::lock_guard<std::mutex> commandLock(m_commandLock);
        // What the back end keeps by the page's name belongs to this session
        // from here on: an earlier session's end, still listed, goes first,
        // and with it every other end listed while the lock was busy.
        endListedSessionsBefore(args.caller);
        if (check) m_pBackend->HoldCheck(check);
        m_pBackend->Run(*row, args, &outcome);
        if (check) m_pBackend->HoldCheck(nullptr);
        session->countKept();
        switch (row->message) {
        case CommandTable::kMsgOutput:
            message = outcome.output.toString();
            hasMessage = true;
            break;
        case CommandTable::kMsgOutputIfSet:
            if (outcome.outputSet) {
                message = outcome.output.toString();
                hasMessage = true;
            }
            break;
        case CommandTable::kMsgAdapterResult:
            message = m_pBackend->AdapterResult(row->adapter);
            hasMessage = true;
            break;
        case CommandTable::kMsgBridgeResult:
            message = m_pBackend->BridgeResult();
            hasMessage = true;
            break;
        case CommandTable::kMsgNone:
            break;
        }
    }

    int code = outcome.rc;
    if (row->code == CommandTable::kCodeRcZeroAsOne && code == 0) code = 1;
    if (row->code == CommandTable::kCodeZero) code = 0;
    if (outcome.refused) {
        // A value the page may not keep: its code and text, whatever the row.
        code = outcome.rc;
        wipeString(&message);
        message = outcome.output.isEmpty() ? std::string() : outcome.output.toString();
        hasMessage = true;
    }
    if (row->traits & CommandTable::kAlways) outer.setMustResultMessage(1);

    std::string text;
    {
        // A wrapped reply works on the agent's toolkit context.
        std::unique_lock<std::mutex> commandLock(m_commandLock, std::defer_lock);
        if (outer.m_nE2EMode == 1) commandLock.lock();
        text = outer.setCommonResultValue(outer.getVersion().c_str(), outer.getServiceID().c_str(),
                                          outer.getMessageID().c_str(), code, hasMessage ? message.c_str() : nullptr);
    }
    wipeString(&message);
    setresponse(req, text.data(), text.size());

    // What the page keeps now is made room for: never refused for what
    // other pages keep.
    if (!(row->traits & CommandTable::kEndsSession)) makeOriginRoom(req->origin, session.get());
    if (row->traits & CommandTable::kEndsSession) {
        {
            MutexLock g(&m_mutex);
            m_mapSession.erase(SessionKey(req->origin, sessionID));
            // What the back end keeps for the page goes now, also while
            // another request still holds the record.
            listEndLocked(args.caller);
        }
        endPendingSessions(true, 0, nullptr);
    }
    return true;
}
