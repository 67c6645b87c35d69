// A small HTTP server on a free loopback port for the root-fetch tests: it
// answers every GET whose decoded target equals a route with that route's
// bytes (404 otherwise) and keeps the decoded targets it was asked for.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One background thread serves connections one after another until the destructor stops it. Routes
// and recorded targets are shared with the test's thread under m_mutex, so a test may add a route
// while the server runs.
class LoopbackHttp {
public:
    LoopbackHttp() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // sin_port is still zero here, so the kernel picks a free port and getsockname reads it
        // back. If a step fails, m_port stays 0.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttp() {
        // The flag must be set before shutdown wakes the blocked accept: Serve reads it after the
        // failure and returns, which lets join finish.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void Route(const std::string& target, const std::string& body) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_routes[target] = body;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_requests;
    }

private:
    static std::string Decode(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            // Both hex digits must lie inside the text: in "/a%20b" the '%' is at 2 and index 4
            // exists, so the result is "/a b". A '%' too near the end is kept as it stands.
            if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    }
    void Serve() {
        while (!m_stop) {
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                if (m_stop) return;
                continue;
            }
            std::string req;
            char buf[4096];
            // Reads on until the blank line that ends the headers, 64 KB, or the end of the
            // connection.
            while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            size_t sp1 = req.find(' ');
            // A missing first space is passed on as npos, so a malformed request falls through to
            // the 404.
            size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
            if (sp2 != std::string::npos) {
                std::string target = Decode(req.substr(sp1 + 1, sp2 - sp1 - 1));
                std::lock_guard<std::mutex> g(m_mutex);
                // Recorded before the lookup, so a target without a route shows up in Requests()
                // too.
                m_requests.push_back(target);
                auto it = m_routes.find(target);
                if (it != m_routes.end())
                    answer = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(it->second.size()) + "\r\n\r\n" + it->second;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                // send may take part of the answer, hence the loop. MSG_NOSIGNAL keeps a client
                // that has gone from ending the test process with SIGPIPE.
                ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            // Reads what the client still sends until it closes, because closing with unread input
            // can reset the connection and lose the answer.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<std::string, std::string> m_routes;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
