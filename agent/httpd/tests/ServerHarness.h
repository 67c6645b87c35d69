// Test harness of the embedded server: a CA and a localhost leaf made with
// the openssl command line, free ports, a server started through the
// manager with a recording callback, and counts of the process's threads and
// open descriptors.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MongooseManager.h"
#include "OpensslCa.h"
#include "TestUtil.h"

namespace httpdtest {

// CA (ca.pem) and a leaf for localhost, 127.0.0.1 and ::1 (leaf.der and its
// RSA key as PKCS#1 DER), made once per test program.
struct TlsMaterial {
    qxtest::TempDir dir;
    std::string error;
    std::vector<uint8_t> certDer;
    std::vector<uint8_t> keyDer;
    std::string caFile;

    TlsMaterial() {
        qxtest::OpensslCa ca(dir, "rsa:2048", "/CN=Test Loopback CA", "30",
                             "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
        if (!ca.ok()) {
            error = ca.error();
            return;
        }
        if (!ca.issue("leaf", "rsa:2048", "/CN=localhost", "1001",
                      "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\n")) {
            error = ca.error();
            return;
        }
        std::string out;
        if (qxtest::openssl("rsa -in " + qxtest::shq(dir.file("leaf.key")) + " -traditional -outform DER -out " +
                                qxtest::shq(dir.file("leaf.rsa.der")),
                            &out) != 0) {
            error = out;
            return;
        }
        certDer = qxtest::readFile(dir.file("leaf.der"));
        keyDer = qxtest::readFile(dir.file("leaf.rsa.der"));
        caFile = ca.certFile();
    }

    static TlsMaterial& get() {
        static TlsMaterial material;
        return material;
    }
};

inline bool canBind(int family, int port) {
    int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0) return family == AF_INET6;  // no IPv6 at all: the server skips it
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    bool ok;
    if (family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 || errno == EADDRNOTAVAIL;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    close(fd);
    return ok;
}

// A port that the kernel just handed out and that is free on both loopbacks.
inline int freePort() {
    for (int attempt = 0; attempt < 50; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(fd);
            continue;
        }
        int port = ntohs(a.sin_port);
        close(fd);
        if (canBind(AF_INET, port) && canBind(AF_INET6, port)) return port;
    }
    return 0;
}

inline bool hasIpv6Loopback() {
    int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return ok;
}

inline int countDir(const char* path) {
    int n = 0;
    DIR* d = opendir(path);
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}
// Less the descriptor of the directory stream itself.
inline int openFds() { return countDir("/proc/self/fd") - 1; }
inline int threadCount() { return countDir("/proc/self/task"); }

// Waits (polling) until f() holds or the time is up.
template <typename F>
bool eventually(F f, int ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What the callback saw of the last request.
struct Seen {
    std::mutex m;
    int calls = 0;
    int64_t len = -1;
    bool nul = false;
    bool hadData = false;
    std::string body, uri, query, method, authUser;
    int requestType = -1;
    long peerIp = 0;
    void* userData = nullptr;
};

// Replies "ok <method> <uri> <len>" and records the request.
inline int recordingCallback(mg_connection* conn) {
    mg_request_info* ri = mg_get_request_info(conn);
    Seen* seen = static_cast<Seen*>(ri->user_data);
    {
        std::lock_guard<std::mutex> lk(seen->m);
        seen->calls++;
        seen->len = ri->request_data_len;
        seen->hadData = ri->request_data != nullptr;
        seen->nul = ri->request_data && ri->request_data[ri->request_data_len] == 0;
        seen->body = ri->request_data ? std::string(ri->request_data, static_cast<size_t>(ri->request_data_len)) : "";
        seen->uri = ri->uri ? ri->uri : "";
        seen->query = ri->query ? ri->query : "";
        seen->method = ri->method ? ri->method : "";
        seen->authUser = ri->auth_user ? ri->auth_user : "";
        seen->requestType = ri->request_type;
        seen->peerIp = ri->peer_ip;
        seen->userData = ri->user_data;
    }
    char text[256];
    int n = snprintf(text, sizeof(text), "ok %s %s %lld", ri->method, ri->uri, static_cast<long long>(ri->request_data_len));
    ri->response_data = static_cast<char*>(calloc(1, n + 1));
    memcpy(ri->response_data, text, n);
    ri->response_len = n;
    return 0;
}

// A TLS server on a free port through the manager.
struct RunningServer {
    CMongooseManager manager;
    Seen seen;
    int port = 0;
    int rc = -1;

    explicit RunningServer(const char* origins = "https://app.example", const char* hostName = "agent.test",
                           int64_t maxBody = -1, int mode = 1) {
        static const std::vector<uint8_t> none(1, 0);
        const std::vector<uint8_t>& cert = mode == 1 ? TlsMaterial::get().certDer : none;
        const std::vector<uint8_t>& key = mode == 1 ? TlsMaterial::get().keyDer : none;
        manager.setAllowedOrigins(origins);
        manager.setHostName(hostName);
        if (maxBody >= 0) manager.setMaxBodySize(maxBody);
        for (int attempt = 0; attempt < 5 && rc != 0; attempt++) {
            port = freePort();
            manager.setCertificate(const_cast<unsigned char*>(cert.data()), static_cast<int>(cert.size()));
            manager.setPrivatekey(const_cast<unsigned char*>(key.data()), static_cast<int>(key.size()));
            rc = manager.Start(mode, port, recordingCallback, &seen);
            if (rc != 0) manager.Stop();
        }
        // The server ignores SIGCHLD for the process; the tests run commands.
        signal(SIGCHLD, SIG_DFL);
    }
    std::string url(const std::string& path = "/") const {
        return "https://localhost:" + std::to_string(port) + path;
    }
};

// A fixture whose tests share one server through the manager, started once
// per test program: mode 1 TLS, 0 plain; maxBody -1 keeps the default cap.
template <int Mode = 1, long long MaxBody = -1>
class SharedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Mode == 1) {
            ASSERT_EQ(TlsMaterial::get().error, "");
        }
        server = new RunningServer("https://app.example", "agent.test", MaxBody, Mode);
        ASSERT_EQ(server->rc, 0);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    int calls() {
        std::lock_guard<std::mutex> lk(server->seen.m);
        return server->seen.calls;
    }
    static RunningServer* server;
};
template <int Mode, long long MaxBody>
RunningServer* SharedServer<Mode, MaxBody>::server = nullptr;

