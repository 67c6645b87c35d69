// The time-stamp exports against a test TSA on loopback (openssl ts -reply
// behind tests/data/tsa_server.py), with openssl as the independent reader
// of our requests and the verifier of the tokens we accept, and the
// committed tokens of toolkit/QXProcess/tests/data/tsp (make_tsp.sh).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteStringHex.h"
#include "PPlainText.h"
#include "QXToolkit.h"
#include "EndWithParent.h"
#include "TestUtil.h"

namespace {

using apitest::bin;
using apitest::str;

// Ends with a slash, so a fixture's name can be appended directly. The path comes from
// QX_SOURCE_DIR, so the tests do not depend on the directory they are started in.
const std::string kTsp = std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/tsp/";

// Copies the bytes as they are, zeros included, so the result also serves for DER files and binary
// tokens.
std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// Returns what follows the first "label: " up to the end of that line, or an empty string if the
// label is absent. On a last line without a newline, find gives npos and substr stops at the end
// of the text.
std::string field(const std::string& text, const std::string& label) {
    const std::string key = label + ": ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// openssl's "Message data:" dump as lower-case hex.
std::string messageDataHex(const std::string& text) {
    const size_t at = text.find("Message data:");
    if (at == std::string::npos) return "";
    std::string hex;
    std::istringstream lines(text.substr(at));
    std::string line;
    // Drops the label's own line, so the loop starts with the first line of the dump.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Dump lines read "0000 - ba 78 ...". The first line without " - " belongs to the next
        // field and ends the dump.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) break;
        // Sixteen bytes of three columns each (two digits and a separator) make 48. The cut keeps
        // out the text column on the right, whose letters a to f would otherwise count as digits.
        // The isxdigit test then drops the blanks and the dash in the middle.
        for (char c : line.substr(dash + 3, 48))
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    }
    return hex;
}

// The test TSA: one per test program, its own copy of the TSA's files.
class Tsa {
public:
    // The first call starts the server and later calls return the same one, so tests share its
    // serial file and its last request. The static object is destroyed at normal program exit,
    // which stops the server.
    static Tsa& get() {
        static Tsa tsa;
        return tsa;
    }
    int port() const { return m_port; }
    const qxtest::TempDir& dir() const { return m_dir; }
    // Reads the file anew at each call and so shows the latest request of any test. Call it right
    // after the exchange it is meant for, before another one replaces the contents.
    std::string lastRequest() const { return fileText(m_dir.file("last_request")); }
    ~Tsa() {
        // Without this guard a failed fork would leave -1 here, and kill(-1) signals every process
        // the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waiting reaps the child and makes sure it has ended before m_dir, a member, is
            // destroyed after this body.
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }

private:
    // Lays out the server's directory, starts the script in a child process and waits until the
    // port file holds a number. On a timeout m_port stays 0, which the tests check before they
    // connect.
    Tsa() {
        for (const char* f : {"tsa.pem", "tsa.key", "root.pem"})
            qxtest::writeFile(m_dir.file(f), qxtest::readFile(kTsp + f));
        // The serial file is openssl's counter, in hex; the TSA reads and updates it with each
        // token it issues.
        qxtest::writeFile(m_dir.file("serial"), std::string("01\n"));
        qxtest::writeFile(m_dir.file("tsa.cnf"),
                          "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\ndir = .\nserial = ./serial\n"
                          "crypto_device = builtin\nsigner_cert = ./tsa.pem\ncerts = ./root.pem\n"
                          "signer_key = ./tsa.key\nsigner_digest = sha256\ndefault_policy = 1.2.410.200004.5.4\n"
                          "other_policies = 1.2.3.4.1\ndigests = sha1, sha256, sha512, md5\naccuracy = secs:1\n"
                          "clock_precision_digits = 3\nordering = no\ntsa_name = yes\ness_cert_id_chain = no\n"
                          "ess_cert_id_alg = sha256\n");
        const std::string portFile = m_dir.file("port");
        const std::string script = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/tsa_server.py";
        // Taken before the fork, since in the child getpid() would give the child's own number.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Must come before the exec, which replaces this program's code. If execlp returns at
            // all it has failed, and _exit leaves without running the parent's exit handlers or
            // static destructors in the child.
            qxtest::endWithParent(parent);
            ::execlp("python3", "python3", script.c_str(), m_dir.path().c_str(), portFile.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        // A loaded machine may take many seconds to start an interpreter.
        for (int i = 0; i < 1200 && m_port <= 0; ++i) {
            // 1200 rounds of 25 ms give the server up to 30 seconds. The loop ends as soon as a
            // port above 0 has been read.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // Opened afresh in each round. While the file does not exist or is still empty, the
            // read fails and m_port remains 0, so the loop goes on.
            std::ifstream in(portFile);
            in >> m_port;
        }
    }
    // Declared before the process id and the port because the constructor body fills this
    // directory before it starts the server.
    qxtest::TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A context that trusts the given certificates (DER files of the fixtures).
struct TspContext : apitest::Context {
    // Trusts root.der unless told otherwise. Each certificate goes into a PPlainText list, whose
    // ASN.1 encoding is stored in the context.
    explicit TspContext(std::initializer_list<const char*> trusted = {"root.der"}) {
        // An empty list leaves pTrustedCerts as the base context set it up, instead of storing an
        // encoded list with no entries.
        if (trusted.size() == 0) return;
        PPlainText list;
        for (const char* f : trusted) {
            B514Q::ByteString der = qxtest::bsOf(qxtest::readFile(kTsp + f));
            list.add(der);
        }
        B514Q::ByteString encoded = list.toASN1Object();
        ctx()->pTrustedCerts = new B514Q::ByteString(encoded);
    }
};

// Holds one output of the exports and releases it at the end of the scope, also when an ASSERT
// leaves the test early. Do not copy it: both copies would hand the same pointer to
// QXTK_BINSTR_Delete.
struct Out {
    BINSTR b{nullptr, 0};
    ~Out() { QXTK_BINSTR_Delete(&b); }
    std::string s() const { return str(b); }
};

std::string opensslDigest(const std::string& name, const std::string& data) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("in"), data);
    std::string out;
    qxtest::openssl("dgst -" + name + " -r " + d.file("in"), &out);
    return out.substr(0, out.find(' '));
}

// ---- requests -----------------------------------------------------------------

struct HashRow {
    // One hash algorithm under its two names: the number the exports take and the name openssl
    // uses. A null openssl name means the digest is not compared with openssl, only its length is
    // checked.
    const char* name;
    int api;
    const char* openssl;
};
const HashRow kHashRows[] = {
    {"sha1", 1, "sha1"}, {"md5", 2, "md5"}, {"has160", 3, nullptr}, {"sha256", 4, "sha256"}, {"sha512", 5, "sha512"},
};

class TspMakeReq : public ::testing::TestWithParam<HashRow> {};

// Builds a request, lets openssl parse it, then compares openssl's reading with the values the
// context has kept.
TEST_P(TspMakeReq, OpensslReadsRequest) {
    const HashRow& r = GetParam();
    TspContext c;
    const std::string data = "abc";
    BINSTR in = bin(data);
    // The exports take the policy as numbers with blanks between them, while openssl prints the
    // same OID with dots. It is an array because the parameter is a non-const char pointer.
    char policy[] = "1 2 410 200004 5 4";
    Out req;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, r.api, policy, false, nullptr, nullptr, &req.b), 0u)
        << apitest::errorTextUtf8(c.h);
    qxtest::writeFile(c.dir.file("q.tsq"), req.s());
    std::string text;
    ASSERT_EQ(qxtest::openssl("ts -query -in " + c.dir.file("q.tsq") + " -text", &text), 0) << text;
    EXPECT_EQ(field(text, "Version"), "1");
    EXPECT_EQ(field(text, "Policy OID"), "1.2.410.200004.5.4");
    EXPECT_EQ(field(text, "Certificate required"), "yes");
    const std::string nonce = lower(field(text, "Nonce"));
    // "0x" and 32 digits make 34 characters. A leading zero byte would not be printed, which would
    // make the text shorter.
    EXPECT_EQ(nonce.size(), 2u + 32u) << nonce;  // 16 bytes, first neither 00 nor ff
    if (r.openssl) {
        EXPECT_EQ(field(text, "Hash Algorithm"), r.openssl);
        EXPECT_EQ(messageDataHex(text), opensslDigest(r.openssl, data));
    }
    // The context keeps the imprint and the nonce of this request.
    ASSERT_NE(c.ctx()->pNonce, nullptr);
    EXPECT_EQ("0x" + qxtest::hexOf(*c.ctx()->pNonce), nonce);
    // The context keeps the policy as the caller wrote it, with blanks, not in the dotted form.
    EXPECT_EQ(qxtest::textOf(*c.ctx()->pPolicy), policy);
    if (r.openssl) EXPECT_EQ(qxtest::hexOf(*c.ctx()->pMsgImprint), opensslDigest(r.openssl, data));
    else EXPECT_EQ(c.ctx()->pMsgImprint->getLength(), 20);

    // Bit 20: the data is the hash value, put in unchanged.
    Out raw;
    // For SHA-256 the argument becomes 4 + 1048576 = 1048580. The three bytes "abc" are accepted
    // although a SHA-256 value has 32, so the length is not checked against the algorithm. The
    // same context is used again to show that its old imprint and policy are replaced.
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, r.api | (1 << 20), nullptr, false, nullptr, nullptr, &raw.b), 0u);
    EXPECT_EQ(qxtest::textOf(*c.ctx()->pMsgImprint), data);
    EXPECT_EQ(c.ctx()->pPolicy->getLength(), 0);  // no policy this time
}

