// The back end hears of every page session that ends (Logout, idle expiry,
// shutdown) and of each pass of the expiry thread; a command that holds the
// command lock for long (a dialog waiting for the user, from a bridge row or
// an XML row) stalls neither the expiry thread nor another page's session
// lookup, and what ended meanwhile is told on a later pass or before the
// next command of any page. A page whose origin keeps too much is answered
// while another page's dialog holds the command lock; the pages ended to
// make room are told by the next pass. Only pages that sent a command have
// anything in the back end to end: a page that opens session after session
// while a dialog is open leaves nothing listed.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DispatchClient.h"
#include "KestrovanNPDlg.h"
#include "StandInBackend.h"

namespace {

using namespace std::chrono_literals;

time_t g_now = 5000000;
time_t testClock() { return g_now; }

class RecordingBackend : public CommandBackend {
public:
    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override {
        {
            std::lock_guard<std::mutex> g(m);
            seen.push_back(std::string(row.messageID) + " " + args.caller.origin + " " + args.caller.sessionID +
                           (args.caller.record ? " +session" : " -session"));
        }
        if (std::string(row.messageID) == dialogRow) {
            // Stands for a dialog: holds the command lock until released.
            std::unique_lock<std::mutex> g(m);
            inDialog = true;
            cv.notify_all();
            cv.wait(g, [this] { return release; });
        }
        standIn.Run(row, args, out);
    }
    std::string AdapterResult(CommandTable::Adapter a) override { return standIn.AdapterResult(a); }
    std::string BridgeResult() override { return standIn.BridgeResult(); }
    void EndSession(const SessionRef& s) override {
        std::lock_guard<std::mutex> g(m);
        ended.push_back(s.origin + " " + s.sessionID);
    }
    void ExpiryPass(time_t, const std::vector<SessionRef>&) override { passes++; }

    std::mutex m;
    std::condition_variable cv;
    std::string dialogRow = "ShowCertManage";
    bool inDialog = false;
    bool release = false;
    std::vector<std::string> seen, ended;
    std::atomic<int> passes{0};
    StandInBackend standIn;
};

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 5000000;
        app.SetClock(testClock);
        app.SetBackend(&backend);
    }
    void TearDown() override { app.SetBackend(nullptr); }
    qxtest::Reply Send(const std::string& origin, const std::string& sid, const std::string& id) {
        std::string body = qxtest::requestBody(id, sid);
        return qxtest::dispatch(app, body.c_str(), origin);
    }
    CKestrovanNPDlg app;
    RecordingBackend backend;
};

TEST_F(SessionEnd, CommandsKnowTheirPage) {
    Send("https://a.example", "S1", "SetPropertyJS");
    ASSERT_EQ(backend.seen.size(), 1u);
    EXPECT_EQ(backend.seen[0], "SetPropertyJS https://a.example S1 +session");
}

TEST_F(SessionEnd, LogoutEndsThePage) {
    Send("https://a.example", "S1", "SetPropertyJS");
    Send("https://b.example", "S1", "SetPropertyJS");
    Send("https://a.example", "S1", "Logout");
    EXPECT_EQ(backend.ended, std::vector<std::string>{"https://a.example S1"});
    EXPECT_EQ(app.getSessionSize(), 1);
    // A later Logout of the same page (its request makes a new session on
    // first sight) ends it again.
    backend.ended.clear();
    Send("https://a.example", "S1", "Logout");
    EXPECT_EQ(backend.ended, std::vector<std::string>{"https://a.example S1"});
}

TEST_F(SessionEnd, ExpiryAndShutdownEndPages) {
    ASSERT_EQ(app.setSession("https://a.example", "S1", "B", 1), 0);
    ASSERT_EQ(app.setSession("https://b.example", "S2", "B", 30), 0);
    Send("https://a.example", "S1", "SetPropertyJS");
    Send("https://b.example", "S2", "SetPropertyJS");
    // Pages that sent no command have nothing in the back end to end.
    ASSERT_EQ(app.setSession("https://c.example", "S3", "B", 1), 0);
    ASSERT_EQ(app.setSession("https://c.example", "S4", "B", 30), 0);
    Send("https://c.example", "S4", "NoSuchCommand");
    const int before = backend.passes;
    EXPECT_FALSE(app.ExpirePass(g_now + 60));
    EXPECT_EQ(app.getSessionSize(), 2);
    EXPECT_EQ(backend.ended, std::vector<std::string>{"https://a.example S1"});
    EXPECT_EQ(backend.passes, before + 1);
    // TerminateCS: the pass drops every page and ends them all.
    Send("https://b.example", "S2", "TerminateCS");
    EXPECT_TRUE(app.ExpirePass(g_now + 61));
    EXPECT_EQ(backend.ended, (std::vector<std::string>{"https://a.example S1", "https://b.example S2"}));
}

