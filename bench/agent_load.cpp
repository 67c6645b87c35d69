// Load client for the agent: 8 keep-alive TLS connections post requests as
// fast as the agent answers, bounded to 200,000 requests or 10 seconds, and
// print requests per second with the 50th and 99th latency percentiles, for
// SetPropertyJS on an existing session and for the empty-body request.
//
//   agent_load <port> <ca.pem> <origin> [connections] [max requests] [seconds]
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    std::vector<double> latencyUs[2];  // 0 SetPropertyJS, 1 empty body
    long errors = 0;
};

std::string request(const std::string& body, const std::string& origin) {
    return "POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin +
           "\r\nContent-Type: text/plain\r\nConnection: keep-alive\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads one reply (head and Content-Length body); false on a closed or bad stream.
bool readReply(SSL* ssl, std::string* buf, std::string* body) {
    for (;;) {
        size_t headEnd = buf->find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            size_t cl = buf->find("Content-Length:");
            if (cl == std::string::npos || cl > headEnd) return false;
            size_t len = strtoul(buf->c_str() + cl + 15, nullptr, 10);
            size_t total = headEnd + 4 + len;
            while (buf->size() < total) {
                char tmp[16384];
                int n = SSL_read(ssl, tmp, sizeof tmp);
                if (n <= 0) return false;
                buf->append(tmp, static_cast<size_t>(n));
            }
            body->assign(*buf, headEnd + 4, len);
            buf->erase(0, total);
            return true;
        }
        char tmp[16384];
        int n = SSL_read(ssl, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf->append(tmp, static_cast<size_t>(n));
    }
}

SSL* connectTo(SSL_CTX* ctx, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return nullptr;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return nullptr;
    }
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) != 1) {
        SSL_free(ssl);
        close(fd);
        return nullptr;
    }
    return ssl;
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = static_cast<size_t>(p * (v.size() - 1));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: agent_load <port> <ca.pem> <origin> [connections] [max requests] [seconds]\n");
        return 2;
    }
    int port = atoi(argv[1]);
    const char* ca = argv[2];
    std::string origin = argv[3];
    int conns = argc > 4 ? atoi(argv[4]) : 8;
    long maxRequests = argc > 5 ? atol(argv[5]) : 200000;
    double seconds = argc > 6 ? atof(argv[6]) : 10.0;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(ctx, ca, nullptr) != 1) {
        fprintf(stderr, "cannot read %s\n", ca);
        return 1;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);

    // One session that every SetPropertyJS uses.
    const std::string sid = "bench-session";
    const std::string install = request("{\"Version\":\"1\",\"ServiceID\":\"b\",\"MessageID\":\"InstallCheck\","
                                         "\"SessionID\":\"" + sid + "\",\"0\":\"" + sid + "\",\"1\":\"bench\",\"2\":\"30\"}",
                                         origin);
    const std::string reqs[2] = {
        request("{\"Version\":\"1\",\"ServiceID\":\"b\",\"MessageID\":\"SetPropertyJS\",\"SessionID\":\"" + sid +
                    "\",\"0\":\"value\"}",
                origin),
        request("", origin)};
    {
        SSL* s = connectTo(ctx, port);
        std::string buf, body;
        if (!s || SSL_write(s, install.data(), static_cast<int>(install.size())) <= 0 ||
            !readReply(s, &buf, &body) || body.find("\"ResultCode\" : 0") == std::string::npos) {
            fprintf(stderr, "InstallCheck failed: %s\n", body.c_str());
            return 1;
        }
        SSL_free(s);
    }

    std::atomic<long> issued(0);
    std::vector<Worker> workers(static_cast<size_t>(conns));
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            Worker& w = workers[static_cast<size_t>(i)];
            SSL* s = connectTo(ctx, port);
            if (!s) {
                ++w.errors;
                return;
            }
            std::string buf, body;
            for (long n = issued++; n < maxRequests && Clock::now() < deadline; n = issued++) {
                int kind = static_cast<int>(n & 1);
                auto a = Clock::now();
                if (SSL_write(s, reqs[kind].data(), static_cast<int>(reqs[kind].size())) <= 0 ||
                    !readReply(s, &buf, &body)) {
                    ++w.errors;
                    SSL_free(s);
                    s = connectTo(ctx, port);
                    buf.clear();
                    if (!s) return;
                    continue;
                }
                w.latencyUs[kind].push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            }
            SSL_free(s);
        });
    }
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<double> all, byKind[2];
    long errors = 0;
    for (Worker& w : workers) {
        for (int k = 0; k < 2; ++k) {
            byKind[k].insert(byKind[k].end(), w.latencyUs[k].begin(), w.latencyUs[k].end());
            all.insert(all.end(), w.latencyUs[k].begin(), w.latencyUs[k].end());
        }
        errors += w.errors;
    }
    printf("%d keep-alive TLS connections, %zu requests in %.2f s, %ld errors\n", conns, all.size(), elapsed, errors);
    const char* names[2] = {"SetPropertyJS (existing session)", "empty body"};
    for (int k = 0; k < 2; ++k)
        printf("  %-34s %9.0f req/s  p50 %7.1f us  p99 %7.1f us\n", names[k], byKind[k].size() / elapsed,
               percentile(byKind[k], 0.50), percentile(byKind[k], 0.99));
    printf("  %-34s %9.0f req/s  p50 %7.1f us  p99 %7.1f us\n", "all", all.size() / elapsed,
           percentile(all, 0.50), percentile(all, 0.99));
    SSL_CTX_free(ctx);
    return errors ? 1 : 0;
}
