// The request dispatcher on made-up request records: the fixed replies, the
// session rules, every command row's stand-in answer, and hostile input.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <mutex>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CommandTable.h"
#include "DispatchClient.h"
#include "KestrovanNPDlg.h"

namespace {

// The origin that `send` uses unless a test names another. Sessions are looked up by origin and
// SessionID together, so a test that needs separate records passes its own origins.
const char kOrigin[] = "https://app.example";
// The reply is compared byte for byte, so the text is spelled as hex escapes and does not depend
// on the source file's encoding. A hex escape takes in every hex digit that follows it, so what
// stands right after one must not be 0-9 or a-f; here a backslash, a space, a dot or the closing
// quote ends each.
const char kMalformed[] =
    "\xEB\xA9\x94\xEC\x8B\x9C\xEC\xA7\x80 \xED\x98\x95\xEC\x8B\x9D\xEC\x9D\xB4 "
    "\xEC\x98\xAC\xEB\xB0\x94\xEB\xA5\xB4\xEC\xA7\x80 \xEC\x95\x8A\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.(JSON.parse ERROR1)";

// The agent's time in seconds, read through testClock and moved by hand, so access stamps can be
// compared exactly. It is a plain variable: change it only while no other thread is working in the
// agent.
time_t g_now = 1000000;
time_t testClock() { return g_now; }

using qxtest::Reply;

// GoogleTest makes a new fixture object for each test, so every test starts with an agent of its
// own that has no sessions and no back end set. What one test leaves in `app` cannot reach the
// next.
class Dispatcher : public ::testing::Test {
protected:
    // g_now is global and outlives the fixture, so it is set back here; otherwise a test would
    // start at the time the one before it left behind. The version set here is the text that the
    // empty-body and InstallCheck replies are compared with.
    void SetUp() override {
        g_now = 1000000;
        app.setFileVersion("1.0.0.5");
        app.SetClock(testClock);
    }

    Reply send(const char* body, const std::string& origin = kOrigin, int type = 1) {
        return qxtest::dispatch(app, body, origin, type);
    }

    static std::string body(const std::string& messageID, const std::string& sid, const Json::Value& params = {}) {
        return qxtest::requestBody(messageID, sid, params);
    }

    // Sends the same SessionID twice, in the request header and as parameter "0". A null `timeout`
    // leaves parameter "2" out altogether, which tests can thereby tell from a "0" or a negative
    // text.
    Reply installCheck(const std::string& sid, const std::string& browser, const char* timeout,
                       const std::string& origin = kOrigin) {
        Json::Value p(Json::objectValue);
        p["0"] = sid;
        p["1"] = browser;
        if (timeout) p["2"] = timeout;
        return send(body("InstallCheck", sid, p).c_str(), origin);
    }