INSTANTIATE_TEST_SUITE_P(Hashes, TspMakeReq, ::testing::ValuesIn(kHashRows),
                         [](const ::testing::TestParamInfo<HashRow>& i) { return std::string(i.param.name); });

TEST(TspMakeReqChecks, Refusals) {
    TspContext c;
    const std::string data = "abc";
    BINSTR in = bin(data);
    Out req;
    // 0 and 6 lie just outside the valid numbers 1 to 5. 0x10006 shows that an extra high bit does
    // not make 6 acceptable.
    for (int alg : {0, 6, 0x10006}) {
        EXPECT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, alg, nullptr, false, nullptr, nullptr, &req.b), 5007u);
        EXPECT_NE(apitest::errorTextUtf8(c.h).find("지원되지 않는 HASH 알고리즘입니다."), std::string::npos);
    }
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(QXTK_TSP_MakeReqMsg(c.h, &empty, 4, nullptr, false, nullptr, nullptr, &req.b), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("시점 확인을 요청할 메시지를 지정해 주세요."), std::string::npos);
    // A null output pointer gives the same code as a missing input.
    EXPECT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, 4, nullptr, false, nullptr, nullptr, nullptr), 1004u);
    // Signing without a key: refused after the plain request, nothing kept.
    TspContext fresh;
    const std::string cert = fileText(kTsp + "server.der");
    BINSTR certIn = bin(cert);
    // Certificate given but no key: the message names the key.
    EXPECT_EQ(QXTK_TSP_MakeReqMsg(fresh.h, &in, 4, nullptr, true, &certIn, nullptr, &req.b), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(fresh.h).find("시점 확인 요청자의 서명용 개인키를 지정해 주세요."), std::string::npos);
    // The context was new, so null pointers here show that the failed call left nothing of its
    // plain request behind.
    EXPECT_EQ(fresh.ctx()->pNonce, nullptr);
    EXPECT_EQ(fresh.ctx()->pMsgImprint, nullptr);
    // With both certificate and key absent the message names the certificate, so the certificate
    // is checked first.
    EXPECT_EQ(QXTK_TSP_MakeReqMsg(fresh.h, &in, 4, nullptr, true, nullptr, nullptr, &req.b), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(fresh.h).find("서명용 인증서를 지정해 주세요."), std::string::npos);
}

