// Certificate verification through QXTK_CERT_Verify, revocation by CRL and
// ARL, QXTK_CERT_CheckStatByCRL and the OCSP client. The PKI comes from
// data/verify/make_verify.py (committed); its certificates name loopback
// addresses with fixed ports: the test serves the certificates and CRLs over
// HTTP on 28552 and runs `openssl ocsp` on 28553, in a network namespace of
// its own where the system allows one, so that runs side by side do not
// fight over the ports. Each verdict is also put to
// `openssl verify` (or `openssl ocsp`) with the same files, which must land
// in the same class (valid or not).
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CTCPComm.h"
#include "DirectoryServers.h"
#include "PCertListProcess.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CertVerify.h"
#include "EndWithParent.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using B514Q::ByteString;
using dirtest::bytes;
using dirtest::fileText;

namespace {

// Runs while the globals are initialised, before the tests or any thread of this file start, so
// every later local-time conversion in the process sees the same zone. opensslRevocationDate
// depends on it: 12:00:00 GMT in a CRL becomes 21:00:00 in Seoul (UTC+9), the form the toolkit's
// date is compared with.
const bool kSeoul = [] {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    return true;
}();

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/verify/";
const int kHttpPort = 28552;
const int kOcspPort = 28553;
// The toolkit's number for SHA-256. makeOCSPReqMsg hands it back as the hash it used,
// processOCSPResMsg takes it as input, and in RequestReadByOpenssl openssl names sha256 for a
// request that came with this number.
const int kSha256 = 1012;

std::string der(const std::string& name) { return fileText(kData + name); }

// A file's bytes, or nothing when it cannot be read.
std::string slurp(const std::string& path) {
    // Reading through iterators up to end of file, with no size asked for first, matters for
    // listening(): files under /proc report size 0 but still have contents. An empty file and an
    // unreadable one give the same empty string, which serve() answers with 404.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GET of the files of data/verify on a fixed loopback port; counts the
// requests per path.
class FileServer {
public:
    FileServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets a new run bind the port while connections of an earlier run are still in TIME_WAIT.
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(kHttpPort);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0;
        // The socket already listens when the thread starts, so a client that connects straight
        // after the constructor waits in the backlog and is not refused. When bind or listen
        // failed no thread exists, and ok() reports it to requireServers.
        if (m_ok) m_thread = std::thread([this] { serve(); });
    }
    ~FileServer() {
        // Set before the shutdown below: that makes the blocked accept fail, and serve() must then
        // find the flag true to return. In the other order it could see false and go back to
        // accept.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_ok; }
    int count(const std::string& path) {
        // The serving thread writes the map while tests read it. A path not yet requested is
        // inserted here with count 0. Counts run on through the whole process, so tests take the
        // number before a step and compare with before + 1.
        std::lock_guard<std::mutex> g(m_mutex);
        return m_counts[path];
    }

private:
    // Serves one connection at a time, from accept to close, on the single thread. The method and
    // HTTP version are not looked at; the path alone picks the answer.
    void serve() {
        while (!m_stop) {
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                // After a failed accept this tells the destructor's shutdown, which ends the
                // thread, from a passing error, which is simply retried.
                if (m_stop) return;
                continue;
            }
            std::string req;
            char buf[4096];
            // Reads up to the blank line that ends the headers, or until 64 KiB have come in, so a
            // peer that sends no blank line cannot grow the buffer without end. If the peer stops
            // early, whatever arrived is still parsed below.
            while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            size_t sp1 = req.find(' ');
            // Carries npos through when there is no first space, so one test of sp2 covers both
            // failures. For "GET /C.der HTTP/1.0" sp1 is 3 and sp2 is 10, and the path is the 6
            // characters from 4 on: "/C.der".
            size_t sp2 = sp1 == std::string::npos ? sp1 : req.find(' ', sp1 + 1);
            if (sp2 != std::string::npos) {
                std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    // Counted before the answer is sent, so a client that has its answer finds its
                    // own request in count(). Paths that end in a 404 are counted too. The lock
                    // covers just this step and is not held during file or socket work.
                    ++m_counts[path];
                }
                // Keeps a request inside data/verify, and leaves out "/" alone, which would name
                // the directory itself. Either case keeps the 404 prepared above.
                if (path.find("..") == std::string::npos && path.size() > 1) {
                    const std::string body = slurp(kData + path.substr(1));
                    if (!body.empty())
                        answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                 body;
                }
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                // send may take just part of a large answer, hence the loop and the offset.
                // MSG_NOSIGNAL turns a client that hung up into an error return; without it
                // SIGPIPE would end the whole test program.
                ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            // After the half-close, reads on until the client closes its side. Closing a socket
            // with unread input makes TCP send a reset, which can throw away an answer the client
            // has not read yet.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    int m_fd = -1;
    bool m_ok = false;
    // Written by the thread that destroys the server and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    // Guards m_counts, which the serving thread and the tests both use.
    std::mutex m_mutex;
    std::map<std::string, int> m_counts;
    std::thread m_thread;
};

// Whether a socket listens on the port (IPv4 or IPv6), by the kernel's tables.
bool listening(int port) {
    char needle[16];
    // The kernel prints ports as four upper-case hex digits: 28553 is 6F89, so the search is for
    // ":6F89 ". The space at the end closes the port field.
    std::snprintf(needle, sizeof needle, ":%04X ", port);
    // Both tables are needed because a server bound to an IPv6 wildcard address shows up only in
    // tcp6, even when it also takes IPv4 connections.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const std::string t = slurp(table);
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) {
            // local_address rem_address st: the state follows the remote address.
            size_t eol = t.find('\n', at);
            // On a last line without a newline eol is npos, and the oversized count makes substr
            // stop at the end of the text.
            std::string line = t.substr(at, eol - at);
            // 0A is the kernel's code for the listening state, and a listener's remote port is
            // 0000. Both are asked for because the needle can also hit the remote column of a
            // connection to this port, whose state is a different one.
            if (line.find(" 0A ") != std::string::npos && line.find(":0000 ") != std::string::npos) return true;
        }
    }
    return false;
}

// `openssl ocsp` answering from index.txt, signed by the responder O.
class OcspResponder {
public:
    OcspResponder() {
        // Taken before the fork: in the child getpid would return the child's own number.
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        // The child must not leave this block. Either execlp replaces it, or it ends through _exit
        // with 127, which skips the exit handlers and buffered output inherited from the test
        // program.
        if (pid == 0) {
            qxtest::endWithParent(parent);
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::dup2(devnull, 2);
            }
            const std::string index = kData + "index.txt", signer = kData + "O.pem", key = kData + "O.key",
                              ca = kData + "C.pem";
            ::execlp("openssl", "openssl", "ocsp", "-index", index.c_str(), "-port", std::to_string(kOcspPort).c_str(),
                     "-rsigner", signer.c_str(), "-rkey", key.c_str(), "-CA", ca.c_str(), "-ndays", "1",
                     (char*)nullptr);
            ::_exit(127);
        }
        // A failed fork stores -1 here. Nothing listens then, the wait below runs out, and ok()
        // turns false.
        m_pid = pid;
        // A probing connection would hold the one-at-a-time responder up:
        // wait for its listening socket instead.
        for (int i = 0; i < 250; ++i) {
            // Up to 250 looks with 20 ms between them, about 5 seconds in all, and the wait ends
            // as soon as the socket is seen. A child that could not start openssl costs the full
            // wait and ends in m_error.
            if (listening(kOcspPort)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_error = "openssl ocsp does not listen";
    }
    ~OcspResponder() {
        // The test for a positive number matters: after a failed fork m_pid is -1, and kill with
        // -1 would signal every process this user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waiting for the child reaps it and makes sure it is gone before the destructor
            // returns.
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }
    bool ok() const { return m_error.empty(); }

private:
    pid_t m_pid = -1;
    std::string m_error;
};

// Null until Servers::SetUp has run, so requireServers tests the pointers before it asks ok(). The
// environment creates and deletes both objects; tests just use them.
FileServer* gFiles = nullptr;
OcspResponder* gOcsp = nullptr;

// The ports are written into the signed fixture, so they cannot be chosen
// free: the process (and the servers and tools it starts after this) moves
// to a network namespace of its own with the loopback up. Where the system
// refuses (no privilege), it stays where it is and shares the host's ports.
bool privateLoopback() {
    // Holds on to the present network namespace before leaving it, as setns needs this descriptor
    // to come back. O_CLOEXEC keeps it out of programs that are started.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) return false;
    bool up = false;
    // unshare moves the calling thread; threads and processes it creates afterwards inherit the
    // new namespace. That is why this has to run before the file server's thread and the responder
    // are started.
    if (::unshare(CLONE_NEWNET) == 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
        // Adds the up flag to the flags just read, so that the interface's other flags are written
        // back unchanged. The loopback of a new namespace starts out down.
        ifr.ifr_flags |= IFF_UP;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        if (fd >= 0) ::close(fd);
        if (!up) ::setns(home, CLONE_NEWNET);
    }
    ::close(home);
    return up;
}

class Servers : public ::testing::Environment {
public:
    void SetUp() override {
        // Must come first, since both servers have to be created inside the namespace. The result
        // is not needed: on refusal the servers bind the host's ports, and a port already taken
        // shows up in requireServers.
        privateLoopback();
        gFiles = new FileServer();
        gOcsp = new OcspResponder();
    }
    void TearDown() override {
        delete gOcsp;
        delete gFiles;
    }
};
// The variable exists for its initialiser, which registers the environment before RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so it is not deleted here.
const auto* kServers = ::testing::AddGlobalTestEnvironment(new Servers);

// Returns void because ASSERT_TRUE needs that. The pointer is tested before ok(), so a server that
// was not created is reported as a failure and not dereferenced.
void requireServers() {
    ASSERT_TRUE(gFiles && gFiles->ok()) << "port " << kHttpPort << " is taken";
    ASSERT_TRUE(gOcsp && gOcsp->ok()) << "port " << kOcspPort << " is taken";
}

// A DER SEQUENCE OF the given DER certificates.
std::string sequenceOf(const std::vector<std::string>& items) {
    // The items are joined in the given order, which the toolkit and the tests on preset sets rely
    // on. The length takes one byte below 128, else 0x82 and two bytes, else 0x83 and three: 3000
    // bytes (0x0BB8) start 30 82 0B B8, and 70000 (0x011170) start 30 83 01 11 70. No items give
    // 30 00. The body must stay below 16 MiB to fit three length bytes.
    std::string body;
    for (const std::string& i : items) body += i;
    std::string head = "\x30";
    const size_t n = body.size();
    if (n < 0x80) {
        head += static_cast<char>(n);
    } else if (n < 0x10000) {
        head += "\x82";
        head += static_cast<char>(n >> 8);
        head += static_cast<char>(n & 0xFF);
    } else {
        head += "\x83";
        head += static_cast<char>(n >> 16);
        head += static_cast<char>((n >> 8) & 0xFF);
        head += static_cast<char>(n & 0xFF);
    }
    return head + body;
}

// A context that trusts R, with the given check flags and range.
struct Verifier {
    // Each Verifier owns its own context, so anchors, settings and fetched paths do not pass from
    // one test to the next.
    Context c;
    Verifier(int flags, int range = 1) {
        std::string root = der("R.der");
        BINSTR r = bin(root);
        // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor
        // does not allow. A failure here still marks the running test as failed.
        EXPECT_EQ(QXTK_CERT_AddTrustedCert(c.h, &r), 0u);
        EXPECT_EQ(QXTK_CERT_SetVerifyEnv1(c.h, range, flags, false, nullptr), 0u);
    }
    unsigned int verify(const std::string& file, int type = 0, const char* policies = nullptr) {
        std::string cert = der(file);
        // BINSTR holds a pointer and a length, so the certificate stays in a named local until the
        // call is over. The const_cast below serves the C signature, and a null policies pointer
        // means no policy is asked for.
        BINSTR b = bin(cert);
        return QXTK_CERT_Verify(c.h, &b, type, const_cast<char*>(policies), 0, nullptr, nullptr);
    }
    void preset(const std::vector<std::string>& files) {
        std::vector<std::string> certs;
        for (const std::string& f : files) certs.push_back(der(f));
        // Hands the set over as one SEQUENCE in the order of files; the indirect CRL tests put the
        // CRL issuer last.
        std::string set = sequenceOf(certs);
        BINSTR b = bin(set);
        EXPECT_EQ(QXTK_CERT_SetCaPubs(c.h, &b), 0u);
    }
};

// `openssl verify` with R trusted, the CAs untrusted and the given CRLs:
// true when it says OK.
bool opensslAccepts(const std::string& ee, const std::string& extra) {
    std::string out;
    // The certificates with fixed names are quoted for the shell one by one, while extra goes in
    // as it is because it holds several arguments. The CAs are all offered as untrusted, so
    // openssl itself picks the ones that lead to R.
    const std::string cmd = "verify -CAfile " + qxtest::shq(kData + "R.pem") + " -untrusted " +
                            qxtest::shq(kData + "C.pem") + " -untrusted " + qxtest::shq(kData + "Crev.pem") +
                            " -untrusted " + qxtest::shq(kData + "Cexp.pem") + " -untrusted " +
                            qxtest::shq(kData + "I.pem") + " " + extra + " " + qxtest::shq(kData + ee) + " 2>&1";
    return qxtest::openssl(cmd, &out) == 0;
}

// ---------------------------------------------------------------------------
// The verdict table

struct Row {
    // Doubles as the GoogleTest parameter name, so it has to be unique in its table and made of
    // letters, digits and underscores.
    const char* name;
    const char* ee;          // under data/verify, DER
    // A sum of bits, as the rows use them: 1 checks the CA certificates against the ARL, 2 the end
    // certificate against the CRL, 4 asks the OCSP responder. So 3 is CRL and ARL, and 6 is OCSP
    // with the CRL beside it.
    int flags;               // check flags
    const char* policies;    // or null
    unsigned int code;       // ours
    const char* fragment;    // in our message, or null
};

// Cuts the last four characters, so the name must end in an extension of that length:
// "ee_good.der" has 11 characters, the first 7 are kept, and the result is "ee_good.pem".
std::string pem(const char* der) { return std::string(der).substr(0, std::string(der).size() - 4) + ".pem"; }

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// output, where it would otherwise dump the struct's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class Verdict : public ::testing::TestWithParam<Row> {};

TEST_P(Verdict, MatchesTable) {
    requireServers();
    const Row& row = GetParam();
    Verifier v(row.flags);
    const unsigned int rc = v.verify(row.ee, 0, row.policies);
    // Read before the checks, so that a wrong code is shown together with the toolkit's own
    // message.
    const std::string text = errorTextUtf8(v.c.h);
    EXPECT_EQ(rc, row.code) << text;
    if (row.fragment) {
        EXPECT_NE(text.find(row.fragment), std::string::npos) << text;
    }
}

const Row kRows[] = {
    {"good_by_crl_and_arl", "ee_good.der", 3, nullptr, 0, nullptr},
    {"revoked_by_crl", "ee_revoked.der", 3, nullptr, 1525, "keyCompromise"},
    {"hold_by_crl", "ee_hold.der", 2, nullptr, 1524, "효력정지된 인증서입니다."},
    {"ca_revoked_in_arl", "ee_crev.der", 1, nullptr, 1525, "폐지된 인증기관 인증서가 있습니다."},
    {"crl_expired", "ee_old.der", 2, nullptr, 1532, "이미 유효기간이 지난 CRL"},
    {"crl_not_yet_valid", "ee_future.der", 2, nullptr, 1531, nullptr},
    {"crl_under_other_key", "ee_otherkey.der", 2, nullptr, 1530, nullptr},
    {"no_crldp_flags2_unknown", "ee_nodp.der", 2, nullptr, 1526, "폐지 여부를 확인할 수 없습니다"},
    {"no_crldp_flags0", "ee_nodp.der", 0, nullptr, 0, nullptr},
    {"root_r2_untrusted", "ee_r2.der", 0, nullptr, 1511, "신뢰할 수 없습니다"},
    {"policies_semicolon", "ee_p5.der", 0, "1.2.3.4;1.2.3.5", 0, nullptr},
    {"policies_bar", "ee_p5.der", 0, "1.2.3.9|1.2.3.5", 0, nullptr},
    {"policy_not_in_path", "ee_p5.der", 0, "1.2.3.9", 1522, "인증서 정책 검증"},
    {"expired_ca", "ee_cexp.der", 0, nullptr, 1518, "유효기간 검증"},
    {"ocsp_good", "ee_good.der", 4, nullptr, 0, nullptr},
    {"ocsp_good_responder_nocheck", "ee_good.der", 6, nullptr, 0, nullptr},
    {"ocsp_revoked", "ee_revoked.der", 4, nullptr, 1525, "keyCompromise)"},
    {"ocsp_hold", "ee_hold.der", 4, nullptr, 1524, "효력정지된 인증서입니다."},
    {"ocsp_unknown", "ee_unknown.der", 4, nullptr, 1526, "지원하지 않습니다"},
    {"ocsp_unknown_crl_decides", "ee_unknown.der", 6, nullptr, 0, nullptr},
    {"no_ocsp_url", "ee_noocsp.der", 4, nullptr, 1539, "OCSP 서버 정보가 없어서"},
    {"no_ocsp_url_crl_decides", "ee_noocsp.der", 6, nullptr, 0, nullptr},
};

// openssl's verdicts over the same files (no network: the CRLs given, as PEM).
struct OpensslRow {
    const char* name;
    const char* ee;
    // Split at spaces by the test, which puts the data directory in front of the words that look
    // like file names.
    const char* args;
    bool accepts;
};

// openssl answers just yes or no here, so a row confirms the class of our verdict and not its
// code. -crl_check looks at the end certificate alone and -crl_check_all at the whole chain, which
// is why the latter rows also pass R.arl.pem. -explicit_policy is needed in the policy rows:
// without it openssl does not refuse a path that has none of the wanted policies.
const OpensslRow kOpensslRows[] = {
    {"good", "ee_good.pem", "-crl_check_all -CRLfile C.crl.pem -CRLfile R.arl.pem", true},
    {"revoked", "ee_revoked.pem", "-crl_check -CRLfile C.crl.pem", false},
    {"hold", "ee_hold.pem", "-crl_check -CRLfile C.crl.pem", false},
    {"ca_revoked", "ee_crev.pem", "-crl_check_all -CRLfile Crev.crl.pem -CRLfile R.arl.pem", false},
    {"crl_expired", "ee_old.pem", "-crl_check -CRLfile C_old.crl.pem", false},
    {"crl_not_yet_valid", "ee_future.pem", "-crl_check -CRLfile C_future.crl.pem", false},
    {"crl_other_key", "ee_otherkey.pem", "-crl_check -CRLfile C_otherkey.crl.pem", false},
    {"no_crl", "ee_nodp.pem", "-crl_check", false},
    {"root_r2", "ee_r2.pem", "", false},
    {"policies", "ee_p5.pem", "-policy 1.2.3.4 -policy 1.2.3.5 -explicit_policy", true},
    {"policy_missing", "ee_p5.pem", "-policy 1.2.3.9 -explicit_policy", false},
    {"expired_ca", "ee_cexp.pem", "", false},
    {"indirect", "ee_indirect.pem", "-crl_check -extended_crl -CRLfile indirect.crl.pem", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, Verdict, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

void PrintTo(const OpensslRow& r, std::ostream* os) { *os << r.name; }

class OpensslVerdict : public ::testing::TestWithParam<OpensslRow> {};

TEST_P(OpensslVerdict, AgreesWithTable) {
    const OpensslRow& r = GetParam();
    std::string args = r.args;
    // File names in the arguments are under data/verify.
    std::string resolved;
    size_t at = 0;
    while (at < args.size()) {
        size_t end = args.find(' ', at);
        if (end == std::string::npos) end = args.size();
        std::string word = args.substr(at, end - at);
        if (word.find('.') != std::string::npos && word[0] != '-' && word.find("1.2.3") != 0) word = kData + word;
        resolved += word + " ";
        // Steps over the space. After the last word this is one past the end and the loop stops;
        // an empty args string does not enter it at all.
        at = end + 1;
    }
    EXPECT_EQ(opensslAccepts(r.ee, resolved), r.accepts);
}

INSTANTIATE_TEST_SUITE_P(Rows, OpensslVerdict, ::testing::ValuesIn(kOpensslRows),
                         [](const ::testing::TestParamInfo<OpensslRow>& i) { return std::string(i.param.name); });

// R publishes a trust list (R.ctl, signed by R) that names R2: a path up to
// R2 is trusted through it while only R is a trusted root. openssl confirms
// the list's signature by R and its SHA-1 entry for R2, and accepts the
// chain with R2 as its anchor.
TEST(VerifyCert, RootTrustedByTrustList) {
    requireServers();
    Verifier v(0);
    const std::string conf = v.c.dir.file("ctl.conf");
    // DIR_URL points at the file server and CTL_DN names the file below it, so the toolkit should
    // ask for "/R.ctl", the path counted below. CA_DN is the subject of R, the root that signed
    // the list.
    qxtest::writeFile(conf, std::string("[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 1\n[CA_INFO1]\n"
                                        "CA_DN = cn=Verify Root R,o=QX Verify Test,c=KR\n"
                                        "DIR_URL = http://127.0.0.1:") +
                                std::to_string(kHttpPort) + "\nCTL_DN = R.ctl\n");
    ASSERT_EQ(QXTK_API_SetConfFile(v.c.h, const_cast<char*>(conf.c_str())), 0u);
    // Other tests fetch R.ctl from the same server, so just the difference counts: exactly one
    // request for this verification.
    const int before = gFiles->count("/R.ctl");
    EXPECT_EQ(v.verify("ee_r2.der"), 0u) << errorTextUtf8(v.c.h);
    EXPECT_EQ(gFiles->count("/R.ctl"), before + 1);

    qxtest::TempDir d;
    std::string out;
    // Checks the signature up to R and writes the signed content, the list itself, to list.der for
    // the search below. -purpose any is given because openssl otherwise demands an e-mail signing
    // certificate.
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -in " + qxtest::shq(kData + "R.ctl") + " -CAfile " +
                                  qxtest::shq(kData + "R.pem") + " -purpose any -out " +
                                  qxtest::shq(d.file("list.der")) + " 2>&1",
                              &out),
              0)
        << out;
    std::string digest;
    // The digest is taken as 20 raw bytes, not hex, because the list carries it that way and is
    // searched as a plain byte string.
    ASSERT_EQ(qxtest::openssl("dgst -sha1 -binary " + qxtest::shq(kData + "R2.der"), &digest), 0);
    ASSERT_EQ(digest.size(), 20u);
    EXPECT_NE(fileText(d.file("list.der")).find(digest), std::string::npos);
    EXPECT_EQ(qxtest::openssl("verify -CAfile " + qxtest::shq(kData + "R2.pem") + " " +
                                  qxtest::shq(kData + "ee_r2.pem") + " 2>&1",
                              &out),
              0)
        << out;
}

// Judged before the list's thisUpdate (2024-01-01), the list vouches for
// nothing and R2 stays untrusted.
TEST(VerifyCert, TrustListNotYetValidTrustsNothing) {
    requireServers();
    Verifier v(0);
    const std::string conf = v.c.dir.file("ctl.conf");
    qxtest::writeFile(conf, std::string("[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 1\n[CA_INFO1]\n"
                                        "CA_DN = cn=Verify Root R,o=QX Verify Test,c=KR\n"
                                        "DIR_URL = http://127.0.0.1:") +
                                std::to_string(kHttpPort) + "\nCTL_DN = R.ctl\n");
    ASSERT_EQ(QXTK_API_SetConfFile(v.c.h, const_cast<char*>(conf.c_str())), 0u);
    // Sets the time of judgement to 2023-01-01, a year before the list begins. The configuration
    // is the same as in RootTrustedByTrustList, so the time alone changes the result from 0.
    ASSERT_EQ(QXTK_CERT_SetVerifyEnv2(v.c.h, const_cast<char*>("20230101000000Z"), nullptr, nullptr), 0u);
    // The code a context without any trust list gives for this certificate (row
    // root_r2_untrusted): a list that is not valid yet brings no error of its own.
    EXPECT_EQ(v.verify("ee_r2.der"), 1511u) << errorTextUtf8(v.c.h);
}

TEST(VerifyCert, IndirectCrlRevokesAfterIssuerCheck) {
    requireServers();
    Verifier v(2);
    // The CRL issuer's certificate comes last in the preset set.
    v.preset({"R.der", "C.der", "I.der"});
    EXPECT_EQ(v.verify("ee_indirect.der"), 1525u) << errorTextUtf8(v.c.h);
    EXPECT_NE(errorTextUtf8(v.c.h).find("keyCompromise"), std::string::npos);
}

TEST(VerifyCert, IndirectCrlIssuerNestingIsBounded) {
    requireServers();
    // The CRL issuer's own CRL is indirect and names the same issuer: each
    // check would verify that issuer again.
    Verifier v(3);
    v.preset({"R.der", "C.der", "I2.der"});
    // 1530 is also the code for a CRL signed with another key, so the message is checked as well:
    // its text tells that the nesting limit ended the check.
    EXPECT_EQ(v.verify("ee_loop.der"), 1530u) << errorTextUtf8(v.c.h);
    EXPECT_NE(errorTextUtf8(v.c.h).find("단계 초과"), std::string::npos) << errorTextUtf8(v.c.h);
}

TEST(VerifyCert, ExpiredCaFromCacheIsRetriedOnce) {
    requireServers();
    Verifier v(0);
    const int before = gFiles->count("/Cexp.der");
    // One request although the verification fails: a CA certificate that has just been fetched is
    // not fetched again within the same call.
    EXPECT_EQ(v.verify("ee_cexp.der"), 1518u);
    EXPECT_EQ(gFiles->count("/Cexp.der"), before + 1);
    // A path that failed is not kept: the second verification fetches once
    // more and answers the same.
    EXPECT_EQ(v.verify("ee_cexp.der"), 1518u);
    EXPECT_EQ(gFiles->count("/Cexp.der"), before + 2);
}

TEST(VerifyCert, SecondVerificationUsesCachedPath) {
    requireServers();
    Verifier v(0);
    const int before = gFiles->count("/C.der");
    EXPECT_EQ(v.verify("ee_good.der"), 0u);
    // A different end certificate with the same issuer, in the same context. One request for C.der
    // over both calls shows that the path of the first, successful one was reused; a failed path
    // is not kept, as ExpiredCaFromCacheIsRetriedOnce shows.
    EXPECT_EQ(v.verify("ee_p5.der", 0, "1.2.3.4"), 0u);
    EXPECT_EQ(gFiles->count("/C.der"), before + 1);
}

TEST(VerifyCert, RootCertIsKeptForRevocationChecks) {
    requireServers();
    Verifier v(2);
    EXPECT_EQ(v.verify("ee_good.der"), 0u);
    // ASSERT because the next line dereferences the pointer.
    ASSERT_NE(v.c.ctx()->pRootCert, nullptr);
    EXPECT_EQ(dirtest::text(*v.c.ctx()->pRootCert), der("R.der"));
    // Check flags 0: nothing is written.
    Verifier w(0);
    // Run on a second context, since the first one already holds R from the verification above and
    // could not show that nothing is written.
    EXPECT_EQ(w.verify("ee_good.der"), 0u);
    EXPECT_EQ(w.c.ctx()->pRootCert, nullptr);
}

// The steps build on each other and their order shows which check comes first. Each one adds a
// single setting to the context, so moving a call changes the expected codes.
TEST(VerifyCert, ArgumentChecks) {
    Context c;
    std::string cert = der("ee_good.der");
    BINSTR b = bin(cert);
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(QXTK_CERT_Verify(nullptr, &b, 0, nullptr, 0, nullptr, nullptr), 1001u);
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &empty, 0, nullptr, 0, nullptr, nullptr), 1004u);
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &b, 0, nullptr, 0, nullptr, nullptr), 1507u);
    ASSERT_EQ(QXTK_CERT_SetVerifyEnv1(c.h, 0x41, 2, false, nullptr), 0u);
    // The range 0x41 is not supported, yet the answer is still the missing trust anchor: that
    // check comes before the range. Once R has been added below, the same call gives 1013.
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &b, 0, nullptr, 0, nullptr, nullptr), 1507u);
    std::string root = der("R.der");
    BINSTR r = bin(root);
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &r), 0u);
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &b, 0, nullptr, 0, nullptr, nullptr), 1013u);
    ASSERT_EQ(QXTK_CERT_SetVerifyEnv1(c.h, 1, 2, false, nullptr), 0u);
    // Asking for a signed OCSP request (the 1) makes both the requester's certificate and key
    // necessary, even though check flag 2 uses no OCSP. Both failures share code 1004, so the
    // message tells which of the two was empty.
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &b, 0, nullptr, 1, &b, &empty), 1004u);
    EXPECT_NE(errorTextUtf8(c.h).find("OCSP 요청자의 개인키를 지정하세요."), std::string::npos);
    // Here b merely fills the key's place: the empty certificate is refused before the key is
    // used.
    EXPECT_EQ(QXTK_CERT_Verify(c.h, &b, 0, nullptr, 1, &empty, &b), 1004u);
    EXPECT_NE(errorTextUtf8(c.h).find("OCSP 요청자의 인증서를 지정하세요."), std::string::npos);
}

