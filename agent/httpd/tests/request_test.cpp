// Request handling over plain HTTP on the loopback (the manager's plain
// mode): heads, bodies, the Host/Origin/size rules, replies and keep-alive.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

const char kOrigin[] = "https://app.example";

using PlainServer = SharedServer<0, 100>;

TEST_F(PlainServer, HelloReachesCallbackWithNul) {
    Reply r = roundTrip(server->port, std::string("POST /sign HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: ") + kOrigin +
                                         "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok POST /sign 5");
    EXPECT_EQ(r.header("Content-Length"), "15");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(r.header("Vary"), "Origin");
    EXPECT_EQ(r.header("Connection"), "close");
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_EQ(server->seen.len, 5);
    EXPECT_EQ(server->seen.body, "hello");
    EXPECT_TRUE(server->seen.nul);
    EXPECT_EQ(server->seen.requestType, 0);
    EXPECT_EQ(server->seen.peerIp, 0x7f000001L);
    EXPECT_EQ(server->seen.userData, &server->seen);
}

TEST_F(PlainServer, UriNormalisedAndQuerySplit) {
    Reply r = roundTrip(server->port, "GET /a//b/../c?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_EQ(server->seen.uri, "/a/b/c");
    EXPECT_EQ(server->seen.query, "x=1");
    EXPECT_FALSE(server->seen.hadData);
    EXPECT_EQ(server->seen.len, 0);
}

TEST_F(PlainServer, EncodedDotsAreRemovedAfterDecoding) {
    Reply r = roundTrip(server->port, "GET /x/%2e%2e/%2e%2e/etc%2fpasswd HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_EQ(server->seen.uri, "/x/etc/passwd");
}

TEST_F(PlainServer, PostWithoutLengthRunsCallbackAndCloses) {
    PlainClient c(server->port);
    ASSERT_TRUE(c.send("POST / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    Reply r = c.read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_FALSE(server->seen.hadData);
}

TEST_F(PlainServer, KeepAliveCarriesSeveralRequests) {
    PlainClient c(server->port);
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(c.send("GET /k" + std::to_string(i) + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        Reply r = c.read();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Connection"), "keep-alive");
        EXPECT_EQ(r.body, "ok GET /k" + std::to_string(i) + " 0");
    }
    // Two pipelined requests, the second with a body, in one write.
    ASSERT_TRUE(c.send(std::string("GET /p1 HTTP/1.1\r\nHost: localhost\r\n\r\nPOST /p2 HTTP/1.1\r\nOrigin: ") +
                       kOrigin + "\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_EQ(c.read().body, "ok GET /p1 0");
    EXPECT_EQ(c.read().body, "ok POST /p2 3");
    ASSERT_TRUE(c.send("GET /last HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    Reply r = c.read();
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
}

TEST_F(PlainServer, Http10ClosesUnlessAsked) {
    PlainClient c(server->port);
    ASSERT_TRUE(c.send("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(c.read().header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
    PlainClient k(server->port);
    ASSERT_TRUE(k.send("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"));
    EXPECT_EQ(k.read().header("Connection"), "keep-alive");
}

TEST_F(PlainServer, ShortBodyNeverReachesCallback) {
    int before = calls();
    PlainClient c(server->port);
    ASSERT_TRUE(c.send(std::string("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin + "\r\nContent-Length: 10\r\n\r\nabc"));
    c.shutdownWrite();
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_EQ(calls(), before);
}

TEST_F(PlainServer, OverCapIsRefusedBeforeTheBody) {
    PlainClient c(server->port);
    // No body byte is sent: the reply must come from the head alone.
    ASSERT_TRUE(c.send(std::string("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin + "\r\nContent-Length: 101\r\n\r\n"));
    Reply r = c.read();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.header("Connection"), "close");
    // The page of an allowed origin can read why it was refused.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(r.header("Vary"), "Origin");
    // At the cap it is read.
    Reply ok = roundTrip(server->port, std::string("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin +
                                          "\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "ok POST / 100");
}

// A page that sends a body past the cap in full (as a browser does before
// it reads the reply) is not reset: the server takes the body in and the
// page reads the 413, then an orderly close.
TEST_F(PlainServer, OverCapBodySentInFullStillReadsTheRefusal) {
    int before = calls();
    const size_t len = size_t(4) << 20;
    PlainClient c(server->port);
    ASSERT_TRUE(c.send(std::string("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin +
                       "\r\nContent-Length: " + std::to_string(len) + "\r\n\r\n" + std::string(len, 'x')));
    Reply r = c.read();
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_TRUE(c.closedCleanly());
    EXPECT_EQ(calls(), before);
}

// A refused body is bound as one within the cap is: one that comes slower
// than the minimum rate is closed within a few seconds (one window and a
// sweep), long before the body's time is up. (The reply's end came with it;
// the close shows as the sends failing.)
TEST_F(PlainServer, RefusedBodyBelowTheMinimumRateIsClosed) {
    PlainClient c(server->port);
    ASSERT_TRUE(c.send(std::string("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin +
                       "\r\nContent-Length: 1000000\r\n\r\nabc"));
    EXPECT_EQ(c.read().status, 413);
    auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    bool closed = false;
    while (!closed && seconds() < 15.0) {
        closed = !c.send("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(closed);
    EXPECT_LE(seconds(), 10.0);
}

TEST_F(PlainServer, PreflightFromListedOrigin) {
    int before = calls();
    Reply r = roundTrip(server->port, std::string("OPTIONS /x HTTP/1.1\r\nHost: localhost\r\nOrigin: ") + kOrigin +
                                         "\r\nAccess-Control-Request-Method: POST\r\n\r\n");
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "POST, GET, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r.header("Vary"), "Origin");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(calls(), before);
}

TEST_F(PlainServer, IPv6PeerCountsAsLoopback) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    Reply r = roundTrip(server->port, "GET /six HTTP/1.1\r\nHost: [::1]\r\n\r\n", true);
    EXPECT_EQ(r.status, 200);
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_EQ(server->seen.peerIp, 0x7f000001L);
}

// Requests that are answered without reaching the callback.
struct RefusedCase {
    const char* name;
    std::string request;
    int status;
    std::string body;  // expected reply body; "*" = any
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> refusedCases() {
    std::string o = std::string("Origin: ") + kOrigin + "\r\n";
    std::string h = "Host: localhost\r\n";
    const std::string malformedHead = "Error 400: Bad Request\nMalformed or incomplete request head";
    const std::string malformedLine = "Error 400: Bad Request\nMalformed request line";
    const std::string malformedField = "Error 400: Bad Request\nMalformed header line";
    const std::string malformedHost = "Error 400: Bad Request\nMalformed Host header";
    return {
        {"invalid_uri", "GET index.html HTTP/1.1\r\n" + h + "\r\n", 400,
         "Error 400: Bad Request\nInvalid URI: [index.html]"},
        {"absolute_form", "POST http://localhost/ HTTP/1.1\r\n" + h + "\r\n", 400, "*"},
        {"post_asterisk", "POST * HTTP/1.1\r\n" + h + "\r\n", 400, "Error 400: Bad Request\nInvalid URI: [*]"},
        {"get_asterisk", "GET * HTTP/1.1\r\n" + h + "\r\n", 400, "Error 400: Bad Request\nInvalid URI: [*]"},
        {"http2", "GET / HTTP/2.0\r\n" + h + "\r\n", 505, "Error 505: Bad HTTP version\nBad HTTP version: [2.0]"},
        {"lower_case_method", "post / HTTP/1.1\r\n" + h + "\r\n", 501,
         "Error 501: Not Implemented\nMethod not implemented"},
        {"no_version", "GET /\r\n" + h + "\r\n", 400, malformedLine},
        {"not_http", "hello there\r\n\r\n", 400, malformedLine},
        {"method_not_a_token", "GE(T / HTTP/1.1\r\n" + h + "\r\n", 400, malformedLine},
        {"head_too_large", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 431,
         "Error 431: Request Header Fields Too Large\nRequest head too large"},
        {"control_byte", std::string("GET /\x01 HTTP/1.1\r\n") + h + "\r\n", 400, malformedHead},
        {"bare_cr_splits_fields", "GET / HTTP/1.1\r\n" + std::string("Host: localhost\rX-Injected: 1\r\n\r\n"), 400,
         malformedHead},
        {"bare_cr_ends_request_line", "GET / HTTP/1.1\rHost: localhost\r\n\r\n", 400, malformedHead},
        {"bare_cr_in_value", "GET / HTTP/1.1\r\n" + h + "X-A: a\rb\r\n\r\n", 400, malformedHead},
        {"field_without_colon", "GET / HTTP/1.1\r\n" + h + "NoColon\r\n\r\n", 400, malformedField},
        {"folded_field", "GET / HTTP/1.1\r\n" + h + "X-A: a\r\n b\r\n\r\n", 400, malformedField},
        {"blank_before_colon", "GET / HTTP/1.1\r\nHost : localhost\r\n\r\n", 400, malformedField},
        {"empty_field_name", "GET / HTTP/1.1\r\n" + h + ": v\r\n\r\n", 400, malformedField},
        {"missing_host", "GET / HTTP/1.1\r\n\r\n", 400, "Error 400: Bad Request\nMissing Host header"},
        {"missing_host_post", "POST / HTTP/1.1\r\n" + o + "Content-Length: 2\r\n\r\nhi", 400,
         "Error 400: Bad Request\nMissing Host header"},
        {"empty_host", "GET / HTTP/1.1\r\nHost: \r\n\r\n", 400, malformedHost},
        {"host_port_out_of_range", "GET / HTTP/1.1\r\nHost: localhost:99999\r\n\r\n", 400, malformedHost},
        {"host_port_65536", "GET / HTTP/1.1\r\nHost: localhost:65536\r\n\r\n", 400, malformedHost},
        {"host_port_zero", "GET / HTTP/1.1\r\nHost: localhost:0\r\n\r\n", 400, malformedHost},
        {"host_port_empty", "GET / HTTP/1.1\r\nHost: localhost:\r\n\r\n", 400, malformedHost},
        {"host_port_not_numeric", "GET / HTTP/1.1\r\nHost: localhost:http\r\n\r\n", 400, malformedHost},
        {"host_two_ports", "GET / HTTP/1.1\r\nHost: 127.0.0.1:80:80\r\n\r\n", 400, malformedHost},
        {"host_v6_without_brackets", "GET / HTTP/1.1\r\nHost: ::1\r\n\r\n", 400, malformedHost},
        {"host_v6_port_out_of_range", "GET / HTTP/1.1\r\nHost: [::1]:70000\r\n\r\n", 400, malformedHost},
        {"host_with_path", "GET / HTTP/1.1\r\nHost: localhost/x\r\n\r\n", 400, malformedHost},
        {"host_with_user", "GET / HTTP/1.1\r\nHost: u@localhost\r\n\r\n", 400, malformedHost},
        {"foreign_host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, "*"},
        {"foreign_host_port", "GET / HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", 403, "*"},
        {"two_hosts", "GET / HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400, "*"},
        {"two_origins", "GET / HTTP/1.1\r\n" + h + o + o + "\r\n", 400, "*"},
        {"foreign_origin", "GET / HTTP/1.1\r\n" + h + "Origin: https://evil.example\r\n\r\n", 403, "*"},
        {"null_origin", "GET / HTTP/1.1\r\n" + h + "Origin: null\r\n\r\n", 403, "*"},
        {"body_without_origin", "POST / HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\nhi", 403, "*"},
        {"foreign_origin_preflight", "OPTIONS / HTTP/1.1\r\n" + h + "Origin: https://evil.example\r\n\r\n", 403, "*"},
        {"bad_length", "POST / HTTP/1.1\r\n" + h + o + "Content-Length: 5x\r\n\r\nhello", 400, "*"},
        {"two_lengths", "POST / HTTP/1.1\r\n" + h + o + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400,
         "*"},
        {"sixty_five_headers",
         [&] {
             std::string head = "GET / HTTP/1.1\r\n" + h;
             for (int i = 0; i < 64; i++) head += "X-" + std::to_string(i) + ": v\r\n";
             return head + "\r\n";
         }(),
         431, "Error 431: Request Header Fields Too Large\nMore than 64 header lines"},
    };
}

class Refused : public PlainServer, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, NeverReachesCallback) {
    const RefusedCase& c = GetParam();
    int before = calls();
    PlainClient client(server->port);
    ASSERT_TRUE(client.send(c.request));
    Reply r = client.read();
    EXPECT_EQ(r.status, c.status);
    if (c.body != "*") {
        EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "<none>");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(calls(), before);
}
INSTANTIATE_TEST_SUITE_P(Cases, Refused, ::testing::ValuesIn(refusedCases()), qxtest::ByName());

// Heads at the edges of what is accepted: they reach the callback.
struct AcceptedCase {
    const char* name;
    std::string request;
    std::string body;
};
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

std::vector<AcceptedCase> acceptedCases() {
    return {
        {"host_highest_port", "GET /a HTTP/1.1\r\nHost: localhost:65535\r\n\r\n", "ok GET /a 0"},
        {"host_upper_case", "GET /a HTTP/1.1\r\nHost: LOCALHOST:1\r\n\r\n", "ok GET /a 0"},
        {"host_v6_port", "GET /a HTTP/1.1\r\nHost: [::1]:8443\r\n\r\n", "ok GET /a 0"},
        {"host_blanks_around", "GET /a HTTP/1.1\r\nHost:  127.0.0.1:42233  \r\n\r\n", "ok GET /a 0"},
        {"http10_without_host", "GET /a HTTP/1.0\r\n\r\n", "ok GET /a 0"},
        {"bare_lf_lines", "GET /a HTTP/1.1\nHost: localhost\n\n", "ok GET /a 0"},
        {"options_asterisk", "OPTIONS * HTTP/1.1\r\nHost: localhost\r\n\r\n", "ok OPTIONS * 0"},
        {"empty_field_value", "GET /a HTTP/1.1\r\nHost: localhost\r\nX-Empty:\r\n\r\n", "ok GET /a 0"},
    };
}

class Accepted : public PlainServer, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(Accepted, ReachesCallback) {
    const AcceptedCase& c = GetParam();
    int before = calls();
    Reply r = roundTrip(server->port, c.request);
    EXPECT_EQ(r.status, 200) << r.head << r.body;
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(calls(), before + 1);
}
INSTANTIATE_TEST_SUITE_P(Cases, Accepted, ::testing::ValuesIn(acceptedCases()), qxtest::ByName());

TEST_F(PlainServer, LateHeadIsAnswered408) {
    int before = calls();
    PlainClient c(server->port);
    ASSERT_TRUE(c.send("GET /late HTTP/1.1\r\nHost: localhost\r\n"));
    Reply r = c.read();
    EXPECT_EQ(r.status, 408);
    EXPECT_EQ(r.body, "Error 408: Request Timeout\nRequest head not complete in time");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_EQ(calls(), before);
}

// A callback that leaves no reply body.
int emptyCallback(mg_connection*) { return 0; }

TEST(EmptyReply, HeaderAlone) {
    int port = freePort();
    std::string ports = "127.0.0.1:" + std::to_string(port);
    const char* options[] = {"listening_ports", ports.c_str(), "num_threads", "2", "enable_keep_alive", "yes", nullptr};
    server_callbacks cb{};
    cb.on_request = emptyCallback;
    mg_context* ctx = mg_start(&cb, nullptr, options);
    ASSERT_NE(ctx, nullptr);
    signal(SIGCHLD, SIG_DFL);
    Reply r = roundTrip(port, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
    mg_stop(ctx);
}

}  // namespace
