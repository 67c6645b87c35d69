// The TLS endpoint against the openssl command line: TLS 1.2 and 1.3 with
// chain, host-name and IP checks on both loopbacks; TLS 1.0 and 1.1 refused;
// TLS 1.2 only with forward-secret AEAD suites; only X25519 and P-256 key
// exchanges; only the two loopback sockets listen. Then handshakes under
// load: a new connection beside queued requests, floods of hellos beside a
// page, clients gone before they were accepted, and resumed sessions (also
// of a client that leaves Nagle on).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "CaseName.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

using TlsServer = SharedServer<>;

std::string sClient(const std::string& target, const std::string& args, int* status, bool brief = true) {
    return run("printf 'GET /s HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n' | timeout 120 openssl "
               "s_client -connect " +
                   target + (brief ? " -brief" : "") + " -ign_eof " + args,
               status);
}

struct HandshakeCase {
    const char* name;
    bool v6;
    const char* args;
    const char* protocol;  // expected "Protocol version" line, null = refused
};
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

const HandshakeCase kHandshakes[] = {
    {"tls12_hostname", false, "-tls1_2 -verify_hostname localhost", "TLSv1.2"},
    {"tls13_hostname", false, "-tls1_3 -verify_hostname localhost", "TLSv1.3"},
    {"tls12_ip", false, "-tls1_2 -verify_ip 127.0.0.1", "TLSv1.2"},
    {"tls13_ip", false, "-tls1_3 -verify_ip 127.0.0.1", "TLSv1.3"},
    {"v6_tls12_ip", true, "-tls1_2 -verify_ip ::1", "TLSv1.2"},
    {"v6_tls13_hostname", true, "-tls1_3 -verify_hostname localhost", "TLSv1.3"},
    {"tls11_refused", false, "-tls1_1 -cipher DEFAULT@SECLEVEL=0", nullptr},
    {"tls10_refused", false, "-tls1 -cipher DEFAULT@SECLEVEL=0", nullptr},
    {"v6_tls11_refused", true, "-tls1_1 -cipher DEFAULT@SECLEVEL=0", nullptr},
};