TEST(VerifyCert, SignedOcspRequestIsAnswered) {
    requireServers();
    Verifier v(4);
    // The requester's certificate and its PKCS#8 key are passed as two separate DER values. Flag 4
    // leaves OCSP as the sole source, so a result of 0 means that the signed request was answered.
    std::string cert = der("ee_good.der"), me = der("ee_noocsp.der"), key = der("ee.p8");
    BINSTR b = bin(cert), m = bin(me), k = bin(key);
    EXPECT_EQ(QXTK_CERT_Verify(v.c.h, &b, 0, nullptr, 1, &m, &k), 0u) << errorTextUtf8(v.c.h);
}

// ---------------------------------------------------------------------------
// Revocation through a directory: a private slapd on a free loopback port
// holds C's CRL in C's entry and the certificates of R and of the CRL issuer
// I. Two end certificates whose only CRL distribution point is C's entry on
// that port are issued now by `openssl x509 -req` with C's committed key:
// ee_ldap_good with ee_good's serial, ee_ldap_revoked with ee_revoked's
// (keyCompromise in C.crl).

const char kCEntry[] = "cn=Verify CA C,o=QX Verify Test,c=KR";

// Built once and shared by the directory tests. The constructor asserts nothing and records how
// far it came: absent makes the tests skip, error makes them fail, and both empty means slapd is
// running with its data. After a failed issue slapd stays null.
struct Directory {
    qxtest::TempDir dir;
    // Declared after dir and so destroyed before it: the server is gone before its files are.
    std::unique_ptr<dirtest::Slapd> slapd;
    int port = 0;
    std::string absent;  // why the directory tests are skipped
    std::string error;