    CKestrovanNPDlg app;
};

// The answer to an empty body is plain text and not JSON, so the raw text is compared. Null and ""
// must be treated alike, and neither may leave a session behind.
TEST_F(Dispatcher, EmptyBodyGivesTheVersionText) {
    // The cast gives both list elements the type const char*; with a bare nullptr beside "" the
    // list would have no common type and the loop would not compile.
    for (const char* b : {static_cast<const char*>(nullptr), ""}) {
        Reply r = send(b);
        ASSERT_TRUE(r.has);
        EXPECT_EQ(r.text, "Kestrovan4NPRB ClientVersion : 1.0.0.5");
    }
    EXPECT_EQ(app.getSessionSize(), 0);
}

// The inputs cover text that is no JSON, JSON that is no object, header fields that are not
// strings, very deep nesting and an object cut short. The reply is the same for each, with the
// header fields empty and not echoed, even where the input carried some.
TEST_F(Dispatcher, MalformedAnd44Forms) {
    // 100000 open brackets: a parser that went one call deeper for each without a limit could run
    // out of stack. The string must outlive `cases`, which only points into it.
    const std::string nested(100000, '[');
    const char* cases[] = {"not json", "[1,2]", "\"text\"", "42", "{\"MessageID\": 5}",
                           "{\"Version\": [1]}", "{\"SessionID\": {\"a\":1}}", "{\"ServiceID\": 1.5}",
                           nested.c_str(), "{\"MessageID\":\"InstallCheck\""};
    for (const char* c : cases) {
        Reply r = send(c);
        ASSERT_TRUE(r.has) << c;
        ASSERT_TRUE(r.parsed) << r.text;
        EXPECT_EQ(r.json["ResultCode"].asInt(), 44);
        EXPECT_EQ(r.json["ResultMessage"].asString(), kMalformed);
        EXPECT_EQ(r.json["Version"].asString(), "");
        EXPECT_EQ(r.json["ServiceID"].asString(), "");
        EXPECT_EQ(r.json["MessageID"].asString(), "");
    }
    EXPECT_EQ(app.getSessionSize(), 0);
}

// The second InstallCheck comes 100 seconds later and asks for 99, yet the record still has
// time-out 10 and stamp 1000000. It answers with success but leaves the existing session
// untouched.
TEST_F(Dispatcher, InstallCheckTwiceKeepsTheFirstSession) {
    Reply r = installCheck("S1", "Firefox", "10");
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_EQ(r.json["ResultMessage"].asString(), "1.0.0.5");
    EXPECT_EQ(r.json["MessageID"].asString(), "InstallCheck");
    g_now += 100;
    r = installCheck("S1", "Firefox", "99");
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_EQ(app.getSessionSize(), 1);
    time_t last = 0;
    int timeout = 0;
    ASSERT_TRUE(app.GetSessionCopy(kOrigin, "S1", &last, &timeout, nullptr));
    EXPECT_EQ(timeout, 10);
    EXPECT_EQ(last, 1000000);
    EXPECT_EQ(app.getRunState(), 1);
}

// Missing, zero and negative time-outs become 30, and "12ab" is read up to its first non-digit.
// The upper bound is the largest number of minutes whose seconds fit a 32-bit int: 35791394 * 60 =
// 2147483640, while 35791395 * 60 = 2147483700 is above 2147483647.
TEST_F(Dispatcher, InstallCheckTimeouts) {
    struct Case {
        const char* sid;
        const char* timeout;
        int expect;
    } cases[] = {{"a", nullptr, 30}, {"b", "0", 30}, {"c", "-5", 30}, {"d", "35791394", 35791394},
                 {"e", "35791395", 35791394}, {"f", "99999999999", 35791394}, {"g", "12ab", 12}};
    // Each case has its own SessionID, because a repeated InstallCheck would keep the time-out of
    // the first.
    for (const Case& c : cases) {
        installCheck(c.sid, "B", c.timeout);
        int timeout = 0;
        ASSERT_TRUE(app.GetSessionCopy(kOrigin, c.sid, nullptr, &timeout, nullptr)) << c.sid;
        EXPECT_EQ(timeout, c.expect) << c.sid;
    }
}

TEST_F(Dispatcher, InstallCheckWithoutSessionIDOrBrowser) {
    EXPECT_EQ(installCheck("", "B", "5").json["ResultCode"].asInt(), 1);
    EXPECT_EQ(installCheck("S", "", "5").json["ResultCode"].asInt(), 1);
    // "%00" decodes to a NUL that ends the text, so this SessionID counts as empty although its
    // raw form is not.
    EXPECT_EQ(installCheck("%00abc", "B", "5").json["ResultCode"].asInt(), 1);
    EXPECT_EQ(app.getSessionSize(), 0);
    EXPECT_EQ(app.getRunState(), 0);
}

// A command with an unknown SessionID makes the session itself. Its time-out is 60, not the 30
// that an InstallCheck without one gives, so the value also shows which way a session came about.
TEST_F(Dispatcher, FirstCommandMakesASixtyMinuteSession) {
    Reply r = send(body("SetPropertyJS", "S9", Json::Value()).c_str());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_FALSE(r.json.isMember("ResultMessage"));
    int timeout = 0;
    ASSERT_TRUE(app.GetSessionCopy(kOrigin, "S9", nullptr, &timeout, nullptr));
    EXPECT_EQ(timeout, 60);
}

// The clock goes 1000000, 1000050, 1000100. The InstallCheck at 1000050 leaves the stamp alone;
// the command at 1000100 moves it.
TEST_F(Dispatcher, CommandStampsLastAccessButInstallCheckDoesNot) {
    installCheck("S1", "B", "5");
    g_now += 50;
    installCheck("S1", "B", "5");
    time_t last = 0;
    app.GetSessionCopy(kOrigin, "S1", &last, nullptr, nullptr);
    EXPECT_EQ(last, 1000000);
    g_now += 50;
    send(body("SetPropertyJS", "S1").c_str());
    app.GetSessionCopy(kOrigin, "S1", &last, nullptr, nullptr);
    EXPECT_EQ(last, 1000100);
}

TEST_F(Dispatcher, OriginsDoNotShareSessions) {
    installCheck("S1", "B", "5", "https://a.example");
    installCheck("S1", "B", "5", "https://b.example");
    EXPECT_EQ(app.getSessionSize(), 2);
    Reply r = send(body("Logout", "S1").c_str(), "https://a.example");
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_FALSE(app.GetSessionCopy("https://a.example", "S1", nullptr, nullptr, nullptr));
    EXPECT_TRUE(app.GetSessionCopy("https://b.example", "S1", nullptr, nullptr, nullptr));
}

// The time-out tells the records apart: 5 would mean the old session survived the Logout, 60 means
// the command made a new one.
TEST_F(Dispatcher, LogoutThenNextRequestMakesAFreshSession) {
    installCheck("S1", "B", "5");
    send(body("Logout", "S1").c_str());
    EXPECT_EQ(app.getSessionSize(), 0);
    send(body("SetPropertyJS", "S1").c_str());
    int timeout = 0;
    ASSERT_TRUE(app.GetSessionCopy(kOrigin, "S1", nullptr, &timeout, nullptr));
    EXPECT_EQ(timeout, 60);
}

// An ID of 1024 characters is accepted and one of 2000 is refused, by InstallCheck and by an
// ordinary command alike. The single session at the end is the one with 1024.
TEST_F(Dispatcher, LongSessionIDIsRefused) {
    std::string sid1024(1024, 'x'), sid2000(2000, 'y');
    EXPECT_EQ(installCheck(sid1024, "B", "5").json["ResultCode"].asInt(), 0);
    EXPECT_EQ(installCheck(sid2000, "B", "5").json["ResultCode"].asInt(), 1);
    Reply r = send(body("SetPropertyJS", sid2000).c_str());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 1);
    EXPECT_EQ(app.getSessionSize(), 1);
}

