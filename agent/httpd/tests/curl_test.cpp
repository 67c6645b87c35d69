// The TLS endpoint against curl: a body reaching the callback, the reply
// headers, the Origin and Host rules, a preflight, connection reuse, and
// Digest authorization against a passwords file whose HA1 python3 computes.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ServerHarness.h"

using namespace httpdtest;

namespace {

const char kOrigin[] = "https://app.example";

struct CurlReply {
    int status = 0;
    std::string head;  // the last reply head curl printed
    std::string body;
    std::string all;
    std::string header(const std::string& name) const {
        Reply r;
        r.head = head;
        return r.header(name);
    }
};

// Runs curl with -D- so the head comes first; args are extra curl options.
CurlReply curl(const std::string& url, const std::string& args) {
    CurlReply c;
    c.all = run("curl -sS --max-time 60 -D - --cacert " + qxtest::shq(TlsMaterial::get().caFile) + " " + args + " " +
                qxtest::shq(url));
    size_t start = 0, end;
    // With Digest, curl prints the 401 head and then the final one.
    while ((end = c.all.find("\r\n\r\n", start)) != std::string::npos) {
        std::string head = c.all.substr(start, end + 2 - start);
        if (head.compare(0, 5, "HTTP/") != 0) break;
        c.head = head;
        start = end + 4;
        int status = 0;
        sscanf(head.c_str(), "HTTP/%*s %d", &status);
        c.status = status;
        std::string cl = c.header("Content-Length");
        if (cl != "<none>" && status == 401) start += std::stoul(cl);
    }
    c.body = c.all.substr(start);
    return c;
}

using CurlServer = SharedServer<>;

TEST_F(CurlServer, HelloReachesCallback) {
    CurlReply r = curl(server->url("/hello"), std::string("-H 'Origin: ") + kOrigin + "' --data-binary hello");
    EXPECT_EQ(r.status, 200) << r.all;
    EXPECT_EQ(r.body, "ok POST /hello 5");
    EXPECT_EQ(r.header("Content-Length"), "16");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(r.header("Vary"), "Origin");
    EXPECT_EQ(r.all.find("Access-Control-Allow-Origin: *"), std::string::npos);
    std::lock_guard<std::mutex> lk(server->seen.m);
    EXPECT_EQ(server->seen.len, 5);
    EXPECT_EQ(server->seen.body, "hello");
    EXPECT_TRUE(server->seen.nul);
    EXPECT_EQ(server->seen.requestType, 1);
}

struct OriginCase {
    const char* name;
    const char* args;
    int status;
    bool corsHeader;
    bool reachesCallback;
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
const OriginCase kOrigins[] = {
    {"listed_post", "-H 'Origin: https://app.example' --data-binary x", 200, true, true},
    {"listed_get", "-H 'Origin: https://app.example'", 200, true, true},
    {"foreign_post", "-H 'Origin: https://evil.example' --data-binary x", 403, false, false},
    {"foreign_get", "-H 'Origin: https://evil.example'", 403, false, false},
    {"null_origin", "-H 'Origin: null' --data-binary x", 403, false, false},
    {"missing_origin_post", "--data-binary x", 403, false, false},
    {"missing_origin_get", "", 200, false, true},
    {"foreign_host", "-H 'Host: evil.example'", 403, false, false},
    {"own_name_host", "-H 'Host: agent.test'", 200, false, true},
    {"ip_host", "-H 'Host: 127.0.0.1:1234'", 200, false, true},
    {"no_host", "-H 'Host:'", 400, false, false},
    {"host_port_out_of_range", "-H 'Host: localhost:99999'", 400, false, false},
    {"host_port_not_numeric", "-H 'Host: localhost:http'", 400, false, false},
    {"post_asterisk", "-X POST --request-target '*' -H 'Origin: https://app.example' --data-binary x", 400, false,
     false},
};
class Origins : public CurlServer, public ::testing::WithParamInterface<OriginCase> {};
TEST_P(Origins, Rule) {
    const OriginCase& c = GetParam();
    int before = calls();
    CurlReply r = curl(server->url("/o"), c.args);
    EXPECT_EQ(r.status, c.status) << r.all;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin") != "<none>", c.corsHeader) << r.all;
    EXPECT_EQ(calls() > before, c.reachesCallback);
}
INSTANTIATE_TEST_SUITE_P(Cases, Origins, ::testing::ValuesIn(kOrigins), qxtest::ByName());

TEST_F(CurlServer, Preflight) {
    int before = calls();
    CurlReply r = curl(server->url("/p"), std::string("-X OPTIONS -H 'Origin: ") + kOrigin +
                                              "' -H 'Access-Control-Request-Method: POST' "
                                              "-H 'Access-Control-Request-Headers: content-type'");
    EXPECT_EQ(r.status, 204) << r.all;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "POST, GET, OPTIONS");
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(calls(), before);
}

// curl as the TLS 1.2 peer: the suites it offers by default are served; a
// static RSA key exchange alone is refused in the handshake.
TEST_F(CurlServer, Tls12NeedsEphemeralKeyExchange) {
    CurlReply ok = curl(server->url("/t12"), "--tlsv1.2 --tls-max 1.2");
    EXPECT_EQ(ok.status, 200) << ok.all;
    EXPECT_EQ(ok.body, "ok GET /t12 0");
    int before = calls();
    int status = -1;
    std::string out = run("curl -sS --max-time 60 --cacert " + qxtest::shq(TlsMaterial::get().caFile) +
                              " --tlsv1.2 --tls-max 1.2 --ciphers AES128-SHA " + qxtest::shq(server->url("/rsa")),
                          &status);
    EXPECT_EQ(status, 35) << out;  // curl: SSL connect error
    EXPECT_EQ(calls(), before);
}

TEST_F(CurlServer, ConnectionIsReused) {
    std::string out = run("curl -sS -v --max-time 60 --cacert " + qxtest::shq(TlsMaterial::get().caFile) + " " +
                          qxtest::shq(server->url("/r1")) + " " + qxtest::shq(server->url("/r2")));
    EXPECT_NE(out.find("ok GET /r1 0"), std::string::npos) << out;
    EXPECT_NE(out.find("ok GET /r2 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
}

// --- Digest authorization ---

class DigestServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TlsMaterial::get().error, "");
        std::string ha1 = run("python3 -c \"import hashlib; print(hashlib.md5(b'alice:agent realm:wonderland')"
                              ".hexdigest(), end='')\"");
        ASSERT_EQ(ha1.size(), 32u) << ha1;
        qxtest::writeFile(dir.file("passwords"), "bob:agent realm:" + std::string(32, '0') + "\nalice:agent realm:" +
                                                     ha1 + "\n");
        const std::vector<uint8_t>& cert = TlsMaterial::get().certDer;
        const std::vector<uint8_t>& key = TlsMaterial::get().keyDer;
        certLen = std::to_string(cert.size());
        keyLen = std::to_string(key.size());
        passwords = dir.file("passwords");
        for (int attempt = 0; attempt < 5 && !ctx; attempt++) {
            port = freePort();
            ports = "127.0.0.1:" + std::to_string(port) + "s";
            const char* options[] = {"listening_ports", ports.c_str(),
                                     "num_threads", "4",
                                     "ssl_certificate_bin", reinterpret_cast<const char*>(cert.data()),
                                     "ssl_certificate_bin_len", certLen.c_str(),
                                     "ssl_privatekey_bin", reinterpret_cast<const char*>(key.data()),
                                     "ssl_privatekey_bin_len", keyLen.c_str(),
                                     "global_auth_file", passwords.c_str(),
                                     "authentication_domain", "agent realm",
                                     "enable_keep_alive", "yes",
                                     nullptr};
            server_callbacks cb{};
            cb.on_request = recordingCallback;
            ctx = mg_start(&cb, &seen, options);
        }
        signal(SIGCHLD, SIG_DFL);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        if (ctx) mg_stop(ctx);
    }
    std::string url() const { return "https://localhost:" + std::to_string(port) + "/secret"; }