    Directory() {
        if (qxtest::runCommand("command -v slapd || test -x /usr/sbin/slapd") != 0) {
            absent = "slapd is not installed";
            return;
        }
        // Chosen before the certificates are issued, because issue() writes url(), and with it
        // this port, into their CRL distribution point.
        port = dirtest::freePort();
        // A CRL lists certificates by serial number. New certificates from C with the serials of
        // ee_good and ee_revoked are therefore judged by the committed C.crl just as the originals
        // are, with no new CRL to sign.
        if (!issue("ee_ldap_good", "ee_good.pem") || !issue("ee_ldap_revoked", "ee_revoked.pem")) return;
        auto f = [](const std::string& path) { return ":< file://" + path + "\n"; };
        // The parent entries come first, as an entry can only be added below one that exists. The
        // blank line after each record separates it from the next.
        std::string ldif = "dn: c=KR\nobjectClass: country\nc: KR\n\n"
                           "dn: o=QX Verify Test,c=KR\nobjectClass: organization\no: QX Verify Test\n\n";
        // Appends one entry below the organisation. The attribute lines from f already end in a
        // newline, so the one added here makes the blank line that closes the record.
        auto entry = [&](const std::string& cn, const std::string& attributes) {
            ldif += "dn: cn=" + cn + ",o=QX Verify Test,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
                    "cn: " + cn + "\n" + attributes + "\n";
        };
        entry("Verify Root R", "cACertificate;binary" + f(kData + "R.der") + "authorityRevocationList;binary" +
                                   f(kData + "R.arl"));
        entry("Verify CA C", "cACertificate;binary" + f(kData + "C.der") + "certificateRevocationList;binary" +
                                 f(kData + "C.crl"));
        entry("Verify CRL Issuer I", "cACertificate;binary" + f(kData + "I.der"));
        slapd.reset(new dirtest::Slapd(dir, port, ldif));
        if (!slapd->ok()) error = slapd->error();
    }
    std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port); }
    std::string cert(const std::string& name) const { return fileText(dir.file(name)); }