// A signed request opens with openssl cms -verify and holds the plain one.
TEST(TspMakeReqChecks, SignedRequestOpensWithOpenssl) {
    TspContext c;
    const std::string data = "abc", cert = fileText(kTsp + "server.der"), key = fileText(kTsp + "server.p8");
    BINSTR in = bin(data), certIn = bin(cert), keyIn = bin(key);
    Out req;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, 4, nullptr, true, &certIn, &keyIn, &req.b), 0u)
        << apitest::errorTextUtf8(c.h);
    qxtest::writeFile(c.dir.file("signed.der"), req.s());
    std::string out;
    // -purpose any lifts the check of the certificate's purpose, which cms would otherwise make
    // for S/MIME signing. -binary keeps openssl from converting line ends in the content.
    ASSERT_EQ(qxtest::openssl("cms -verify -inform DER -binary -in " + c.dir.file("signed.der") + " -CAfile " + kTsp +
                                  "root.pem -purpose any -out " + c.dir.file("plain.tsq"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("ts -query -in " + c.dir.file("plain.tsq") + " -text", &out), 0) << out;
    EXPECT_EQ(messageDataHex(out), opensslDigest("sha256", data));
    // The nonce inside the signed content is the one the context keeps, so a later response can be
    // matched to it as with an unsigned request.
    EXPECT_EQ(lower(field(out, "Nonce")), "0x" + qxtest::hexOf(*c.ctx()->pNonce));
}

// ---- exchange and response checks -------------------------------------------------

// Step by step: our request, the TSA's answer, our check; openssl verifies
// the answer against our request.
TEST(TspExchange, StepByStepVerifiesWithOpenssl) {
    Tsa& tsa = Tsa::get();
    // Port 0 means the server never reported itself; stopping here avoids a row of misleading
    // connection errors.
    ASSERT_GT(tsa.port(), 0);
    TspContext c;
    const std::string data = "stamp this";
    BINSTR in = bin(data);
    Out req, res, token;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, 4, nullptr, false, nullptr, nullptr, &req.b), 0u);
    char host[] = "127.0.0.1";
    ASSERT_EQ(QXTK_TSP_SendAndRecv(c.h, host, tsa.port(), &req.b, &res.b), 0u) << apitest::errorTextUtf8(c.h);
    // Uses the same context as the request, because the check compares the response with the
    // imprint and nonce kept there.
    ASSERT_EQ(QXTK_TSP_VerifyResMsg(c.h, &res.b, nullptr, &token.b), 0u) << apitest::errorTextUtf8(c.h);
    // What went out: the header of the template for a plain host.
    const std::string sent = tsa.lastRequest();
    const std::string head = "POST / HTTP/1.0\r\nContent-Type: application/timestamp-query\r\nUser-Agent: "
                             "TSAClient/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(req.b.length) + "\r\nConnection: Close\r\nPragma: no-cache\r\n\r\n";
    // Compares the whole message, so the order of the header lines, the CRLF line ends and the
    // absence of extra bytes after the body are all fixed by this test.
    EXPECT_EQ(sent, head + req.s());
    qxtest::writeFile(c.dir.file("q.tsq"), req.s());
    qxtest::writeFile(c.dir.file("r.tsr"), res.s());
    std::string out;
    // Given the query file, openssl also compares nonce and imprint. tsa.pem is passed as
    // untrusted: it may help build the chain, but only root.pem is a trust anchor.
    EXPECT_EQ(qxtest::openssl("ts -verify -queryfile " + c.dir.file("q.tsq") + " -in " + c.dir.file("r.tsr") +
                                  " -CAfile " + kTsp + "root.pem -untrusted " + kTsp + "tsa.pem",
                              &out),
              0)
        << out;
    EXPECT_NE(out.find("Verification: OK"), std::string::npos);
    // The token we handed out verifies against the data.
    EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &in, &token.b), 0u) << apitest::errorTextUtf8(c.h);
}

