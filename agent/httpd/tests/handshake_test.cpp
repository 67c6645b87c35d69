// TLS handshakes whose bytes come slowly or in pieces, from clients driven
// through memory by the TLS library (each piece sent when the test says):
// hundreds that send the second half of their handshake a byte at a time
// leave a kept-alive page its answers; a hello spread over pieces and
// records is still answered; a record cut short or no TLS at all ends the
// connection at once.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "CaseName.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A loopback TCP connection to port, non-blocking, each write its own
// segment; -1 on failure.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    int on = 1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What a client of the given version sends and reads, through memory.
struct ClientShape {
    int version;        // TLS1_2_VERSION or TLS1_3_VERSION
    int connections;    // side by side, each again once it ended
    int helloPiece;     // the hello goes out this many bytes at a time (0 at once)
    int answerPiece;    // the answer to the server's hello likewise
    int gapMs;          // between two pieces
    int alpnBytes;      // protocol names offered (makes the hello that large)
};

// Clients with the shape of ClientShape, on a few threads: each sends its
// hello, waits for the server's, sends its answer, waits until the server
// ended its handshake (its session ticket came), and connects again.
class Clients {
    enum { kThreads = 4 };

public:
    Clients(int port, const ClientShape& shape) : m_port(port), m_shape(shape) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx) {
            ADD_FAILURE() << "no TLS context for the clients";
            return;
        }
        SSL_CTX_set_min_proto_version(m_ctx, shape.version);
        SSL_CTX_set_max_proto_version(m_ctx, shape.version);
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(m_ctx, [](SSL* ssl, SSL_SESSION*) {
            static_cast<Peer*>(SSL_get_app_data(ssl))->ticket = true;
            return 0;
        });
        for (int i = 0; i < 64 * 1024 && static_cast<int>(m_alpn.size()) < shape.alpnBytes; i++) {
            std::string name = "p" + std::to_string(i) + std::string(200, 'x');
            m_alpn.push_back(static_cast<char>(name.size()));
            m_alpn += name;
        }
        m_peers.resize(static_cast<size_t>(shape.connections));
        size_t share = (m_peers.size() + kThreads - 1) / kThreads;
        for (size_t from = 0; from < m_peers.size(); from += share)
            m_threads.emplace_back([this, from, share] { loop(from, std::min(m_peers.size(), from + share)); });
    }
    ~Clients() { stop(); }
    void stop() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
        for (Peer& p : m_peers) end(p);
        if (m_ctx) SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    // Handshakes the server ended (a ticket came), and those that failed
    // (an error, a close, or no progress in 20 s).
    int completed() const { return m_completed; }
    int failed() const { return m_failed; }
    // Pieces sent in all.
    long pieces() const { return m_pieces; }