private:
    // An end certificate of C for ee.key with the serial of `serialOf`,
    // naming C's entry in this directory as its CRL distribution point.
    bool issue(const std::string& name, const std::string& serialOf) {
        std::string serial, out;
        qxtest::openssl("x509 -noout -serial -in " + qxtest::shq(kData + serialOf), &serial);
        // openssl prints "serial=" and then the hex digits. Without "=" npos + 1 wraps to 0 and
        // the text is kept whole. The line end is cut off next, because the digits go into the
        // "-set_serial 0x" argument.
        serial = serial.substr(serial.find('=') + 1);
        while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
        const std::string conf = dir.file(name + ".cnf");
        // The distribution point is given through its own section [dp] because the directory
        // entry's name contains commas, which openssl would take as separators if the URL stood
        // directly in crlDistributionPoints.
        qxtest::writeFile(conf, "[ee]\nbasicConstraints = critical,CA:FALSE\n"
                                "keyUsage = critical,digitalSignature,nonRepudiation\n"
                                "certificatePolicies = 1.2.3.4\n"
                                "authorityInfoAccess = caIssuers;URI:http://127.0.0.1:" +
                                    std::to_string(kHttpPort) +
                                    "/C.der\n"
                                    "crlDistributionPoints = @dp\nsubjectKeyIdentifier = hash\n"
                                    "authorityKeyIdentifier = keyid\n[dp]\nURI.1 = " +
                                    url() + "/" + kCEntry + "\n");
        const std::string csr = dir.file(name + ".csr"), pem = dir.file(name + ".pem");
        // Three steps, each using the file of the one before: a request with ee.key, a certificate
        // signed by C, and its DER form. The || stops at the first failure, whose output then goes
        // into error.
        if (qxtest::openssl("req -new -key " + qxtest::shq(kData + "ee.key") + " -subj '/C=KR/O=QX Verify Test/CN=" +
                                name + "' -out " + qxtest::shq(csr),
                            &out) != 0 ||
            qxtest::openssl("x509 -req -in " + qxtest::shq(csr) + " -CA " + qxtest::shq(kData + "C.pem") + " -CAkey " +
                                qxtest::shq(kData + "C.key") + " -set_serial 0x" + serial +
                                " -days 3650 -extfile " + qxtest::shq(conf) + " -extensions ee -out " +
                                qxtest::shq(pem),
                            &out) != 0 ||
            qxtest::openssl("x509 -in " + qxtest::shq(pem) + " -outform DER -out " +
                                qxtest::shq(dir.file(name + ".der")),
                            &out) != 0) {
            error = "issuing " + name + ": " + out;
            return false;
        }
        return true;
    }
};