// Output of a shell command with stderr folded in.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    int rc = qxtest::runCommand(cmd + " 2>&1", &out);
    if (status) *status = rc;
    return out;
}

}  // namespace httpdtest

namespace httpdtest {

struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    std::string header(const std::string& name) const {
        std::string lower = head;
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        std::string key = "\r\n" + name + ":";
        for (auto& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t p = lower.find(key);
        if (p == std::string::npos) return "<none>";
        size_t b = p + key.size();
        while (b < head.size() && head[b] == ' ') b++;
        return head.substr(b, head.find("\r\n", b) - b);
    }
};

// A plain TCP client on the loopback with generous time limits.
class PlainClient {
public:
    explicit PlainClient(int port, bool v6 = false) {
        m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        timeval t{60, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof(t));
        int rc;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            rc = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            rc = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        }
        m_ok = rc == 0;
    }
    ~PlainClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_ok; }
    bool send(const std::string& data) {
        return ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    void shutdownWrite() { shutdown(m_fd, SHUT_WR); }
    // One reply: its head and Content-Length bytes, or up to the close
    // when it has no length.
    Reply read() {
        Reply r;
        size_t end;
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return r;
        }
        r.head = m_pending.substr(0, end + 2);
        m_pending.erase(0, end + 4);
        sscanf(r.head.c_str(), "HTTP/1.1 %d", &r.status);
        std::string cl = r.header("Content-Length");
        if (cl != "<none>") {
            size_t want = std::stoul(cl);
            while (m_pending.size() < want && fill()) {
            }
            r.body = m_pending.substr(0, want);
            m_pending.erase(0, std::min(want, m_pending.size()));
        } else {
            while (fill()) {
            }
            r.body = m_pending;
            m_pending.clear();
        }
        return r;
    }
    // True when bytes (or the close) wait to be read now.
    bool hasData() {
        if (!m_pending.empty()) return true;
        struct pollfd pfd = {m_fd, POLLIN, 0};
        return poll(&pfd, 1, 0) > 0;
    }
    // True when the server closed the connection (reads 0).
    bool closedByPeer() {
        if (!m_pending.empty()) return false;
        return !fill();
    }
    // True when the server ended the connection in order (it reads 0, not
    // a reset), waiting for it to.
    bool closedCleanly() {
        if (!m_pending.empty()) return false;
        char c;
        return recv(m_fd, &c, 1, 0) == 0;
    }
    // True when the server has closed the connection by now, without
    // waiting for it to.
    bool closedNow() {
        if (!m_pending.empty()) return false;
        char c;
        ssize_t n = recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    bool fill() {
        char buf[16384];
        ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        m_pending.append(buf, static_cast<size_t>(n));
        return true;
    }
    int m_fd = -1;
    bool m_ok = false;
    std::string m_pending;
};

inline Reply roundTrip(int port, const std::string& request, bool v6 = false) {
    PlainClient c(port, v6);
    if (!c.ok() || !c.send(request)) return Reply();
    return c.read();
}

}  // namespace httpdtest