    qxtest::TempDir dir;
    std::string certLen, keyLen, passwords, ports;
    int port = 0;
    Seen seen;
    mg_context* ctx = nullptr;
};

TEST_F(DigestServer, RightPasswordPasses) {
    CurlReply r = curl(url(), "--digest -u alice:wonderland");
    EXPECT_EQ(r.status, 200) << r.all;
    EXPECT_EQ(r.body, "ok GET /secret 0");
    std::lock_guard<std::mutex> lk(seen.m);
    EXPECT_EQ(seen.authUser, "alice");
}

TEST_F(DigestServer, WrongPasswordAndNoneAreRefused) {
    CurlReply wrong = curl(url(), "--digest -u alice:rabbit");
    EXPECT_EQ(wrong.status, 401) << wrong.all;
    CurlReply unknown = curl(url(), "--digest -u carol:wonderland");
    EXPECT_EQ(unknown.status, 401) << unknown.all;
    CurlReply none = curl(url(), "");
    EXPECT_EQ(none.status, 401) << none.all;
    EXPECT_NE(none.header("WWW-Authenticate").find("Digest qop=\"auth\", realm=\"agent realm\", nonce=\""),
              std::string::npos)
        << none.all;
    std::lock_guard<std::mutex> lk(seen.m);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(DigestServer, HeaderWithoutUsernameIsRefused) {
    CurlReply r = curl(url(), "-H 'Authorization: Digest realm=\"agent realm\", nonce=\"1\"'");
    EXPECT_EQ(r.status, 401) << r.all;
}

}  // namespace