Directory& directory() {
    // Built on the first call, which happens inside a test and so after Servers::SetUp. slapd
    // therefore runs in the same network namespace as the servers, and its free port is picked
    // there.
    static Directory d;
    return d;
}

struct LdapRow {
    const char* name;
    const char* ee;  // made by the Directory, DER and PEM
    unsigned int code;
    const char* fragment;
    // Uses the numbering of QXTK_CERT_CheckStatByCRL, where keyCompromise is 2 and -1 means not
    // revoked.
    int statReason;  // QXTK_CERT_CheckStatByCRL's reason
};

void PrintTo(const LdapRow& r, std::ostream* os) { *os << r.name; }

class LdapCrl : public ::testing::TestWithParam<LdapRow> {};

// Our verdict with the CRL fetched from the directory, and openssl's over the
// CRL exactly as `ldapsearch` reads it from the same entry.
TEST_P(LdapCrl, MatchesOpenssl) {
    requireServers();
    Directory& d = directory();
    // Tested before error: without slapd the constructor stops early, and the skip gives the
    // reason.
    if (!d.absent.empty()) GTEST_SKIP() << d.absent;
    ASSERT_TRUE(d.error.empty()) << d.error;
    const LdapRow& row = GetParam();
    Verifier v(2);
    const std::string cert = d.cert(std::string(row.ee) + ".der");
    ASSERT_FALSE(cert.empty());
    BINSTR b = bin(cert);
    EXPECT_EQ(QXTK_CERT_Verify(v.c.h, &b, 0, nullptr, 0, nullptr, nullptr), row.code) << errorTextUtf8(v.c.h);
    if (row.fragment) {
        EXPECT_NE(errorTextUtf8(v.c.h).find(row.fragment), std::string::npos) << errorTextUtf8(v.c.h);
    }

    char date[20] = {0};
    int reason = 0;
    // Returns 0 for the revoked row too: this call reports revocation through reason, while
    // QXTK_CERT_Verify returns 1525 for the same certificate.
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(v.c.h, &b, date, &reason), 0u) << errorTextUtf8(v.c.h);
    EXPECT_EQ(reason, row.statReason);

    const std::vector<std::string> crls = dirtest::ldapsearchValues(d.port, kCEntry, "certificateRevocationList;binary");
    // Exactly one value is needed before crls[0] is read. The next check shows that the directory
    // gives out C.crl byte for byte, so openssl judges the very CRL our side was given.
    ASSERT_EQ(crls.size(), 1u);
    EXPECT_EQ(crls[0], der("C.crl"));
    qxtest::TempDir t;
    qxtest::writeFile(t.file("crl.der"), crls[0]);
    ASSERT_EQ(qxtest::openssl("crl -inform DER -in " + qxtest::shq(t.file("crl.der")) + " -out " +
                              qxtest::shq(t.file("crl.pem"))),
              0);
    std::string out;
    const bool accepted = qxtest::openssl("verify -CAfile " + qxtest::shq(kData + "R.pem") + " -untrusted " +
                                              qxtest::shq(kData + "C.pem") + " -crl_check -CRLfile " +
                                              qxtest::shq(t.file("crl.pem")) + " " +
                                              qxtest::shq(d.dir.file(std::string(row.ee) + ".pem")) + " 2>&1",
                                          &out) == 0;
    EXPECT_EQ(accepted, row.code == 0) << out;
}