class Handshake : public TlsServer, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, OpensslClient) {
    const HandshakeCase& c = GetParam();
    if (c.v6 && !hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    std::string target = (c.v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(server->port);
    int status = -1;
    std::string out =
        sClient(target, "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) + " -verify_return_error " + c.args, &status);
    if (c.protocol) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Protocol version: ") + c.protocol), std::string::npos) << out;
        EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
        EXPECT_NE(out.find("ok GET /s 0"), std::string::npos) << out;
    } else {
        EXPECT_NE(status, 0) << out;
        EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;
        // The server answers the old version with a protocol-version alert.
        EXPECT_NE(out.find("protocol version"), std::string::npos) << out;
    }
}
INSTANTIATE_TEST_SUITE_P(Versions, Handshake, ::testing::ValuesIn(kHandshakes), qxtest::ByName());

// TLS 1.2 suites: only those with an ephemeral ECDH key exchange and an AEAD
// cipher are agreed; a static RSA key exchange (no forward secrecy) is not.
struct CipherCase {
    const char* name;
    const char* args;
    const char* suite;  // the agreed suite, null = refused
};
void PrintTo(const CipherCase& c, std::ostream* os) { *os << c.name; }

const CipherCase kCiphers[] = {
    {"static_rsa_aes128_sha", "-tls1_2 -cipher AES128-SHA", nullptr},
    {"static_rsa_aes256_gcm", "-tls1_2 -cipher AES256-GCM-SHA384", nullptr},
    {"static_rsa_all", "-tls1_2 -cipher kRSA", nullptr},
    {"dhe_rsa_gcm", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", nullptr},
    {"ecdhe_rsa_cbc_sha", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA", nullptr},
    {"ecdhe_rsa_aes128_gcm", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
    {"ecdhe_rsa_aes256_gcm", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384"},
    {"ecdhe_rsa_chacha20", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
    {"tls13_still_served", "-tls1_3", "TLS_AES_256_GCM_SHA384"},
};

class Cipher : public TlsServer, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(Cipher, OpensslClient) {
    const CipherCase& c = GetParam();
    int status = -1;
    std::string out = sClient("127.0.0.1:" + std::to_string(server->port),
                              "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) + " -verify_return_error " + c.args,
                              &status);
    if (c.suite) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("Ciphersuite: ") + c.suite), std::string::npos) << out;
        EXPECT_NE(out.find("ok GET /s 0"), std::string::npos) << out;
    } else {
        EXPECT_NE(status, 0) << out;
        EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;
        EXPECT_NE(out.find("handshake failure"), std::string::npos) << out;
    }
}
INSTANTIATE_TEST_SUITE_P(Suites, Cipher, ::testing::ValuesIn(kCiphers), qxtest::ByName());

// Key exchanges: X25519 and P-256, which every browser offers, are agreed
// on both versions; a client that offers only a finite-field group or a
// larger curve (each costing many times the signature) is refused.
struct GroupCase {
    const char* name;
    const char* args;
    const char* key;  // the "Server Temp Key" line's start, null = refused
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

const GroupCase kGroups[] = {
    {"tls13_x25519", "-tls1_3 -groups X25519", "X25519"},
    {"tls13_p256", "-tls1_3 -groups P-256", "ECDH, prime256v1"},
    {"tls12_x25519", "-tls1_2 -groups X25519", "X25519"},
    {"tls12_p256", "-tls1_2 -groups P-256", "ECDH, prime256v1"},
    // The client offers a key share the server does not take: asked for
    // another (a second hello), it gets P-256.
    {"tls13_retry_p256", "-tls1_3 -groups X448:P-256", "ECDH, prime256v1"},
    {"tls13_ffdhe2048", "-tls1_3 -groups ffdhe2048", nullptr},
    {"tls13_ffdhe8192", "-tls1_3 -groups ffdhe8192", nullptr},
    {"tls13_p384", "-tls1_3 -groups P-384", nullptr},
    {"tls13_p521", "-tls1_3 -groups P-521", nullptr},
    {"tls13_x448", "-tls1_3 -groups X448", nullptr},
    {"tls12_p384", "-tls1_2 -groups P-384", nullptr},
    {"tls12_ffdhe2048", "-tls1_2 -groups ffdhe2048", nullptr},
};

class Group : public TlsServer, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(Group, OpensslClient) {
    const GroupCase& c = GetParam();
    int status = -1;
    std::string out = sClient("127.0.0.1:" + std::to_string(server->port),
                              "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) + " -verify_return_error " + c.args,
                              &status);
    if (c.key) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("Server Temp Key: ") + c.key), std::string::npos) << out;
        EXPECT_NE(out.find("ok GET /s 0"), std::string::npos) << out;
    } else {
        EXPECT_NE(status, 0) << out;
        EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;
        EXPECT_EQ(out.find("Server Temp Key"), std::string::npos) << out;
    }
}
INSTANTIATE_TEST_SUITE_P(KeyExchanges, Group, ::testing::ValuesIn(kGroups), qxtest::ByName());

TEST_F(TlsServer, WrongHostNameFailsVerification) {
    int status = -1;
    std::string out = sClient("127.0.0.1:" + std::to_string(server->port),
                              "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) +
                                  " -verify_return_error -verify_hostname other.example",
                              &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_EQ(out.find("HTTP/1.1"), std::string::npos) << out;
}

TEST_F(TlsServer, ListensOnLoopbackOnly) {
    int status = -1;
    std::string out = run("ss -ltnH", &status);
    ASSERT_EQ(status, 0) << out;
    std::string suffix = ":" + std::to_string(server->port);
    std::vector<std::string> locals;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        char state[32], local[128], peer[128];
        unsigned long rq, sq;
        if (sscanf(line.c_str(), "%31s %lu %lu %127s %127s", state, &rq, &sq, local, peer) != 5) continue;
        std::string l = local;
        if (l.size() > suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
            locals.push_back(l);
    }
    std::sort(locals.begin(), locals.end());
    std::vector<std::string> expected = {"127.0.0.1" + suffix};
    if (hasIpv6Loopback()) expected.push_back("[::1]" + suffix);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(locals, expected) << out;
}

TEST_F(TlsServer, NoClientHelloTimesOutWithoutHoldingTheServer) {
    // A connection that never says anything; the others are served meanwhile.
    PlainClient silent(server->port);
    ASSERT_TRUE(silent.ok());
    int status = -1;
    std::string out = sClient("127.0.0.1:" + std::to_string(server->port),
                              "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) + " -verify_return_error", &status);
    EXPECT_EQ(status, 0) << out;
    // The server gives up on the silent one by itself.
    EXPECT_TRUE(silent.closedByPeer());
}

// "/slow" takes 50 ms of a worker, as a request with real work does.
int slowOrRecord(mg_connection* conn) {
    const mg_request_info* ri = mg_get_request_info(conn);
    if (ri->uri && std::string(ri->uri) == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return recordingCallback(conn);
}

// Clients with requests queued for two seconds of the workers' time: a new
// connection's handshake does not wait for them to be done (some workers
// answer hellos first), and they are all answered.
TEST(HandshakeTurns, NewConnectionDoesNotWaitBehindQueuedRequests) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    CMongooseManager manager;
    manager.setAllowedOrigins("https://app.example");
    Seen seen;
    int port = 0, rc = -1;
    for (int attempt = 0; attempt < 5 && rc != 0; attempt++) {
        port = freePort();
        manager.setCertificate(TlsMaterial::get().certDer.data(), static_cast<int>(TlsMaterial::get().certDer.size()));
        manager.setPrivatekey(TlsMaterial::get().keyDer.data(), static_cast<int>(TlsMaterial::get().keyDer.size()));
        rc = manager.Start(1, port, slowOrRecord, &seen);
        if (rc != 0) manager.Stop();
    }
    signal(SIGCHLD, SIG_DFL);
    ASSERT_EQ(rc, 0);
    // 300 kept-alive connections, each with four slow requests at once
    // (1,200 x 50 ms on the agent's 30 workers); then a new connection.
    const char* script = R"(
import socket, ssl, sys, time
from concurrent.futures import ThreadPoolExecutor
port, ca = int(sys.argv[1]), sys.argv[2]
ctx = ssl.create_default_context(cafile=ca)
def tls(session=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    return ctx.wrap_socket(s, server_hostname="localhost", session=session)
# The 300 resume the first one's session, side by side, so that none sits
# idle past the server's wait for a first request (3 s) while the others
# handshake on a slow machine (where few full handshakes run at once).
first = tls()
first.sendall(b"GET /first HTTP/1.1\r\nHost: localhost\r\n\r\n")
data = b""
while b"ok GET /first" not in data:
    got = first.recv(65536)
    if not got:
        sys.exit("the first connection was not answered")
    data += got
session = first.session
t_open = time.monotonic()
with ThreadPoolExecutor(32) as pool:
    conns = list(pool.map(lambda _: tls(session), range(300)))
opened = time.monotonic() - t_open
resumed = sum(1 for c in conns if c.session_reused)
t0 = time.monotonic()
for c in conns:
    c.sendall(b"GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n" * 4)
time.sleep(0.1)
t1 = time.monotonic()
fresh = tls()
handshake = time.monotonic() - t1
answered = 0
for c in conns:
    data = b""
    while data.count(b"ok GET /slow 0") < 4:
        got = c.recv(65536)
        if not got:
            break
        data += got
    answered += data.count(b"ok GET /slow 0")
print("handshake=%.3f queued=%.3f answered=%d opened=%.3f resumed=%d" % (handshake, time.monotonic() - t0, answered, opened, resumed))
)";
    qxtest::TempDir tmp;
    qxtest::writeFile(tmp.file("queued.py"), std::string(script));
    int status = -1;
    std::string out = run("timeout 300 python3 " + qxtest::shq(tmp.file("queued.py")) + " " + std::to_string(port) +
                              " " + qxtest::shq(TlsMaterial::get().caFile),
                          &status);
    manager.Stop();
    ASSERT_EQ(status, 0) << out;
    double handshake = -1, queued = -1;
    int answered = -1;
    ASSERT_EQ(sscanf(out.c_str(), "handshake=%lf queued=%lf answered=%d", &handshake, &queued, &answered), 3) << out;
    EXPECT_EQ(answered, 1200) << out;
    EXPECT_GT(queued, 1.5) << "the requests held the workers for their time: " << out;
    EXPECT_LT(handshake, queued / 3) << out;
    RecordProperty("figures", out);
}

// A returning client resumes its session (a ticket from the first
// connection) and skips the full handshake, on both protocol versions.
class Resumption : public TlsServer, public ::testing::WithParamInterface<const char*> {};

TEST_P(Resumption, ReturningClientSkipsTheFullHandshake) {
    qxtest::TempDir tmp;
    const std::string target = "127.0.0.1:" + std::to_string(server->port);
    const std::string verify = "-CAfile " + qxtest::shq(TlsMaterial::get().caFile) + " -verify_return_error ";
    const std::string version = std::string("-") + GetParam();
    int status = -1;
    std::string out = sClient(target, verify + version + " -sess_out " + qxtest::shq(tmp.file("s")), &status, false);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nNew, TLSv1."), std::string::npos) << out;
    EXPECT_NE(out.find("ok GET /s 0"), std::string::npos) << out;
    for (int i = 0; i < 2; i++) {
        out = sClient(target, verify + version + " -sess_in " + qxtest::shq(tmp.file("s")), &status, false);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("\nReused, TLSv1."), std::string::npos) << out;
        EXPECT_NE(out.find("ok GET /s 0"), std::string::npos) << out;
    }
}
INSTANTIATE_TEST_SUITE_P(Versions, Resumption, ::testing::Values("tls1_2", "tls1_3"));


// Reads "name=value" from a script's result line, and of "name=a/b" b
// into *total.
double figure(const std::string& out, const std::string& name, double* total = nullptr) {
    size_t p = out.find(name + "=");
    if (p == std::string::npos) return -1;
    const char* at = out.c_str() + p + name.size() + 1;
    char* end = nullptr;
    double v = strtod(at, &end);
    if (total) *total = *end == '/' ? strtod(end + 1, nullptr) : -1;
    return v;
}

// One local process sends the hello of a client that offers a single
// group, on new connections that it closes at once, as fast as it can. A
// page beside it calls on a fixed schedule on its kept-alive connection, on
// new ones and on new ones that resume its session: at least 95 % of each
// answered (and resumed), p99 under 2 s.
class HelloFlood : public ::testing::TestWithParam<const char*> {};

TEST_P(HelloFlood, PageIsAnsweredBesideIt) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    RunningServer server;  // the agent's own settings: 30 workers
    ASSERT_EQ(server.rc, 0);
    int status = -1;
    std::string out = run("timeout 300 python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/hello_flood.py") +
                              " " + std::to_string(server.port) + " " + qxtest::shq(TlsMaterial::get().caFile) + " " +
                              GetParam() + " 8",
                          &status);
    ASSERT_EQ(status, 0) << out;
    for (const char* page : {"keep", "new", "resumed"}) {
        double calls = 0;
        double answered = figure(out, page, &calls);
        ASSERT_GT(calls, 0) << page << ": " << out;
        EXPECT_GE(answered, 0.95 * calls) << page << ": " << out;
        EXPECT_LT(figure(out, std::string(page) + "99"), 2.0) << page << ": " << out;
    }
    // The flood ran: hundreds of hellos a second at the least.
    EXPECT_GT(figure(out, "hellos"), 8 * 200) << out;
    RecordProperty("figures", out);
}
INSTANTIATE_TEST_SUITE_P(Groups, HelloFlood, ::testing::Values("ffdhe8192", "X25519"));

// Clients that sent their hello and closed while they waited to be
// accepted cost no connection: at the cap (20 connections), with 16 pages
// idle on kept-alive connections, 100 of them make none of the pages give
// way; each page's next call on its connection is answered.
TEST(GoneInQueue, MakeNoPageGiveWayAtTheCap) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 128 + 20;  // the server keeps 128 for the rest of the process
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    RunningServer server;
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(server.rc, 0);
    int status = -1;
    std::string out = run("timeout 120 python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/gone_in_queue.py") +
                              " " + std::to_string(server.port) + " " + qxtest::shq(TlsMaterial::get().caFile) + " " +
                              std::to_string(getpid()) + " 16 100",
                          &status);
    ASSERT_EQ(status, 0) << out;
    double pages = 0;
    EXPECT_EQ(figure(out, "answered", &pages), 16) << out;
    EXPECT_EQ(pages, 16) << out;
}

// A client that leaves Nagle's algorithm on holds its request until the
// server has acknowledged its Finished; after a resumed handshake no
// server bytes follow that Finished, so the server acknowledges it at
// once: the request is served within a few milliseconds, not after the
// delayed ACK (40 ms or more).
class ResumedWithNagle : public TlsServer, public ::testing::WithParamInterface<const char*> {};

TEST_P(ResumedWithNagle, IsServedAtOnce) {
    int status = -1;
    std::string out = run("timeout 300 python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/resume_nagle.py") +
                              " " + std::to_string(server->port) + " " + qxtest::shq(TlsMaterial::get().caFile) + " " +
                              GetParam() + " 20",
                          &status);
    ASSERT_EQ(status, 0) << out;
    double count = 0;
    EXPECT_EQ(figure(out, "reused", &count), 20) << out;
    EXPECT_EQ(figure(out, "answered"), 20) << out;
    EXPECT_LT(figure(out, "p50"), 0.020) << out;
    RecordProperty("figures", out);
}
INSTANTIATE_TEST_SUITE_P(Versions, ResumedWithNagle, ::testing::Values("tls1_2", "tls1_3"));

}  // namespace
// ctest-shards: 2