// The rows whose command stands for a dialog.
class SessionEndDialog : public SessionEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(SessionEndDialog, BusyCommandLockStallsNoOtherPage) {
    backend.dialogRow = GetParam();
    ASSERT_EQ(app.setSession("https://a.example", "S1", "B", 1), 0);
    Send("https://a.example", "S1", "SetPropertyJS");
    std::thread dialog([&] { Send("https://b.example", "S9", GetParam()); });
    {
        std::unique_lock<std::mutex> g(backend.m);
        ASSERT_TRUE(backend.cv.wait_for(g, 10s, [&] { return backend.inDialog; }));
    }
    const int before = backend.passes;
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        // Another page's session lookup, then an expiry pass.
        app.setSession("https://c.example", "S3", "B", 30);
        app.ExpirePass(g_now + 60);
        passDone = true;
    });
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!passDone && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(passDone.load()) << "the session lookup or the expiry pass waited for the dialog";
    if (!passDone) {
        // Free the dialog so that the case ends.
        {
            std::lock_guard<std::mutex> g(backend.m);
            backend.release = true;
        }
        backend.cv.notify_all();
        pass.join();
        dialog.join();
        return;
    }
    pass.join();
    EXPECT_EQ(app.getSessionSize(), 2) << "the idle page left the table, the new one is in it";
    {
        std::lock_guard<std::mutex> g(backend.m);
        EXPECT_TRUE(backend.ended.empty());
        backend.release = true;
    }
    backend.cv.notify_all();
    dialog.join();
    EXPECT_EQ(backend.passes, before);
    // The next pass tells what ended meanwhile.
    EXPECT_FALSE(app.ExpirePass(g_now + 61));
    EXPECT_EQ(backend.ended, std::vector<std::string>{"https://a.example S1"});
    EXPECT_EQ(backend.passes, before + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SessionEndDialog, ::testing::Values("ShowCertManage", "XBSP_GetUserDN"));

// Each command of kKeepRow leaves `keep` bytes as the page's result; the page
// `gated` runs its command only once the gate opens, and kDialogRow waits
// for its user. EndSession drops what the page kept, as the adapters do.
class KeepingBackend : public CommandBackend {
public:
    static constexpr const char* kKeepRow = "SetPropertyJS";
    static constexpr const char* kDialogRow = "ShowCertManage";

    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override {
        standIn.Run(row, args, out);
        std::unique_lock<std::mutex> g(m);
        running.push_back(args.caller.sessionID);
        events.push_back("run " + args.caller.sessionID);
        cv.notify_all();
        if (args.caller.sessionID == gated) cv.wait(g, [this] { return open; });
        if (std::string(row.messageID) == kDialogRow) cv.wait(g, [this] { return release; });
        if (std::string(row.messageID) == kKeepRow && args.caller.record) {
            std::string bytes(keep, 'k');
            args.caller.record->binyPkiResult.set(&bytes[0], static_cast<int>(bytes.size()));
            byName[args.caller.origin + " " + args.caller.sessionID] = bytes.size();
        }
    }
    std::string AdapterResult(CommandTable::Adapter a) override { return standIn.AdapterResult(a); }
    std::string BridgeResult() override { return standIn.BridgeResult(); }
    void EndSession(const SessionRef& s) override {
        if (s.record) s.record->binyPkiResult.zeroEmpty();
        std::lock_guard<std::mutex> g(m);
        ended.push_back(s.origin + " " + s.sessionID);
        events.push_back("end " + s.sessionID);
        // What the process library keeps by the page's name goes with it.
        byName.erase(s.origin + " " + s.sessionID);
        cv.notify_all();
    }

    bool ran(const std::string& sid) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, 30s, [&] { return std::count(running.begin(), running.end(), sid) > 0; });
    }
    void set(bool* flag) {
        {
            std::lock_guard<std::mutex> g(m);
            *flag = true;
        }
        cv.notify_all();
    }

    std::mutex m;
    std::condition_variable cv;
    size_t keep = 0;
    std::string gated;
    bool open = false;
    bool release = false;
    std::vector<std::string> running, ended;
    std::vector<std::string> events;      // "run <SessionID>", "end <SessionID>" in order
    std::map<std::string, size_t> byName;  // kept by "<origin> <SessionID>", as the process library does
    StandInBackend standIn;
};

