// CKestrovanNPDlg: the agent's one application object. It owns the session
// table and the run state under one mutex, runs the expiry and shutdown
// thread, and turns each request into its reply (the request dispatcher).
// The dispatcher works on an AgentRequest, so it runs without a server.
//
// Locks. m_mutex guards the session table, the run state and the records'
// end-to-end fields and use stamps; the command lock serialises the back
// end (the adapters, their toolkit contexts and what the records keep for
// them) and the agent's toolkit context. Lock order: m_mutex before the
// command lock, and a thread that holds the command lock never takes
// m_mutex. So what a command or an end-to-end step needs from the table is
// copied out under m_mutex before it, and what it changes in the table is
// done under m_mutex after it; the back end hears of ended sessions only
// once they have left the table. The list of ended sessions not yet told has
// a lock of its own, taken last (under m_mutex or the command lock) and held
// for no other lock: an end is either on that list or told by the one thread
// that holds the command lock, and a page's command, under the command lock,
// first tells the back end of the ends still listed other than its own
// session's (that page's earlier sessions among them), so that a late end
// never reaches a newer session of the same page.
//
// Ended sessions. Only a session that a command took to the back end has
// anything there to end: the request's lookup marks it (bBackEndUse) under
// m_mutex, before any of its work, so that the end of a marked session is
// listed and that of any other is not. While a dialog holds the command
// lock no command reaches the back end, so what is listed is bounded by the
// sessions marked before (the table) and the commands waiting for the lock;
// the list holds each page once and has bounds of its own (EndedSessions).
#pragma once
#include <pthread.h>

#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AgentRequest.h"
#include "CheckSlots.h"
#include "CommandBackend.h"
#include "EndedSessions.h"
#include "KV4NPSession.h"
#include "QXToolkitManager.h"

class CJSONManager;
class CKestrovanInterface;

class CKestrovanNPDlg {
public:
    typedef void* (*ExitCallback)(void*);
    typedef time_t (*ClockFn)();
    // Sessions are keyed by the page's Origin and its SessionID, so that no
    // origin reaches another's session. The map owns its records; a request
    // that uses one holds its own reference until it is done.
    typedef std::pair<std::string, std::string> SessionKey;
    typedef std::map<SessionKey, std::shared_ptr<_tKV4NPSESSION>> SessionMap;

    static const char* const kVersionReplyPrefix;   // "Kestrovan4NPRB ClientVersion : "
    static const size_t kMaxSessionIDLen = 1024;
    static const size_t kMaxSessions = 4096;
    // No origin holds more than its share of the table: at its share its own
    // least recently used idle session gives way to its new one.
    static const size_t kMaxSessionsPerOrigin = kMaxSessions / 8;

    CKestrovanNPDlg();
    ~CKestrovanNPDlg();
    CKestrovanNPDlg(const CKestrovanNPDlg&) = delete;
    CKestrovanNPDlg& operator=(const CKestrovanNPDlg&) = delete;

    void setCurrentPath(const char* path);
    void setFileVersion(const char* version);
    int zo4va_callback_func(ExitCallback callback);

    // Start-up of the object: the toolkit context on the install path, the
    // mutex and the expiry thread. The server is started by the program around
    // it (it needs the TLS material).
    int OnInitDialog();
    // Opens the agent's toolkit context on the install path; the toolkit's code.
    int InitToolkit();
    // The end-to-end layer's certificate (DER), its PKCS#8 private key and the
    // MAC key the pages use. Before this, makecert and key transport fail.
    void SetE2EMaterial(const std::vector<unsigned char>& certDer, const std::vector<unsigned char>& keyDer,
                        const std::string& macKey);

    // The request dispatcher: fills req->response_data (or leaves no reply).
    // Returns 0 in every case.
    int Dispatch(AgentRequest* req);
    int setresponse(AgentRequest* req, const char* text, size_t len);

    // Session table.
    int setSession(const std::string& origin, const char* sessionID, const char* browser, int timeoutMinutes);
    int getSessionSize();
    int deleteSessionInfo(_tKV4NPSESSION* record);
    // A copy of one session's fields, for tests and diagnostics; false when absent.
    bool GetSessionCopy(const std::string& origin, const std::string& sessionID, time_t* lastAccess,
                        int* timeout, std::string* e2eSessionID);

    // One pass of the expiry thread at the given time: expires idle sessions and,
    // when stopping, drops all. Returns true when the thread is to end.
    bool ExpirePass(time_t now);
    // Starts the expiry thread (done by OnInitDialog), whose body is
    // master_thread with this object.
    void StartMasterThread();
    static void* master_thread(void* self);

    int zo4va_start_thread(void* (*fn)(void*), void* arg);

    int getInit();
    const char* getFileVersion(int unused);
    int setPort(int port);
    int getRunState();
    void RegisterSetting();