// The clock stands still here, so every session has the same access stamp. The order of use
// expected below therefore cannot come from the stamps alone.
TEST_F(Dispatcher, OneOriginKeepsToItsShare) {
    const size_t share = CKestrovanNPDlg::kMaxSessionsPerOrigin;
    // The page's own session, used again now and then, stays; the flood of
    // new SessionIDs replaces its own least recently used ones.
    ASSERT_EQ(installCheck("page", "B", "5").json["ResultCode"].asInt(), 0);
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        Reply r = send(body("SetPropertyJS", "sid" + std::to_string(i)).c_str());
        ASSERT_TRUE(r.parsed);
        if (r.json["ResultCode"].asInt() == 1) ++refused;
        // At most 100 new SessionIDs come between two uses of "page", so it never becomes the
        // least recently used one as long as the share is above 100.
        if (i % 100 == 0) {
            ASSERT_EQ(send(body("SetPropertyJS", "page").c_str()).json["ResultCode"].asInt(), 0);
        }
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(static_cast<size_t>(app.getSessionSize()), share);
    EXPECT_TRUE(app.GetSessionCopy(kOrigin, "page", nullptr, nullptr, nullptr));
    EXPECT_TRUE(app.GetSessionCopy(kOrigin, "sid4999", nullptr, nullptr, nullptr));
    EXPECT_FALSE(app.GetSessionCopy(kOrigin, "sid0", nullptr, nullptr, nullptr));
    // Another origin's new page is served.
    EXPECT_EQ(installCheck("new", "B", "5", "https://other.example").json["ResultCode"].asInt(), 0);
    EXPECT_EQ(send(body("SetPropertyJS", "new2").c_str(), "https://other.example").json["ResultCode"].asInt(), 0);
}

// With a share of 4 and a table of 12, say, the first loop makes 4 + 3 + 3 = 10 sessions, "last"
// in o1 makes 11 = 12 - 3 + 2, and the loop after it fills the table to 12. The sums need the
// table size to be a multiple of the share. In the end all origins hold equally many, and the
// session that must go is o0's s0, made before all others.
TEST_F(Dispatcher, FullTableMakesRoomFromTheLargestOrigin) {
    const size_t share = CKestrovanNPDlg::kMaxSessionsPerOrigin;
    const size_t table = CKestrovanNPDlg::kMaxSessions;
    size_t origins = table / share;
    for (size_t o = 0; o < origins; ++o) {
        for (size_t i = 0; i < share - (o == 0 ? 0 : 1); ++i)
            ASSERT_EQ(app.setSession("o" + std::to_string(o), ("s" + std::to_string(i)).c_str(), "B", 5), 0);
    }
    ASSERT_EQ(app.setSession("o1", "last", "B", 5), 0);
    ASSERT_EQ(static_cast<size_t>(app.getSessionSize()), table - origins + 2);
    for (size_t o = 2; o < origins; ++o) ASSERT_EQ(app.setSession("o" + std::to_string(o), "last", "B", 5), 0);
    ASSERT_EQ(static_cast<size_t>(app.getSessionSize()), table);
    // A new origin on a full table: o0's least recently used session ends.
    EXPECT_EQ(installCheck("fresh", "B", "5", "https://new.example").json["ResultCode"].asInt(), 0);
    EXPECT_EQ(static_cast<size_t>(app.getSessionSize()), table);
    EXPECT_FALSE(app.GetSessionCopy("o0", "s0", nullptr, nullptr, nullptr));
    EXPECT_TRUE(app.GetSessionCopy("o0", "s1", nullptr, nullptr, nullptr));
}

// `held` stands for a request still at work: it keeps its shared_ptr to s0 until the test ends.
// Making room for n1 must pass over s0 and drop s1, and the count stays at the share because one
// goes as one comes.
TEST_F(Dispatcher, SessionInUseIsNotReplaced) {
    const size_t share = CKestrovanNPDlg::kMaxSessionsPerOrigin;
    for (size_t i = 0; i < share; ++i)
        ASSERT_EQ(app.setSession(kOrigin, ("s" + std::to_string(i)).c_str(), "B", 5), 0);
    // A request still holds the oldest: the next oldest goes instead.
    std::shared_ptr<_tKV4NPSESSION> held = app.GetSessionRecord(kOrigin, "s0");
    ASSERT_TRUE(held);
    EXPECT_EQ(installCheck("n1", "B", "5").json["ResultCode"].asInt(), 0);
    EXPECT_TRUE(app.GetSessionCopy(kOrigin, "s0", nullptr, nullptr, nullptr));
    EXPECT_FALSE(app.GetSessionCopy(kOrigin, "s1", nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<size_t>(app.getSessionSize()), share);
}

TEST_F(Dispatcher, MissingSessionIDIsNotDispatched) {
    Reply r = send("{\"MessageID\":\"SetPropertyJS\"}");
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 1);
    EXPECT_EQ(app.getSessionSize(), 0);
}

// An unknown MessageID gets no reply at all, not an error in JSON. Names are matched with their
// case: "setCharset" is a row, "SetCharset" and "setcharset" are not.
TEST_F(Dispatcher, UnknownMessageIDHasNoBody) {
    for (const char* id : {"SetCharset", "NoSuchCommand", "setcharset", ""}) {
        Reply r = send(body(id, "S1").c_str());
        EXPECT_FALSE(r.has) << id;
    }
    EXPECT_TRUE(send(body("setCharset", "S1").c_str()).has);
}