const LdapRow kLdapRows[] = {
    {"good", "ee_ldap_good", 0, nullptr, -1},
    {"revoked", "ee_ldap_revoked", 1525, "keyCompromise", 2},
};

INSTANTIATE_TEST_SUITE_P(Rows, LdapCrl, ::testing::ValuesIn(kLdapRows),
                         [](const ::testing::TestParamInfo<LdapRow>& i) { return std::string(i.param.name); });

// Without a preset CA set the indirect CRL's issuer I is looked up by its
// name: the configuration names the directory for I and for R, and the
// nested verification finds I and R there.
TEST(VerifyCert, IndirectCrlIssuerFromTheDirectory) {
    requireServers();
    Directory& d = directory();
    if (!d.absent.empty()) GTEST_SKIP() << d.absent;
    ASSERT_TRUE(d.error.empty()) << d.error;
    Verifier v(2);
    const std::string conf = v.c.dir.file("dir.conf");
    qxtest::writeFile(conf, "[VALIDATOIN_OPTION]\nCA_INFO_COUNT = 2\n"
                            "[CA_INFO1]\nCA_DN = cn=Verify CRL Issuer I,o=QX Verify Test,c=KR\nDIR_URL = " +
                                d.url() +
                                "\n[CA_INFO2]\nCA_DN = cn=Verify Root R,o=QX Verify Test,c=KR\nDIR_URL = " + d.url() +
                                "\n");
    ASSERT_EQ(QXTK_API_SetConfFile(v.c.h, const_cast<char*>(conf.c_str())), 0u);
    EXPECT_EQ(v.verify("ee_indirect.der"), 1525u) << errorTextUtf8(v.c.h);
    EXPECT_NE(errorTextUtf8(v.c.h).find("keyCompromise"), std::string::npos) << errorTextUtf8(v.c.h);
    // The issuer's path, root first and ending with I, as fetched.
    const std::string cached =
        fileText(v.c.dir.file("cache/CaPubs/cn=Verify CRL Issuer I,o=QX Verify Test,c=KR.cpb"));
    // Comparing all bytes pins down the cache format too: one bare SEQUENCE with the two
    // certificates and nothing around it.
    EXPECT_EQ(cached, sequenceOf({der("R.der"), der("I.der")}));
}

// With neither a preset set nor a directory for I, the issuer cannot be
// found and the end certificate is not judged by the CRL.
TEST(VerifyCert, IndirectCrlIssuerNotFound) {
    requireServers();
    Verifier v(2);
    const unsigned int rc = v.verify("ee_indirect.der");
    // Two separate demands: the certificate must not pass as valid, and it must not be called
    // revoked on the word of a CRL whose signer was not verified. Which other error comes back is
    // left open.
    EXPECT_NE(rc, 0u);
    EXPECT_NE(rc, 1525u) << errorTextUtf8(v.c.h);
}

// ---------------------------------------------------------------------------
// QXTK_CERT_CheckStatByCRL

// The revocation date of serial in the CRL as `openssl crl -text` prints
// it, in local time.
std::string opensslRevocationDate(const std::string& crl, const std::string& ee) {
    std::string serial, text;
    qxtest::openssl("x509 -noout -serial -in " + qxtest::shq(kData + ee), &serial);
    serial = serial.substr(serial.find('=') + 1);
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
    qxtest::openssl("crl -inform DER -noout -text -in " + qxtest::shq(kData + crl), &text);
    size_t at = text.find("Serial Number: " + serial);
    if (at == std::string::npos) return "";
    // The search goes on from the serial, so the first date found belongs to that entry. The 17
    // below is the length of "Revocation Date: ".
    at = text.find("Revocation Date: ", at);
    std::string when = text.substr(at + 17, text.find('\n', at) - at - 17);
    struct tm tmv {};
    if (!strptime(when.c_str(), "%b %d %H:%M:%S %Y GMT", &tmv)) return "";
    // timegm reads the broken-down time as UTC; mktime would take it as Seoul time and be nine
    // hours off. "Mar  1 12:00:00 2023 GMT" comes out as "2023-03-01 21:00:00".
    time_t t = timegm(&tmv);
    char out[32];
    localtime_r(&t, &tmv);
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tmv);
    return out;
}

struct StatRow {
    const char* name;
    const char* ee;
    unsigned int code;
    // The toolkit's own numbering, not that of the CRL: key compromise is 2 here and 1 in kReasons
    // below, and CA compromise is 99. -1 stands for not revoked, and is also set when the call
    // fails.
    int reason;
};

void PrintTo(const StatRow& r, std::ostream* os) { *os << r.name; }

class CheckStat : public ::testing::TestWithParam<StatRow> {};

TEST_P(CheckStat, ReasonAndDate) {
    requireServers();
    const StatRow& row = GetParam();
    Verifier v(7);
    std::string cert = der(row.ee);
    BINSTR b = bin(cert);
    char date[20];
    // Filled with a mark so that the test can tell whether the buffer was written: for a
    // certificate that is not revoked the first byte must still be 'x'. reason starts at 12345 for
    // the same purpose.
    std::memset(date, 'x', sizeof date);
    int reason = 12345;
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(v.c.h, &b, date, &reason), row.code) << errorTextUtf8(v.c.h);
    EXPECT_EQ(reason, row.reason);
    if (row.code != 0) return;
    if (row.reason == -1) {
        EXPECT_EQ(date[0], 'x');
        return;
    }
    EXPECT_EQ(std::string(date), opensslRevocationDate("C.crl", pem(row.ee)));
    // 19 characters and the closing zero fill the caller's 20 bytes exactly.
    EXPECT_EQ(std::string(date).size(), 19u);
}

// The same certificate can give another code than in QXTK_CERT_Verify: ee_nodp.der, which names no
// CRL, gives 1500 here and 1526 there. An expired CRL (1532) and an untrusted root (1511) are the
// same in both.
const StatRow kStatRows[] = {
    {"key_compromise", "ee_revoked.der", 0, 2},
    {"ca_compromise", "ee_cacomp.der", 0, 99},
    {"certificate_hold", "ee_hold.der", 0, 6},
    {"good", "ee_good.der", 0, -1},
    {"no_crldp", "ee_nodp.der", 1500, -1},
    {"crl_expired", "ee_old.der", 1532, -1},
    {"untrusted_root", "ee_r2.der", 1511, -1},
};

INSTANTIATE_TEST_SUITE_P(Rows, CheckStat, ::testing::ValuesIn(kStatRows),
                         [](const ::testing::TestParamInfo<StatRow>& i) { return std::string(i.param.name); });

TEST(CheckStatByCRL, NeedsTrustAndAPath) {
    requireServers();
    Context c;
    std::string cert = der("ee_revoked.der"), root = der("R.der");
    BINSTR b = bin(cert), r = bin(root), empty{nullptr, 0};
    char date[20] = {0};
    int reason = 0;
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(nullptr, &b, date, &reason), 1001u);
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(c.h, &empty, date, &reason), 1004u);
    // The lookup needs a trust anchor as well and refuses with the code QXTK_CERT_Verify uses.
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(c.h, &b, date, &reason), 1507u);
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(c.h, &r), 0u);
    // A lone self-signed certificate has no issuer to take the CRL from.
    EXPECT_EQ(QXTK_CERT_CheckStatByCRL(c.h, &r, date, &reason), 1506u) << errorTextUtf8(c.h);
}

TEST(CheckStatByCRL, TimeFormat) {
    // Room for 19 characters and the closing zero. The first text fits exactly and the call
    // returns false; the second is one character longer, the call returns true, and all 20 bytes
    // come back as zeros, not a shortened date.
    char buf[20];
    ByteString fits("2024-03-01 21:00:00"), over("2024-03-01 21:00:00Z");
    EXPECT_FALSE(qxtk::changeTimeFormat(fits, buf));
    EXPECT_STREQ(buf, "2024-03-01 21:00:00");
    EXPECT_TRUE(qxtk::changeTimeFormat(over, buf));
    EXPECT_EQ(std::string(buf, 20), std::string(20, '\0'));
}