TEST(TspExchange, OneCallAndItsChecks) {
    Tsa& tsa = Tsa::get();
    ASSERT_GT(tsa.port(), 0);
    const std::string data = "stamp this too";
    BINSTR in = bin(data);
    char host[] = "127.0.0.1";
    // One call with its expected code. A null text marks a row that must succeed. The two policy
    // rows name the same OID: with blanks it passes, with dots the call ends in 8507.
    struct Row {
        const char* name;
        int hash;
        const char* policy;
        std::vector<const char*> trusted;
        unsigned int code;
        const char* text;
    } rows[] = {
        {"granted", 4, nullptr, {"root.der"}, 0, nullptr},
        {"sha512", 5, nullptr, {"root.der"}, 0, nullptr},
        {"policy", 4, "1 2 3 4 1", {"root.der"}, 0, nullptr},
        {"policy-dots", 4, "1.2.3.4.1", {"root.der"}, 8507, "요청자가 요청하는 정책으로 발급되지 않았습니다."},
        {"rejected", 4, "1 2 3 99", {"root.der"}, 8505, "시점확인 요청이 거절되었습니다. (사유[2] : "},
        // openssl's TSA takes no HAS-160 imprint (that direction is ours only).
        {"has160", 3, nullptr, {"root.der"}, 8505, "시점확인 요청이 거절되었습니다. (사유[2] : "},
        {"no-trust", 4, nullptr, {}, 8504, "시점확인 서버의 인증서를 신뢰할 수 없습니다."},
        {"other-root", 4, nullptr, {"other.der"}, 8504, "시점확인 서버의 인증서를 신뢰할 수 없습니다."},
    };
    for (const Row& r : rows) {
        // Starts with no trusted certificates and adds those of the row below, since a vector
        // cannot be passed as an initializer list. A new context per row keeps nonce and imprint
        // of earlier rows out of the check.
        TspContext c({});
        if (!r.trusted.empty()) {
            PPlainText list;
            for (const char* f : r.trusted) {
                B514Q::ByteString der = qxtest::bsOf(qxtest::readFile(kTsp + f));
                list.add(der);
            }
            c.ctx()->pTrustedCerts = new B514Q::ByteString(list.toASN1Object());
        }
        Out token;
        EXPECT_EQ(QXTK_TSP_TimeStampData(c.h, host, tsa.port(), r.hash, const_cast<char*>(r.policy), &in, false, nullptr,
                                         nullptr, &token.b),
                  r.code)
            << r.name << ": " << apitest::errorTextUtf8(c.h);
        if (r.text) {
            EXPECT_NE(apitest::errorTextUtf8(c.h).find(r.text), std::string::npos) << r.name;
            // A failed call must not hand out a token, not even one the server did issue, as in
            // the rows with an untrusted TSA.
            EXPECT_EQ(token.b.length, 0) << r.name;
        } else {
            EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &in, &token.b), 0u) << r.name;
        }
    }
}