// Lock order: a thread that holds the command lock never waits for the
// agent mutex. "first" holds the command lock until the gate opens; "second"
// has its session and waits for the lock; the test thread then takes the
// agent mutex and opens the gate: "second" must run while the mutex is held.
class GatedBackend : public CommandBackend {
public:
    // The SessionID is recorded before the wait, so ran("first") returns while that command is
    // still inside. wait_for lets go of `m` meanwhile, which allows the test to open the gate; its
    // 10 seconds keep a failing test from hanging.
    void Run(const CommandTable::Row&, CommandArgs& args, CommandOutcome* out) override {
        std::unique_lock<std::mutex> g(m);
        runs.push_back(args.caller.sessionID);
        changed.notify_all();
        if (args.caller.sessionID == "first") changed.wait_for(g, std::chrono::seconds(10), [this] { return open; });
        out->rc = 0;
    }
    std::string AdapterResult(CommandTable::Adapter) override { return ""; }
    std::string BridgeResult() override { return ""; }
    // The predicate also counts a run that happened before this call, so no notification can be
    // missed. False means that the time ran out.
    bool ran(const std::string& sid, std::chrono::seconds within) {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, within, [&] { return std::count(runs.begin(), runs.end(), sid) > 0; });
    }
    // Guards `runs` and `open`. One condition variable signals changes to both, so each waiter
    // tests its own predicate and every change wakes all.
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> runs;
    bool open = false;
};

TEST_F(Dispatcher, CommandLockHolderNeverWaitsForTheAgentMutex) {
    GatedBackend be;
    app.SetBackend(&be);
    std::thread first([&] { send(body("Encrypt", "first").c_str()); });
    ASSERT_TRUE(be.ran("first", std::chrono::seconds(5)));
    std::thread second([&] { send(body("Encrypt", "second").c_str()); });
    // "second" has its session once its lookup is done (a loaded machine may
    // take a while).
    bool looked = false;
    // Polls for up to 3000 * 10 ms = 30 seconds. The agent mutex may be taken only after this:
    // "second" might otherwise still need it for its own session lookup, and the test would fail
    // without a fault in the lock order.
    for (int i = 0; i < 3000 && !(looked = app.GetSessionRecord(kOrigin, "second") != nullptr); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(looked);
    pthread_mutex_lock(&app.m_mutex);
    {
        std::lock_guard<std::mutex> g(be.m);
        be.open = true;
    }
    be.changed.notify_all();
    // The result is stored and checked only after the unlock and the joins. An ASSERT that
    // returned from here would leave the mutex locked and destroy running threads, which ends the
    // process.
    const bool ranWhileHeld = be.ran("second", std::chrono::seconds(10));
    pthread_mutex_unlock(&app.m_mutex);
    first.join();
    second.join();
    EXPECT_TRUE(ranWhileHeld) << "the command waited for the agent mutex under the command lock";
    // `be` is a local and `app` a fixture member that outlives it, so the pointer is taken back
    // first.
    app.SetBackend(nullptr);
}

TEST_F(Dispatcher, TerminateCSRepliesAndStops) {
    std::promise<void> called;
    // The callback is a lambda without captures, so it reaches the promise through this static
    // pointer, which is set anew for the test's own promise.
    static std::promise<void>* s_called;
    s_called = &called;
    app.zo4va_callback_func([](void*) -> void* {
        s_called->set_value();
        return nullptr;
    });
    installCheck("S1", "B", "5");
    // Starts the thread that acts on the stop. The callback is registered before it, so a stop
    // always finds it in place.
    app.OnInitDialog();
    Reply r = send(body("TerminateCS", "S1").c_str());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_FALSE(r.json.isMember("ResultMessage"));
    // The callback comes apart from the reply, so the test waits for it. It must come just once,
    // as a second set_value on the same promise throws.
    EXPECT_EQ(called.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(app.getSessionSize(), 0);
}

// The stop is acted on when TerminateCS comes, not at the expiry thread's
// next tick a second later.
TEST_F(Dispatcher, TerminateCSStopsAtOnce) {
    std::promise<void> called;
    static std::promise<void>* s_called;
    s_called = &called;
    app.zo4va_callback_func([](void*) -> void* {
        s_called->set_value();
        return nullptr;
    });
    installCheck("S1", "B", "5");
    app.OnInitDialog();
    // The thread has made its first pass and waits for the next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    send(body("TerminateCS", "S1").c_str());
    ASSERT_EQ(called.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The thread's first pass was about 100 ms before t0, so a stop noticed only at the next
    // one-second tick would take some 900 ms. 500 ms lies clearly below that and still leaves room
    // for a busy machine.
    EXPECT_LT(tookMs, 500);
}

// No thread is started here, so the test makes the expiry pass itself; true from ExpirePass means
// that the agent is to stop. Run state 2 is set although the request had no SessionID.
TEST_F(Dispatcher, TerminateCSWithoutSessionsStillStops) {
    send(body("TerminateCS", "").c_str());
    EXPECT_EQ(app.getRunState(), 2);
    EXPECT_TRUE(app.ExpirePass(g_now));
}

// The InstallCheck takes the run state from 2 back to 1, which cancels a stop not yet acted on;
// the pass that follows neither stops the agent nor drops the new session.
TEST_F(Dispatcher, InstallCheckAfterTerminateCSKeepsRunning) {
    send(body("TerminateCS", "").c_str());
    installCheck("S1", "B", "5");
    EXPECT_EQ(app.getRunState(), 1);
    EXPECT_FALSE(app.ExpirePass(g_now));
    EXPECT_EQ(app.getSessionSize(), 1);
}

// Without a toolkit, makecert reports its failure but still names the algorithms, with an empty
// certmac. For encdata a missing "key" (33) is told apart from a key that cannot be used (11), and
// heartbeat succeeds with its fixed certmac text.
TEST_F(Dispatcher, EndToEndMessagesWithoutToolkitContext) {
    Reply r = send(body("makecert", "S1").c_str());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 1001);
    EXPECT_EQ(r.json["algoasync"].asString(), "RSA");
    EXPECT_EQ(r.json["algosync"].asString(), "SEED-CBC");
    EXPECT_EQ(r.json["algomac"].asString(), "sha256");
    EXPECT_EQ(r.json["certmac"].asString(), "");
    EXPECT_FALSE(r.json.isMember("ResultMessage"));

    Json::Value p(Json::objectValue);
    p["key"] = "AAAA";
    p["edata"] = "00";
    r = send(body("encdata", "S1", p).c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 11);
    EXPECT_TRUE(r.json.isMember("ResultMessage"));
    // Only "key" is taken out; "edata" stays in `p` and also goes along with the heartbeat below.
    p.removeMember("key");
    r = send(body("encdata", "S1", p).c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 33);

    r = send(body("heartbeat", "S1", p).c_str());
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_EQ(r.json["certmac"].asString(), "cermachexstring");
    EXPECT_EQ(r.json["E2ESessionID"].asString(), "");
}

TEST_F(Dispatcher, PlainHttpReplyWithoutToolkitContextIsPlainWithItsCode) {
    // the wrap cannot be made: the reply says so instead of carrying an empty edata
    Reply r = send(body("SetPropertyJS", "S1").c_str(), kOrigin, 0);
    ASSERT_TRUE(r.parsed);
    // The same command over type 1 gives 0, so this code comes from the failed wrap and not from
    // the command.
    EXPECT_EQ(r.json["ResultCode"].asInt(), 1001);
    EXPECT_FALSE(r.json.isMember("edata"));
    EXPECT_FALSE(r.json.isMember("edatamac"));
}

// Workers that create, use and log out sessions while the expiry pass drops
// them: every request is answered and no record is used after its release.
TEST_F(Dispatcher, ConcurrentRequestsLogoutAndExpiry) {
    std::atomic<bool> stop(false);
    std::atomic<int> unanswered(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                // Worker t at step i uses session (t + i) % 5 and command i % 5. Worker 0 logs out
                // S2 (i = 2) while worker 4 sends SignedData to S2 (i = 3: 7 % 5 = 2). With eight
                // workers every one of the five commands meets every one of the five sessions.
                std::string sid = "S" + std::to_string((t + i) % 5);
                const char* ids[] = {"SetPropertyJS", "heartbeat", "Logout", "SignedData", "makecert"};
                std::string b = body(ids[i % 5], sid);
                AgentRequest req;
                // The record only points to the text, so `b` has to live until Dispatch returns.
                req.request_data = b.c_str();
                req.origin = kOrigin;
                app.Dispatch(&req);
                if (!req.has_response) ++unanswered;
            }
        });
    }
    // The time passed in is 1000000 seconds ahead of the clock, far beyond the 60 minutes (3600
    // seconds) of these sessions, so each pass finds them overdue however recently they were used.
    std::thread expiry([&] {
        while (!stop) app.ExpirePass(g_now + 1000000);
    });
    for (auto& w : workers) w.join();
    stop = true;
    expiry.join();
    EXPECT_EQ(unanswered.load(), 0);
    // There are only five SessionIDs, and how many sessions are left depends on which pass or
    // Logout came last; five is thus an upper bound and not the expected count.
    EXPECT_LE(app.getSessionSize(), 5);
}

