// The server core through mg_start: option and port errors, the access
// list, redirect, logs, passwords-file lookup, the worker pool and the stop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "CaseName.h"
#include "HttpServerInternal.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

// Collects what the server reports through cry.
struct LogSink {
    std::mutex m;
    std::string text;
    bool has(const std::string& part) {
        std::lock_guard<std::mutex> lk(m);
        return text.find(part) != std::string::npos;
    }
};
LogSink* g_sink = nullptr;
int logToSink(mg_connection*, const char* text) {
    if (g_sink) {
        std::lock_guard<std::mutex> lk(g_sink->m);
        g_sink->text += text;
        g_sink->text += "\n";
    }
    return 1;
}

class Core : public ::testing::Test {
protected:
    void SetUp() override { g_sink = &sink; }
    void TearDown() override {
        if (ctx) mg_stop(ctx);
        g_sink = nullptr;
    }
    // Starts with the given options plus the callbacks; null on failure.
    mg_context* start(std::vector<std::string> options, mg_request_callback cb = recordingCallback) {
        std::vector<const char*> list;
        for (auto& o : options) list.push_back(o.c_str());
        list.push_back(nullptr);
        server_callbacks callbacks{};
        callbacks.on_request = cb;
        callbacks.on_log = logToSink;
        mg_context* c = mg_start(&callbacks, &seen, list.data());
        signal(SIGCHLD, SIG_DFL);
        return c;
    }
    // Starts on "127.0.0.1:<port>" of a free port, with another port when a
    // concurrent process took the one probed.
    mg_context* startOnFreePort(int* port, std::vector<std::string> rest, mg_request_callback cb = recordingCallback) {
        for (int attempt = 0; attempt < 5; attempt++) {
            *port = freePort();
            std::vector<std::string> options = {"listening_ports", "127.0.0.1:" + std::to_string(*port)};
            options.insert(options.end(), rest.begin(), rest.end());
            if (mg_context* c = start(options, cb)) return c;
            if (!sink.has("cannot bind")) return nullptr;
        }
        return nullptr;
    }
    LogSink sink;
    Seen seen;
    mg_context* ctx = nullptr;
};

// "{free}" in a case stands for 127.0.0.1 and a port found free, for items
// the server binds before it reaches the bad one.
struct PortCase {
    const char* name;
    const char* ports;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }
const PortCase kBadPorts[] = {
    {"zero", "0"},           {"too_big", "65536"},          {"suffix_x", "80x"},
    {"address_only", "1.2.3.4"}, {"address_port_zero", "127.0.0.1:0"}, {"octet_256", "256.0.0.1:8080"},
    {"v6_no_port", "[::1]:"}, {"v6_other", "[::2]:8080"},  {"negative", "-80"},
    {"blank", " 8080"},      {"empty_item", "{free},,"},
};
class BadPort : public Core, public ::testing::WithParamInterface<PortCase> {};
TEST_P(BadPort, StartFails) {
    int fds = openFds();
    std::string ports = GetParam().ports;
    size_t mark = ports.find("{free}");
    // A concurrent process may take the port probed; then another is tried.
    for (int attempt = 0; attempt < 5; attempt++) {
        std::string listed = ports;
        if (mark != std::string::npos) listed.replace(mark, 6, "127.0.0.1:" + std::to_string(freePort()));
        EXPECT_EQ(start({"listening_ports", listed}), nullptr);
        if (mark == std::string::npos || !sink.has("cannot bind")) break;
        sink.text.clear();
    }
    EXPECT_TRUE(sink.has("invalid port spec. Expecting list of: [IP_ADDRESS:]PORT[s|r]")) << sink.text;
    EXPECT_EQ(openFds(), fds);
}
INSTANTIATE_TEST_SUITE_P(Items, BadPort, ::testing::ValuesIn(kBadPorts), qxtest::ByName());

TEST_F(Core, TlsPortWithoutCertificate) {
    EXPECT_EQ(start({"listening_ports", "127.0.0.1:" + std::to_string(freePort()) + "s"}), nullptr);
    EXPECT_TRUE(sink.has("Cannot add SSL socket, is -ssl_certificate option set?")) << sink.text;
}

TEST_F(Core, OptionErrors) {
    EXPECT_EQ(start({"no_such_option", "1"}), nullptr);
    EXPECT_TRUE(sink.has("Invalid option: no_such_option"));
    std::vector<const char*> list = {"num_threads", nullptr, nullptr};
    server_callbacks cb{};
    cb.on_log = logToSink;
    EXPECT_EQ(mg_start(&cb, nullptr, list.data()), nullptr);
    EXPECT_TRUE(sink.has("num_threads: option value cannot be NULL"));
    EXPECT_EQ(start({"listening_ports", "127.0.0.1:" + std::to_string(freePort()), "global_auth_file",
                     "/nonexistent/passwords"}),
              nullptr);
    EXPECT_TRUE(sink.has("Cannot open /nonexistent/passwords"));
}

TEST_F(Core, DuplicateKeepsLaterAndDefaultsFill) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "3", "num_threads", "2"});
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(sink.has("warning: num_threads: duplicate option"));
    EXPECT_STREQ(mg_get_option(ctx, "num_threads"), "2");
    EXPECT_STREQ(mg_get_option(ctx, "enable_keep_alive"), "no");
    EXPECT_STREQ(mg_get_option(ctx, "cgi_pattern"), "**.cgi$|**.pl$|**.php$");
    EXPECT_STREQ(mg_get_option(ctx, "max_body_size"), "16777216");
    EXPECT_STREQ(mg_get_option(ctx, "access_log_file"), "");
    EXPECT_EQ(mg_get_option(ctx, "nothing"), nullptr);
    EXPECT_STREQ(mg_version(), "3.9");
    const char** names = mg_get_valid_option_names();
    int n = 0;
    while (names[n * 2]) n++;
    EXPECT_EQ(n, 34);
}

TEST_F(Core, KeepAliveOffClosesAfterEachReply) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "2"});
    ASSERT_NE(ctx, nullptr);
    PlainClient c(port);
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    Reply r = c.read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
}