    // Test seams, off by default: the clock and the command back end.
    void SetClock(ClockFn clock);
    void SetBackend(CommandBackend* backend);  // not owned; null restores the stand-in
    // The session's record (null when absent): a test hook.
    std::shared_ptr<_tKV4NPSESSION> GetSessionRecord(const std::string& origin, const std::string& sessionID);
    // The ended sessions not yet told to the back end: a test hook.
    size_t GetEndsListed();

    int m_nInit;
    int m_nPort;
    int m_nRunState;
    char m_szFileVersion[260];
    char m_szCurrentPath[260];
    pthread_mutex_t m_mutex;
    ExitCallback m_pfnExitCallback;
    CKestrovanInterface* m_pKestrovanInterface;
    SessionMap m_mapSession;
    CQXToolkitManager m_ToolkitManager;

private:
    void masterLoop();
    time_t now() const;
    std::shared_ptr<_tKV4NPSESSION> createSessionLocked(const SessionKey& key, const char* browser, int timeout,
                                                        int* result);
    // Room for one more session of origin: at the origin's share its own
    // least recently used idle session ends; with the table full, that of the
    // origin holding the most. False only for an empty range.
    bool makeRoomLocked(const std::string& origin);
    // What the sessions of origin keep (their last counts and SessionIDs)
    // within its total: its least recently used idle sessions that keep
    // something, other than working, end. Takes m_mutex; tells the back end
    // when the command lock is free at once, else the next expiry pass does.
    void makeOriginRoom(const std::string& origin, const _tKV4NPSESSION* working);
    // Ends the least recently used session in [from, to) that no request
    // holds, else the least recently used one; false when the range is empty.
    bool endLeastRecentLocked(SessionMap::iterator from, SessionMap::iterator to);
    void touchLocked(_tKV4NPSESSION* record);
    void replyPlain(AgentRequest* req, CJSONManager& outer, const std::string& version,
                    const std::string& serviceID, const std::string& messageID, int code, const char* message);
    void reply44(AgentRequest* req, CJSONManager& outer);
    // The end-to-end messages; encdata answers false when it replied with a
    // failure (the command is not run).
    bool runE2E(AgentRequest* req, CJSONManager& outer, CJSONManager& inner, const std::string& messageID,
                const std::shared_ptr<_tKV4NPSESSION>& session);
    void runMakecert(AgentRequest* req, CJSONManager& outer, const std::shared_ptr<_tKV4NPSESSION>& session);
    bool runEncdata(AgentRequest* req, CJSONManager& outer, CJSONManager& inner,
                    const std::shared_ptr<_tKV4NPSESSION>& session);
    void runHeartbeat(AgentRequest* req, CJSONManager& outer, const std::shared_ptr<_tKV4NPSESSION>& session);
    // The session's key and IV (20 bytes each) with their lengths and, when
    // e2eID is given, its E2ESessionID (128 bytes), copied out under m_mutex.
    void copySessionKey(const std::shared_ptr<_tKV4NPSESSION>& session, unsigned char* key, unsigned char* iv,
                        int* keyLen, int* ivLen, char* e2eID = nullptr);
    // 16 random bytes as 32 lowercase hex characters ("" with the code).
    int drawE2ESessionID(std::string* out);
    void* checkAhead(const CommandTable::Row& row, CommandArgs& args, long long waitedMs);
    bool runCommand(AgentRequest* req, CJSONManager& outer, CJSONManager& inner, const std::string& sessionID,
                    const std::shared_ptr<_tKV4NPSESSION>& session);
    // Tells the back end of the sessions that ended and, with live, gives it
    // one expiry pass at `at`; with wait false only when the command lock is
    // free at once (else they stay listed).
    void endPendingSessions(bool wait, time_t at, const std::vector<SessionRef>* live);
    // Lists an ended session for the back end when a command took it there
    // (m_mutex held).
    void listEndLocked(const SessionRef& ended);
    // Under the command lock, before a command of caller's page: tells the
    // back end of the sessions still listed other than the caller's own
    // (that page's earlier sessions among them: same origin and SessionID,
    // another record).
    void endListedSessionsBefore(const SessionRef& caller);

    bool m_bMutexReady;
    std::mutex m_commandLock;  // serialises the back end and the toolkit context (see Locks above)
    CheckSlots m_checkSlots;   // certificate checks under way outside the command lock
    std::string m_strE2ECert;  // Base64 DER of the end-to-end certificate ("" when none)
    std::string m_strE2EKey;   // Base64 of its PKCS#8 private key
    CommandBackend* m_pBackend;
    std::mutex m_pendingLock;     // guards m_pendingEnds (see Locks above)
    EndedSessions m_pendingEnds;  // ended sessions not yet told to the back end
    std::unique_ptr<CommandBackend> m_standIn;
    ClockFn m_pfnClock;
    unsigned long long m_nUseCounter;  // under m_mutex

    std::thread m_master;
    std::mutex m_masterWakeLock;
    std::condition_variable m_masterWake;
    bool m_bMasterStop;
    bool m_bPassNow;  // a pass is due at once (TerminateCS); under m_masterWakeLock
};