private:
    enum Phase { kIdle, kHello, kServerHello, kAnswer, kServerEnd };
    struct Peer {
        int fd = -1;
        SSL* ssl = nullptr;
        Phase phase = kIdle;
        std::string out;
        size_t sent = 0;
        Clock::time_point next, since;
        bool ticket = false;
    };

    static void end(Peer& p) {
        if (p.ssl) SSL_free(p.ssl);
        if (p.fd >= 0) close(p.fd);
        p = Peer();
    }
    // What the client wrote into memory, to send.
    static void take_output(Peer& p) {
        BIO* wb = SSL_get_wbio(p.ssl);
        char buf[16384];
        int n;
        while ((n = BIO_read(wb, buf, sizeof(buf))) > 0) p.out.append(buf, static_cast<size_t>(n));
    }
    void start(Peer& p, Clock::time_point now) {
        end(p);
        p.fd = connectTo(m_port);
        p.ssl = SSL_new(m_ctx);
        if (p.fd < 0 || !p.ssl) return fail(p);
        SSL_set_bio(p.ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_connect_state(p.ssl);
        SSL_set_app_data(p.ssl, &p);
        if (!m_alpn.empty())
            SSL_set_alpn_protos(p.ssl, reinterpret_cast<const unsigned char*>(m_alpn.data()),
                                static_cast<unsigned>(m_alpn.size()));
        SSL_do_handshake(p.ssl);
        take_output(p);
        p.phase = kHello;
        p.next = p.since = now;
    }
    void fail(Peer& p) {
        m_failed++;
        end(p);
    }
    // Sends the next piece when its time came; on to waiting after the last.
    void send_piece(Peer& p, Clock::time_point now) {
        if (now < p.next) return;
        int piece = p.phase == kHello ? m_shape.helloPiece : m_shape.answerPiece;
        size_t n = piece > 0 ? std::min(p.out.size() - p.sent, static_cast<size_t>(piece)) : p.out.size() - p.sent;
        ssize_t k = send(p.fd, p.out.data() + p.sent, n, MSG_NOSIGNAL);
        if (k < 0 && errno != EAGAIN) return fail(p);
        if (k > 0) {
            p.sent += static_cast<size_t>(k);
            m_pieces++;
        }
        // On the schedule, whatever the time this thread lost.
        p.next = std::max(p.next + std::chrono::milliseconds(m_shape.gapMs), now - std::chrono::milliseconds(m_shape.gapMs));
        if (p.sent < p.out.size()) return;
        p.out.clear();
        p.sent = 0;
        p.phase = p.phase == kHello ? kServerHello : kServerEnd;
        p.since = now;
    }
    // Takes in what the server sent.
    void receive(Peer& p, Clock::time_point now) {
        char buf[16384];
        ssize_t n = recv(p.fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return fail(p);
        BIO_write(SSL_get_rbio(p.ssl), buf, static_cast<int>(n));
        int rc = SSL_is_init_finished(p.ssl) ? SSL_read(p.ssl, buf, sizeof(buf)) : SSL_do_handshake(p.ssl);
        int err = rc > 0 ? SSL_ERROR_NONE : SSL_get_error(p.ssl, rc);
        if (err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return fail(p);
        }
        if (p.phase == kServerEnd) {
            if (!p.ticket) return;
            m_completed++;
            return start(p, now);
        }
        take_output(p);
        if (p.out.empty()) return;
        p.phase = kAnswer;
        p.next = p.since = now;
    }
    // The peers [from, to) on one thread.
    void loop(size_t from, size_t to) {
        // The clients begin spread over a second.
        Clock::time_point begin = Clock::now();
        std::vector<pollfd> fds;
        std::vector<Peer*> waiting;
        while (!m_stop) {
            Clock::time_point now = Clock::now();
            fds.clear();
            waiting.clear();
            for (size_t i = from; i < to; i++) {
                Peer& p = m_peers[i];
                if (p.phase == kIdle && now >= begin + std::chrono::milliseconds(1000 * i / m_peers.size()))
                    start(p, now);
                if (p.phase != kIdle && now - p.since > std::chrono::seconds(20)) fail(p);
                if (p.phase == kHello || p.phase == kAnswer) send_piece(p, now);
                if (p.phase == kServerHello || p.phase == kServerEnd) {
                    fds.push_back({p.fd, POLLIN, 0});
                    waiting.push_back(&p);
                }
            }
            if (poll(fds.data(), fds.size(), 1) <= 0) continue;
            now = Clock::now();
            for (size_t i = 0; i < fds.size(); i++)
                if (fds[i].revents) receive(*waiting[i], now);
        }
    }

    int m_port;
    ClientShape m_shape;
    SSL_CTX* m_ctx = nullptr;
    std::string m_alpn;
    std::vector<Peer> m_peers;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_completed{0}, m_failed{0};
    std::atomic<long> m_pieces{0};
    std::vector<std::thread> m_threads;
};

// A page's kept-alive connection that calls on a fixed schedule, one call
// every gapMs whether or not the last was answered: for each call, how long
// its answer took (ms), or -1 when none came within graceMs of the last call.
std::vector<double> pageCalls(int port, int calls, int gapMs, int graceMs) {
    std::vector<double> took(static_cast<size_t>(calls), -1);
    int fd = connectTo(port);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
    if (ssl) SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (fd < 0 || !ssl || SSL_set_fd(ssl, fd) != 1) {
        ADD_FAILURE() << "the page could not connect";
    } else {
        Clock::time_point start = Clock::now(), first{};
        int rc;
        while ((rc = SSL_connect(ssl)) != 1 && SSL_get_error(ssl, rc) == SSL_ERROR_WANT_READ && msSince(start) < 30000) {
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 100);
        }
        EXPECT_EQ(rc, 1) << "the page's handshake";
        first = Clock::now();
        std::string got, pending;
        int sentCalls = 0, answered = 0;
        while (rc == 1 && answered < calls &&
               msSince(first) < static_cast<double>(gapMs) * calls + graceMs) {
            double at = msSince(first);
            while (sentCalls < calls && at >= static_cast<double>(gapMs) * sentCalls) {
                pending += "GET /c" + std::to_string(sentCalls++) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
            }
            if (!pending.empty()) {
                int n = SSL_write(ssl, pending.data(), static_cast<int>(pending.size()));
                if (n > 0) pending.erase(0, static_cast<size_t>(n));
            }
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 2);
            char buf[16384];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
            size_t p;
            std::string want;
            while ((p = got.find(want = "ok GET /c" + std::to_string(answered) + " 0")) != std::string::npos) {
                took[static_cast<size_t>(answered)] = msSince(first) - static_cast<double>(gapMs) * answered;
                got.erase(0, p + want.size());
                answered++;
            }
        }
    }
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
    return took;
}

// The p-th percentile of the times, a call not answered counting as endless.
double percentile(std::vector<double> took, double p) {
    for (double& t : took)
        if (t < 0) t = 1e12;
    std::sort(took.begin(), took.end());
    size_t i = std::min(took.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(took.size())));
    return took[i];
}