struct AclCase {
    const char* name;
    const char* acl;
    bool starts;
    bool admitsLoopback;
};
void PrintTo(const AclCase& c, std::ostream* os) { *os << c.name; }
const AclCase kAcls[] = {
    {"loopback_only", "-0.0.0.0/0,+127.0.0.1", true, true},
    {"deny_all", "-0.0.0.0/0", true, false},
    {"net8", "+127.0.0.0/8", true, true},
    {"other_net", "+10.0.0.0/8", true, false},
    {"last_match_wins", "+127.0.0.1,-127.0.0.0/8", true, false},
    {"no_sign", "127.0.0.1", false, false},
    {"bad_mask", "+127.0.0.1/40", false, false},
};
class Acl : public Core, public ::testing::WithParamInterface<AclCase> {};
TEST_P(Acl, Table) {
    const AclCase& c = GetParam();
    int port = 0;
    ctx = startOnFreePort(&port, {"access_control_list", c.acl});
    ASSERT_EQ(ctx != nullptr, c.starts) << sink.text;
    if (!c.starts) {
        EXPECT_TRUE(sink.has("check_acl: subnet must be [+|-]x.x.x.x[/x]"));
        return;
    }
    PlainClient client(port);
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    Reply r = client.read();
    if (c.admitsLoopback) {
        EXPECT_EQ(r.status, 200);
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(eventually([&] { return sink.has("accept_new_connection: 127.0.0.1 is not allowed to connect"); }));
    }
}
INSTANTIATE_TEST_SUITE_P(Lists, Acl, ::testing::ValuesIn(kAcls), qxtest::ByName());

TEST_F(Core, RedirectListenerPointsToTls) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    const std::vector<uint8_t>& cert = TlsMaterial::get().certDer;
    const std::vector<uint8_t>& key = TlsMaterial::get().keyDer;
    int plain = freePort();
    int tls = freePort();
    ctx = start({"listening_ports", "127.0.0.1:" + std::to_string(plain) + "r,127.0.0.1:" + std::to_string(tls) + "s",
                 "ssl_certificate_bin", std::string(cert.begin(), cert.end()), "ssl_certificate_bin_len",
                 std::to_string(cert.size()), "ssl_privatekey_bin", std::string(key.begin(), key.end()),
                 "ssl_privatekey_bin_len", std::to_string(key.size())});
    // The borrowed DER options above point into temporaries that are gone;
    // the TLS context already holds its own copies.
    ASSERT_NE(ctx, nullptr) << sink.text;
    Reply r = roundTrip(plain, "GET /a/b?q=1 HTTP/1.1\r\nHost: localhost:" + std::to_string(plain) + "\r\n\r\n");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), "https://localhost:" + std::to_string(tls) + "/a/b");
}

TEST_F(Core, AccessLog) {
    qxtest::TempDir dir;
    int port = 0;
    std::string access = dir.file("access.log");
    ctx = startOnFreePort(&port, {"access_log_file", access, "enable_keep_alive", "yes"});
    ASSERT_NE(ctx, nullptr);
    Reply r = roundTrip(port, "GET /logged HTTP/1.1\r\nHost: localhost\r\nReferer: http://r.example/\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(r.status, 200);
    std::string line;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(access);
        return static_cast<bool>(std::getline(in, line));
    }));
    EXPECT_EQ(line.compare(0, 14, "127.0.0.1 - - "), 0) << line;
    EXPECT_NE(line.find("] \"GET /logged HTTP/1.1\" 200 16 \"http://r.example/\" -"), std::string::npos) << line;
}

TEST_F(Core, ErrorLogWithoutLogCallback) {
    qxtest::TempDir dir;
    int port = freePort();
    std::string errors = dir.file("error.log");
    const std::string ports = "127.0.0.1:" + std::to_string(port);
    const char* options[] = {"listening_ports", ports.c_str(), "error_log_file", errors.c_str(),
                             "access_control_list", "-0.0.0.0/0", nullptr};
    ctx = mg_start(nullptr, nullptr, options);
    ASSERT_NE(ctx, nullptr);
    signal(SIGCHLD, SIG_DFL);
    EXPECT_EQ(roundTrip(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 0);
    std::string line;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(errors);
        return static_cast<bool>(std::getline(in, line));
    }));
    EXPECT_EQ(line.size() > 13 && line[0] == '[' && line[11] == ']', true) << line;
    EXPECT_NE(line.find("] [error] [client ] accept_new_connection: 127.0.0.1 is not allowed to connect"),
              std::string::npos)
        << line;
}

TEST_F(Core, ProtectUriWithMissingFileFallsBackToGlobal) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("pw"), "u:agent.localdomain:" + std::string(32, 'a') + "\n");
    int port = 0;
    ctx = startOnFreePort(&port, {"protect_uri", "/=/nonexistent/pw",
                 "global_auth_file", dir.file("pw")});
    ASSERT_NE(ctx, nullptr);
    Reply r = roundTrip(port, "GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(sink.has("check_authorization: cannot open /nonexistent/pw"));
    EXPECT_NE(r.header("WWW-Authenticate").find("realm=\"agent.localdomain\""), std::string::npos);
}

