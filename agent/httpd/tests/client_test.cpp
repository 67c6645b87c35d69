// The HTTP(S) client: TLS 1.2+ with chain and name checks against our own
// server, name resolution with getaddrinfo, and its error texts.
#include <gtest/gtest.h>

#include "ServerHarness.h"

using namespace httpdtest;

namespace {

class Client : public SharedServer<> {
protected:
    void SetUp() override { setenv("SSL_CERT_FILE", TlsMaterial::get().caFile.c_str(), 1); }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    std::string download(const char* host, int port, int tls, std::string* error) {
        char ebuf[256] = "";
        mg_connection* conn = mg_download(host, port, tls, ebuf, sizeof(ebuf),
                                          "GET /dl HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        *error = ebuf;
        if (!conn) return "<none>";
        mg_request_info* ri = mg_get_request_info(conn);
        std::string out = std::string(ri->method) + " " + ri->uri + " ";
        char body[256];
        int n = mg_read(conn, body, sizeof(body));
        if (n > 0) out.append(body, static_cast<size_t>(n));
        mg_close_connection(conn);
        return out;
    }
};

TEST_F(Client, VerifiesChainAndName) {
    std::string err;
    EXPECT_EQ(download("localhost", server->port, 1, &err), "HTTP/1.1 200 ok GET /dl 0") << err;
    EXPECT_EQ(download("127.0.0.1", server->port, 1, &err), "HTTP/1.1 200 ok GET /dl 0") << err;
    if (hasIpv6Loopback()) {
        EXPECT_EQ(download("::1", server->port, 1, &err), "HTTP/1.1 200 ok GET /dl 0") << err;
    }
}

TEST_F(Client, UnknownIssuerIsRefused) {
    qxtest::TempDir dir;
    qxtest::OpensslCa other(dir, "rsa:2048", "/CN=Other CA");
    ASSERT_TRUE(other.ok()) << other.error();
    setenv("SSL_CERT_FILE", other.certFile().c_str(), 1);
    std::string err;
    EXPECT_EQ(download("localhost", server->port, 1, &err), "<none>");
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
}

TEST_F(Client, NameMismatchIsRefused) {
    // A server whose certificate names another host, under the same CA.
    qxtest::TempDir dir;
    qxtest::OpensslCa ca(dir, "rsa:2048", "/CN=Name CA");
    ASSERT_TRUE(ca.ok()) << ca.error();
    ASSERT_TRUE(ca.issue("other", "rsa:2048", "/CN=other.example", "7", "subjectAltName=DNS:other.example\n"));
    ASSERT_EQ(qxtest::openssl("rsa -in " + qxtest::shq(dir.file("other.key")) + " -traditional -outform DER -out " +
                              qxtest::shq(dir.file("other.rsa"))),
              0);
    std::vector<uint8_t> cert = qxtest::readFile(dir.file("other.der"));
    std::vector<uint8_t> key = qxtest::readFile(dir.file("other.rsa"));
    CMongooseManager m;
    Seen seen;
    int rc = 2, port = 0;
    for (int attempt = 0; attempt < 5 && rc != 0; attempt++) {
        port = freePort();
        m.setCertificate(cert.data(), static_cast<int>(cert.size()));
        m.setPrivatekey(key.data(), static_cast<int>(key.size()));
        rc = m.Start(1, port, recordingCallback, &seen);
    }
    ASSERT_EQ(rc, 0);
    signal(SIGCHLD, SIG_DFL);
    setenv("SSL_CERT_FILE", ca.certFile().c_str(), 1);
    std::string err;
    EXPECT_EQ(download("localhost", port, 1, &err), "<none>");
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
    EXPECT_EQ(download("127.0.0.1", port, 1, &err), "<none>");
}

TEST_F(Client, PlainDownload) {
    RunningServer plain("", "", -1, 0);
    ASSERT_EQ(plain.rc, 0);
    std::string err;
    EXPECT_EQ(download("127.0.0.1", plain.port, 0, &err), "HTTP/1.1 200 ok GET /dl 0") << err;
}

TEST_F(Client, ErrorTexts) {
    char ebuf[256];
    EXPECT_EQ(mg_connect(nullptr, 80, 0, ebuf, sizeof(ebuf)), nullptr);
    EXPECT_STREQ(ebuf, "NULL host");
    EXPECT_EQ(mg_connect("host.invalid", 80, 0, ebuf, sizeof(ebuf)), nullptr);
    EXPECT_EQ(std::string(ebuf).rfind("getaddrinfo(host.invalid): ", 0), 0u) << ebuf;
    int closedPort = freePort();
    EXPECT_EQ(mg_connect("127.0.0.1", closedPort, 0, ebuf, sizeof(ebuf)), nullptr);
    EXPECT_EQ(std::string(ebuf), "connect(127.0.0.1:" + std::to_string(closedPort) + "): Connection refused");
}

}  // namespace