struct TrickleCase {
    const char* name;
    int version;
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

const TrickleCase kTrickles[] = {
    {"tls12", TLS1_2_VERSION},
    {"tls13", TLS1_3_VERSION},
};

class Trickled : public ::testing::TestWithParam<TrickleCase> {};

// 800 connections each send the second half of their handshake one byte
// every 20 ms, then connect again, while a page calls every 50 ms on its
// kept-alive connection: the page's calls are answered (at least 95 %, the
// 99th percentile under 2 s), and the trickled handshakes are completed.
TEST_P(Trickled, SecondHalfByteByByteLeavesAKeptAlivePageItsAnswers) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    const int kConnections = 800, kCalls = 120, kGapMs = 50;
    // Both ends of each connection are this process's.
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, std::min<rlim_t>(rl.rlim_max, 4 * kConnections));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
    ASSERT_GE(rl.rlim_cur, 4u * kConnections) << "too few descriptors for the clients";
    RunningServer server;
    ASSERT_EQ(server.rc, 0);
    Clients clients(server.port, {GetParam().version, kConnections, 0, 1, 20, 0});
    // Every client is under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Clock::time_point start = Clock::now();
    long piecesBefore = clients.pieces();
    std::vector<double> took = pageCalls(server.port, kCalls, kGapMs, 3000);
    double rate = static_cast<double>(clients.pieces() - piecesBefore) * 1000 / msSince(start);
    clients.stop();
    int answered = static_cast<int>(std::count_if(took.begin(), took.end(), [](double t) { return t >= 0; }));
    double p50 = percentile(took, 50), p99 = percentile(took, 99);
    std::string figures = "answered " + std::to_string(answered) + "/" + std::to_string(kCalls) + ", p50 " +
                          std::to_string(p50) + " ms, p99 " + std::to_string(p99) + " ms; trickled handshakes " +
                          std::to_string(clients.completed()) + " completed, " + std::to_string(clients.failed()) +
                          " failed; " + std::to_string(static_cast<long>(rate)) + " bytes a second trickled";
    RecordProperty("figures", figures);
    EXPECT_GE(answered * 100, kCalls * 95) << figures;
    EXPECT_LT(p99, 2000) << figures;
    // The clients did what they were to, if slower on a loaded machine: a
    // quarter of the bytes or more, and handshakes ended.
    EXPECT_GE(clients.completed(), kConnections / 2) << figures;
    EXPECT_LE(clients.failed() * 20, clients.completed()) << figures;
    EXPECT_GE(rate, kConnections * 1000 / 20 / 4) << figures;
}
INSTANTIATE_TEST_SUITE_P(Versions, Trickled, ::testing::ValuesIn(kTrickles), qxtest::ByName());

// A hello of over 16 kB (two records) sent 1,000 bytes at a time, and the
// answer to the server's 7 bytes at a time: the handshakes are completed.
TEST_P(Trickled, HelloAcrossRecordsInPiecesIsAnswered) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    RunningServer server;
    ASSERT_EQ(server.rc, 0);
    Clients clients(server.port, {GetParam().version, 4, 1000, 7, 5, 20000});
    EXPECT_TRUE(eventually([&] { return clients.completed() >= 8 || clients.failed() > 0; }, 60000));
    clients.stop();
    EXPECT_GE(clients.completed(), 8);
    EXPECT_EQ(clients.failed(), 0);
}

// How long until the server ends the connection (reads 0 or fail), at most
// 20 s; what it sends before is read and dropped.
double msUntilClosed(int fd) {
    Clock::time_point start = Clock::now();
    while (msSince(start) < 20000) {
        pollfd pfd{fd, POLLIN, 0};
        poll(&pfd, 1, 100);
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    return msSince(start);
}

struct EndCase {
    const char* name;
    std::string bytes;
    bool peerCloses;  // the client ends its side after them
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEnds[] = {
    // A record of 512 bytes announced, 100 sent, then the client's close.
    {"record_cut_short", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(89, 'Z'), true},
    // A record longer than any the TLS layer takes.
    {"record_too_long", std::string("\x16\x03\x01\x7f\xff", 5) + std::string(100, 'Z'), false},
    {"record_of_unknown_type", std::string("\x63\x03\x01\x00\x10", 5) + std::string(16, 'Z'), false},
    {"plain_http", "GET / HTTP/1.1\r\n", false},
};

class HandshakeEnds : public SharedServer<>, public ::testing::WithParamInterface<EndCase> {};

// Bytes that can never become a handshake end it at once, well before the
// handshake's time limit (10 s).
TEST_P(HandshakeEnds, AtOnce) {
    const EndCase& c = GetParam();
    int fd = connectTo(server->port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    if (c.peerCloses) shutdown(fd, SHUT_WR);
    double ms = msUntilClosed(fd);
    close(fd);
    EXPECT_LT(ms, 3000);
}
INSTANTIATE_TEST_SUITE_P(Bytes, HandshakeEnds, ::testing::ValuesIn(kEnds), qxtest::ByName());

}  // namespace