TEST_F(Core, NoPasswordsFileAuthorizesAll) {
    int port = 0;
    ctx = startOnFreePort(&port, {"document_root", "/nonexistent-root"});
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(roundTrip(port, "GET /x HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 200);
}

// Holds each request until `target` of them run at once.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int inflight = 0;
    int maxInflight = 0;
    int target = 0;
};
Gate* g_gate = nullptr;
int gatedCallback(mg_connection* conn) {
    Gate* g = g_gate;
    std::unique_lock<std::mutex> lk(g->m);
    g->inflight++;
    g->maxInflight = std::max(g->maxInflight, g->inflight);
    g->cv.notify_all();
    g->cv.wait_for(lk, std::chrono::seconds(60), [g] { return g->maxInflight >= g->target; });
    g->inflight--;
    lk.unlock();
    return recordingCallback(conn);
}

TEST_F(Core, WorkersRunConcurrentlyAndStopWaitsForThem) {
    Gate gate;
    gate.target = 6;
    g_gate = &gate;
    // Threads of servers stopped by earlier tests may still be on their way out.
    eventually([] { return threadCount() == 1; }, 5000);
    int threadsBefore = threadCount();
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "6"}, gatedCallback);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(threadCount(), threadsBefore + 7);
    std::vector<std::thread> clients;
    std::atomic<int> ok{0};
    // Eight connections for six workers: two wait in the ring.
    for (int i = 0; i < 8; i++) {
        clients.emplace_back([&, i] {
            Reply r = roundTrip(port, "GET /w" + std::to_string(i) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
            if (r.status == 200) ok++;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(gate.maxInflight, 6);
    mg_stop(ctx);
    ctx = nullptr;
    g_gate = nullptr;
    // The detached threads have left their loops; the system may take a
    // moment more to reap them.
    EXPECT_TRUE(eventually([&] { return threadCount() == threadsBefore; })) << threadCount();
    EXPECT_TRUE(canBind(AF_INET, port));
}

TEST_F(Core, IdleKeptAliveConnectionEndsAfterTheTimeout) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "2", "enable_keep_alive", "yes", "request_timeout_ms", "300"});
    ASSERT_NE(ctx, nullptr);
    PlainClient c(port);
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(c.read().header("Connection"), "keep-alive");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

int bigCallback(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    ri->response_data = static_cast<char*>(calloc(1, 3001));
    memset(ri->response_data, 'b', 3000);
    ri->response_len = 3000;
    return 0;
}

TEST_F(Core, ThrottleLimitsTheSendRate) {
    int port = 0;
    // Other keys that do not apply to this request: another address, another prefix.
    ctx = startOnFreePort(&port, {"throttle", "*=2m,/slow=1k,127.0.0.2=9m,/other=5m"}, bigCallback);
    ASSERT_NE(ctx, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    Reply r = roundTrip(port, "GET /slow/x HTTP/1.1\r\nHost: localhost\r\n\r\n");
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.body, std::string(3000, 'b'));
    // About 3100 bytes at 1 KiB a second: at least three one-second pauses.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
}

TEST_F(Core, StopWhileClientsIdle) {
    int port = 0;
    int fds = openFds();
    ctx = startOnFreePort(&port, {"num_threads", "2", "enable_keep_alive", "yes", "request_timeout_ms", "60000"});
    ASSERT_NE(ctx, nullptr);
    // One idle kept-alive connection and one that never sent anything.
    PlainClient idle(port);
    ASSERT_TRUE(idle.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(idle.read().status, 200);
    PlainClient silent(port);
    ASSERT_TRUE(silent.ok());
    auto t0 = std::chrono::steady_clock::now();
    mg_stop(ctx);
    ctx = nullptr;
    // The stop does not wait for the 60 s receive limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_TRUE(idle.closedByPeer());
    EXPECT_TRUE(silent.closedByPeer());
    EXPECT_EQ(openFds(), fds + 2);  // the two client sockets
}

// Peers that never finish their head hold no worker: with one worker and
// many of them open, a whole request is still answered at once.
TEST_F(Core, SlowHeadsHoldNoWorker) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "1", "request_timeout_ms", "60000"});
    ASSERT_NE(ctx, nullptr);
    std::vector<std::unique_ptr<PlainClient>> slow;
    for (int i = 0; i < 50; i++) {
        slow.emplace_back(new PlainClient(port));
        ASSERT_TRUE(slow.back()->send("POST /slow HTTP/1.1\r\nHost: loc"));
    }
    PlainClient body(port);
    ASSERT_TRUE(body.send("POST /b HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\nContent-Length: 10\r\n\r\n12345"));
    auto t0 = std::chrono::steady_clock::now();
    Reply r = roundTrip(port, "GET /now HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// At the connection cap (from the descriptor limit) the connection that made
// the least progress gives way, once the newer ones had a moment to send
// their first bytes, and the descriptors stay bounded.
TEST_F(Core, ConnectionCapDropsLeastProgressFirst) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int fds = openFds();
    struct rlimit low = saved;
    low.rlim_cur = 128 + 20;  // the server keeps 128 for the rest of the process: 20 connections
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "2", "request_timeout_ms", "60000"});
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_NE(ctx, nullptr);
    // One that sent part of a head, then more that sent nothing, in two
    // batches a moment apart.
    PlainClient progressed(port);
    ASSERT_TRUE(progressed.send("GET /kept HTTP/1.1\r\nHost: localhost\r\n"));
    std::vector<std::unique_ptr<PlainClient>> idle;
    for (int batch = 0; batch < 2; batch++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        for (int i = 0; i < 19; i++) idle.emplace_back(new PlainClient(port));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Reply r = roundTrip(port, "GET /now HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    // The server's three, the clients' and at most 20 connections of the server.
    EXPECT_LE(openFds(), fds + 3 + 39 + 20);
    // The one with progress is still served; the oldest silent ones went.
    ASSERT_TRUE(progressed.send("\r\n"));
    EXPECT_EQ(progressed.read().status, 200);
    EXPECT_TRUE(idle.front()->closedByPeer());
}

// A connection that has just arrived is spared at the cap while older ones
// can give way, even those that sent part of a head long ago.
TEST_F(Core, ConnectionCapSparesNewConnections) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 128 + 20;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "2", "request_timeout_ms", "60000"});
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_NE(ctx, nullptr);
    std::vector<std::unique_ptr<PlainClient>> old;
    for (int i = 0; i < 20; i++) {
        old.emplace_back(new PlainClient(port));
        ASSERT_TRUE(old.back()->send("GET /old HTTP/1.1\r\nHost: localhost\r\n"));
    }
    // Past their first seconds, then a new connection that has sent nothing
    // yet, and more after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    PlainClient fresh(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::unique_ptr<PlainClient>> later;
    for (int i = 0; i < 5; i++) later.emplace_back(new PlainClient(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fresh.send("GET /fresh HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(fresh.read().status, 200);
    // Six over the cap of 20: six of the old ones gave way (which six
    // depends on when the loop read each one's bytes), none of the new:
    // the fresh one was answered and the later ones stay.
    size_t closed = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        closed = std::count_if(old.begin(), old.end(), [](auto& c) { return c->closedNow(); });
        if (closed >= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(closed, 6u);
    for (auto& c : later) EXPECT_FALSE(c->closedNow());
}

// The listening sockets take as long a queue of new connections as the
// system allows, so that a burst at the cap waits there instead of being
// dropped for SYN retries.
TEST_F(Core, ListenBacklogIsTheSystemMaximum) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "1"});
    ASSERT_NE(ctx, nullptr);
    int most = SOMAXCONN;
    std::ifstream("/proc/sys/net/core/somaxconn") >> most;
    // ss shows a listener's backlog in its Send-Q column.
    std::string out = run("ss -Hltn 'sport = :" + std::to_string(port) + "'");
    char state[32] = "";
    unsigned recvq = 0, sendq = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%31s %u %u", state, &recvq, &sendq), 3) << out;
    EXPECT_EQ(static_cast<int>(sendq), most) << out;
}