// ---------------------------------------------------------------------------
// CRL entries of every form the reader meets (data/verify/C_forms.crl: no
// extensions, reason codes critical or not, invalidity date, hold
// instruction, an unknown extension, a certificate issuer in a CRL that is
// not indirect, a long-form length, a serial with a sign octet): each serial
// `openssl crl -text` lists is found at its place with the reason it prints,
// with and without the mandatory checks; serials it does not list are not.

struct ListedEntry {
    std::string serial;  // as openssl prints it
    int reason;          // from openssl's reason text; 0 without one
    bool hasReason;
};

std::vector<ListedEntry> opensslEntries(const std::string& crl) {
    // The texts as openssl prints them, with the reason numbers of the X.509 standard, where 7 is
    // unused.
    static const std::map<std::string, int> kReasons = {
        {"Unspecified", 0},  {"Key Compromise", 1}, {"CA Compromise", 2},          {"Affiliation Changed", 3},
        {"Superseded", 4},   {"Cessation Of Operation", 5}, {"Certificate Hold", 6}, {"Remove From CRL", 8}};
    std::vector<ListedEntry> out;
    std::string text;
    // A failed run gives an empty list, which the caller's check for eight entries turns into a
    // failure.
    if (qxtest::openssl("crl -inform DER -noout -text -in " + qxtest::shq(kData + crl), &text) != 0) return out;
    std::istringstream in(text);
    std::string line;
    // openssl prints the reason on the line after its heading, so this flag carries over to the
    // next line and is cleared there. Matching just the start of the heading also covers entries
    // marked critical.
    bool reasonNext = false;
    while (std::getline(in, line)) {
        const size_t at = line.find("Serial Number: ");
        if (at != std::string::npos) {
            out.push_back(ListedEntry{line.substr(at + 15), 0, false});
            continue;
        }
        if (line.find("CRL Reason Code:") != std::string::npos) {
            reasonNext = true;
            continue;
        }
        if (reasonNext && !out.empty()) {
            const size_t first = line.find_first_not_of(' ');
            auto it = kReasons.find(first == std::string::npos ? "" : line.substr(first));
            // A text missing from kReasons becomes -1, which differs from the reason numbers in
            // the table and so makes the comparison fail instead of passing as "no reason".
            out.back().reason = it == kReasons.end() ? -1 : it->second;
            out.back().hasReason = true;
        }
        reasonNext = false;
    }
    return out;
}

// The signed INTEGER content of a serial openssl prints in hex.
ByteString signedSerial(const std::string& hex) {
    // Pads to whole bytes, then puts a zero byte in front when the top bit is set, as a signed
    // INTEGER would otherwise be negative: "ABC" becomes 0A BC... after padding to "0ABC", and
    // "80" becomes 00 80. The text must not be empty, since stoi throws on an empty string.
    std::string h = hex.size() % 2 ? "0" + hex : hex;
    if (std::stoi(h.substr(0, 2), nullptr, 16) >= 0x80) h = "00" + h;
    std::string raw;
    for (size_t i = 0; i < h.size(); i += 2) raw += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return bytes(raw);
}

TEST(CrlEntries, FormsAsOpensslListsThem) {
    const std::vector<ListedEntry> listed = opensslEntries("C_forms.crl");
    ASSERT_EQ(listed.size(), 8u);
    ByteString crl = bytes(der("C_forms.crl")), issuer = bytes(der("C.der"));
    for (bool mandatory : {false, true}) {
        SCOPED_TRACE(mandatory ? "mandatory" : "plain");
        PCertListProcess p;
        // Set before the parse, with a new reader for each pass, so that nothing carries over from
        // the plain pass to the mandatory one.
        p.checkMandatory(mandatory);
        ASSERT_EQ(p.parseCertList(crl, &issuer, nullptr), 0) << static_cast<char*>(p.getErrorInfo());
        for (size_t i = 0; i < listed.size(); ++i) {
            SCOPED_TRACE(listed[i].serial);
            ByteString serial = signedSerial(listed[i].serial);
            // The outputs start with the opposite of what is expected, so a call that returned 0
            // without writing them would be noticed.
            bool revoked = false;
            int index = -1;
            ASSERT_EQ(p.isRevoked(serial, &revoked, &index), 0) << static_cast<char*>(p.getErrorInfo());
            EXPECT_TRUE(revoked);
            // The index counts entries from 0 in the order of the CRL, the order openssl prints
            // them in. getRevokedCertificate below takes the same number.
            EXPECT_EQ(index, static_cast<int>(i));
            long when = 0;
            // Starts at a reason that kReasons does not hold, so an output left unwritten cannot
            // match an expected value.
            CRLReason reason = CRLREASON_AACOMPROMISE;
            // the mandatory checks want a reason code in every entry read
            const int rc = p.getRevokedCertificate(index, nullptr, &when, &reason, nullptr, nullptr, nullptr);
            EXPECT_EQ(rc, mandatory && !listed[i].hasReason ? 18 : 0) << static_cast<char*>(p.getErrorInfo());
            if (rc == 0) {
                // An entry without a reason code counts as 0, unspecified; it gets here only in
                // the plain pass.
                EXPECT_EQ(static_cast<int>(reason), listed[i].reason);
                EXPECT_EQ(when, 1677672000L);  // 2023-03-01 12:00:00 UTC, as openssl prints
            }
        }
        // signed INTEGER contents that are not listed (ff80 is -128, not 0x80)
        for (const std::string& absent : {std::string("\x50"), std::string("\x58"), std::string("\x01\x00", 2),
                                          std::string("\xff\x80", 2)}) {
            ByteString serial = bytes(absent);
            bool revoked = true;
            ASSERT_EQ(p.isRevoked(serial, &revoked, nullptr), 0);
            EXPECT_FALSE(revoked);
        }
    }
}

// ---------------------------------------------------------------------------
// The OCSP client

struct ResRow {
    const char* name;
    const char* file;
    unsigned int code;
    bool revoked;
    int reason;
};

void PrintTo(const ResRow& r, std::ostream* os) { *os << r.name; }

class OcspResponse : public ::testing::TestWithParam<ResRow> {};

