// The server manager: certificate and key buffers, the options it builds
// per mode, its return codes, and the wiping of the key.
#include <gtest/gtest.h>

#include "ServerHarness.h"

using namespace httpdtest;

namespace {

int nullCallback(mg_connection*) { return 0; }

bool allZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i]) return false;
    }
    return true;
}

TEST(ManagerBuffers, CertificateLimits) {
    CMongooseManager m;
    std::vector<unsigned char> big(4096, 0x30);
    EXPECT_EQ(m.setCertificate(big.data(), 4095), 0);
    EXPECT_EQ(m.m_nCertLen, 4095);
    EXPECT_EQ(m.m_byCert[4094], 0x30);
    EXPECT_EQ(m.setCertificate(big.data(), 4096), 0);
    EXPECT_EQ(m.m_nCertLen, 0);
    EXPECT_TRUE(allZero(m.m_byCert, sizeof(m.m_byCert)));
    m.setCertificate(big.data(), 10);
    EXPECT_EQ(m.setCertificate(nullptr, 10), 0);
    EXPECT_EQ(m.m_nCertLen, 0);
    m.setCertificate(big.data(), 10);
    m.setCertificate(big.data(), 0);
    EXPECT_EQ(m.m_nCertLen, 0);
    EXPECT_TRUE(allZero(m.m_byCert, sizeof(m.m_byCert)));
    // A shorter certificate leaves nothing of the longer one behind.
    m.setCertificate(big.data(), 100);
    unsigned char small[3] = {1, 2, 3};
    m.setCertificate(small, 3);
    EXPECT_TRUE(allZero(m.m_byCert + 3, sizeof(m.m_byCert) - 3));
}

TEST(ManagerBuffers, KeyLimits) {
    CMongooseManager m;
    std::vector<unsigned char> big(4096, 0x02);
    m.setPrivatekey(big.data(), 4095);
    EXPECT_EQ(m.m_nKeyLen, 4095);
    m.setPrivatekey(big.data(), 4096);
    EXPECT_EQ(m.m_nKeyLen, 0);
    EXPECT_TRUE(allZero(m.m_byKey, sizeof(m.m_byKey)));
    m.setPrivatekey(big.data(), -1);
    EXPECT_EQ(m.m_nKeyLen, 0);
}

TEST(ManagerStart, TlsModeOptionsAndLifecycle) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    RunningServer s("https://a.example,https://b.example", "me.local", 1234);
    ASSERT_EQ(s.rc, 0);
    const mg_context* ctx = s.manager.server();
    ASSERT_NE(ctx, nullptr);
    std::string p = std::to_string(s.port);
    EXPECT_STREQ(mg_get_option(ctx, "listening_ports"), ("127.0.0.1:" + p + "s,[::1]:" + p + "s").c_str());
    EXPECT_STREQ(mg_get_option(ctx, "request_type"), "1");
    EXPECT_STREQ(mg_get_option(ctx, "num_threads"), "30");
    EXPECT_STREQ(mg_get_option(ctx, "request_timeout_ms"), "3000");
    EXPECT_STREQ(mg_get_option(ctx, "document_root"), ".\\");
    EXPECT_STREQ(mg_get_option(ctx, "enable_keep_alive"), "yes");
    EXPECT_STREQ(mg_get_option(ctx, "allowed_origins"), "https://a.example,https://b.example");
    EXPECT_STREQ(mg_get_option(ctx, "server_name"), "me.local");
    EXPECT_STREQ(mg_get_option(ctx, "max_body_size"), "1234");
    EXPECT_STREQ(mg_get_option(ctx, "ssl_certificate_bin_len"),
                 std::to_string(TlsMaterial::get().certDer.size()).c_str());
    // The key is gone from the manager once the server holds it.
    EXPECT_EQ(s.manager.m_nKeyLen, 0);
    EXPECT_TRUE(allZero(s.manager.m_byKey, sizeof(s.manager.m_byKey)));
    // The certificate stays.
    EXPECT_EQ(s.manager.m_nCertLen, static_cast<int>(TlsMaterial::get().certDer.size()));

    // A second start leaves the running server alone.
    EXPECT_EQ(s.manager.Start(1, s.port + 1, nullCallback, nullptr), 1);
    EXPECT_EQ(s.manager.server(), ctx);
    EXPECT_EQ(s.manager.Stop(), 0);
    EXPECT_EQ(s.manager.Stop(), 1);
    EXPECT_EQ(s.manager.server(), nullptr);
    // Started again on the same port after the stop.
    s.manager.setPrivatekey(const_cast<unsigned char*>(TlsMaterial::get().keyDer.data()),
                            static_cast<int>(TlsMaterial::get().keyDer.size()));
    EXPECT_EQ(s.manager.Start(1, s.port, recordingCallback, &s.seen), 0);
    signal(SIGCHLD, SIG_DFL);
    std::string out = run("curl -sS --max-time 60 --cacert " + qxtest::shq(TlsMaterial::get().caFile) + " " + s.url("/again"));
    EXPECT_EQ(out, "ok GET /again 0");
}