// A response to another request: other data gives 8506, the same data
// with another nonce 1536; a fresh context only checks the response.
TEST(TspExchange, ResponseMustMatchRequest) {
    Tsa& tsa = Tsa::get();
    ASSERT_GT(tsa.port(), 0);
    char host[] = "127.0.0.1";
    const std::string a = "first", b = "second";
    BINSTR inA = bin(a), inB = bin(b);
    TspContext one;
    Out reqA, resA;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(one.h, &inA, 4, nullptr, false, nullptr, nullptr, &reqA.b), 0u);
    ASSERT_EQ(QXTK_TSP_SendAndRecv(one.h, host, tsa.port(), &reqA.b, &resA.b), 0u);

    TspContext fresh;
    Out token;
    // This context has made no request, so there is no nonce or imprint to compare with, and the
    // response passes on its own.
    EXPECT_EQ(QXTK_TSP_VerifyResMsg(fresh.h, &resA.b, nullptr, &token.b), 0u) << apitest::errorTextUtf8(fresh.h);

    TspContext other;
    Out reqB;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(other.h, &inB, 4, nullptr, false, nullptr, nullptr, &reqB.b), 0u);
    // Both data and nonce differ here, yet the code is the one for the data, so the imprint is
    // compared before the nonce.
    EXPECT_EQ(QXTK_TSP_VerifyResMsg(other.h, &resA.b, nullptr, &token.b), 8506u);
    EXPECT_NE(apitest::errorTextUtf8(other.h).find("시점확인을 요청한 메시지에 대한 시점확인 토큰이 아닙니다."),
              std::string::npos);
    // The new request replaces imprint and nonce in the context. The imprint now fits the old
    // response and only the fresh nonce differs, which brings out 1536.
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(other.h, &inA, 4, nullptr, false, nullptr, nullptr, &reqB.b), 0u);
    EXPECT_EQ(QXTK_TSP_VerifyResMsg(other.h, &resA.b, nullptr, &token.b), 1536u);
    EXPECT_NE(apitest::errorTextUtf8(other.h).find("요청메시지에 대한 응답 메시지가 아닙니다."), std::string::npos);
}

