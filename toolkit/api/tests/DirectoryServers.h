// Servers on loopback for the directory tests: an OpenLDAP slapd started
// from a generated slapd.conf over an LDIF loaded with slapadd, and a small
// HTTP server whose answers the test writes byte for byte. Each listens on a
// free port and is torn down with its object. Also the reading of what
// `ldapsearch -t` writes for one attribute, the directory's own answer.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteString.h"
#include "EndWithParent.h"
#include "FreePort.h"
#include "TestUtil.h"

namespace dirtest {

using qxtest::freePort;

// A socket listening on loopback at a free port; the port into *port.
// Close-on-exec, as is every connection taken from it: a program a test
// starts (curl) must not keep a server of the test alive once it is gone.
inline int listenLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 64);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

inline std::string fileText(const std::string& path) {
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}
inline std::string text(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}
inline B514Q::ByteString bytes(const std::string& s) {
    return B514Q::ByteString(reinterpret_cast<const unsigned char*>(s.data()), static_cast<long>(s.size()));
}

inline bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The attribute types and the auxiliary class of the test schema.
inline const char* testSchema() {
    return "attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'signCertificate'\n"
           "\tEQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )\n"
           "attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'certificateTrustList'\n"
           "\tEQUALITY octetStringMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )\n"
           "objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'qxDirectoryData' SUP top AUXILIARY\n"
           "\tMAY ( signCertificate $ certificateTrustList ) )\n";
}

// slapd with suffix "c=KR" over the given LDIF, anonymous read access.
class Slapd {
public:
    Slapd(const qxtest::TempDir& dir, int port, const std::string& ldif) : m_port(port) {
        const std::string base = dir.path() + "/slapd";
        qxtest::runCommand("mkdir -p " + qxtest::shq(base + "/db"));
        qxtest::writeFile(base + "/test.schema", std::string(testSchema()));
        qxtest::writeFile(base + "/data.ldif", ldif);
        std::string conf = "include /etc/ldap/schema/core.schema\n"
                           "include " + base + "/test.schema\n"
                           "pidfile " + base + "/slapd.pid\n"
                           "modulepath /usr/lib/ldap\n"
                           "moduleload back_mdb\n"
                           "database mdb\n"
                           "maxsize 16777216\n"
                           "suffix \"c=KR\"\n"
                           "rootdn \"cn=admin,c=KR\"\n"
                           "directory " + base + "/db\n"
                           "access to * by * read\n";
        qxtest::writeFile(base + "/slapd.conf", conf);
        std::string out;
        if (qxtest::runCommand("slapadd -q -f " + qxtest::shq(base + "/slapd.conf") + " -l " +
                                   qxtest::shq(base + "/data.ldif") + " 2>&1",
                               &out) != 0) {
            m_error = "slapadd: " + out;
            return;
        }
        std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
        std::string confPath = base + "/slapd.conf";
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            // The server ends with the test program, however that ends.
            qxtest::endWithParent(parent);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            ::execlp("slapd", "slapd", "-f", confPath.c_str(), "-h", url.c_str(), "-d", "0", (char*)nullptr);
            ::_exit(127);
        }
        m_pid = pid;
        for (int i = 0; i < 250; ++i) {
            if (canConnect(port)) return;
            int st = 0;
            if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_pid = -1;
                m_error = "slapd ended at start";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_error = "slapd does not listen";
    }
    ~Slapd() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

private:
    int m_port;
    pid_t m_pid = -1;
    std::string m_error;
};

// The values `ldapsearch -x -H ldap://127.0.0.1:PORT -s base -t` writes for
// one attribute of one entry, in its order (inline texts, files and Base64).
inline std::vector<std::string> ldapsearchValues(int port, const std::string& dn, const std::string& attribute) {
    std::vector<std::string> values;
    qxtest::TempDir tmp;
    std::string out;
    std::string cmd = "ldapsearch -x -LLL -o ldif-wrap=no -H ldap://127.0.0.1:" + std::to_string(port) +
                      " -s base -t -T " + qxtest::shq(tmp.path()) + " -b " + qxtest::shq(dn) + " " +
                      qxtest::shq(attribute) + " 2>/dev/null";
    if (qxtest::runCommand(cmd, &out) != 0) return values;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, 3, "dn:") == 0) continue;
        std::string rest = line.substr(colon + 1);
        if (rest.compare(0, 10, "< file:///") == 0) {
            std::vector<uint8_t> b = qxtest::readFile(rest.substr(9));
            values.emplace_back(b.begin(), b.end());
        } else if (rest.compare(0, 2, ": ") == 0) {
            std::string decoded;
            qxtest::runCommand("printf %s " + qxtest::shq(rest.substr(2)) + " | openssl base64 -d -A", &decoded);
            values.push_back(decoded);
        } else if (rest.compare(0, 1, " ") == 0) {
            values.push_back(rest.substr(1));
        }
    }
    return values;
}

// An HTTP server on loopback. A route answers with bytes the test wrote (the
// request's version chooses between two answers where they differ). Every
// request received is kept.
class HttpServer {
public:
    struct Route {
        std::string answer10;  // answer to an HTTP/1.0 request
        std::string answer11;  // to HTTP/1.1 (empty: the same as answer10)
    };
    HttpServer() {
        m_fd = listenLoopback(&m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void route(const std::string& target, const std::string& answer10, const std::string& answer11 = "") {
        std::lock_guard<std::mutex> g(m_mutex);
        m_routes[target] = Route{answer10, answer11};
    }
    // "HTTP/1.1 200 OK" with Content-Length and the body.
    static std::string ok(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_requests;
    }
    std::string lastRequest() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_requests.empty() ? std::string() : m_requests.back();
    }

private:
    void serve() {
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (m_stop) return;
                continue;
            }
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            size_t sp1 = req.find(' ');
            size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
            size_t eol = req.find("\r\n");
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_requests.push_back(req);
                if (sp2 != std::string::npos && eol != std::string::npos && sp2 < eol) {
                    std::string target = req.substr(sp1 + 1, sp2 - sp1 - 1);
                    std::string version = req.substr(sp2 + 1, eol - sp2 - 1);
                    auto it = m_routes.find(target);
                    if (it != m_routes.end())
                        answer = (version == "HTTP/1.1" && !it->second.answer11.empty()) ? it->second.answer11
                                                                                        : it->second.answer10;
                }
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace dirtest