// ---- Every row of the command table, with no back end -------------------

struct RowCase {
    std::string name;
    int code;
    const char* message;  // null: no "ResultMessage"
};

// GoogleTest finds this overload when it prints a parameter; a failing row is then shown by its
// name and not as a dump of bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// No XML adapter behind the bare dispatcher: 1001 and an empty text.
const char kXml[] = "";
const char kPki[] = "[KVNP] ERR_API_NOT_INITIALIZED";

// Lists the rows by the answer they give when nothing stands behind the dispatcher. The message
// matters in three ways: a text, "" for a member that is there but empty, and null for no member.
// The same list feeds the row tests and the count check, so a new command row needs an entry here.
std::vector<RowCase> rowCases() {
    std::vector<RowCase> v;
    for (const char* id : {"XBSP_Init", "XBSP_SetXMLConf", "XBSP_SetCertLoadConf", "XBSP_GetUserDN",
                           "XBSP_GetRandom", "XBSP_MakeXMLDSIG", "XBSP_VerifyXMLDSIG", "XBSP_VerifyXMLSignCert",
                           "XBSP_MakeXMLEncryption", "XBSP_MakeXMLDecryption", "XBSP_MakeSOAPDSIG",
                           "XBSP_VerifySOAPDSIG", "XBSP_VerifySOAPSignCert", "XBSP_MakeEnvelopData"})
        // XBSP_GetUserDN gives its output only when the command set it.
        v.push_back({id, 1001, strcmp(id, "XBSP_GetUserDN") == 0 ? nullptr : kXml});
    for (const char* id : {"CAPI_Init", "CAPI_GetGUID", "CAPI_SealForE2E", "CAPI_EncryptForE2E"})
        v.push_back({id, 1001, ""});
    // PKI_Init leaves the adapter's result as the previous PKI command left it;
    // it runs first here, before any other PKI row.
    v.push_back({"PKI_Init", 1001, ""});
    for (const char* id : {"PKI_SetCertLoadConf", "PKI_SignedData", "PKI_EnvelopedData",
                           "PKI_SignedDataAndEnvelopedData", "CParvex_SignedDataAndEnvelopedData",
                           "PKI_GetEncryptKey", "PKI_Encrypt", "PKI_Decrypt", "PKI_EncryptKeyIv",
                           "PKI_DecryptKeyIv", "PKI_VerifyVID"})
        v.push_back({id, 1001, kPki});
    v.push_back({"PKI_GetCertInfo", 1001, ""});  // its message is the output, which stays empty
    v.push_back({"Init", 1007, nullptr});
    v.push_back({"InitAdd", 1007, nullptr});
    // These rows and the next group fail with the same code; they differ in whether the reply
    // carries an empty "ResultMessage" or none.
    for (const char* id : {"setSessionID", "CheckCreateSession", "Encrypt", "Decrypt", "isValidCertVID",
                           "SetCertAndPriekey", "GetSelectCertInfo"})
        v.push_back({id, 100, nullptr});
    for (const char* id : {"SetSessionKeyExchange", "Encrypt2", "Decrypt2", "NS_EnvelopData", "NS_Encrypt",
                           "NS_Decrypt", "Login", "SignedData", "EnvelopedSignData", "EnvelopData",
                           "EncryptedSignData", "SignedData_CertAndKeyOption", "SignedData_PKCS7", "NS_SignedData"})
        v.push_back({id, 100, ""});
    v.push_back({"GetCertRandom", 100, ""});
    for (const char* id : {"InitSessionURL", "SetInitOption", "SetPhoneCertOpt", "SetMobileKeyURL", "UbiKeyInit",
                           "SetLanguageOption", "SetEnableMediaType", "SetVirtualKeyPad", "SetProperty",
                           "SetProperty2", "SetTokenOption", "SetGlobalSessionID", "SetCertCN",
                           "SetCertManageOption", "setCharset", "SetPropertyJS"})
        v.push_back({id, 0, nullptr});
    v.push_back({"GetCertInfo", 0, ""});
    v.push_back({"GetReturnData", 0, ""});
    // Operations that return 0 and do nothing, under their rows' code rules.
    v.push_back({"SetVerifyRootCert", 1, nullptr});
    v.push_back({"Login_FindCert", 0, nullptr});
    v.push_back({"SetSessionKeyExchangeVRB", 0, nullptr});
    // The operation returns 0 for this row and the next, yet one reports 0 and the other 1. The
    // expected code follows from the row's rule and cannot be read off the return value.
    v.push_back({"SignedDataWithVIDCheck", 0, ""});
    v.push_back({"NS_SignedDataWithVIDCheck", 1, ""});
    v.push_back({"SignedData2", 1, ""});
    v.push_back({"LoginMG", 1, ""});
    v.push_back({"SymmEncrypt", 1, ""});
    v.push_back({"ShowCertManage", 0, nullptr});
    v.push_back({"CMS_EncryptData", 1, ""});
    v.push_back({"CRYPT_Encrypt", 1, ""});
    v.push_back({"CRYPT_Decrypt", 1, ""});
    v.push_back({"LoginWithEncCert", 1, ""});
    v.push_back({"EnvelopDatabyEncCert", 1, ""});
    v.push_back({"DevelopDatabyEncCert", 0, ""});
    v.push_back({"EnvelopDataFilebyEncCert", 1, nullptr});
    v.push_back({"DevelopDataFilebyEncCert", 0, nullptr});
    v.push_back({"Logout", 0, nullptr});
    return v;
}