// A reply of about 8 kB for every request.
int eightKilobytes(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    ri->response_len = 8000;
    ri->response_data = static_cast<char*>(calloc(1, 8001));
    memset(ri->response_data, 'r', 8000);
    return 0;
}

// Peers that pipeline requests and never read their replies hold no worker:
// what their sockets do not take waits for the event loop, and another
// client is answered at once.
TEST_F(Core, PeersThatNeverReadHoldNoWorker) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "2", "enable_keep_alive", "yes", "request_timeout_ms", "3000"},
                          eightKilobytes);
    ASSERT_NE(ctx, nullptr);
    std::string pipelined;
    for (int i = 0; i < 2000; i++) pipelined += "GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::vector<std::unique_ptr<PlainClient>> stuck;
    for (int i = 0; i < 6; i++) {
        stuck.emplace_back(new PlainClient(port));
        ASSERT_TRUE(stuck.back()->send(pipelined));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        Reply r = roundTrip(port, "GET /now HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), 8000u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000)) << "request " << i;
    }
    // What a stuck peer's socket took is its replies in order, whole.
    Reply first = stuck.front()->read();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, std::string(8000, 'r'));
}

// Requests that take a turn (mg_take_turn) for work that waits: how many run
// at once, and what each saw of its request when it ran.
struct TurnLog {
    std::mutex m;
    int running = 0;
    int most = 0;
    int calls = 0;
    std::vector<std::string> seen;
    int64_t waitMs = 60000;  // how long a request may wait for its turn
    int workMs = 300;        // how long a turn's work takes ("/heavyhold": holdMs)
    int holdMs = 300;
    // Set (with ended notified) to end a "/heavyhold" before its holdMs.
    bool released = false;
    std::condition_variable ended;
};
TurnLog* g_turns = nullptr;

// "/heavy..." takes a turn and then works for 300 ms; anything else is
// answered at once. Replies with the path and body it saw.
int turnTaking(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    std::string path = ri->uri;
    bool heavy = path.compare(0, 6, "/heavy") == 0;
    if (heavy) {
        {
            std::lock_guard<std::mutex> lk(g_turns->m);
            g_turns->calls++;
        }
        if (!mg_take_turn(conn, g_turns->waitMs)) return 0;
        {
            std::lock_guard<std::mutex> lk(g_turns->m);
            g_turns->most = std::max(g_turns->most, ++g_turns->running);
        }
        std::unique_lock<std::mutex> lk(g_turns->m);
        if (path.compare(0, 10, "/heavyhold") == 0)
            g_turns->ended.wait_for(lk, std::chrono::milliseconds(g_turns->holdMs), [] { return g_turns->released; });
        else
            g_turns->ended.wait_for(lk, std::chrono::milliseconds(g_turns->workMs), [] { return false; });
        g_turns->running--;
    }
    std::string text = path + " " + (ri->request_data ? std::string(ri->request_data) : "-");
    ri->response_data = static_cast<char*>(calloc(1, text.size() + 1));
    memcpy(ri->response_data, text.data(), text.size());
    ri->response_len = static_cast<int64_t>(text.size());
    return 0;
}