TEST(ManagerStart, PlainModeClearsCertificateAndKey) {
    CMongooseManager m;
    std::vector<unsigned char> bytes(100, 0x30);
    m.setCertificate(bytes.data(), 100);
    m.setPrivatekey(bytes.data(), 100);
    int rc = 2;
    int port = 0;
    for (int attempt = 0; attempt < 5 && rc != 0; attempt++) {
        port = freePort();
        rc = m.Start(0, port, nullCallback, nullptr);
    }
    ASSERT_EQ(rc, 0);
    signal(SIGCHLD, SIG_DFL);
    std::string p = std::to_string(port);
    EXPECT_STREQ(mg_get_option(m.server(), "listening_ports"), ("127.0.0.1:" + p + ",[::1]:" + p).c_str());
    EXPECT_STREQ(mg_get_option(m.server(), "request_type"), "0");
    EXPECT_STREQ(mg_get_option(m.server(), "ssl_certificate_bin_len"), "0");
    EXPECT_EQ(m.m_nCertLen, 0);
    EXPECT_EQ(m.m_nKeyLen, 0);
    EXPECT_TRUE(allZero(m.m_byCert, sizeof(m.m_byCert)));
    EXPECT_TRUE(allZero(m.m_byKey, sizeof(m.m_byKey)));
    EXPECT_EQ(m.Stop(), 0);
}

TEST(ManagerStart, TlsWithoutKeyOrCertificateFails) {
    ASSERT_EQ(TlsMaterial::get().error, "");
    const std::vector<uint8_t>& cert = TlsMaterial::get().certDer;
    const std::vector<uint8_t>& key = TlsMaterial::get().keyDer;
    int fds = openFds();
    {
        CMongooseManager m;
        m.setCertificate(const_cast<unsigned char*>(cert.data()), static_cast<int>(cert.size()));
        EXPECT_EQ(m.Start(1, freePort(), nullCallback, nullptr), 2);
        EXPECT_EQ(m.Stop(), 1);
    }
    {
        CMongooseManager m;
        m.setPrivatekey(const_cast<unsigned char*>(key.data()), static_cast<int>(key.size()));
        EXPECT_EQ(m.Start(1, freePort(), nullCallback, nullptr), 2);
        // The key is wiped after a failed start as well.
        EXPECT_EQ(m.m_nKeyLen, 0);
        EXPECT_TRUE(allZero(m.m_byKey, sizeof(m.m_byKey)));
    }
    {
        // A key that is not the certificate's.
        qxtest::TempDir dir;
        ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " +
                                  qxtest::shq(dir.file("k.pem"))),
                  0);
        ASSERT_EQ(qxtest::openssl("rsa -in " + qxtest::shq(dir.file("k.pem")) + " -traditional -outform DER -out " +
                                  qxtest::shq(dir.file("k.der"))),
                  0);
        std::vector<unsigned char> other = qxtest::readFile(dir.file("k.der"));
        CMongooseManager m;
        m.setCertificate(const_cast<unsigned char*>(cert.data()), static_cast<int>(cert.size()));
        m.setPrivatekey(other.data(), static_cast<int>(other.size()));
        EXPECT_EQ(m.Start(1, freePort(), nullCallback, nullptr), 2);
    }
    EXPECT_EQ(openFds(), fds);
}

TEST(ManagerStart, PortInUseFails) {
    // Hold the IPv6 side of the port: the whole start fails and the IPv4
    // listener it had opened is closed again.
    if (!hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback";
    int port = freePort();
    int holder = socket(AF_INET6, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    int fds = openFds();
    CMongooseManager m;
    EXPECT_EQ(m.Start(0, port, nullCallback, nullptr), 2);
    EXPECT_EQ(openFds(), fds);
    EXPECT_TRUE(canBind(AF_INET, port));
    close(holder);
}

}  // namespace