// Every row runs as a test of its own with a fresh agent, so an adapter result left by one row
// cannot colour the answer of another.
class RowAnswer : public Dispatcher, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowAnswer, CodeAndMessage) {
    const RowCase& c = GetParam();
    Json::Value p(Json::objectValue);
    // All rows get the same two parameters, however many they declare; the answers expected here
    // do not depend on them.
    p["0"] = "abc";
    p["1"] = "1";
    Reply r = send(body(c.name, "S1", p).c_str());
    ASSERT_TRUE(r.has);
    ASSERT_TRUE(r.parsed) << r.text;
    EXPECT_EQ(r.json["MessageID"].asString(), c.name);
    EXPECT_EQ(r.json["ResultCode"].asInt(), c.code);
    if (c.message) {
        // This has to come before the member is read: operator[] on a non-const Json::Value adds a
        // missing member as null, and null reads as "". A missing message would then pass for an
        // empty one.
        ASSERT_TRUE(r.json.isMember("ResultMessage"));
        EXPECT_EQ(r.json["ResultMessage"].asString(), c.message);
    } else {
        EXPECT_FALSE(r.json.isMember("ResultMessage"));
    }
}

INSTANTIATE_TEST_SUITE_P(AllRows, RowAnswer, ::testing::ValuesIn(rowCases()),
                         [](const ::testing::TestParamInfo<RowCase>& i) { return qxtest::nameOf(i.param.name); });

