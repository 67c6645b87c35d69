// QXTK_CERT_Verify with check flag 2 of an end certificate issued by the CA
// of scripts/make_fixtures.sh (100,000-entry CRL). The CRL and the CA
// certificate are served on loopback; the first verification fetches the
// path, every measured one takes it from the context's memory cache and
// fetches, checks and searches the CRL. OpenSSL runs d2i_X509_CRL and
// X509_verify_cert with X509_V_FLAG_CRL_CHECK over the same bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "QXToolkit.h"

namespace {

// A file that cannot be opened gives an empty string, not an error; fixture() tests for that once
// everything is loaded.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void die(const char* what) {
    std::fprintf(stderr, "bench_verify: %s\n", what);
    std::exit(1);
}

// One send may take only part of the data, so the loop resumes at the first unsent byte.
// MSG_NOSIGNAL turns a peer that has closed into an error return; a SIGPIPE would otherwise end
// the whole benchmark.
bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Serves /ca.der and /crl.der on a loopback port, one connection at a time.
class Server {
public:
    // Listening starts here, before there is anything to serve, because fixture() must write the
    // port into the end certificate's URLs. The port in the zeroed address is 0, so the kernel
    // picks a free one and getsockname reads it back.
    Server() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            die("listen");
        m_port = ntohs(a.sin_port);
    }
    // Both bodies are stored before the thread exists, so serve() reads them without a lock. Call
    // it once: assigning to a std::thread that is still joinable terminates the process.
    void start(const std::string& ca, const std::string& crl) {
        m_ca = ca;
        m_crl = crl;
        m_thread = std::thread([this] { serve(); });
    }
    ~Server() {
        // Set before the socket is shut down, so that when accept fails in serve() the loop
        // condition already sees the flag.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // Not joinable if start() was never called.
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return m_port; }

private:
    void serve() {
        while (!m_stop) {
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            // The whole request is searched, not just its path, and whatever does not mention
            // /crl.der is answered with the CA certificate.
            const std::string& body = req.find("/crl.der") != std::string::npos ? m_crl : m_ca;
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            if (sendAll(c, head)) sendAll(c, body);
            ::close(c);
        }
    }
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::string m_ca, m_crl;
    std::thread m_thread;
};

struct Fixture {
    Server server;
    std::string ca, crl, ee, work;
};

// Built on the first call and shared by both benchmarks, so key generation and issuing stay
// outside the timed loops and both sides see the same bytes. The object is never deleted, so the
// server thread runs until the process ends.
Fixture& fixture() {
    static Fixture* f = [] {
        Fixture* x = new Fixture();
        char tmpl[] = "/tmp/qxbenchv.XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        std::string cmd = "bash " + std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh " + dir +
                          " 100000 >/dev/null";
        if (std::system(cmd.c_str()) != 0) die("make_fixtures.sh");
        const std::string base = "http://127.0.0.1:" + std::to_string(x->server.port());
        // The empty configuration keeps the machine's own OpenSSL settings out of the certificate.
        // The doubled backslashes leave \n for the shell's printf to expand. The serial must not
        // be on the CRL, since both benchmarks stop unless verification succeeds.
        cmd = "cd " + dir + " && export OPENSSL_CONF=/dev/null && openssl req -new -newkey rsa:2048 -nodes "
              "-keyout ee.key -subj '/C=KR/O=Test Org/CN=Bench EE' -out ee.csr 2>/dev/null && "
              "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\n"
              "crlDistributionPoints=URI:" + base + "/crl.der\\n"
              "authorityInfoAccess=caIssuers;URI:" + base + "/ca.der\\n' > ee.ext && "
              "openssl x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 0x0F4242 -days 365 "
              "-extfile ee.ext -outform DER -out ee.der 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) die("issuing the end certificate");
        x->ca = readAll(dir + "/ca.der");
        x->crl = readAll(dir + "/crl.der");
        x->ee = readAll(dir + "/ee.der");
        std::system(("rm -rf " + dir).c_str());
        if (x->ca.empty() || x->crl.empty() || x->ee.empty()) die("fixture files");
        // Started only now, when both bodies are complete; the listening socket has been open
        // since the Fixture was constructed.
        x->server.start(x->ca, x->crl);
        char wt[] = "/tmp/qxbenchw.XXXXXX";
        x->work = mkdtemp(wt);
        return x;
    }();
    return *f;
}

// Borrows the string's buffer without copying: the string must outlive the result and not be
// resized meanwhile.
BINSTR view(std::string& s) { return BINSTR{reinterpret_cast<unsigned char*>(&s[0]), static_cast<int>(s.size())}; }

void oursVerify(benchmark::State& state) {
    Fixture& f = fixture();
    void* h = nullptr;
    if (QXTK_API_Init(&h, &f.work[0]) != 0) die("init");
    BINSTR root = view(f.ca), ee = view(f.ee);
    if (QXTK_CERT_AddTrustedCert(h, &root) != 0 || QXTK_CERT_SetVerifyEnv1(h, 0x11, 2, false, nullptr) != 0)
        die("settings");
    // The first verification fetches the path; the measured ones find it cached.
    if (QXTK_CERT_Verify(h, &ee, 0, nullptr, 0, nullptr, nullptr) != 0) die("ours: first verification");
    for (auto _ : state) {
        // Checked inside the loop, so a verification that fails early cannot pass for a fast one.
        if (QXTK_CERT_Verify(h, &ee, 0, nullptr, 0, nullptr, nullptr) != 0) die("ours: verification");
    }
    QXTK_API_Finish(&h);
}

void opensslVerify(benchmark::State& state) {
    Fixture& f = fixture();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.ca.data());
    X509* ca = d2i_X509(nullptr, &p, static_cast<long>(f.ca.size()));
    // d2i_X509 moved p past the CA certificate, so it is pointed at the next input; the loop takes
    // a fresh c for the same reason.
    p = reinterpret_cast<const unsigned char*>(f.ee.data());
    X509* ee = d2i_X509(nullptr, &p, static_cast<long>(f.ee.size()));
    if (!ca || !ee) die("openssl: certificates");
    for (auto _ : state) {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(f.crl.data());
        // Decoded anew each round because the decoding is part of the compared work, and a reused
        // object would keep state from earlier lookups.
        X509_CRL* crl = d2i_X509_CRL(nullptr, &c, static_cast<long>(f.crl.size()));
        X509_STORE* store = X509_STORE_new();
        // The store takes its own references to ca and crl, so the frees below release only this
        // function's.
        X509_STORE_add_cert(store, ca);
        X509_STORE_add_crl(store, crl);
        X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, ee, nullptr);
        if (X509_verify_cert(ctx) != 1) die("openssl: verification");
        // The context refers to the store, so it goes first.
        X509_STORE_CTX_free(ctx);
        X509_STORE_free(store);
        X509_CRL_free(crl);
    }
    X509_free(ee);
    X509_free(ca);
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides allocate and free buffers of several megabytes per round:
    // kept in the heap rather than mapped and unmapped (and faulted in) anew.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Memory at the top of the heap goes back to the system only beyond 256 MiB, so one round's
    // buffers stay for the next. Both settings precede the first benchmark, and setting them also
    // stops glibc from adjusting the mmap threshold by itself.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ours/verify_crl_100k", oursVerify)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("openssl/verify_crl_100k", opensslVerify)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
