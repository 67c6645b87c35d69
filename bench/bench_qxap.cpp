// The directory client's HTTP download of a DER body over loopback beside a
// plain recv loop ("baseline/") that sends the same request and reads the
// same answer into one malloc'd buffer (no checks, no wipe on release).
// Sizes 1 MiB, 10 MiB, 20 MB and 64 MiB, the largest Content-Length the
// client accepts (CTCPComm::kMaxContentLength): 100 MiB is refused by design.
// A download stops at its caller's size cap (kMaxListFetch, 8 MiB, unless the
// caller passes another), so each row passes the cap it needs and names it:
// the 1 MiB row runs under the default cap, the larger ones under the
// client's largest.
// The server builds every answer before the first timed iteration, and each
// row warms up untimed first.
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

#include "CTCPComm.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_QXAP.h"

namespace {

const size_t kSizes[] = {1u << 20, 10u << 20, 20 * 1000 * 1000, 64u << 20};
const size_t kCount = sizeof kSizes / sizeof kSizes[0];
// The cap each row's download passes, and the row's name (size, then cap).
const int kCaps[kCount] = {qxtk::kMaxListFetch, CTCPComm::kMaxContentLength, CTCPComm::kMaxContentLength,
                           CTCPComm::kMaxContentLength};
const char* const kNames[kCount] = {"http_download_1MiB_cap8MiB", "http_download_10MiB_cap64MiB",
                                    "http_download_20MB_cap64MiB", "http_download_64MiB_cap64MiB"};
static_assert(qxtk::kMaxListFetch == 8 << 20 && CTCPComm::kMaxContentLength == 64 << 20,
              "the row names give the caps");

// The request path of answer i.
std::string pathOf(size_t i) { return "/" + std::to_string(i) + ".der"; }

// Answers "GET /<i>.der" with a body of kSizes[i] bytes.
class Server {
public:
    Server() {
        for (size_t i = 0; i < kCount; ++i) {
            m_answers[i] = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(kSizes[i]) + "\r\n\r\n";
            size_t head = m_answers[i].size();
            m_answers[i].resize(head + kSizes[i], '\0');
            m_answers[i][head] = 0x30;
        }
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
                size_t which = req.size() > 5 ? std::strtoul(req.c_str() + 5, nullptr, 10) : 0;
                const std::string& answer = m_answers[which < kCount ? which : 0];
                size_t sent = 0;
                while (sent < answer.size()) {
                    ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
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
    std::string m_answers[kCount];
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

Server& server() {
    static Server s;
    return s;
}

void ours_http_download(benchmark::State& state, size_t which) {
    const size_t size = kSizes[which];
    const std::string path = pathOf(which);
    const int port = server().port();
    void* h = nullptr;
    QXTK_API_Init(&h, const_cast<char*>("/tmp"));
    QXTOOLKIT_CTX* ctx = qxtk::context(h);
    for (auto _ : state) {
        B514Q::ByteString out;
        unsigned int rc = qxtk::downloadDataByHTTP(ctx, "bench", "127.0.0.1", port, path.c_str(), &out, kCaps[which]);
        if (rc != 0 || out.getLength() != static_cast<long>(size)) {
            state.SkipWithError(("download failed: code " + std::to_string(rc) + ", " +
                                 std::to_string(out.getLength()) + " bytes")
                                    .c_str());
            break;
        }
        benchmark::DoNotOptimize(out.getBuffer());
    }
    QXTK_API_Finish(&h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The same request, the header found in blocks, the body read into one buffer.
void plain_recv_loop(benchmark::State& state, size_t which) {
    const size_t size = kSizes[which];
    const std::string req = "GET " + pathOf(which) + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const int port = server().port();
    for (auto _ : state) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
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
        benchmark::DoNotOptimize(body);
        free(body);
        if (got != size) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

static int registerAll() {
    for (size_t i = 0; i < kCount; ++i) {
        benchmark::RegisterBenchmark((std::string("ours/") + kNames[i]).c_str(), ours_http_download, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0)
            ->MinWarmUpTime(0.2);
        benchmark::RegisterBenchmark((std::string("baseline/") + kNames[i]).c_str(), plain_recv_loop, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0)
            ->MinWarmUpTime(0.2);
    }
    return 0;
}
static const int kRegistered = registerAll();

BENCHMARK_MAIN();