TEST(SessionEndRoom, FullOriginIsAnsweredWhileTheCommandLockIsBusy) {
    const std::string kA = "https://a.example", kB = "https://b.example";
    KeepingBackend be;
    CKestrovanNPDlg app;  // made after the back end: it and its expiry thread end first
    g_now = 5000000;
    app.SetClock(testClock);
    app.SetBackend(&be);
    // Two results of this size exceed what the pages of an origin keep.
    be.keep = _tKV4NPSESSION::kMaxOriginKept / 2 + 1;
    ASSERT_TRUE(qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow).has);
    const std::weak_ptr<_tKV4NPSESSION> oldest = app.GetSessionRecord(kA, "P0");
    ASSERT_FALSE(oldest.expired());
    g_now += 1;

    be.gated = "P2";
    std::atomic<bool> answered{false};
    qxtest::Reply reply;
    std::thread page([&] {
        reply = qxtest::command(app, kA.c_str(), "P2", KeepingBackend::kKeepRow);
        answered = true;
    });
    ASSERT_TRUE(be.ran("P2"));
    std::thread dialog([&] { qxtest::command(app, kB.c_str(), "D", KeepingBackend::kDialogRow); });
    // Once its page is looked up, the dialog needs the command lock alone.
    bool looked = false;
    for (int i = 0; i < 3000 && !(looked = app.GetSessionRecord(kB, "D") != nullptr); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(looked);
    // With the agent mutex held here, P2 leaves its command and waits for the
    // mutex to make room; the dialog takes the command lock meanwhile.
    pthread_mutex_lock(&app.m_mutex);
    be.set(&be.open);
    const bool dialogRan = be.ran("D");
    pthread_mutex_unlock(&app.m_mutex);
    EXPECT_TRUE(dialogRan);

    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!answered && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(answered.load()) << "the page's answer waited for another page's dialog";
    if (answered) {
        EXPECT_TRUE(reply.has && reply.parsed) << reply.text;
        EXPECT_FALSE(app.GetSessionRecord(kA, "P0")) << "the oldest page left the table";
        EXPECT_TRUE(app.GetSessionRecord(kA, "P2"));
        std::lock_guard<std::mutex> g(be.m);
        EXPECT_TRUE(be.ended.empty()) << "told only under the command lock, which the dialog holds";
    }
    be.set(&be.release);
    page.join();
    dialog.join();
    if (!answered) return;

    // The expiry thread's next pass tells the back end, and the record with
    // what it kept goes.
    app.StartMasterThread();
    {
        std::unique_lock<std::mutex> g(be.m);
        EXPECT_TRUE(be.cv.wait_for(g, 30s, [&] { return !be.ended.empty(); }));
        EXPECT_EQ(be.ended, std::vector<std::string>{kA + " P0"});
    }
    for (int i = 0; i < 3000 && !oldest.expired(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(oldest.expired());
}

// A page ended while another page's dialog holds the command lock (idle, or
// to make room for what its origin keeps) is told to the back end late. When
// the same page (origin and SessionID) comes back meanwhile, its new session
// starts afresh: the earlier session's end reaches the back end before the
// new session's first command, never after it, so that what the back end
// keeps by the page's name for the new session stays.
class LateEnd : public ::testing::TestWithParam<const char*> {
protected:
    const std::string kA = "https://a.example", kB = "https://b.example";
    KeepingBackend be;
    CKestrovanNPDlg app;  // made after the back end: it ends first

    void SetUp() override {
        g_now = 5000000;
        app.SetClock(testClock);
        app.SetBackend(&be);
    }
    // P0 has kept something, and the dialog D of another origin holds the
    // command lock; P0 ended (idle) meanwhile and is not yet told.
    void endIdle(std::thread* dialog) {
        be.keep = 16;
        ASSERT_EQ(app.setSession(kA, "P0", "B", 1), 0);
        ASSERT_TRUE(qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow).has);
        *dialog = std::thread([&] { qxtest::command(app, kB.c_str(), "D", KeepingBackend::kDialogRow); });
        ASSERT_TRUE(be.ran("D"));
        EXPECT_FALSE(app.ExpirePass(g_now + 60));
    }
    // As the room case above: P2 makes room for what the origin keeps while
    // D holds the command lock, and P0 ends.
    void endForRoom(std::thread* dialog) {
        be.keep = _tKV4NPSESSION::kMaxOriginKept / 2 + 1;
        ASSERT_TRUE(qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow).has);
        g_now += 1;
        be.gated = "P2";
        std::thread page([&] { qxtest::command(app, kA.c_str(), "P2", KeepingBackend::kKeepRow); });
        ASSERT_TRUE(be.ran("P2"));
        *dialog = std::thread([&] { qxtest::command(app, kB.c_str(), "D", KeepingBackend::kDialogRow); });
        bool looked = false;
        for (int i = 0; i < 3000 && !(looked = app.GetSessionRecord(kB, "D") != nullptr); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(looked);
        pthread_mutex_lock(&app.m_mutex);
        be.set(&be.open);
        const bool dialogRan = be.ran("D");
        pthread_mutex_unlock(&app.m_mutex);
        EXPECT_TRUE(dialogRan);
        page.join();
    }
};

TEST_P(LateEnd, NeverReachesTheNewerSessionOfThePage) {
    std::thread dialog;
    if (std::string(GetParam()) == "idle")
        endIdle(&dialog);
    else
        endForRoom(&dialog);
    if (HasFatalFailure()) {
        be.set(&be.release);
        if (dialog.joinable()) dialog.join();
        return;
    }
    EXPECT_FALSE(app.GetSessionRecord(kA, "P0")) << "P0 left the table";
    {
        std::lock_guard<std::mutex> g(be.m);
        EXPECT_TRUE(be.ended.empty()) << "told only under the command lock, which the dialog holds";
        EXPECT_EQ(be.byName.count(kA + " P0"), 1u);
    }
    // P0 comes back: a new session, whose command waits for the dialog.
    std::thread back([&] { qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow); });
    bool made = false;
    for (int i = 0; i < 3000 && !(made = app.GetSessionRecord(kA, "P0") != nullptr); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(made);
    be.set(&be.release);
    back.join();
    dialog.join();
    // A later pass tells whatever is still listed.
    EXPECT_FALSE(app.ExpirePass(g_now + 61));
    std::lock_guard<std::mutex> g(be.m);
    const auto end = std::find(be.events.begin(), be.events.end(), "end P0");
    const auto rerun = std::find(std::find(be.events.begin(), be.events.end(), "run D"), be.events.end(), "run P0");
    ASSERT_NE(end, be.events.end());
    ASSERT_NE(rerun, be.events.end());
    EXPECT_LT(end - be.events.begin(), rerun - be.events.begin())
        << "the earlier session's end came after the new session's command";
    EXPECT_EQ(std::count(be.ended.begin(), be.ended.end(), kA + " P0"), 1);
    EXPECT_EQ(be.byName.count(kA + " P0"), 1u) << "the late end erased what the new session keeps";
    EXPECT_TRUE(app.GetSessionRecord(kA, "P0"));
}

INSTANTIATE_TEST_SUITE_P(Ended, LateEnd, ::testing::Values("idle", "room"));

// Ends listed while a dialog held the command lock are told by the next
// command of any page, before it runs, not only by the expiry thread's next
// pass; the page's own end waits for that pass.
TEST(SessionEndNext, CommandOfAnyPageTellsWhatEndedMeanwhile) {
    const std::string kA = "https://a.example", kB = "https://b.example", kC = "https://c.example";
    KeepingBackend be;
    CKestrovanNPDlg app;
    g_now = 5000000;
    app.SetClock(testClock);
    app.SetBackend(&be);
    ASSERT_EQ(app.setSession(kA, "P0", "B", 1), 0);
    ASSERT_TRUE(qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow).has);
    std::thread dialog([&] { qxtest::command(app, kB.c_str(), "D", KeepingBackend::kDialogRow); });
    ASSERT_TRUE(be.ran("D"));
    EXPECT_FALSE(app.ExpirePass(g_now + 60));
    EXPECT_EQ(app.GetEndsListed(), 1u);
    be.set(&be.release);
    dialog.join();
    ASSERT_TRUE(qxtest::command(app, kC.c_str(), "Q", KeepingBackend::kKeepRow).has);
    std::lock_guard<std::mutex> g(be.m);
    EXPECT_EQ(be.events, (std::vector<std::string>{"run P0", "run D", "end P0", "run Q"}));
    EXPECT_EQ(app.GetEndsListed(), 0u);
}

