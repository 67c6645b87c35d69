// The directory client's HTTP download of a 20 MB body over loopback beside
// a plain recv loop that reads the same answer into one buffer: the block
// header scan must keep the client close to the socket's own speed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_QXAP.h"

namespace {

const size_t kBody = 20 * 1000 * 1000;

// Answers every connection with the same 20 MB response.
class Server {
public:
    Server() {
        std::string body(kBody, '\0');
        body[0] = 0x30;
        m_answer = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(kBody) + "\r\n\r\n" + body;
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 16);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int c = accept(m_fd, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                std::string req;
                while (req.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    req.append(buf, static_cast<size_t>(n));
                }
                size_t sent = 0;
                while (sent < m_answer.size()) {
                    ssize_t n = send(c, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
                close(c);
            }
        });
    }
    ~Server() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    std::string m_answer;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

Server& server() {
    static Server s;
    return s;
}

void ours_http_download(benchmark::State& state) {
    void* h = nullptr;
    QXTK_API_Init(&h, const_cast<char*>("/tmp"));
    QXTOOLKIT_CTX* ctx = qxtk::context(h);
    for (auto _ : state) {
        B514Q::ByteString out;
        if (qxtk::downloadDataByHTTP(ctx, "bench", "127.0.0.1", server().port(), "/big.der", &out) != 0 ||
            out.getLength() != static_cast<long>(kBody))
            state.SkipWithError("download failed");
        benchmark::DoNotOptimize(out.getBuffer());
    }
    QXTK_API_Finish(&h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

// The same request, the header found in blocks, the body read into one buffer.
void plain_recv_loop(benchmark::State& state) {
    const std::string req = "GET /big.der HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (auto _ : state) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(server().port()));
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char head[4096];
        size_t have = 0;
        char* end = nullptr;
        while (!end && have < sizeof head) {
            ssize_t n = recv(fd, head + have, sizeof head - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
            end = static_cast<char*>(memmem(head, have, "\r\n\r\n", 4));
        }
        const char* cl = end ? strcasestr(head, "content-length:") : nullptr;
        size_t length = cl ? strtoul(cl + 15, nullptr, 10) : 0;
        unsigned char* body = static_cast<unsigned char*>(malloc(length + 1));
        size_t got = have - static_cast<size_t>(end + 4 - head);
        memcpy(body, end + 4, got);
        while (got < length) {
            ssize_t n = recv(fd, body + got, length - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(fd);
        if (got != kBody) state.SkipWithError("short read");
        benchmark::DoNotOptimize(body);
        free(body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBody));
}

}  // namespace

BENCHMARK(ours_http_download)->Name("ours/http_download_20MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_recv_loop)->Name("baseline/http_download_20MB")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