TEST(TspExchange, HttpEdges) {
    Tsa& tsa = Tsa::get();
    ASSERT_GT(tsa.port(), 0);
    TspContext c;
    const std::string data = "edges";
    BINSTR in = bin(data);
    Out req, res;
    ASSERT_EQ(QXTK_TSP_MakeReqMsg(c.h, &in, 4, nullptr, false, nullptr, nullptr, &req.b), 0u);
    const std::string base = "http://127.0.0.1:" + std::to_string(tsa.port());

    // A URL's port and path win over the port argument (which must be set).
    std::string url = base + "/tsa/stamp";
    // Port 1 is only a placeholder that passes the check for a set port; the connection goes to
    // the port in the URL.
    ASSERT_EQ(QXTK_TSP_SendAndRecv(c.h, &url[0], 1, &req.b, &res.b), 0u) << apitest::errorTextUtf8(c.h);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(tsa.lastRequest().rfind("POST /tsa/stamp HTTP/1.0\r\n", 0), 0u);
    Out token;
    EXPECT_EQ(QXTK_TSP_VerifyResMsg(c.h, &res.b, nullptr, &token.b), 0u);
    // Port 0 counts as not given and is refused, even though the URL names a port.
    EXPECT_EQ(QXTK_TSP_SendAndRecv(c.h, &url[0], 0, &req.b, &res.b), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("시점 확인서버의 Port를 지정해 주세요."), std::string::npos);

    // An error status line with a readable body is taken.
    url = base + "/error";
    Out res2;
    ASSERT_EQ(QXTK_TSP_SendAndRecv(c.h, &url[0], 1, &req.b, &res2.b), 0u);
    // Still matches, since the context's nonce and imprint come from the one request that all
    // these exchanges send.
    EXPECT_EQ(QXTK_TSP_VerifyResMsg(c.h, &res2.b, nullptr, &token.b), 0u);

    struct Row {
        const char* path;
        unsigned int code;
        const char* text;
    } rows[] = {
        {"/nolength", 8503, "시점확인 서버의 응답 메시지를 수신하는데 실패하였습니다."},
        {"/big", 8503, "The recieved data(7167) is too big."},
    };
    for (const Row& r : rows) {
        url = base + r.path;
        Out o;
        EXPECT_EQ(QXTK_TSP_SendAndRecv(c.h, &url[0], 1, &req.b, &o.b), r.code) << r.path;
        EXPECT_NE(apitest::errorTextUtf8(c.h).find(r.text), std::string::npos) << r.path;
        EXPECT_EQ(o.b.length, 0);
    }

    // A request of length 0: the header says so and no body follows.
    BINSTR none{nullptr, 0};
    char host[] = "127.0.0.1";
    Out o;
    // The result is left unchecked, as only the bytes that reached the server matter here.
    QXTK_TSP_SendAndRecv(c.h, host, tsa.port(), &none, &o.b);
    EXPECT_NE(tsa.lastRequest().find("Content-Length: 0\r\nConnection: Close\r\nPragma: no-cache\r\n\r\n"),
              std::string::npos);

    // Size check: address 40 + request 6958 + 168 = 7166 passes (then the
    // connection fails); one byte more is refused before connecting.
    std::string address(40, 'a');
    std::string big(6958, 'x');
    BINSTR bigIn = bin(big);
    // 8501 is the connection failure, which shows that the size check let the request through.
    EXPECT_EQ(QXTK_TSP_SendAndRecv(c.h, &address[0], 80, &bigIn, &o.b), 8501u);
    std::string bigger(6959, 'x');
    BINSTR biggerIn = bin(bigger);
    EXPECT_EQ(QXTK_TSP_SendAndRecv(c.h, &address[0], 80, &biggerIn, &o.b), 1005u);
    // The total is ten more than the three parts printed: 158 + 40 + 6959 = 7157, and 7167 is
    // reported. This matches the 168 in the sum above, which is the template's 158 plus 10.
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("The reqMsg is too big. (total=7167, tpl=158, ip=40, req=6959)"),
              std::string::npos);
}

// ---- stored tokens ------------------------------------------------------------------

TEST(TspToken, VerifyToken) {
    TspContext c;
    const std::string data = fileText(kTsp + "data.txt"), token = fileText(kTsp + "sha256.tst"),
                      server = fileText(kTsp + "server.tst");
    BINSTR in = bin(data), tok = bin(token), srv = bin(server);
    for (const char* f : {"sha256.tst", "sha1.tst", "sha512.tst", "md5.tst", "digits6.tst"}) {
        const std::string t = fileText(kTsp + f);
        BINSTR b = bin(t);
        EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &in, &b), 0u) << f << ": " << apitest::errorTextUtf8(c.h);
    }
    std::string changed = data;
    // Flips a single bit of the data. The token itself stays valid, so the code is 8506 for a
    // wrong message and not 8508 for a bad token.
    changed[0] ^= 1;
    BINSTR ch = bin(changed);
    EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &ch, &tok), 8506u);
    EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &in, &srv), 8508u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("잘못된 시점확인 토큰입니다."), std::string::npos);
    TspContext untrusting({"other.der"});
    // An untrusted signer gives 8508 here, while the check of a whole response reports 8504 for
    // it.
    EXPECT_EQ(QXTK_TSP_VerifyToken(untrusting.h, &in, &tok), 8508u);
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &empty, &tok), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("시점 확인 토큰에 대한 원본 메시지를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_TSP_VerifyToken(c.h, &in, &empty), 1004u);
    // This export and the next are not supported: they answer 1013 even with arguments that
    // VerifyToken accepts.
    EXPECT_EQ(QXTK_TSP_VerifyToken2(c.h, &in, &tok), 1013u);
    EXPECT_EQ(QXTK_TSP_TimeStampFile(c.h), 1013u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("해당 기능을 지원하지 않습니다."), std::string::npos);
}

