// What the event loop gathers of a TLS handshake and what the TLS layer may
// read of it, over a socket pair: only whole records, a lone change of keys
// held back, bytes that are no record passed on at once, the peer's end
// seen, at most one record of the largest size held, and after the
// handshake the rest and then the socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>

#include "CaseName.h"
#include "TlsInput.h"

namespace {

// A record of the given type with a body of n bytes.
std::string record(int type, int n) {
    std::string r = {static_cast<char>(type), 3, 3, static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
    return r + std::string(static_cast<size_t>(n), 'b');
}
const std::string kHello = record(22, 300);
const std::string kChange = record(20, 1);
const std::string kFinished = record(22, 40);

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0);
        ASSERT_EQ(fcntl(m_fds[0], F_SETFL, O_NONBLOCK), 0);
        m_ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(m_ctx, nullptr);
        m_tls = SSL_new(m_ctx);
        ASSERT_NE(m_tls, nullptr);
        ASSERT_TRUE(TlsInput::Attach(m_tls, m_fds[0], &m_input));
    }
    void TearDown() override {
        if (m_tls) SSL_free(m_tls);
        if (m_ctx) SSL_CTX_free(m_ctx);
        m_input.Release();
        close(m_fds[0]);
        if (m_fds[1] >= 0) close(m_fds[1]);
    }
    void peerSends(const std::string& bytes) {
        ASSERT_EQ(send(m_fds[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void peerEnds() {
        close(m_fds[1]);
        m_fds[1] = -1;
    }
    // What the TLS layer may read now.
    std::string readable() {
        std::string got;
        char buf[4096];
        int n;
        while ((n = BIO_read(SSL_get_rbio(m_tls), buf, sizeof(buf))) > 0) got.append(buf, static_cast<size_t>(n));
        return got;
    }
    int m_fds[2] = {-1, -1};
    SSL_CTX* m_ctx = nullptr;
    SSL* m_tls = nullptr;
    TlsInput m_input{};
};

TEST_F(Input, ARecordSentAByteAtATimeIsReadableOnlyWhole) {
    for (size_t i = 0; i + 1 < kHello.size(); i++) {
        peerSends(kHello.substr(i, 1));
        ASSERT_EQ(m_input.Gather(), 0) << "after byte " << i;
        ASSERT_EQ(readable(), "") << "after byte " << i;
    }
    peerSends(kHello.substr(kHello.size() - 1));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), kHello);
    // Nothing more until more comes.
    EXPECT_EQ(m_input.Gather(), 0);
}

TEST_F(Input, OnlyTheWholeRecordsOfWhatCameAreReadable) {
    peerSends(kHello + kFinished.substr(0, 7));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), kHello);
    peerSends(kFinished.substr(7));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), kFinished);
}

TEST_F(Input, AChangeOfKeysWaitsForTheRecordAfterIt) {
    peerSends(kChange + kFinished.substr(0, 20));
    EXPECT_EQ(m_input.Gather(), 0);
    EXPECT_EQ(readable(), "");
    peerSends(kFinished.substr(20));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), kChange + kFinished);
}

struct ForeignCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

const ForeignCase kForeign[] = {
    {"plain_http", "GET / HTTP/1.1\r\n"},
    {"unknown_type", record(99, 10).substr(0, 7)},
    {"old_version", std::string("\x16\x02\x00\x00\x10", 5)},
    {"longer_than_any", std::string("\x16\x03\x03\x48\x01", 5)},
};

class Foreign : public Input, public ::testing::WithParamInterface<ForeignCase> {};

// Bytes that are no record the TLS layer takes go on to it at once, for it
// to refuse them.
TEST_P(Foreign, GoOnAtOnce) {
    peerSends(GetParam().bytes);
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), GetParam().bytes);
    peerSends("more");
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), "more");
}
INSTANTIATE_TEST_SUITE_P(Bytes, Foreign, ::testing::ValuesIn(kForeign), qxtest::ByName());

TEST_F(Input, AnOldStyleHelloIsGatheredWhole) {
    // A two-byte header with the high bit set, 0x0103 bytes, a client hello.
    std::string hello = std::string("\x81\x03\x01\x03\x03", 5) + std::string(0x103 - 3, 'h');
    peerSends(hello.substr(0, 100));
    EXPECT_EQ(m_input.Gather(), 0);
    EXPECT_EQ(readable(), "");
    peerSends(hello.substr(100));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), hello);
}

TEST_F(Input, ThePeersEndEndsIt) {
    peerSends(kHello.substr(0, 100));
    EXPECT_EQ(m_input.Gather(), 0);
    peerEnds();
    EXPECT_EQ(m_input.Gather(), -1);
}

// A record of the largest size after many changes of keys: those go first,
// then the large one fits on its own.
TEST_F(Input, ARecordOfTheLargestSizeFitsAfterThoseBeforeIt) {
    std::string changes;
    for (int i = 0; i < 200; i++) changes += kChange;
    const std::string largest = record(23, SSL3_RT_MAX_ENCRYPTED_LENGTH);
    peerSends(changes + largest.substr(0, 5000));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), changes);
    peerSends(largest.substr(5000));
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), largest);
}

TEST_F(Input, AfterTheHandshakeTheRestThenTheSocketAreRead) {
    peerSends(kFinished + "app");
    EXPECT_EQ(m_input.Gather(), 1);
    EXPECT_EQ(readable(), kFinished);
    m_input.HandshakeDone();
    peerSends("lication");
    EXPECT_EQ(readable(), "application");
    peerEnds();
    char c;
    EXPECT_EQ(BIO_read(SSL_get_rbio(m_tls), &c, 1), 0);
}

}  // namespace