// A command wrapped in encdata reaches the back end too: its session, ended
// while the request waits for the command lock, is told like any other.
TEST(SessionEndNext, WrappedCommandsPageIsTold) {
    const std::string kA = "https://a.example", kB = "https://b.example";
    KeepingBackend be;
    CKestrovanNPDlg app;
    g_now = 5000000;
    app.SetClock(testClock);
    app.SetBackend(&be);
    std::thread dialog([&] { qxtest::command(app, kB.c_str(), "D", KeepingBackend::kDialogRow); });
    ASSERT_TRUE(be.ran("D"));
    Json::Value p(Json::objectValue);
    p["edata"] = "00";
    const std::string body = qxtest::requestBody("encdata", "E", p);
    std::thread wrapped([&] { qxtest::dispatch(app, body.c_str(), kA); });
    bool looked = false;
    for (int i = 0; i < 3000 && !(looked = app.GetSessionRecord(kA, "E") != nullptr); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(looked);
    EXPECT_FALSE(app.ExpirePass(g_now + 24 * 3600));
    EXPECT_FALSE(app.GetSessionRecord(kA, "E"));
    be.set(&be.release);
    dialog.join();
    wrapped.join();
    EXPECT_FALSE(app.ExpirePass(g_now + 24 * 3600));
    std::lock_guard<std::mutex> g(be.m);
    EXPECT_EQ(std::count(be.ended.begin(), be.ended.end(), kA + " E"), 1);
}

// The shape of a page that floods while a dialog holds the command lock
// (its own, or another origin's): InstallCheck after InstallCheck, each with
// a new SessionID of 1,000 bytes. Each new session ends its origin's least
// recently used one once the origin holds its share of the table. Those
// sessions never reached the back end: nothing is listed for them and their
// records go at once, so what the agent keeps stays within the table however
// long the dialog stays open. A session that did reach the back end and
// ended meanwhile is listed once and told once the lock is free.
class FloodWhileDialog : public ::testing::TestWithParam<const char*> {};

TEST_P(FloodWhileDialog, EndedSessionsKeepNothing) {
    const std::string kA = "https://a.example";
    const std::string dialogOrigin = std::string(GetParam()) == "own" ? kA : "https://b.example";
    KeepingBackend be;
    CKestrovanNPDlg app;
    g_now = 5000000;
    app.SetClock(testClock);
    app.SetBackend(&be);
    be.keep = 16;
    ASSERT_TRUE(qxtest::command(app, kA.c_str(), "P0", KeepingBackend::kKeepRow).has);
    std::thread dialog([&] { qxtest::command(app, dialogOrigin.c_str(), "D", KeepingBackend::kDialogRow); });
    ASSERT_TRUE(be.ran("D"));

    const size_t kCalls = 8 * CKestrovanNPDlg::kMaxSessionsPerOrigin;
    const size_t kSampled = 64;
    std::vector<std::weak_ptr<_tKV4NPSESSION>> sampled;
    size_t answered = 0;
    for (size_t i = 0; i < kCalls; ++i) {
        std::string sid = std::to_string(i);
        sid.resize(1000, 'f');
        Json::Value p(Json::objectValue);
        p["0"] = sid;
        p["1"] = "Chrome";
        p["2"] = "10";
        const std::string body = qxtest::requestBody("InstallCheck", sid, p, "");
        qxtest::Reply r = qxtest::dispatch(app, body.c_str(), kA);
        if (r.parsed && r.json["ResultCode"].asInt() == 0) ++answered;
        if (i < kSampled) sampled.push_back(app.GetSessionRecord(kA, sid));
    }
    EXPECT_EQ(answered, kCalls);
    EXPECT_LE(static_cast<size_t>(app.getSessionSize()), CKestrovanNPDlg::kMaxSessionsPerOrigin + 1);
    EXPECT_FALSE(app.GetSessionRecord(kA, "P0")) << "the page that sent a command ended too";
    size_t held = 0;
    for (const auto& w : sampled) held += w.expired() ? 0 : 1;
    EXPECT_EQ(held, 0u) << "records of ended sessions held while the dialog is open";
    EXPECT_EQ(app.GetEndsListed(), 1u) << "ends listed while the dialog is open";

    be.set(&be.release);
    dialog.join();
    EXPECT_FALSE(app.ExpirePass(g_now));
    std::lock_guard<std::mutex> g(be.m);
    EXPECT_EQ(be.ended.size(), 1u) << "ends told";
    EXPECT_EQ(std::count(be.ended.begin(), be.ended.end(), kA + " P0"), 1);
    EXPECT_EQ(be.byName.count(kA + " P0"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dialog, FloodWhileDialog, ::testing::Values("own", "other"));

}  // namespace