// GetTokenInfo texts against openssl's reading of the same answer; local
// time in a zone nine hours ahead.
TEST(TspToken, GetTokenInfo) {
    ::setenv("TZ", "Asia/Seoul", 1);
    ::tzset();
    TspContext c;
    struct Row {
        const char* name;
        const char* hashName;
    } rows[] = {{"sha256", "SHA256"}, {"digits3", "SHA256"}, {"digits6", "SHA256"},
                {"nononce", "SHA256"}, {"md5", "MD5"},       {"sha1", "SHA1"}, {"sha512", "SHA512"}};
    for (const Row& r : rows) {
        const std::string text = fileText(kTsp + std::string(r.name) + ".txt");
        std::string out;
        // -token_out strips the status from the reply and writes the bare token, which is what
        // GetTokenInfo takes.
        ASSERT_EQ(qxtest::openssl("ts -reply -in " + kTsp + r.name + ".tsr -token_out -out " + c.dir.file("t.tst"), &out),
                  0);
        const std::string token = fileText(c.dir.file("t.tst"));
        BINSTR tok = bin(token);

        // Expected texts from openssl's output.
        std::string policy = field(text, "Policy OID");
        std::string serial = lower(field(text, "Serial number")).substr(2);
        // The exports write whole bytes, so an odd number of digits gets a leading zero: "0x1a3"
        // becomes "01a3". The nonce below is treated alike.
        if (serial.size() % 2) serial = "0" + serial;
        std::string nonce = lower(field(text, "Nonce"));
        // A token without a nonce is expected to give an empty text.
        nonce = nonce == "unspecified" || nonce.empty() ? "" : nonce.substr(2);
        if (nonce.size() % 2) nonce = "0" + nonce;
        const std::string when = field(text, "Time stamp");  // "Dec 15 01:22:34.774 2026 GMT"
        std::tm tm{};
        char mon[4] = {0};
        // The seconds stop at the dot, if there is one. The year is not scanned, because the
        // optional fraction stands before it.
        std::sscanf(when.c_str(), "%3s %d %d:%d:%d", mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
        // The text ends in "2026 GMT", eight characters, so the year starts eight from the end;
        // 2026 is stored as 126.
        tm.tm_year = std::stoi(when.substr(when.size() - 8, 4)) - 1900;
        const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        // Each name takes three characters: "Dec" is found at 33, and 33 / 3 = 11, counting from
        // January as 0.
        tm.tm_mon = static_cast<int>(months.find(mon) / 3);
        const time_t utc = timegm(&tm);
        // Adding 32400 seconds and formatting with gmtime_r gives Seoul time without using the TZ
        // setting under test: 01:22:34 GMT becomes 10:22:34.
        const time_t seoul = utc + 9 * 3600;
        std::tm lt{};
        gmtime_r(&seoul, &lt);
        char clock[32];
        std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &lt);
        std::string genTimeWant = clock;
        std::string digits;
        long micro = 0;
        const size_t dot = when.find('.');
        if (dot != std::string::npos) {
            digits = when.substr(dot + 1, when.find(' ', dot) - dot - 1);
            micro = std::stol(digits);
            // Scales the fraction to six digits: "774" becomes 774000. This needs the digit count
            // before trailing zeros are dropped for the text below.
            for (size_t i = digits.size(); i < 6; ++i) micro *= 10;
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
            // A fraction of "500" is expected as ".5", and one of zeros only leaves out the dot as
            // well.
            if (!digits.empty()) genTimeWant += "." + digits;
        }
        const std::string hashHex = messageDataHex(text);
        // One length applies to all six buffers, so the longest text decides how much room the
        // call needs.
        const int longest = static_cast<int>(std::max({policy.size(), std::string(r.hashName).size(), hashHex.size(),
                                                        serial.size(), genTimeWant.size(), nonce.size()}));

        std::vector<char> bufs[6];
        // The fill byte 0x55 shows later which bytes the call has written.
        for (auto& v : bufs) v.assign(200, '\x55');
        Out cert;
        // The longest text without room for its zero: refused, nothing written.
        EXPECT_EQ(QXTK_TSP_GetTokenInfo(c.h, &tok, longest, bufs[0].data(), bufs[1].data(), bufs[2].data(),
                                        bufs[3].data(), bufs[4].data(), bufs[5].data(), &cert.b),
                  1005u)
            << r.name;
        EXPECT_NE(apitest::errorTextUtf8(c.h).find("할당한 메모리의 크기가 부족합니다."), std::string::npos);
        EXPECT_EQ(bufs[0][0], '\x55');
        // One byte more leaves room for the terminating zero, and the same call succeeds.
        ASSERT_EQ(QXTK_TSP_GetTokenInfo(c.h, &tok, longest + 1, bufs[0].data(), bufs[1].data(), bufs[2].data(),
                                        bufs[3].data(), bufs[4].data(), bufs[5].data(), &cert.b),
                  0u)
            << r.name << ": " << apitest::errorTextUtf8(c.h);
        EXPECT_EQ(std::string(bufs[0].data()), policy) << r.name;
        EXPECT_EQ(std::string(bufs[1].data()), r.hashName) << r.name;
        EXPECT_EQ(std::string(bufs[2].data()), hashHex) << r.name;
        EXPECT_EQ(std::string(bufs[3].data()), serial) << r.name;
        EXPECT_EQ(std::string(bufs[4].data()), genTimeWant) << r.name;
        EXPECT_EQ(std::string(bufs[5].data()), nonce) << r.name;
        for (auto& v : bufs) {
            EXPECT_EQ(v[static_cast<size_t>(longest)], 0) << r.name;  // zero-filled to nAllocLen
            // The byte after nAllocLen must be untouched. With a longest text of 128 characters,
            // nAllocLen is 129, index 128 holds zero and index 129 still holds the fill byte.
            EXPECT_EQ(v[static_cast<size_t>(longest) + 1], '\x55') << r.name;
        }
        EXPECT_EQ(cert.s(), fileText(kTsp + "tsa.der"));

        char p2[200], h2[200];
        Out hv, sn, nn, c2;
        time_t t = 0;
        // Starts at -1 so that a token without a fraction passes only if the call really writes 0.
        long us = -1;
        ASSERT_EQ(QXTK_TSP_GetTokenInfo2(c.h, &tok, 200, p2, h2, &hv.b, &sn.b, &t, &us, &nn.b, &c2.b), 0u) << r.name;
        EXPECT_EQ(std::string(p2), policy);
        EXPECT_EQ(std::string(h2), r.hashName);
        EXPECT_EQ(qxtest::hexOf(qxtest::bsOf(std::vector<uint8_t>(hv.b.data, hv.b.data + hv.b.length))), hashHex);
        EXPECT_EQ(t, utc);  // UTC, unlike the text
        EXPECT_EQ(us, micro);
        // Here the nonce comes as raw bytes, two hex digits each, and has length 0 if the token
        // carries none.
        EXPECT_EQ(nn.b.length, static_cast<int>(nonce.size() / 2));
        EXPECT_EQ(QXTK_TSP_GetTokenInfo2(c.h, &tok, 200, p2, h2, &hv.b, &sn.b, &t, nullptr, &nn.b, &c2.b), 1004u);
    }
    std::string bad = fileText(kTsp + "sha256.tst");
    bad[bad.size() - 1] ^= 1;
    BINSTR badTok = bin(bad);
    char b[6][64];
    Out cert;
    // A SHA-256 value needs 64 digits and a zero, so 64 bytes would be too few. The answer is
    // still 8508, which shows that the token is verified before the sizes are checked.
    EXPECT_EQ(QXTK_TSP_GetTokenInfo(c.h, &badTok, 64, b[0], b[1], b[2], b[3], b[4], b[5], &cert.b), 8508u);
    // The token is still the damaged one, yet the null pointer is reported, so the pointers are
    // checked before the token is.
    EXPECT_EQ(QXTK_TSP_GetTokenInfo(c.h, &badTok, 64, b[0], b[1], b[2], b[3], b[4], nullptr, &cert.b), 1004u);
    EXPECT_NE(apitest::errorTextUtf8(c.h).find("pszNonce의 포인터가 NULL입니다."), std::string::npos);
}

}  // namespace