// One origin's requests that wait for shared work take only their share of
// the workers; the rest wait outside them, every one is answered in turn
// with the request it sent, and another request finds a worker at once.
TEST_F(Core, TurnsLeaveWorkersForOtherRequests) {
    TurnLog log;
    g_turns = &log;
    int port = 0;
    // Three workers: one turn in all, one per origin.
    ctx = startOnFreePort(&port, {"num_threads", "3", "enable_keep_alive", "yes", "allowed_origins",
                                  "https://o.example"}, turnTaking);
    ASSERT_NE(ctx, nullptr);
    const int kHeavy = 6;
    std::vector<Reply> replies(kHeavy);
    std::vector<std::thread> clients;
    for (int i = 0; i < kHeavy; i++) {
        clients.emplace_back([&, i] {
            std::string body = "body" + std::to_string(i);
            replies[i] = roundTrip(port, "POST /heavy%2541 HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\n"
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; i++) {
        auto t0 = std::chrono::steady_clock::now();
        Reply r = roundTrip(port, "GET /light HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.body, "/light -");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000)) << "request " << i;
    }
    for (auto& t : clients) t.join();
    for (int i = 0; i < kHeavy; i++) {
        EXPECT_EQ(replies[i].status, 200);
        EXPECT_EQ(replies[i].body, "/heavy%41 body" + std::to_string(i));
    }
    EXPECT_EQ(log.most, 1);
    EXPECT_GT(log.calls, kHeavy);  // some were called again when their turn came
    g_turns = nullptr;
}

// What the requests that wait for a turn come to, with one turn in all that
// a "/heavyhold" request holds.
class Turns : public Core {
protected:
    void SetUp() override {
        Core::SetUp();
        g_turns = &log;
    }
    void TearDown() override {
        if (ctx) mg_stop(ctx);
        ctx = nullptr;
        for (auto& t : threads) t.join();
        g_turns = nullptr;
        Core::TearDown();
    }
    // cap > 0: a descriptor limit at the start that gives the server a
    // connection cap of cap. tlsPort: a TLS listener beside, on a port found
    // free.
    void startServer(int cap = 0, int* tlsPort = nullptr) {
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        if (cap > 0) {
            struct rlimit low = saved;
            low.rlim_cur = 128 + cap;  // the server keeps 128 for the rest of the process
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        }
        const TlsMaterial& tls = TlsMaterial::get();
        for (int attempt = 0; attempt < 5 && !ctx; attempt++) {
            port = freePort();
            std::string ports = "127.0.0.1:" + std::to_string(port);
            std::vector<std::string> options = {"num_threads", "3", "enable_keep_alive", "yes", "allowed_origins",
                                                "https://o.example,https://p.example"};
            if (tlsPort) {
                *tlsPort = freePort();
                ports += ",127.0.0.1:" + std::to_string(*tlsPort) + "s";
                options.insert(options.end(),
                               {"ssl_certificate_bin", std::string(tls.certDer.begin(), tls.certDer.end()),
                                "ssl_certificate_bin_len", std::to_string(tls.certDer.size()), "ssl_privatekey_bin",
                                std::string(tls.keyDer.begin(), tls.keyDer.end()), "ssl_privatekey_bin_len",
                                std::to_string(tls.keyDer.size())});
            }
            options.insert(options.begin(), {"listening_ports", ports});
            ctx = start(options, turnTaking);
            if (!ctx && !sink.has("cannot bind")) break;
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        ASSERT_NE(ctx, nullptr) << sink.text;
    }
    static std::string heavy(const std::string& path, const std::string& origin = "https://o.example") {
        return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin +
               "\r\nContent-Length: 4\r\n\r\nbody";
    }
    int calls() {
        std::lock_guard<std::mutex> lk(log.m);
        return log.calls;
    }
    // Waits (at most 5 s) until the callback was called n times in all.
    bool waitCalls(int n) {
        for (int i = 0; i < 500 && calls() < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls() >= n;
    }
    // A request that holds the one turn for holdMs, answered in holder.
    void hold(int holdMs) {
        log.holdMs = holdMs;
        threads.emplace_back([this] { holder = roundTrip(port, heavy("/heavyhold")); });
        ASSERT_TRUE(waitCalls(1));
    }
    TurnLog log;
    int port = 0;
    Reply holder;
    std::vector<std::thread> threads;
};

// A request waiting for its turn whose peer leaves (a page's aborted fetch)
// ends at once: its descriptor and body go while the turn is still held,
// and it never runs; the next request gets the turn when it is free.
TEST_F(Turns, WaitingRequestEndsWithItsPeer) {
    log.workMs = 10;
    startServer();
    int before = openFds();
    hold(5000);
    {
        std::vector<std::unique_ptr<PlainClient>> leaving;
        for (int i = 0; i < 20; i++) {
            leaving.emplace_back(new PlainClient(port));
            ASSERT_TRUE(leaving.back()->send(heavy("/heavy" + std::to_string(i))));
        }
        ASSERT_TRUE(waitCalls(21));
    }
    // The holder's two ends are all that is left.
    int open = 0;
    for (int i = 0; i < 100 && (open = openFds()) > before + 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(open, before + 2);
    EXPECT_EQ(log.most, 1);
    Reply next = roundTrip(port, heavy("/heavy-next"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "/heavy-next body");
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(holder.status, 200);
    // The holder, the twenty that left (once each) and the next, twice.
    EXPECT_EQ(calls(), 23);
}

// Each origin has at most MG_TURN_WAITERS requests waiting: one more is
// refused at once with a 503 its page can read, while another origin's
// requests still wait and are answered in turn.
TEST_F(Turns, EachOriginsWaitingRequestsAreBounded) {
    log.workMs = 5;
    startServer();
    hold(4000);
    const int kOver = 3;
    std::vector<std::unique_ptr<PlainClient>> waiting;
    for (int i = 0; i < MG_TURN_WAITERS + kOver; i++) {
        waiting.emplace_back(new PlainClient(port));
        ASSERT_TRUE(waiting.back()->send(heavy("/heavy" + std::to_string(i))));
    }
    std::unique_ptr<PlainClient> other(new PlainClient(port));
    ASSERT_TRUE(other->send(heavy("/heavy-p", "https://p.example")));
    ASSERT_TRUE(waitCalls(1 + MG_TURN_WAITERS + kOver + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int refused = 0, answered = 0;
    for (auto& c : waiting) {
        if (!c->hasData()) continue;
        Reply r = c->read();
        if (r.status != 503) continue;
        refused++;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://o.example");
        EXPECT_EQ(r.header("Retry-After"), "1");
    }
    EXPECT_EQ(refused, kOver);
    EXPECT_EQ(other->read().body, "/heavy-p body");
    for (auto& c : waiting) {
        Reply r = c->read();
        if (r.status == 200) answered++;
    }
    EXPECT_EQ(answered, MG_TURN_WAITERS);
}

// Connections that never bring a whole request, opened one every gapMs on
// a thread until count are open: each sends its kind's first bytes; a
// trickling one then sends a byte more every 100 ms, as a head that keeps
// moving. They stay open until the flood ends.
class Flood {
public:
    struct Kind {
        int port;
        std::string first;
        bool trickle;
    };
    Flood(std::vector<Kind> kinds, int count, int gapMs)
        : m_thread([this, kinds, count, gapMs] { run(kinds, count, gapMs); }) {}
    ~Flood() { end(); }
    void end() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Of those opened, how many the server closed (call after end()).
    size_t closedByServer() {
        return std::count_if(m_conns.begin(), m_conns.end(), [](auto& c) { return c.first->closedNow(); });
    }
    size_t opened() const { return m_conns.size(); }

private:
    void run(const std::vector<Kind>& kinds, int count, int gapMs) {
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            auto now = std::chrono::steady_clock::now();
            if (static_cast<int>(m_conns.size()) < count && now >= next) {
                const Kind& kind = kinds[m_conns.size() % kinds.size()];
                m_conns.emplace_back(std::unique_ptr<PlainClient>(new PlainClient(kind.port)), kind.trickle);
                m_conns.back().first->send(kind.first);
                next = now + std::chrono::milliseconds(gapMs);
            }
            if (now >= m_trickleAt) {
                for (auto& c : m_conns)
                    if (c.second) c.first->send("a");
                m_trickleAt = now + std::chrono::milliseconds(100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::atomic<bool> m_stop{false};
    std::chrono::steady_clock::time_point m_trickleAt;
    std::vector<std::pair<std::unique_ptr<PlainClient>, bool>> m_conns;
    std::thread m_thread;
};

// Requests of origin o that wait for the turn a "/heavyhold" request holds,
// sent at once; each is answered 200 with its own path and body once the
// turn is free (see expectAnswered).
std::vector<std::unique_ptr<PlainClient>> sendWaiting(int port, int n, const std::string& origin = "https://o.example") {
    std::vector<std::unique_ptr<PlainClient>> waiting;
    for (int i = 0; i < n; i++) {
        waiting.emplace_back(new PlainClient(port));
        std::string path = "/heavy" + std::to_string(i);
        EXPECT_TRUE(waiting.back()->send("POST " + path + " HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin +
                                         "\r\nContent-Length: 4\r\n\r\nbody"));
    }
    return waiting;
}
void expectAnswered(std::vector<std::unique_ptr<PlainClient>>& waiting) {
    for (size_t i = 0; i < waiting.size(); i++) {
        Reply r = waiting[i]->read();
        EXPECT_EQ(r.status, 200) << "waiting request " << i;
        EXPECT_EQ(r.body, "/heavy" + std::to_string(i) + " body");
    }
}

// At the connection cap, requests waiting for their turn stay while heads
// that keep moving a byte at a time give way, however recently those moved
// or arrived: every waiting request is answered when the turn is free.
TEST_F(Turns, WaitingRequestsOutlastTricklingHeadsAtTheCap) {
    log.workMs = 5;
    startServer(20);
    hold(6000);
    auto waiting = sendWaiting(port, 6);
    ASSERT_TRUE(waitCalls(7));
    // The waiting ones are past their first seconds when the heads come.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    // The holder and six waiting leave 13 places for 40 heads.
    Flood heads({{port, "GET /slow HTTP/1.1\r\nHost: localhost\r\nX-Slow: ", true}}, 40, 40);
    expectAnswered(waiting);
    heads.end();
    EXPECT_EQ(heads.opened(), 40u);
    EXPECT_GE(heads.closedByServer(), 20u);
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(holder.status, 200);
}

// The same beside a flood of new connections that send nothing and TLS
// handshakes that stop half-way (a ClientHello's first bytes), each newer
// than the waiting requests.
TEST_F(Turns, WaitingRequestsOutlastNewConnectionsAndHalfHandshakesAtTheCap) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    log.workMs = 5;
    int tlsPort = 0;
    startServer(20, &tlsPort);
    hold(6000);
    auto waiting = sendWaiting(port, 6);
    ASSERT_TRUE(waitCalls(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    // A TLS record of 512 bytes announced, a ClientHello begun in it.
    const std::string halfHello = std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(16, 'Z');
    Flood fresh({{port, "", false}, {tlsPort, halfHello, false}}, 40, 40);
    expectAnswered(waiting);
    fresh.end();
    EXPECT_EQ(fresh.opened(), 40u);
    EXPECT_GE(fresh.closedByServer(), 20u);
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(holder.status, 200);
}

// When only waiting requests can give way at the cap, the origin with the
// most waiting gives way first: a new connection takes the place of one of
// o's sixteen, and all three of p are answered.
TEST_F(Turns, AmongWaitingRequestsTheOriginWithMostGivesWay) {
    log.workMs = 5;
    startServer(20);
    hold(4000);
    auto many = sendWaiting(port, 16);
    auto few = sendWaiting(port, 3, "https://p.example");
    ASSERT_TRUE(waitCalls(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Reply light = roundTrip(port, "GET /light HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(light.body, "/light -");
    expectAnswered(few);
    int answered = 0;
    for (auto& c : many) answered += c->read().status == 200;
    EXPECT_EQ(answered, 15);
}

// A request whose turn does not come within the time its callback gave is
// answered 503 then, without running.
TEST_F(Turns, WaitEndsAtItsTime) {
    log.waitMs = 400;
    startServer();
    hold(3000);
    auto t0 = std::chrono::steady_clock::now();
    Reply r = roundTrip(port, heavy("/heavy-late", "https://p.example"));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://p.example");
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(calls(), 2);  // the holder and its one call
}

// The body budget is charged for the bytes held, not those announced.
class Budget : public Core {
protected:
    static constexpr size_t kLen = 20000000;
    void SetUp() override {
        Core::SetUp();
        ctx = startOnFreePort(&port, {"num_threads", "2", "allowed_origins", "https://o.example,https://p.example,"
                                      "https://q.example", "max_body_size", "20000000"});
        ASSERT_NE(ctx, nullptr);
    }
    static std::string head(const std::string& origin, size_t len = kLen) {
        return "POST /big HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin + "\r\nContent-Length: " + std::to_string(len) + "\r\n\r\n";
    }
    // A client that sent all of its body but the last byte, returned once
    // the server holds those bytes or has refused them (answered, the bytes
    // drained).
    std::unique_ptr<PlainClient> holder(const std::string& origin) {
        int64_t before = heldBytes();
        std::unique_ptr<PlainClient> c(new PlainClient(port));
        EXPECT_TRUE(c->send(head(origin) + std::string(kLen - 1, 'b')));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heldBytes() < before + int64_t(kLen) && !c->hasData() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return c;
    }
    int64_t heldBytes() {
        std::lock_guard<std::mutex> lk(ctx->budget_lock);
        return ctx->body_bytes;
    }
    void expectBusy(PlainClient& c, const std::string& origin) {
        Reply r = c.read();
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.header("Retry-After"), "1");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_TRUE(c.closedByPeer());
    }
    Reply small() {
        return roundTrip(port, "POST /small HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\nContent-Length: 4\r\n\r\nbody");
    }
    // Four origins' bodies of 250,000 bytes wait for a turn that one request
    // holds, each origin sending more than it may hold (all heads first when
    // headsFirst), then a fifth origin's page sends its requests one after
    // another: all must be answered. The budget is made 8 MiB here, so that
    // four origins fill it whatever the machine's speed.
    void fourOriginsAndAFifth(bool headsFirst) {
        const std::vector<std::string> four = {"https://o.example", "https://p.example", "https://q.example",
                                               "https://r.example"};
        const std::string fifth = "https://s.example";
        mg_stop(ctx);
        ctx = startOnFreePort(&port, {"num_threads", "3", "allowed_origins", four[0] + "," + four[1] + "," + four[2] +
                                      "," + four[3] + "," + fifth, "max_body_size", "20000000"}, turnTaking);
        ASSERT_NE(ctx, nullptr);
        const int64_t budget = int64_t(8) << 20;
        {
            std::lock_guard<std::mutex> lk(ctx->budget_lock);
            ctx->body_budget = budget;
        }
        TurnLog turns;
        turns.holdMs = 60000;
        g_turns = &turns;
        auto head = [](const std::string& path, const std::string& origin, size_t len) {
            return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin + "\r\nContent-Length: " +
                   std::to_string(len) + "\r\n\r\n";
        };
        auto request = [&](const std::string& path, const std::string& origin, size_t len) {
            return head(path, origin, len) + std::string(len, 'w');
        };
        // The one turn is held until the end, so that the bodies wait.
        Reply holderReply;
        std::thread holder([&] { holderReply = roundTrip(port, request("/heavyhold", four[0], 4)); });
        struct Release {
            TurnLog& turns;
            std::thread& holder;
            ~Release() {
                {
                    std::lock_guard<std::mutex> lk(turns.m);
                    turns.released = true;
                }
                turns.ended.notify_all();
                holder.join();
                g_turns = nullptr;
            }
        } release{turns, holder};
        auto called = [&] {
            std::lock_guard<std::mutex> lk(turns.m);
            return turns.calls;
        };
        for (int i = 0; i < 500 && called() < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(called(), 1);

        // 20 bodies per origin, the origins in turn: more than half of the
        // budget holds.
        const size_t kBody = 250000;
        const int kEach = 20;
        std::vector<std::unique_ptr<PlainClient>> waiting;
        for (int i = 0; i < kEach; i++) {
            for (const std::string& origin : four) {
                waiting.emplace_back(new PlainClient(port));
                EXPECT_TRUE(waiting.back()->send(headsFirst ? head("/heavy", origin, kBody)
                                                            : request("/heavy", origin, kBody)));
            }
        }
        if (headsFirst) {
            // Each body taken in holds its 0 until its bytes come.
            int64_t announced = 5 + int64_t(waiting.size());
            for (int i = 0; i < 1000 && heldBytes() < announced; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(heldBytes(), announced);
            for (auto& c : waiting) EXPECT_TRUE(c->send(std::string(kBody, 'w')));
        }
        // Each is held (its callback waits for the turn) or refused.
        std::vector<int> refused(four.size(), 0);
        std::vector<bool> answered(waiting.size(), false);
        int refusals = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (called() - 1 + refusals < int(waiting.size()) && std::chrono::steady_clock::now() < deadline) {
            for (size_t i = 0; i < waiting.size(); i++) {
                if (answered[i] || !waiting[i]->hasData()) continue;
                answered[i] = true;
                Reply r = waiting[i]->read();
                EXPECT_EQ(r.status, 503);
                refused[i % four.size()]++;
                refusals++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(called() - 1 + refusals, int(waiting.size()));
        int64_t held = heldBytes();
        EXPECT_GT(held, budget / 2);
        if (!headsFirst) {
            for (size_t k = 0; k < four.size(); k++) EXPECT_GT(refused[k], 0) << four[k] << " reached its share";
        }

        // The fifth origin's page: ordinary requests and EnvelopData-size
        // bodies, one after another, all answered.
        int answeredFifth = 0;
        const int kPage = 10;
        for (int i = 0; i < kPage; i++) {
            Reply plain = roundTrip(port, request("/plain", fifth, 4));
            Reply envelop = roundTrip(port, request("/envelop", fifth, kBody));
            EXPECT_EQ(plain.status, 200) << "request " << i;
            EXPECT_EQ(envelop.status, 200) << "request " << i;
            EXPECT_TRUE(envelop.status != 200 || envelop.body == "/envelop " + std::string(kBody, 'w'));
            answeredFifth += (plain.status == 200) + (envelop.status == 200);
        }
        EXPECT_EQ(answeredFifth, 2 * kPage);
        // The four still held what they held meanwhile.
        EXPECT_EQ(heldBytes(), held);
        printf("four origins held %lld of %lld bytes (%d of %d bodies refused); the fifth: %d of %d answered\n",
               static_cast<long long>(held), static_cast<long long>(budget), refusals, int(waiting.size()),
               answeredFifth, 2 * kPage);
        waiting.clear();
    }
    int port = 0;
};

// Announced bodies that do not come hold nothing: large or small bodies
// announced beyond the whole budget (64 MiB) keep no page's request out.
TEST_F(Budget, AnnouncedBodiesHoldNothing) {
    std::vector<std::unique_ptr<PlainClient>> announced;
    std::vector<size_t> lengths = {kLen, kLen, kLen, (size_t(64) << 20) - 3 * (kLen + 1) - 1, kLen};
    lengths.insert(lengths.end(), 340, 200000);
    for (size_t len : lengths) {
        announced.emplace_back(new PlainClient(port));
        ASSERT_TRUE(announced.back()->send(head("https://o.example", len) + "abc"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Reply r = small();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok POST /small 4");
}

// However many origins hold bodies, one that holds none still gets its
// requests in. Four origins' bodies wait for a turn (whole, as a local
// client's EnvelopData requests behind a check that waits), each origin
// sending more than its share lets it hold; a fifth origin's ordinary
// requests and its EnvelopData-size bodies are all answered meanwhile.
TEST_F(Budget, FourOriginsLeaveAFifthItsRequests) { fourOriginsAndAFifth(false); }

// The same when the four send every head before any body, so that each body
// is taken in while their origins hold nothing yet.
TEST_F(Budget, FourOriginsAnnouncingFirstLeaveAFifthItsRequests) { fourOriginsAndAFifth(true); }

// A body past its origin's half of the budget, or past what large bodies may
// hold together, is answered 503 with Retry-After mid-way and never reaches
// the callback; small bodies still fit; once the others are gone a large
// body is taken again. The holders stop one byte short of their bodies, which
// the minimum rate would end within two of its windows: on a loaded machine
// the steps can take longer, and a refusal would then find no holder to be
// refused for. The window is widened here (the rate has its own test).
TEST_F(Budget, BodiesPastTheirShareAnswer503) {
    ctx->rate_window_ms = 600000;
    auto first = holder("https://o.example");
    auto sameOrigin = holder("https://o.example");
    expectBusy(*sameOrigin, "https://o.example");
    auto other = holder("https://p.example");
    auto third = holder("https://q.example");
    expectBusy(*third, "https://q.example");
    EXPECT_EQ(seen.calls, 0);
    Reply r = small();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok POST /small 4");
    first.reset();
    other.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Reply ok = roundTrip(port, head("https://q.example") + std::string(kLen, 'c'));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok POST /big 20000000");
}

// A body that arrives below the minimum rate is closed without a reply
// within a few seconds (one window and a sweep), long before its deadline.
TEST_F(Budget, SlowBodyIsClosed) {
    PlainClient slow(port);
    ASSERT_TRUE(slow.send(head("https://o.example", 1000000) + "abc"));
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!slow.send("x")) break;
    }
    EXPECT_TRUE(slow.closedByPeer());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(s, 2.5);
    EXPECT_LE(s, 12.0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(small().status, 200);
}

// Replies the size of the body they echo.
int echoCallback(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    ri->response_data = static_cast<char*>(malloc(static_cast<size_t>(ri->request_data_len) + 1));
    if (!ri->response_data) return 0;
    memcpy(ri->response_data, ri->request_data, static_cast<size_t>(ri->request_data_len));
    ri->response_len = ri->request_data_len;
    return 0;
}

// A peer that reads its reply too slowly loses it: the connection closes
// within a few windows. Its body no longer counts against the budget while
// the reply goes out: with three such readers of three origins another
// origin's large body is taken and answered while their replies still wait
// (counted, the three would leave it less than its size). The minimum rate
// is held off until then, so that a slow machine's transfer cannot outlast
// the readers (only their 120 s without progress could end them); then it
// closes them.
TEST_F(Core, SlowReaderIsClosed) {
    int port = 0;
    const char* origins[] = {"https://o.example", "https://p.example", "https://q.example", "https://r.example"};
    ctx = startOnFreePort(&port, {"num_threads", "4", "allowed_origins",
                                  "https://o.example,https://p.example,https://q.example,https://r.example",
                                  "max_body_size", "20000000", "request_timeout_ms", "120000"}, echoCallback);
    ASSERT_NE(ctx, nullptr);
    ctx->rate_window_ms = 600000;
    const size_t len = 14000000;
    auto request = [&](int i, char fill) {
        return "POST /echo HTTP/1.1\r\nHost: localhost\r\nOrigin: " + std::string(origins[i]) + "\r\nContent-Length: " +
               std::to_string(len) + "\r\n\r\n" + std::string(len, fill);
    };
    std::vector<std::unique_ptr<PlainClient>> readers;
    for (int i = 0; i < 3; i++) {
        readers.emplace_back(new PlainClient(port));
        ASSERT_TRUE(readers.back()->send(request(i, 'e')));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto t0 = std::chrono::steady_clock::now();
    PlainClient other(port);
    ASSERT_TRUE(other.send(request(3, 'f')));
    Reply r = other.read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), len);
    // Within the 120 s a reader that takes nothing keeps its place here: the
    // readers were still there.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 100.0);
    ctx->rate_window_ms = MG_RATE_WINDOW_MS;
    // The readers that read nothing for a while got only part of theirs.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    for (auto& c : readers) {
        Reply partial = c->read();
        EXPECT_EQ(partial.status, 200);
        EXPECT_LT(partial.body.size(), len);
    }
}

// A reader that takes nothing of its large reply holds no worker: with one
// worker, another request is answered at once.
TEST_F(Core, SlowReaderHoldsNoWorker) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "1", "allowed_origins", "https://o.example"}, echoCallback);
    ASSERT_NE(ctx, nullptr);
    const size_t len = 8000000;
    PlainClient reader(port);
    ASSERT_TRUE(reader.send("POST /echo HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\nContent-Length: " +
                            std::to_string(len) + "\r\n\r\n" + std::string(len, 'e')));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    Reply r = roundTrip(port, "POST /now HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hi");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    // Read at once, the whole reply comes.
    Reply whole = reader.read();
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), len);
    EXPECT_TRUE(whole.body == std::string(len, 'e'));
}

// Replies after 10 ms, as a request that takes a moment.
int slowCallback(mg_connection* conn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recordingCallback(conn);
}

// A client that writes its requests back to back keeps the one worker for a
// few of them only: another page's request is answered long before the
// pipeline's 200 requests (two seconds of work).
TEST_F(Core, PipeliningWaitsItsTurn) {
    int port = 0;
    ctx = startOnFreePort(&port, {"num_threads", "1", "enable_keep_alive", "yes"}, slowCallback);
    ASSERT_NE(ctx, nullptr);
    std::string pipeline;
    for (int i = 0; i < 200; i++) pipeline += "GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n";
    PlainClient greedy(port);
    ASSERT_TRUE(greedy.send(pipeline));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    Reply r = roundTrip(port, "GET /now HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(s, 1.5);
    for (int i = 0; i < 200; i++) ASSERT_EQ(greedy.read().body, "ok GET /p 0") << i;
}

}  // namespace

namespace {

// --- files and uploads, from a callback that writes its own reply ---

std::string g_fileDir;
int fileCallback(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    std::string uri = ri->uri;
    if (uri == "/upload") {
        int n = mg_upload(conn, g_fileDir.c_str());
        std::string body = "uploaded " + std::to_string(n);
        mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s", static_cast<int>(body.size()), body.c_str());
        return 1;
    }
    mg_send_file(conn, (g_fileDir + uri).c_str());
    return 1;
}

class Files : public Core {
protected:
    void SetUp() override {
        Core::SetUp();
        g_fileDir = dir.path();
        ctx = startOnFreePort(&port, {"extra_mime_types", ".foo=application/x-foo", "allowed_origins", "https://o.example"},
                              fileCallback);
        ASSERT_NE(ctx, nullptr);
    }
    qxtest::TempDir dir;
    int port = 0;
};

TEST_F(Files, SendFileWithTypeRangeAndMissing) {
    qxtest::writeFile(dir.file("data.json"), std::string("0123456789"));
    qxtest::writeFile(dir.file("x.FOO"), std::string("foo"));
    Reply r = roundTrip(port, "GET /data.json HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/json");
    EXPECT_EQ(r.header("Content-Length"), "10");
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.body, "0123456789");
    struct stat st;
    ASSERT_EQ(stat(dir.file("data.json").c_str(), &st), 0);
    char etag[64];
    snprintf(etag, sizeof(etag), "\"%lx.10\"", static_cast<unsigned long>(st.st_mtime));
    EXPECT_EQ(r.header("Etag"), etag);
    EXPECT_NE(r.header("Last-Modified").find(" GMT"), std::string::npos);

    Reply range = roundTrip(port, "GET /data.json HTTP/1.1\r\nHost: localhost\r\nRange: bytes=2-4\r\n\r\n");
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.header("Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(range.body, "234");

    EXPECT_EQ(roundTrip(port, "GET /x.FOO HTTP/1.1\r\nHost: localhost\r\n\r\n").header("Content-Type"), "application/x-foo");

    Reply head = roundTrip(port, "HEAD /data.json HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_EQ(head.body, "");

    Reply missing = roundTrip(port, "GET /none.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Error 404: Not Found\nFile not found");
}

TEST_F(Files, UploadSavesEachFilePart) {
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"; filename=\"../../one.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nfirst file\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"b\"; filename=\"two.bin\"\r\n\r\n" +
        std::string(20000, 'z') + "\r\n--XyZ--\r\n";
    Reply r = roundTrip(port, "POST /upload HTTP/1.1\r\nHost: localhost\r\nOrigin: https://o.example\r\n"
                              "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.body, "uploaded 2");
    std::vector<uint8_t> one = qxtest::readFile(dir.file("one.txt"));
    EXPECT_EQ(std::string(one.begin(), one.end()), "first file");
    std::vector<uint8_t> two = qxtest::readFile(dir.file("two.bin"));
    EXPECT_EQ(std::string(two.begin(), two.end()), std::string(20000, 'z'));
}

}  // namespace