TEST_P(OcspResponse, Judged) {
    const ResRow& row = GetParam();
    Context c;
    // The nonce of the request these stored answers are meant to belong to. It is fixed, as the
    // answers are signed files; a missing or different nonce in the answer gives 1536.
    ByteString res = bytes(der(row.file)), nonce = bytes(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    ByteString issuer = bytes(der("C.der")), cert = bytes(der("ee_good.der")), responder;
    // Starts as the opposite of the expected value, and reason at 77, so both have to be written
    // when the call succeeds. After a failure neither is looked at.
    bool revoked = !row.revoked;
    int reason = 77;
    EXPECT_EQ(qxtk::processOCSPResMsg(c.ctx(), "test", res, nonce, issuer, cert, kSha256, &revoked, &reason,
                                      &responder),
              row.code)
        << errorTextUtf8(c.h);
    if (row.code == 0) {
        EXPECT_EQ(revoked, row.revoked);
        EXPECT_EQ(reason, row.reason);
        EXPECT_GT(responder.getLength(), 0);
    }
}

// Code 1534 covers an answer that cannot be relied on, whether for its subject, its signer or its
// time. In revoked_without_reason -1 means that no reason was given; whether the certificate is
// revoked is told by the flag alone.
const ResRow kResRows[] = {
    {"good_signed_by_ca", "resp_good_by_C.der", 0, false, -1},
    {"good_signed_by_delegate", "resp_good_by_O.der", 0, false, -1},
    {"answer_for_other_cert", "resp_other_cert.der", 1534, false, 0},
    {"signer_of_other_ca", "resp_foreign_signer.der", 1534, false, 0},
    {"signer_without_ocsp_signing", "resp_ee_signer.der", 1534, false, 0},
    {"stale", "resp_stale.der", 1534, false, 0},
    {"from_the_future", "resp_future.der", 1534, false, 0},
    {"no_nonce", "resp_no_nonce.der", 1536, false, 0},
    {"other_nonce", "resp_other_nonce.der", 1536, false, 0},
    {"revoked_without_reason", "resp_revoked_no_reason.der", 0, true, -1},
    {"revoked_on_hold", "resp_revoked_hold.der", 0, true, 6},
    {"unknown", "resp_unknown.der", 1526, false, 0},
    {"try_later", "resp_try_later.der", 1535, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, OcspResponse, ::testing::ValuesIn(kResRows),
                         [](const ::testing::TestParamInfo<ResRow>& i) { return std::string(i.param.name); });

TEST(OcspClient, TryLaterText) {
    Context c;
    ByteString res = bytes(der("resp_try_later.der")), nonce, issuer = bytes(der("C.der")),
               cert = bytes(der("ee_good.der"));
    bool revoked = false;
    int reason = 0;
    // The nonce is left empty and the signer output null: an answer with status tryLater has no
    // signed body, so there is neither a nonce to compare nor a signer to return.
    EXPECT_EQ(qxtk::processOCSPResMsg(c.ctx(), "test", res, nonce, issuer, cert, kSha256, &revoked, &reason, nullptr),
              1535u);
    EXPECT_NE(errorTextUtf8(c.h).find("다음에 다시 요청 요망(tryLater)"), std::string::npos);
}

// `openssl ocsp -reqin -req_text` reads our requests.
TEST(OcspClient, RequestReadByOpenssl) {
    for (bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "unsigned");
        Context c;
        ByteString issuer = bytes(der("C.der")), cert = bytes(der("ee_good.der"));
        ByteString me = bytes(der("ee_noocsp.der")), key = bytes(der("ee.p8")), nonce, req;
        int hash = 0;
        // The signer's certificate and key are passed in both rounds and sign alone decides
        // whether they are used, as the last two checks of the loop show.
        ASSERT_EQ(qxtk::makeOCSPReqMsg(c.ctx(), "test", issuer, cert, false, sign, me, key, &nonce, &req, &hash), 0u)
            << errorTextUtf8(c.h);
        EXPECT_EQ(nonce.getLength(), 8);
        EXPECT_EQ(hash, kSha256);
        qxtest::TempDir d;
        qxtest::writeFile(d.file("req.der"), dirtest::text(req));
        std::string text;
        ASSERT_EQ(qxtest::openssl("ocsp -reqin " + qxtest::shq(d.file("req.der")) + " -req_text -noverify", &text), 0)
            << text;
        EXPECT_NE(text.find("Hash Algorithm: sha256"), std::string::npos) << text;
        EXPECT_NE(text.find("OCSP Nonce"), std::string::npos) << text;
        std::string serial;
        qxtest::openssl("x509 -noout -serial -in " + qxtest::shq(kData + "ee_good.pem"), &serial);
        serial = serial.substr(serial.find('=') + 1, 4);
        EXPECT_NE(text.find("Serial Number: " + serial), std::string::npos) << text;
        // Compared with sign for equality, so the name must appear in the signed request and must
        // be missing from the unsigned one. The next check does the same for the signature
        // algorithm.
        EXPECT_EQ(text.find("Requestor Name") != std::string::npos, sign) << text;
        EXPECT_EQ(text.find("sha256WithRSAEncryption") != std::string::npos, sign) << text;
    }
}

// The HTTP exchange against crafted answers.
struct WireRow {
    const char* name;
    // The raw bytes the server sends, status line and headers included, so a row can break the
    // protocol at will.
    std::string answer;
    unsigned int code;
};

void PrintTo(const WireRow& r, std::ostream* os) { *os << r.name; }

class OcspWire : public ::testing::TestWithParam<WireRow> {};

TEST_P(OcspWire, Answer) {
    dirtest::HttpServer server;
    server.route("/", GetParam().answer);
    Context c;
    ByteString url(server.url("").c_str()), req("request"), res;
    EXPECT_EQ(qxtk::sendAndRecvOCSP(c.ctx(), "test", url, req, &res), GetParam().code) << errorTextUtf8(c.h);
    // rfind with position 0 tests whether the request starts with this text. The body "request"
    // has 7 bytes, hence the length, and a URL without a path is asked for as "/".
    EXPECT_EQ(server.lastRequest().rfind("POST / HTTP/1.0\r\nContent-Type: application/ocsp-request\r\n"
                                         "Content-Length: 7\r\n\r\n",
                                         0),
              0u)
        << server.lastRequest();
}

// The HTTP status is not judged: a 500 with a complete body still gives 0, and the body is left to
// the OCSP parser. A Content-Length is required, and fewer bytes than it promises are an error.
// 1048577 is 1024 * 1024 + 1.
const WireRow kWireRows[] = {
    {"ok", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", 0},
    {"error_status_still_read", "HTTP/1.0 500 Oops\r\nContent-Length: 3\r\n\r\nabc", 0},
    {"no_content_length", "HTTP/1.0 200 OK\r\n\r\nabc", 1529},
    {"early_close", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc", 1529},
    {"over_one_mib", "HTTP/1.0 200 OK\r\nContent-Length: 1048577\r\n\r\nabc", 1529},
};

INSTANTIATE_TEST_SUITE_P(Rows, OcspWire, ::testing::ValuesIn(kWireRows),
                         [](const ::testing::TestParamInfo<WireRow>& i) { return std::string(i.param.name); });

TEST(OcspClient, SilentResponderTimesOut) {
    Context c;
    qxtest::writeFile(c.dir.file("conf.ini"), std::string("[QXTK_OPTION]\nTIME_OUT=1\n"));
    std::string conf = c.dir.file("conf.ini");
    // The configuration has to be loaded before the exchange, as TIME_OUT sets the wait this test
    // runs into.
    ASSERT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(conf.c_str())), 0u);
    int port = 0;
    int fd = dirtest::listenLoopback(&port);  // accepts by backlog, never answers
    ByteString url(("http://127.0.0.1:" + std::to_string(port) + "/ocsp").c_str()), req("r"), res;
    // A code of its own, apart from the 1529 that broken answers give, so a caller can tell
    // silence from a bad reply.
    EXPECT_EQ(qxtk::sendAndRecvOCSP(c.ctx(), "test", url, req, &res), 1017u);
    ::close(fd);
}

TEST(OcspClient, ExportsNotOffered) {
    Context c;
    // The null handle is refused before the answer that the function is not offered, so even these
    // exports check it first.
    EXPECT_EQ(QXTK_OCSP_VerifyResMsg(nullptr), 1001u);
    EXPECT_EQ(QXTK_OCSP_VerifyResMsg(c.h), 1013u);
    EXPECT_EQ(QXTK_OCSP_SendAndRecv(c.h), 1013u);
    EXPECT_EQ(QXTK_OCSP_MakeOCSPReq(c.h), 1013u);
    EXPECT_EQ(QXTK_OCSP_CheckCertStatus(c.h), 1013u);
    EXPECT_NE(errorTextUtf8(c.h).find("해당 기능을 지원하지 않습니다."), std::string::npos);
}

TEST(OcspClient, UrlFromCertificate) {
    Context c;
    ByteString cert = bytes(der("ee_good.der")), none = bytes(der("ee_noocsp.der")), url;
    EXPECT_EQ(qxtk::getOCSPUrl(c.ctx(), "test", cert, &url), 0u);
    // The URL as written in the certificate, with the port of kOcspPort: changing that constant
    // alone would leave the certificates pointing at the old port.
    EXPECT_EQ(dirtest::text(url), "http://127.0.0.1:28553/");
    // This helper reports a certificate without an OCSP address as 1500, while QXTK_CERT_Verify
    // gives 1539 for the same certificate (row no_ocsp_url).
    EXPECT_EQ(qxtk::getOCSPUrl(c.ctx(), "test", none, &url), 1500u);
}

}  // namespace