// The table and the list above are counted apart, and each listed name must be found in the table.
// Adding a row means raising both numbers and adding a case.
TEST(CommandTableData, NinetyOneDistinctRowsAllCovered) {
    EXPECT_EQ(CommandTable::Count(), 91u);
    std::vector<RowCase> cases = rowCases();
    EXPECT_EQ(cases.size(), 91u);
    for (const RowCase& c : cases) EXPECT_NE(CommandTable::Find(c.name.data(), c.name.size()), nullptr) << c.name;
    for (size_t i = 0; i < CommandTable::Count(); ++i) {
        const char* id = CommandTable::Rows()[i].messageID;
        // Compares addresses, not contents: if two rows shared a MessageID, Find would give the
        // same row for both and the check would fail for one of them.
        EXPECT_EQ(CommandTable::Find(id, strlen(id)), &CommandTable::Rows()[i]);
    }
}

// ---- Parameters reach the operation as the row says -----------------------

class RecordingBackend : public CommandBackend {
public:
    // Keeps only the last command's operation and parameters. Texts are copied by their length, so
    // a NUL within one would show up in the comparison; null data is recorded as an empty text.
    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override {
        op = row.operation;
        texts.clear();
        numbers.clear();
        for (int i = 0; i < row.paramCount; ++i) {
            texts.push_back(std::string(args.text[i].m_pData ? args.text[i].m_pData : "", args.text[i].m_nLength));
            numbers.push_back(args.number[i]);
        }
        out->rc = rc;
    }
    // Adapter and bridge give different fixed texts, so the reply shows which of the two the
    // dispatcher asked for its message.
    std::string AdapterResult(CommandTable::Adapter) override { return "adapter"; }
    std::string BridgeResult() override { return "bridge"; }
    int rc = 0;
    std::string op;
    std::vector<std::string> texts;
    std::vector<int> numbers;
};

TEST_F(Dispatcher, ParametersAsTheRowSays) {
    RecordingBackend rec;
    app.SetBackend(&rec);
    Json::Value p(Json::objectValue);
    p["0"] = "abc";
    p["1"] = "30";
    p["2"] = "x%41y";
    send(body("SignedData", "S1", p).c_str());
    ASSERT_EQ(rec.texts.size(), 3u);
    // This row's first text gets the SessionID appended: "abc" + "S1".
    EXPECT_EQ(rec.texts[0], "abcS1");
    EXPECT_EQ(rec.numbers[1], 30);
    EXPECT_EQ(rec.texts[2], "xAy");

    // "%00" cuts the text to "ab" before the SessionID is appended, which gives "abS1". Number
    // parameters are not percent-decoded: "%33%30" would be "30" as text, but as a number it
    // yields 0.
    p["0"] = "ab%00cd";
    p["1"] = "%33%30";
    send(body("SignedData", "S1", p).c_str());
    EXPECT_EQ(rec.texts[0], "abS1");
    EXPECT_EQ(rec.numbers[1], 0);

    Json::Value q(Json::objectValue);
    q["0"] = 7;       // a number where text is read: read as empty
    // This row reads its one parameter by name and not by position; the 7 under "0" leaves no
    // trace in the result.
    q["binyIDN"] = "900101";
    send(body("isValidCertVID", "S1", q).c_str());
    EXPECT_EQ(rec.op, "isValidCertVID");
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0], "900101");

    Json::Value f(Json::objectValue);
    f["0"] = "5";
    f["1"] = "0";
    f["2"] = "t";
    send(body("SignedData_PKCS7", "S1", f).c_str());
    // This row's first two parameters are flags: "5" arrives as 1 and "0" as 0, so the operation
    // never sees the 5.
    EXPECT_EQ(rec.numbers[0], 1);
    EXPECT_EQ(rec.numbers[1], 0);
    EXPECT_EQ(rec.texts[2], "t");
}

TEST_F(Dispatcher, CodeAndMessageRules) {
    RecordingBackend rec;
    app.SetBackend(&rec);
    rec.rc = 0;
    // For this row a return value of 0 means failure and is reported as 1, while another value
    // such as the 5 below passes through unchanged.
    EXPECT_EQ(send(body("Init", "S1").c_str()).json["ResultCode"].asInt(), 1);
    rec.rc = 5;
    Reply r = send(body("Init", "S1").c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 5);
    // `rec.rc` is still 5 from here on. GetCertInfo and SetInitOption report 0 all the same, while
    // Login passes the 5 on.
    r = send(body("GetCertInfo", "S1").c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    r = send(body("SetInitOption", "S1").c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_FALSE(r.json.isMember("ResultMessage"));
    r = send(body("Login", "S1").c_str());
    EXPECT_EQ(r.json["ResultCode"].asInt(), 5);
    EXPECT_EQ(r.json["ResultMessage"].asString(), "bridge");
    r = send(body("PKI_Encrypt", "S1").c_str());
    EXPECT_EQ(r.json["ResultMessage"].asString(), "adapter");
    r = send(body("XBSP_GetUserDN", "S1").c_str());
    EXPECT_FALSE(r.json.isMember("ResultMessage"));
}

}  // namespace

// ---- A row's certificate check runs ahead, outside the command lock --------

// RunCheck of the page "slow" waits until another page's command has run:
// it can only end when the dispatcher does not hold the command lock while
// it runs. The steps are recorded in order.
class CheckingBackend : public CommandBackend {
public:
    void Run(const CommandTable::Row& row, CommandArgs&, CommandOutcome* out) override {
        std::lock_guard<std::mutex> g(m);
        // Steps are named by the row's operation, not its MessageID, so PKI_Init shows up as "run
        // Init". " held" is added when a check was handed over before the command ran.
        steps.push_back(std::string("run ") + row.operation + (held ? " held" : ""));
        ran.notify_all();
        out->rc = 0;
    }
    std::string AdapterResult(CommandTable::Adapter) override { return ""; }
    std::string BridgeResult() override { return ""; }
    // The check is a string on the heap that carries the page's origin, by which RunCheck decides
    // what to wait for. It belongs to the dispatcher until HoldCheck takes it over.
    void* PrepareCheck(const CommandTable::Row& row, CommandArgs& args) override {
        std::lock_guard<std::mutex> g(m);
        steps.push_back(std::string("prepare ") + row.operation);
        return new std::string(args.caller.origin);
    }
    // `checking` is raised and signalled before the wait, so the test can tell that a check is
    // under way. Both waits let go of `m`, which allows other commands to record their steps, and
    // both end after 5 seconds, so a dispatcher that held its lock here would give a failure and
    // not a deadlock.
    void RunCheck(void* check) override {
        std::unique_lock<std::mutex> g(m);
        steps.push_back("check");
        ++checking;
        ran.notify_all();
        if (*static_cast<std::string*>(check) == "https://slow.example")
            othersRan = ran.wait_for(g, std::chrono::seconds(5), [this] { return steps.back() == "run Init"; });
        else
            ran.wait_for(g, std::chrono::seconds(5), [this] { return release; });
        --checking;
    }
    // Called with the check before the command runs and with null after it. Each call frees what
    // was held before, so the null call releases the check; it is left out of `steps`, and
    // deleting null on the first call does nothing.
    void HoldCheck(void* check) override {
        std::lock_guard<std::mutex> g(m);
        if (check) steps.push_back("hold");
        delete static_cast<std::string*>(held);
        held = check;
    }
    std::mutex m;
    std::condition_variable ran;
    std::vector<std::string> steps;
    void* held = nullptr;
    int checking = 0;
    bool othersRan = false;
    bool release = false;
};

TEST_F(Dispatcher, CertificateCheckRunsOutsideTheCommandLock) {
    CheckingBackend be;
    app.SetBackend(&be);
    Json::Value p(Json::objectValue);
    p["1"] = "data";
    std::thread slow([&] { send(body("EnvelopData", "S1", p).c_str(), "https://slow.example"); });
    {
        std::unique_lock<std::mutex> g(be.m);
        // PKI_Init may be sent only once the check is running. Sent earlier, it could run before
        // the check began, and the steps would come in another order.
        be.ran.wait_for(g, std::chrono::seconds(5), [&] { return be.checking > 0; });
        EXPECT_EQ(be.checking, 1);
    }
    // Another page's command runs while the check waits.
    send(body("PKI_Init", "S2").c_str());
    slow.join();
    // False would mean that the check gave up after 5 seconds, because PKI_Init could not get the
    // command lock while it ran.
    EXPECT_TRUE(be.othersRan);
    // The other page's command falls between the check and its hand-over, whereas "hold" stands
    // directly before the command that uses the check.
    const std::vector<std::string> want = {"prepare EnvelopData", "check", "run Init", "hold",
                                           "run EnvelopData held"};
    EXPECT_EQ(be.steps, want);
    EXPECT_EQ(be.held, nullptr);
    // A row that checks nothing prepares nothing.
    be.steps.clear();
    send(body("Encrypt", "S1", p).c_str(), "https://slow.example");
    EXPECT_EQ(be.steps, std::vector<std::string>{"run Encrypt"});
    app.SetBackend(nullptr);
}

// One origin's checks run two at a time; a third waits for a slot (not
// failed at once) and makes its own check as soon as one is given back.
TEST_F(Dispatcher, OneOriginsThirdCheckWaitsForASlot) {
    CheckingBackend be;
    app.SetBackend(&be);
    Json::Value p(Json::objectValue);
    p["1"] = "data";
    std::vector<std::thread> pages;
    // Both pages have the default origin but different SessionIDs, so it is the origin's share of
    // slots that they use up, not a limit of one session.
    for (int i = 0; i < 2; ++i)
        pages.emplace_back([&, i] { send(body("EnvelopData", "S" + std::to_string(i), p).c_str()); });
    {
        std::unique_lock<std::mutex> g(be.m);
        be.ran.wait_for(g, std::chrono::seconds(5), [&] { return be.checking == 2; });
        EXPECT_EQ(be.checking, 2);
    }
    pages.emplace_back([&] { send(body("EnvelopData", "S9", p).c_str()); });
    // That something does not happen cannot be waited for; the pause gives the third page time to
    // start a check if it wrongly could.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> g(be.m);
        // The third waits: no check of its own yet, and no command ran.
        EXPECT_EQ(std::count(be.steps.begin(), be.steps.end(), "check"), 2);
        EXPECT_EQ(std::count(be.steps.begin(), be.steps.end(), "run EnvelopData held"), 0);
        // `release` stays true, so the third page's check, which starts later, ends at once.
        be.release = true;
    }
    be.ran.notify_all();
    for (std::thread& t : pages) t.join();
    // Three checks for three commands: the third page made its own once a slot came free and did
    // not go on without one.
    EXPECT_EQ(std::count(be.steps.begin(), be.steps.end(), "check"), 3);
    EXPECT_EQ(std::count(be.steps.begin(), be.steps.end(), "run EnvelopData held"), 3);
    app.SetBackend(nullptr);
}
