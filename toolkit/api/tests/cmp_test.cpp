// The CMP family against a test CA on loopback (tests/data/cmp_ca_server.py:
// requests read by pyasn1-modules, certificates issued around the requested
// public keys and signed with python3-cryptography by the fixture root).
// What comes back is checked by openssl: certificates by `openssl verify`
// against the root, keys against their certificates, lists by asn1parse.
// ctest-shards: 6
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "Asn1Parse.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "DirectoryServers.h"
#include "PPlainText.h"
#include "PPrivateKey.h"
#include "QXToolkit.h"
#include "QXToolkit_CMP.h"
#include "EndWithParent.h"
#include "TestUtil.h"

using apitest::errorTextUtf8;

namespace {

// Ends in a slash because the tests append bare file names to it, as in kCmpData +
// "user_cert.der".
const std::string kCmpData = std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/cmp/";
// Shared by both sides: configure() writes kAuth and kIdn into the CA's configuration, and the
// calls below send the same kAuth. Changing one of these values here changes both ends together.
// kRef goes only into the calls and is not part of the configuration.
const char kAuth[] = "auth-code-1234";
const char kRef[] = "ref-0001";
const char kIdn[] = "8001011234567";

// The fixture user's sign pair, issued by the root.
std::vector<uint8_t> userCert() { return qxtest::readFile(kCmpData + "user_cert.der"); }
// Read from disk on each call, so a test can still compare against the original pair after an
// update has replaced the contents of its In buffers.
std::vector<uint8_t> userKey() { return qxtest::readFile(kCmpData + "user_key.der"); }

// Keeps the bytes as they are, with no decoding and no newline handling.
std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

// A python3 that has pyasn1-modules and cryptography: the one on PATH, or the
// system's.
const std::string& caPython() {
    // A function-local static, so the probe command runs once per process and later CAs reuse the
    // answer.
    static const std::string python = [] {
        // Exit status 0 means both modules could be imported. Any other result selects the
        // fallback path, which is not probed itself.
        if (qxtest::runCommand("python3 -c 'import pyasn1_modules.rfc4210, cryptography' >/dev/null 2>&1") == 0)
            return std::string("python3");
        return std::string("/usr/bin/python3");
    }();
    return python;
}

// One test CA: its own work directory, configuration and request record.
class CmpCa {
public:
    // The order matters: the configuration is on disk before the child starts, the child reports
    // its port through a file, and the constructor returns once that port has been read. A test
    // can therefore use port() straight after construction.
    explicit CmpCa(const std::string& extraConfig = "") {
        configure(extraConfig);
        const std::string portFile = m_dir.file("port");
        const std::string script = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cmp_ca_server.py";
        // Resolved before the fork, so the probe and the initialisation of its static run in the
        // parent and the child has little to do but exec.
        const std::string python = caPython();
        // Taken before the fork because getpid() in the child would return the child's own id.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            qxtest::endWithParent(parent);
            ::execlp(python.c_str(), python.c_str(), script.c_str(), m_dir.path().c_str(), portFile.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        // Polls for at most 1200 x 25 ms = 30 seconds. While the file is absent or empty the
        // extraction fails, m_port stays 0 and the loop goes on. If no port ever appears, port()
        // returns 0 and the tests that use it fail at their first call.
        for (int i = 0; i < 1200 && m_port <= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::ifstream in(portFile);
            in >> m_port;
        }
    }
    // Returns only after the child has been reaped, so nothing of this CA is listening any more
    // once the object is gone; NoListenerFailsToConnect relies on that. The guard matters after a
    // failed fork, because kill() with pid -1 would signal every process the caller may signal.
    ~CmpCa() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }
    // A copy would hold the same process id, and both destructors would signal and wait for one
    // child.
    CmpCa(const CmpCa&) = delete;
    CmpCa& operator=(const CmpCa&) = delete;

    // Fields added to the configuration (JSON members without braces).
    void configure(const std::string& extra) {
        // The defaults come first and the extra fields last, so a name may occur twice. Python's
        // json module keeps the last value of a repeated name, which is how a test's own "env"
        // takes the place of the default one that asks for both pairs.
        std::string json = "{\"ca_cert\": \"" + kCmpData + "ca_cert.der\", \"ca_key\": \"" + kCmpData +
                           "ca_key.der\", \"env\": \"gen_cert=both$alg_name=RSA$alg_info=1024$\", \"auth\": \"" + kAuth + "\", \"idn\": \"" + kIdn + "\"";
        // The comma belongs to the extra fields, so an empty string still leaves valid JSON.
        if (!extra.empty()) json += ", " + extra;
        json += "}";
        qxtest::writeFile(m_dir.file("config.json"), json);
    }
    int port() const { return m_port; }
    // What the CA received, once it has finished with the connection.
    std::string requests() const {
        // Waits while the "busy" file exists, for at most 200 x 25 ms = 5 seconds, then reads
        // whatever is there. Without the wait a test could read the record before the last
        // message, such as a pkiconf, had been added.
        for (int i = 0; i < 200 && ::access(m_dir.file("busy").c_str(), F_OK) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return fileText(m_dir.file("requests.jsonl"));
    }
    // The body names of the requests received, in order ("genm ir pkiconf").
    std::string bodies() const {
        // The record holds one JSON object per line and grows over the life of the CA, so the
        // result covers all calls made to it so far, not just the latest.
        std::istringstream in(requests());
        std::string line, out;
        while (std::getline(in, line)) {
            const size_t at = line.find("\"body\": \"");
            if (at == std::string::npos) {
                // A request line without a body name still takes its place as "?", so an
                // unreadable message makes a comparison fail instead of vanishing from the list.
                out += out.empty() ? "?" : " ?";
                continue;
            }
            // The search text "body": " with its quotes, colon and space is 9 characters long, so
            // the name starts at at + 9 and runs to the next quote. For a match at 0 with the name
            // ir, from is 9, the closing quote is at 11 and the two characters between are taken.
            const size_t from = at + 9;
            out += (out.empty() ? "" : " ") + line.substr(from, line.find('"', from) - from);
        }
        return out;
    }
    const qxtest::TempDir& dir() const { return m_dir; }

private:
    // The destructor body stops the child before this member is destroyed, so the CA process is
    // gone before its directory object is.
    qxtest::TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Owns one BINSTR filled by a toolkit call and releases it at the end of the scope, also when an
// ASSERT leaves the test early. v() returns a copy, and an output that was never set comes back as
// an empty vector.
struct Out {
    BINSTR b{nullptr, 0};
    ~Out() { QXTK_BINSTR_Delete(&b); }
    std::vector<uint8_t> v() const { return b.data ? std::vector<uint8_t>(b.data, b.data + b.length) : std::vector<uint8_t>(); }
};

// A BINSTR holding a copy of the bytes, released by QXTK_BINSTR_Delete.
struct In : Out {
    // Empty input leaves the BINSTR at null and 0. As an In is also an Out, it serves the update
    // calls, which read the old value from b and put the new one in its place; the destructor then
    // releases whatever b holds at that time.
    explicit In(const std::vector<uint8_t>& bytes) {
        if (!bytes.empty()) QXTK_BINSTR_SetData(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), &b);
    }
};

// The C interface takes char* even for input strings. A null pointer passes through unchanged,
// which is how request() hands on an idn or loc that was left out.
char* c(const char* s) { return const_cast<char*>(s); }
const char kHost[] = "127.0.0.1";

// `openssl verify -CAfile root` of a DER certificate.
bool rootVerifies(const std::vector<uint8_t>& cert, std::string* out) {
    // Both certificates are turned into PEM before the check. The results of the two conversions
    // are not looked at, since a certificate that could not be converted makes the final verify
    // fail, and only that exit status decides.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("c.der"), cert);
    qxtest::openssl("x509 -inform DER -in " + kCmpData + "ca_cert.der -out " + d.file("root.pem"));
    qxtest::openssl("x509 -inform DER -in " + d.file("c.der") + " -out " + d.file("c.pem"));
    return qxtest::openssl("verify -CAfile " + d.file("root.pem") + " " + d.file("c.pem"), out) == 0;
}

// The certificate's signature checked with the root's public key by `openssl
// dgst -verify` over the TBSCertificate that asn1parse cuts out (for keys
// openssl cannot read, where `openssl verify` gives up).
bool rootSigned(const std::vector<uint8_t>& cert) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("c.der"), cert);
    auto all = qxtest::asn1parse(d.file("c.der"));
    std::vector<qxtest::ParsedElem> top;
    // The elements at depth 1 are the direct children of the outer SEQUENCE. A certificate has
    // exactly three: the TBSCertificate, the signature algorithm and the signature as a BIT
    // STRING.
    for (const auto& e : all)
        if (e.depth == 1) top.push_back(e);
    if (top.size() != 3 || top[2].type != "BIT STRING") return false;
    std::vector<uint8_t> sig = top[2].content(cert);
    if (sig.empty()) return false;
    // The first content byte of a BIT STRING counts its unused bits and is not part of the
    // signature.
    sig.erase(sig.begin());
    // The signature covers the complete encoding, so the tag and length are written along with the
    // content.
    qxtest::writeFile(d.file("tbs"), top[0].tlv(cert));
    qxtest::writeFile(d.file("sig"), sig);
    qxtest::openssl("x509 -inform DER -in " + kCmpData + "ca_cert.der -pubkey -noout -out " + d.file("pub.pem"));
    std::string out;
    // The digest is fixed at SHA-256, so the fixture CA has to sign with it for this to succeed.
    // Both the exit status and the printed verdict must agree.
    return qxtest::openssl("dgst -sha256 -verify " + d.file("pub.pem") + " -signature " + d.file("sig") + " " +
                               d.file("tbs"),
                           &out) == 0 &&
           out.find("Verified OK") != std::string::npos;
}

// The stored error text as the raw bytes (texts the CA sent are kept as they
// came).
std::string rawError(void* h) {
    std::string buf(4096, '\0');
    if (QXTK_API_GetErrInfo(h, static_cast<int>(buf.size()), &buf[0]) != 0) return "<none>";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// UTF-8 text in code page 949, by iconv.
std::string toCp949(const std::string& utf8) {
    // Needed for comparisons with rawError(), where the toolkit's own words are in code page 949
    // while the CA's part may be in another encoding, so the whole text cannot simply be converted
    // to UTF-8.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("t"), utf8);
    std::string out;
    qxtest::runCommand("iconv -f UTF-8 -t CP949 " + qxtest::shq(d.file("t")), &out);
    return out;
}

// The key's public half by `openssl pkey` and the certificate's by `openssl
// x509`, both as PEM text.
bool keyMatchesCert(const std::vector<uint8_t>& key, const std::vector<uint8_t>& cert) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("k.der"), key);
    qxtest::writeFile(d.file("c.der"), cert);
    std::string a, b;
    if (qxtest::openssl("pkey -inform DER -in " + d.file("k.der") + " -pubout", &a) != 0) return false;
    if (qxtest::openssl("x509 -inform DER -in " + d.file("c.der") + " -pubkey -noout", &b) != 0) return false;
    // Equal PEM text means equal public keys. The check for empty text keeps two commands that
    // printed nothing from counting as a match.
    return !a.empty() && a == b;
}

// A DER SEQUENCE OF OCTET STRING read by openssl asn1parse.
std::vector<std::vector<uint8_t>> octetList(const std::vector<uint8_t>& der) {
    // The offsets asn1parse reports refer to the file just written, which holds the same bytes as
    // der, so content() can cut the items from der directly. Input that is not a SEQUENCE gives an
    // empty list.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("l.der"), der);
    std::vector<std::vector<uint8_t>> items;
    auto all = qxtest::asn1parse(d.file("l.der"));
    if (all.empty() || all[0].type != "SEQUENCE") return items;
    for (const auto& e : all)
        if (e.depth == 1) {
            // rfind with position 0 tests only the start, so a type text with something after
            // "OCTET STRING" is accepted too. A wrong type is reported as a failure but still
            // added, so indexes keep matching the other lists.
            EXPECT_EQ(e.type.rfind("OCTET STRING", 0), 0u) << e.type;
            items.push_back(e.content(der));
        }
    return items;
}

std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The R attribute of a PrivateKeyInfo (empty when there is none).
std::vector<uint8_t> randomOf(const std::vector<uint8_t>& key) {
    B514Q::ByteString k = qxtest::bsOf(key), r;
    PPrivateKey pk;
    // The return value is not used: when the key has no R, r stays empty, and the callers test for
    // that.
    pk.getRandomNumber(&k, &r, true);
    return qxtest::vecOf(r);
}

// The result of one single-pair request. Outputs the call did not set stay null, which the tests
// use to show that a refused request delivered nothing.
struct Issued {
    unsigned int rc = 0;
    Out signCert, signKey, kmCert, kmKey, caPubs;
};

// Leaves the check of o->rc to the caller, so the same helper serves tests that expect success and
// tests that expect a certain error. A null idn means no identification number, and a null loc no
// location for the CA's KM certificate.
void request(void* h, int port, Issued* o, const char* idn = nullptr, const char* loc = nullptr) {
    o->rc = QXTK_CMP_CertRequest(h, c(kHost), port, c(kRef), c(kAuth), c(idn), c(loc), &o->signCert.b,
                                 &o->signKey.b, &o->kmCert.b, &o->kmKey.b, &o->caPubs.b);
}

// The list form of a result. types, certs and keys run in parallel: entry i of each belongs to the
// same slot.
struct Lists {
    unsigned int rc = 0;
    Out types, certs, keys, caPubs;
};

std::string typesOf(const Lists& l) {
    std::string s;
    for (const auto& t : octetList(l.types.v())) s += (s.empty() ? "" : ",") + text(t);
    return s;
}

// Puts the time limit into a configuration file inside the context's own directory and points that
// context at it, so other contexts keep their settings. It has to run before the call that should
// time out.
std::string contextWithTimeout(apitest::Context& ctx, int seconds) {
    const std::string conf = ctx.dir.file("qxtk.conf");
    qxtest::writeFile(conf, "[QXTK_OPTION]\nTIME_OUT=" + std::to_string(seconds) + "\n");
    QXTK_API_SetConfFile(ctx.h, c(conf.c_str()));
    return conf;
}

}  // namespace

// ---- settings -------------------------------------------------------------------

TEST(CmpSettings, ProtocolAndCaBits) {
    apitest::Context ctx;
    // The option byte keeps the protocol in its two lowest bits (1 or 2) and one bit per CA code
    // above them. A new context starts with protocol 1 and no CA bit.
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 1);
    EXPECT_EQ(QXTK_CMP_SetProtocol(ctx.h, 0), 1004u);
    EXPECT_EQ(QXTK_CMP_SetProtocol(ctx.h, 3), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_SetProtocol] 사용할 프로토콜 종류이 값이 잘못되었습니다.");
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 1);
    EXPECT_EQ(QXTK_CMP_SetCA(ctx.h, 4), 0u);
    // Code 4 sets 0x04 << 3 = 0x20, and with protocol 1 that makes 0x21.
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 0x21);
    EXPECT_EQ(qxtk::cmpCaProfile(ctx.ctx()->ucCMPOption), 2);
    EXPECT_EQ(QXTK_CMP_SetCA(ctx.h, 1), 0u);
    // Setting code 1 replaces the bit of code 4 instead of adding to it: 0x04 | 0x01 = 0x05. The
    // refused codes 0 and 6 that follow must leave this value alone.
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 0x05);
    EXPECT_EQ(QXTK_CMP_SetCA(ctx.h, 0), 1004u);
    EXPECT_EQ(QXTK_CMP_SetCA(ctx.h, 6), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_SetCA] 지원되지 않는 공인인증기관 코드입니다.");
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 0x05);
    EXPECT_EQ(QXTK_CMP_SetProtocol(ctx.h, 2), 0u);
    // The protocol bits change from 1 to 2 while the CA bit 0x04 stays, giving 0x06.
    EXPECT_EQ(ctx.ctx()->ucCMPOption, 0x06);
    EXPECT_EQ(QXTK_CMP_SetProtocol(nullptr, 1), 1001u);
}

TEST(CmpSettings, CaProfileCodes) {
    // CA code 1..5 -> profile 1, 4, 5, 2, 3; the lowest bit wins.
    const int expected[] = {1, 4, 5, 2, 3};
    // Each code is turned into its bit the way QXTK_CMP_SetCA does it. Code 2 gives 0x04 << 1 =
    // 0x08, so the byte is 0x09 and the profile is 4.
    for (int code = 1; code <= 5; ++code)
        EXPECT_EQ(qxtk::cmpCaProfile(static_cast<unsigned char>(0x01 | (0x04 << (code - 1)))), expected[code - 1]);
    // Without a CA bit the profile is 0.
    EXPECT_EQ(qxtk::cmpCaProfile(0x01), 0);
    // The bits of codes 4 and 5 are both set. Code 4 has the lower one, so its profile 2 is
    // returned and not the 3 of code 5.
    EXPECT_EQ(qxtk::cmpCaProfile(0x01 | 0x20 | 0x40), 2);
}

// ---- argument checks ------------------------------------------------------------

struct ArgCase {
    std::string name;
    std::string text;
    // A plain function pointer, so the lambdas of the table must not capture anything. The handle
    // and the port of the running CA are passed in; a row that breaks the port or the address
    // ignores the one it gets.
    unsigned int (*call)(void* h, int port);
};
// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class CmpArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CmpArguments, RefusedWith1004BeforeAnythingIsSent) {
    // One CA for the table: none of its rows may reach it.
    static CmpCa ca;
    apitest::Context ctx;
    EXPECT_EQ(GetParam().call(ctx.h, ca.port()), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), GetParam().text);
    // The CA is shared, so its record covers the rows run earlier in this process as well. A row
    // that got through would also make the later ones fail here.
    EXPECT_EQ(ca.bodies(), "");
}

namespace {
// One target serves for all outputs of all rows, and for absent inputs too, since its data is
// null. That works only because every row has to be refused before anything is stored.
BINSTR gOut{nullptr, 0};
// One byte is enough for the rows that only need a value to be present. They expect their error
// before anyone tries to read it as a certificate or key.
std::string gBytes = "x";
BINSTR given() { return apitest::bin(gBytes); }
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, CmpArguments,
    ::testing::Values(
        ArgCase{"request_no_ip", "[QXTK_CMP_CertRequest] CA의 IP를 지정해 주세요.",
                [](void* h, int) {
                    // Everything except the address is filled in, so the message can only come
                    // from the missing address. The rows below are built the same way where they
                    // can be, with one defect each.
                    return QXTK_CMP_CertRequest(h, c(""), 1, c(kRef), c(kAuth), nullptr, nullptr, &gOut, &gOut, &gOut,
                                                &gOut, &gOut);
                }},
        ArgCase{"request_port_0", "[QXTK_CMP_CertRequest] CA의 Port를 지정해 주세요.",
                [](void* h, int) {
                    return QXTK_CMP_CertRequest(h, c(kHost), 0, c(kRef), c(kAuth), nullptr, nullptr, &gOut, &gOut,
                                                &gOut, &gOut, &gOut);
                }},
        ArgCase{"request_no_ref", "[QXTK_CMP_CertRequest] 참조번호를 지정해 주세요.",
                [](void* h, int port) {
                    return QXTK_CMP_CertRequest(h, c(kHost), port, nullptr, c(kAuth), nullptr, nullptr, &gOut, &gOut,
                                                &gOut, &gOut, &gOut);
                }},
        ArgCase{"request_no_auth", "[QXTK_CMP_CertRequest] 인가코드를 지정해 주세요.",
                [](void* h, int port) {
                    // The authorisation code is an empty string while the row above passes a null
                    // reference number, so the table covers both ways of leaving a text out.
                    return QXTK_CMP_CertRequest(h, c(kHost), port, c(kRef), c(""), nullptr, nullptr, &gOut, &gOut,
                                                &gOut, &gOut, &gOut);
                }},
        ArgCase{"request_null_kmkey", "[QXTK_CMP_CertRequest] pKMPriKey의 포인터가 NULL입니다.",
                [](void* h, int port) {
                    // A null pointer for an output is refused, whereas a BINSTR with null data,
                    // like gOut, is a normal place for a result.
                    return QXTK_CMP_CertRequest(h, c(kHost), port, c(kRef), c(kAuth), nullptr, nullptr, &gOut, &gOut,
                                                &gOut, nullptr, &gOut);
                }},
        ArgCase{"request2_null_capubs", "[QXTK_CMP_CertRequest2] pCaPubs의 포인터가 NULL입니다.",
                [](void* h, int port) {
                    return QXTK_CMP_CertRequest2(h, c(kHost), port, c(kRef), c(kAuth), nullptr, nullptr, &gOut, &gOut,
                                                 &gOut, nullptr);
                }},
        ArgCase{"update_sign_without_key", "[QXTK_CMP_CertUpdate] 서명용 개인키를 지정해 주세요.",
                [](void* h, int port) {
                    // A certificate without its key is refused. The KM pair is left out
                    // completely, and the message names the signing key.
                    BINSTR cert = given();
                    return QXTK_CMP_CertUpdate(h, c(kHost), port, true, nullptr, nullptr, &cert, nullptr, nullptr,
                                               nullptr, &gOut);
                }},
        ArgCase{"update_km_without_key", "[QXTK_CMP_CertUpdate] 키분배용 개인키를 지정해 주세요.",
                [](void* h, int port) {
                    BINSTR cert = given();
                    return QXTK_CMP_CertUpdate(h, c(kHost), port, true, nullptr, nullptr, nullptr, nullptr, &cert,
                                               nullptr, &gOut);
                }},
        ArgCase{"update_null_capubs", "[QXTK_CMP_CertUpdate] pCaPubs의 포인터가 NULL입니다.",
                [](void* h, int port) {
                    // No certificate is given here either, yet the message names pCaPubs, so the
                    // output pointer is reported first.
                    return QXTK_CMP_CertUpdate(h, c(kHost), port, true, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
                }},
        ArgCase{"update2_no_certs", "[QXTK_CMP_CertUpdate2] 갱신할 인증서를 지정해 주세요.",
                [](void* h, int port) {
                    // The certificate and key lists are both empty, and the certificates are
                    // reported first. The next row fills them in to reach the message about the
                    // keys.
                    return QXTK_CMP_CertUpdate2(h, c(kHost), port, true, nullptr, nullptr, &gOut, &gOut, &gOut, &gOut);
                }},
        ArgCase{"update2_no_keys", "[QXTK_CMP_CertUpdate2] 갱신할 개인키를 지정해 주세요.",
                [](void* h, int port) {
                    BINSTR certs = given();
                    return QXTK_CMP_CertUpdate2(h, c(kHost), port, true, nullptr, nullptr, &gOut, &certs, &gOut, &gOut);
                }},
        ArgCase{"revoke_sign_without_key", "[QXTK_CMP_CertRevoke] 서명용 개인키를 지정해 주세요.",
                [](void* h, int port) {
                    BINSTR cert = given();
                    return QXTK_CMP_CertRevoke(h, c(kHost), port, 1, &cert, nullptr, nullptr, nullptr);
                }},
        ArgCase{"revoke2_null_keys", "[QXTK_CMP_CertRevoke2] pPriKeys의 포인터가 NULL입니다.",
                [](void* h, int port) {
                    // The null key pointer is reported although the other two lists are empty.
                    return QXTK_CMP_CertRevoke2(h, c(kHost), port, 1, &gOut, &gOut, nullptr);
                }},
        ArgCase{"recovery_no_cert", "[QXTK_CMP_CertRecovery] 서명용 인증서를 지정해 주세요.",
                [](void* h, int port) {
                    return QXTK_CMP_CertRecovery(h, c(kHost), port, c(kRef), c(kAuth), nullptr, nullptr, &gOut, &gOut);
                }},
        ArgCase{"recovery_no_key", "[QXTK_CMP_CertRecovery] 서명용 개인키를 지정해 주세요.",
                [](void* h, int port) {
                    BINSTR cert = given();
                    return QXTK_CMP_CertRecovery(h, c(kHost), port, c(kRef), c(kAuth), &cert, nullptr, &gOut, &gOut);
                }},
        ArgCase{"recovery_null_kmcert", "[QXTK_CMP_CertRecovery] pKMCert의 포인터가 NULL입니다.",
                [](void* h, int port) {
                    BINSTR cert = given();
                    return QXTK_CMP_CertRecovery(h, c(kHost), port, c(kRef), c(kAuth), &cert, &cert, nullptr, &gOut);
                }},
        ArgCase{"revoke_reason_0", "[QXTK_CMP_CertRevoke] 지원되지 않는 폐지 사유(0)입니다.",
                [](void* h, int port) {
                    // A real certificate and key are needed here because the certificate is read
                    // before the reason is judged; BrokenCertificateIsReportedBeforeTheReason
                    // shows that order. With one placeholder byte the row would end in 1500
                    // instead of 1004.
                    In cert(qxtest::readFile(kCmpData + "user_cert.der")), key(qxtest::readFile(kCmpData + "user_key.der"));
                    return QXTK_CMP_CertRevoke(h, c(kHost), port, 0, &cert.b, &key.b, nullptr, nullptr);
                }},
        ArgCase{"revoke_reason_8", "[QXTK_CMP_CertRevoke] 지원되지 않는 폐지 사유(8)입니다.",
                [](void* h, int port) {
                    // The accepted reasons are 1 to 7, so 0 and 8 are the values just outside the
                    // range.
                    In cert(qxtest::readFile(kCmpData + "user_cert.der")), key(qxtest::readFile(kCmpData + "user_key.der"));
                    return QXTK_CMP_CertRevoke(h, c(kHost), port, 8, &cert.b, &key.b, nullptr, nullptr);
                }}),
    qxtest::ByName());

// ---- issuance -------------------------------------------------------------------

TEST(CmpIssuance, SignOnlyLeavesTheKmOutputsAlone) {
    CmpCa ca("\"env\": \"gen_cert=sign$alg_name=RSA$alg_info=1024$\"");
    apitest::Context ctx;
    Issued o;
    const std::string keep = "untouched";
    // The KM certificate output is filled beforehand so the test can tell an output left alone
    // from one that was cleared.
    QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(const_cast<char*>(keep.data())),
                        static_cast<int>(keep.size()), &o.kmCert.b);
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    // A full issuance is three messages: genm asks for the issuing information, ir carries the
    // request, and pkiconf confirms the result.
    EXPECT_EQ(ca.bodies(), "genm ir pkiconf");
    std::string out;
    EXPECT_TRUE(rootVerifies(o.signCert.v(), &out)) << out;
    EXPECT_TRUE(keyMatchesCert(o.signKey.v(), o.signCert.v()));
    EXPECT_EQ(text(o.kmCert.v()), keep);
    EXPECT_EQ(o.kmKey.b.data, nullptr);
    // No identification number: no identity data and no R.
    EXPECT_EQ(ca.requests().find("1.2.410.200004.10.1.1.2"), std::string::npos);
    EXPECT_TRUE(randomOf(o.signKey.v()).empty());
    // The CA set is a SEQUENCE OF Certificate holding the root.
    qxtest::TempDir d;
    qxtest::writeFile(d.file("p.der"), o.caPubs.v());
    auto all = qxtest::asn1parse(d.file("p.der"));
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].type, "SEQUENCE");
    // Element 0 is the outer SEQUENCE, so element 1 is its first child. Its complete encoding must
    // equal the root certificate byte for byte.
    EXPECT_EQ(all[1].tlv(o.caPubs.v()), qxtest::readFile(kCmpData + "ca_cert.der"));
}

TEST(CmpIssuance, BothPairsAndTheirKeys) {
    CmpCa ca;
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    std::string out;
    EXPECT_TRUE(rootVerifies(o.signCert.v(), &out)) << out;
    EXPECT_TRUE(rootVerifies(o.kmCert.v(), &out)) << out;
    EXPECT_TRUE(keyMatchesCert(o.signKey.v(), o.signCert.v()));
    EXPECT_TRUE(keyMatchesCert(o.kmKey.v(), o.kmCert.v()));
    // Rules out that both slots hold the same pair, which the two checks above would not notice.
    EXPECT_FALSE(keyMatchesCert(o.kmKey.v(), o.signCert.v()));
}

TEST(CmpIssuance, CaMadeKmKeyIsReturned) {
    // With km_key_gen=ca the KM key is made by the CA and comes back with the reply, so the
    // toolkit has to return that key and not one of its own.
    CmpCa ca("\"env\": \"gen_cert=both$alg_name=RSA$alg_info=1024$km_key_gen=ca$\"");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    std::string out;
    EXPECT_TRUE(rootVerifies(o.kmCert.v(), &out)) << out;
    EXPECT_TRUE(keyMatchesCert(o.kmKey.v(), o.kmCert.v()));
}

TEST(CmpIssuance, ListExportCarriesSpecialPurposeSlots) {
    // other_cnt gives the number of extra slots, and each is described by fields with the prefix
    // other1_ or other2_. The value is split over three literals that together form one string.
    CmpCa ca("\"env\": \"gen_cert=both$alg_name=RSA$alg_info=1024$other_cnt=2$other1_gen_cert=dev$"
             "other1_alg_name=RSA$other1_alg_info=1024$other2_gen_cert=mail$other2_alg_name=RSA$"
             "other2_alg_info=1024$\"");
    apitest::Context ctx;
    Lists l;
    l.rc = QXTK_CMP_CertRequest2(ctx.h, c(kHost), ca.port(), c(kRef), c(kAuth), nullptr, nullptr, &l.types.b,
                                 &l.certs.b, &l.keys.b, &l.caPubs.b);
    ASSERT_EQ(l.rc, 0u) << errorTextUtf8(ctx.h);
    // The sign and KM slots come first and the extra ones follow in the order of their numbers.
    EXPECT_EQ(typesOf(l), "sign,km,dev,mail");
    auto certs = octetList(l.certs.v());
    auto keys = octetList(l.keys.v());
    ASSERT_EQ(certs.size(), 4u);
    ASSERT_EQ(keys.size(), 4u);
    for (size_t i = 0; i < certs.size(); ++i) {
        std::string out;
        EXPECT_TRUE(rootVerifies(certs[i], &out)) << i << out;
        EXPECT_TRUE(keyMatchesCert(keys[i], certs[i])) << i;
    }
}

TEST(CmpIssuance, SinglePairExportRefusesSpecialPurposeSlotsBeforeTheIr) {
    CmpCa ca("\"env\": \"gen_cert=sign$alg_name=RSA$alg_info=1024$other_cnt=1$other1_gen_cert=dev$"
             "other1_alg_name=RSA$other1_alg_info=1024$\"");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    // The single-pair form has no outputs for a special purpose certificate. The reply to the genm
    // already announces the slot, so the call stops there: only the genm is on record and no
    // certificate has been issued that the caller could not receive.
    EXPECT_EQ(o.rc, 4013u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_CertRequest] 발급된 특수 목적용 인증서가 있습니다.");
    EXPECT_EQ(ca.bodies(), "genm");
    EXPECT_EQ(o.signCert.b.data, nullptr);
}

TEST(CmpIssuance, KcdsaEnvironmentWithTheBuiltInParameters) {
    CmpCa ca("\"env\": \"gen_cert=sign$alg_name=KCDSA$alg_info=2048$\"");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(ca.bodies(), "genm ir pkiconf");
    // openssl cannot read a KCDSA key, so the root's signature is checked
    // over the TBSCertificate.
    EXPECT_TRUE(rootSigned(o.signCert.v()));
    // The bytes are the start of the algorithm identifier: 2a is 1.2, 831a is 410 (3 x 128 + 26),
    // 8c9a44 is 200004 (12 x 16384 + 26 x 128 + 68) and 01 is 1. The last arc is left open.
    EXPECT_NE(ca.requests().find("2a831a8c9a4401"), std::string::npos);  // 1.2.410.200004.1.x
    // The key is KCDSA's (1.2.410.200004.1.21) and pairs with its certificate.
    apitest::Context check;
    // These two borrow the buffers of o and have no destructor, so each buffer is still released
    // only once.
    BINSTR cert{o.signCert.b.data, o.signCert.b.length}, key{o.signKey.b.data, o.signKey.b.length};
    EXPECT_EQ(QXTK_PRIKEY_CheckKeyPair(check.h, &cert, &key), 0u) << errorTextUtf8(check.h);
}

TEST(CmpIssuance, IdentityDataEndToEnd) {
    CmpCa ca("\"km_cert_in_genp\": true");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o, kIdn);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    EXPECT_NE(ca.requests().find("1.2.410.200004.10.1.1.2"), std::string::npos);
    const std::vector<uint8_t> r = randomOf(o.signKey.v());
    // The R stored in the signing key is 20 bytes long. Verifying the identity needs all three
    // parts: the certificate, this R and the number.
    ASSERT_EQ(r.size(), 20u);
    In cert(o.signCert.v()), random(r);
    EXPECT_EQ(QXTK_VID_Verify(ctx.h, &cert.b, &random.b, c(kIdn)), 0u) << errorTextUtf8(ctx.h);
    // Only the last digit differs, which shows that the check depends on the number and does not
    // pass for any input.
    EXPECT_NE(QXTK_VID_Verify(ctx.h, &cert.b, &random.b, c("8001011234568")), 0u);
    // The KM key carries no R.
    EXPECT_TRUE(randomOf(o.kmKey.v()).empty());
}

TEST(CmpIssuance, CaKmCertificateFromAFileLocation) {
    CmpCa ca;
    apitest::Context ctx;
    Issued o;
    // The CA's configuration does not ask for a KM certificate in the reply here, so the one named
    // by the location is used. A local file is accepted although the context has no trusted
    // certificate, unlike one fetched over HTTP in the next test.
    const std::string loc = kCmpData + "ca_cert.der";
    request(ctx.h, ca.port(), &o, kIdn, loc.c_str());
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    In cert(o.signCert.v()), random(randomOf(o.signKey.v()));
    EXPECT_EQ(QXTK_VID_Verify(ctx.h, &cert.b, &random.b, c(kIdn)), 0u) << errorTextUtf8(ctx.h);

    Issued missing;
    const std::string none = ctx.dir.file("no-such.der");
    request(ctx.h, ca.port(), &missing, kIdn, none.c_str());
    // The message quotes the path that was given, so the expected text is built from it.
    EXPECT_EQ(missing.rc, 2500u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_CertRequest] \"" + none + "\" 위치의 파일을 읽는데 실패하였습니다.");
}

// A CA KM certificate fetched over the network is used only once it
// validates to a certificate the context trusts.
TEST(CmpIssuance, CaKmCertificateFromHttpMustValidate) {
    CmpCa ca;
    dirtest::HttpServer http;
    const std::vector<uint8_t> root = qxtest::readFile(kCmpData + "ca_cert.der");
    http.route("/cakm.der", dirtest::HttpServer::ok(std::string(root.begin(), root.end())));
    const std::string url = http.url("/cakm.der");

    apitest::Context untrusting;
    Issued refused;
    request(untrusting.h, ca.port(), &refused, kIdn, url.c_str());
    EXPECT_EQ(refused.rc, 1500u);
    // The certificate is judged after the genm and before the ir, so identity data is never
    // encrypted for a certificate that did not validate.
    EXPECT_EQ(ca.bodies(), "genm");
    EXPECT_EQ(refused.signCert.b.data, nullptr);

    apitest::Context trusting;
    In anchor(root);
    // The same certificate from the same address is accepted once it is an anchor of this context.
    // Trust belongs to the context, so the untrusting one above is unaffected.
    ASSERT_EQ(QXTK_CERT_AddTrustedCert(trusting.h, &anchor.b), 0u) << errorTextUtf8(trusting.h);
    Issued o;
    request(trusting.h, ca.port(), &o, kIdn, url.c_str());
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(trusting.h);
    In cert(o.signCert.v()), random(randomOf(o.signKey.v()));
    EXPECT_EQ(QXTK_VID_Verify(trusting.h, &cert.b, &random.b, c(kIdn)), 0u) << errorTextUtf8(trusting.h);
}

// No identification number, whatever CA code is set: no identity step, no
// number of the toolkit's own in its place.
TEST(CmpIssuance, CaCodeWithoutIdnSendsNoIdentityData) {
    // The CA offers its KM certificate and a CA code is set, so the missing number is the only
    // thing left to hold back the identity data.
    CmpCa ca("\"km_cert_in_genp\": true");
    apitest::Context ctx;
    ASSERT_EQ(QXTK_CMP_SetCA(ctx.h, 4), 0u);
    Issued o;
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(ca.requests().find("1.2.410.200004.10.1.1.2"), std::string::npos);
    EXPECT_TRUE(randomOf(o.signKey.v()).empty());
}

TEST(CmpIssuance, BackedUpKmKeyIsRecovered) {
    CmpCa ca("\"env\": \"gen_cert=both$alg_name=RSA$alg_info=1024$km_key_backup=ca$\"");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    // This is the pkiArchiveOptions control of RFC 4211, which carries the key to be archived. Its
    // presence shows that the KM key was sent for backup.
    EXPECT_NE(ca.requests().find("1.3.6.1.5.5.7.5.1.4"), std::string::npos);

    // The recovery is made with the signing pair issued just before, copied into buffers of its
    // own.
    In signCert(o.signCert.v()), signKey(o.signKey.v());
    Out kmCert, kmKey;
    ASSERT_EQ(QXTK_CMP_CertRecovery(ctx.h, c(kHost), ca.port(), c(kRef), c(kAuth), &signCert.b, &signKey.b, &kmCert.b,
                                    &kmKey.b),
              0u)
        << errorTextUtf8(ctx.h);
    EXPECT_EQ(kmCert.v(), o.kmCert.v());
    EXPECT_TRUE(keyMatchesCert(kmKey.v(), o.kmCert.v()));
    // The record spans both calls. The recovery opens with its own genm, sends a krr in place of
    // the ir and is confirmed as well.
    EXPECT_EQ(ca.bodies(), "genm ir pkiconf genm krr pkiconf");
}

TEST(CmpRecovery, FlagSixOnTheKrrNamesKrp) {
    CmpCa ca("\"reject\": {\"at\": \"krr\", \"text\": \"no archive\"}");
    apitest::Context ctx;
    In signCert(userCert()), signKey(userKey());
    Out kmCert, kmKey;
    EXPECT_EQ(QXTK_CMP_CertRecovery(ctx.h, c(kHost), ca.port(), c(kRef), c(kAuth), &signCert.b, &signKey.b, &kmCert.b,
                                    &kmKey.b),
              4012u);
    // The CA turns down the krr, but the message names the step by its reply, KRP. The ir is
    // treated the same way and appears as IP.
    EXPECT_EQ(errorTextUtf8(ctx.h),
              "[QXTK_CMP_CertRecovery] CA에 전송한 요청메시지(KRP)가 거절되었습니다. (사유 : no archive)");
    EXPECT_EQ(kmCert.b.data, nullptr);
    EXPECT_EQ(kmKey.b.data, nullptr);
}

TEST(CmpRecovery, RefusedKrpStatus) {
    CmpCa ca("\"status\": {\"at\": \"krp\", \"status\": 2, \"texts\": [\"unknown user\"]}");
    apitest::Context ctx;
    In signCert(userCert()), signKey(userKey());
    Out kmCert, kmKey;
    EXPECT_EQ(QXTK_CMP_CertRecovery(ctx.h, c(kHost), ca.port(), c(kRef), c(kAuth), &signCert.b, &signKey.b, &kmCert.b,
                                    &kmKey.b),
              4012u);
    const std::string raw = rawError(ctx.h);
    // Comparing find() with 0 requires the text to start with this prefix. Status 2 supplies the
    // word Rejection, and the CA's own text comes after it.
    EXPECT_EQ(raw.find(toCp949("[QXTK_CMP_CertRecovery] CA에 전송한 요청메시지(KRP)가 거절되었습니다. (사유 : Rejection : ")),
              0u);
    EXPECT_NE(raw.find("unknown user"), std::string::npos);
    // A refused reply is not confirmed, so no pkiconf follows the krr.
    EXPECT_EQ(ca.bodies(), "genm krr");
}

// ---- failure paths ----------------------------------------------------------------

TEST(CmpFailures, HttpProtocolConnectsNothing) {
    CmpCa ca;
    apitest::Context ctx;
    ASSERT_EQ(QXTK_CMP_SetProtocol(ctx.h, 2), 0u);
    Issued o;
    request(ctx.h, ca.port(), &o);
    EXPECT_EQ(o.rc, 1013u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_CertRequest] HTTP를 이용한 인증서 관리 프로토콜을 지원하지 않습니다.");
    // The address and port are valid and the CA is running, so an empty record shows that the
    // protocol setting alone stopped the call.
    EXPECT_EQ(ca.bodies(), "");
}

TEST(CmpFailures, SilentCaTimesOut) {
    CmpCa ca("\"silent\": true");
    apitest::Context ctx;
    // One second keeps the test short; the CA never answers, so the call always runs to its limit.
    contextWithTimeout(ctx, 1);
    Issued o;
    request(ctx.h, ca.port(), &o);
    EXPECT_EQ(o.rc, 1017u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_CertRequest] CA Server에서 응답이 없습니다. (TimeOut)");
}

TEST(CmpFailures, NoListenerFailsToConnect) {
    int port = 0;
    {
        // The inner scope starts a CA only to learn a port and then ends it. The destructor waits
        // for the process, so nothing is listening there when the request is made.
        CmpCa ca;
        port = ca.port();
    }
    apitest::Context ctx;
    Issued o;
    request(ctx.h, port, &o);
    EXPECT_EQ(o.rc, 4009u);
    // Only the start of the message is compared, which leaves room for further detail after it.
    EXPECT_EQ(errorTextUtf8(ctx.h).find("[QXTK_CMP_CertRequest] CA 서버(IP : 127.0.0.1, Port : " + std::to_string(port) +
                                        ")에 접속하는데 실패하였습니다."),
              0u);
}

// at is the request the CA turns down and step the word expected in the error. They can differ:
// genm becomes GENM, but ir becomes IP after its reply.
struct RejectCase {
    std::string name;
    std::string at;
    std::string step;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
class CmpFlagSix : public ::testing::TestWithParam<RejectCase> {};

TEST_P(CmpFlagSix, CaTextBecomesTheReason) {
    CmpCa ca("\"reject\": {\"at\": \"" + GetParam().at + "\", \"text\": \"not today\"}");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    EXPECT_EQ(o.rc, 4012u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_CMP_CertRequest] CA에 전송한 요청메시지(" + GetParam().step +
                                        ")가 거절되었습니다. (사유 : not today)");
    // Wherever the exchange is broken off, no confirmation may be sent.
    EXPECT_EQ(ca.bodies().find("pkiconf"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CmpFlagSix,
                         ::testing::Values(RejectCase{"genm", "genm", "GENM"}, RejectCase{"ir", "ir", "IP"}),
                         qxtest::ByName());

// reason is compared byte for byte with what the toolkit writes for the status, so its spelling
// has to follow the toolkit's table exactly.
struct StatusCase {
    std::string name;
    int status;
    std::string reason;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
class CmpIpStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CmpIpStatus, RefusalTextsAndNoConfirmation) {
    CmpCa ca("\"status\": {\"at\": \"ip\", \"status\": " + std::to_string(GetParam().status) +
             ", \"texts\": [\"why\"]}");
    apitest::Context ctx;
    Issued o;
    request(ctx.h, ca.port(), &o);
    EXPECT_EQ(o.rc, 4012u);
    // The reason is the status table's word and the ip's status text as the
    // ip reader gave it (which keeps the CA's text as it came).
    const std::string raw = rawError(ctx.h);
    const std::string head = toCp949("[QXTK_CMP_CertRequest] CA에 전송한 요청메시지(IP)가 거절되었습니다. (사유 : " +
                                     GetParam().reason + " : ");
    // substr shortens to the available length, so a text shorter than the prefix fails the
    // comparison without throwing.
    EXPECT_EQ(raw.substr(0, head.size()), head);
    // Must be an ASSERT: with fewer than 6 bytes, size() - 6 would wrap around and the substr
    // below would throw.
    ASSERT_GE(raw.size(), 6u);
    EXPECT_EQ(raw.substr(raw.size() - 6), ": why)");
    EXPECT_EQ(ca.bodies(), "genm ir");
    EXPECT_EQ(o.signCert.b.data, nullptr);
}

// Status 0 is acceptance and has no row. Status 1, granted with modifications, is treated as a
// refusal like the others and gets the word Unknown.
INSTANTIATE_TEST_SUITE_P(Cases, CmpIpStatus,
                         ::testing::Values(StatusCase{"granted_with_mods", 1, "Unknown"},
                                           StatusCase{"rejection", 2, "Rejection"},
                                           StatusCase{"waiting", 3, "Waiting"},
                                           StatusCase{"revocation_warning", 4, "RevocatoinWarning"},
                                           StatusCase{"revocation_notification", 5, "RevocationNotification"},
                                           StatusCase{"key_update_warning", 6, "KeyUpdateWarning"}),
                         qxtest::ByName());

TEST(CmpFailures, SecretsStayOutOfTheLog) {
    CmpCa ca("\"km_cert_in_genp\": true");
    // Turns on the most detailed level, so that whatever the toolkit is prepared to log really is
    // written before the search.
    apitest::Context ctx("[LOG_INFO]\nLOG_LEVEL = DEBUG\nLOG_TYPE = FILE\nLOG_PATH = \n");
    Issued o;
    request(ctx.h, ca.port(), &o, kIdn);
    ASSERT_EQ(o.rc, 0u) << errorTextUtf8(ctx.h);
    std::string all;
    // The pattern stands outside the quoted directory so that the shell still expands it.
    qxtest::runCommand("cat " + qxtest::shq(ctx.dir.path()) + "/qxtk_*.log 2>/dev/null", &all);
    // An empty log would satisfy the two searches for absent text without proving anything. The
    // last check goes further and shows that the step handling the secrets was logged.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.find(kIdn), std::string::npos);
    EXPECT_EQ(all.find(kAuth), std::string::npos);
    EXPECT_NE(all.find("IR Message"), std::string::npos);
}

// ---- update ---------------------------------------------------------------------

TEST(CmpUpdate, NewKeysOrTheOldOnes) {
    for (bool keyUpdate : {true, false}) {
        SCOPED_TRACE(keyUpdate ? "new keys" : "old keys");
        CmpCa ca("\"env\": \"gen_cert=sign$alg_name=RSA$alg_info=1024$\"");
        apitest::Context ctx;
        // Both are input and output: they carry the old pair into the call and hold the new one
        // afterwards, so the originals have to be read again from disk for the comparisons below.
        In cert(userCert()), key(userKey());
        Out caPubs;
        ASSERT_EQ(QXTK_CMP_CertUpdate(ctx.h, c(kHost), ca.port(), keyUpdate, nullptr, nullptr, &cert.b, &key.b,
                                      nullptr, nullptr, &caPubs.b),
                  0u)
            << errorTextUtf8(ctx.h);
        EXPECT_EQ(ca.bodies(), "genm kur pkiconf");
        std::string out;
        EXPECT_TRUE(rootVerifies(cert.v(), &out)) << out;
        EXPECT_NE(cert.v(), userCert());
        EXPECT_TRUE(keyMatchesCert(key.v(), cert.v()));
        // Tells the two modes apart. With new keys the old key must no longer fit the new
        // certificate, while with the old ones it must still fit.
        EXPECT_EQ(keyMatchesCert(userKey(), cert.v()), !keyUpdate);
        EXPECT_FALSE(caPubs.v().empty());
    }
}

TEST(CmpUpdate, ListFormReplacesTheLists) {
    CmpCa ca("\"env\": \"gen_cert=sign$alg_name=RSA$alg_info=1024$\"");
    apitest::Context ctx;
    // The list form takes three encoded lists with matching positions. Here each has one entry:
    // the slot name, its certificate and its key.
    PPlainText types, certs, keys;
    B514Q::ByteString c0 = qxtest::bsOf(userCert()), k0 = qxtest::bsOf(userKey());
    types.add("sign");
    certs.add(c0);
    keys.add(k0);
    In t(qxtest::vecOf(types.toASN1Object())), cl(qxtest::vecOf(certs.toASN1Object())),
        kl(qxtest::vecOf(keys.toASN1Object()));
    Out caPubs;
    ASSERT_EQ(QXTK_CMP_CertUpdate2(ctx.h, c(kHost), ca.port(), true, nullptr, nullptr, &t.b, &cl.b, &kl.b, &caPubs.b),
              0u)
        << errorTextUtf8(ctx.h);
    // The call has replaced the contents of all three buffers, so these are the new lists.
    auto newCerts = octetList(cl.v());
    auto newKeys = octetList(kl.v());
    ASSERT_EQ(newCerts.size(), 1u);
    ASSERT_EQ(newKeys.size(), 1u);
    EXPECT_EQ(text(octetList(t.v())[0]), "sign");
    EXPECT_TRUE(keyMatchesCert(newKeys[0], newCerts[0]));
}

TEST(CmpUpdate, IdentityNumberPutsRIntoTheNewSignKey) {
    CmpCa ca("\"env\": \"gen_cert=sign$alg_name=RSA$alg_info=1024$\", \"km_cert_in_genp\": true");
    apitest::Context ctx;
    In cert(userCert()), key(userKey());
    Out caPubs;
    ASSERT_EQ(QXTK_CMP_CertUpdate(ctx.h, c(kHost), ca.port(), true, c(kIdn), nullptr, &cert.b, &key.b, nullptr, nullptr,
                                  &caPubs.b),
              0u)
        << errorTextUtf8(ctx.h);
    // key holds the updated key by now, so this R was put in by the update.
    In random(randomOf(key.v()));
    ASSERT_EQ(random.v().size(), 20u);
    EXPECT_EQ(QXTK_VID_Verify(ctx.h, &cert.b, &random.b, c(kIdn)), 0u) << errorTextUtf8(ctx.h);
}

TEST(CmpUpdate, KmOnlyCannotSignItsGenm) {
    CmpCa ca;
    apitest::Context ctx;
    In cert(qxtest::readFile(kCmpData + "km_cert.der")), key(qxtest::readFile(kCmpData + "km_key.der"));
    Out caPubs;
    // Only the KM pair is given. Without a signing pair the genm cannot be built, so the call ends
    // before anything is sent, and the caller's certificate must still be the old one.
    EXPECT_EQ(QXTK_CMP_CertUpdate(ctx.h, c(kHost), ca.port(), true, nullptr, nullptr, nullptr, nullptr, &cert.b,
                                  &key.b, &caPubs.b),
              4000u);
    EXPECT_EQ(errorTextUtf8(ctx.h).find(
                  "[QXTK_CMP_CertUpdate] 인증서 발급 정보 요청 메시지(GENM)를 생성하는데 실패하였습니다."),
              0u);
    EXPECT_EQ(ca.bodies(), "");
    EXPECT_EQ(cert.v(), qxtest::readFile(kCmpData + "km_cert.der"));
}

// ---- revocation -------------------------------------------------------------------

TEST(CmpRevocation, EveryReasonCode) {
    // ReasonFlags bits: unused(0) keyCompromise(1) affiliationChanged(3)
    // superseded(4) cessationOfOperation(5) certificateHold(6)
    // privilegeWithdrawn(7).
    const char* const bits[] = {"1", "01", "0001", "00001", "000001", "0000001", "00000001"};
    CmpCa ca;
    apitest::Context ctx;
    In cert(userCert()), key(userKey());
    // Reason n is expected as bits[n - 1], a string with one bit set. The numbers do not follow
    // the bit positions throughout: 2 gives "01" (bit 1), but 3 gives "0001" (bit 3), because bit
    // 2 has no reason code here.
    for (int reason = 1; reason <= 7; ++reason) {
        EXPECT_EQ(QXTK_CMP_CertRevoke(ctx.h, c(kHost), ca.port(), reason, &cert.b, &key.b, nullptr, nullptr), 0u)
            << reason << errorTextUtf8(ctx.h);
    }
    std::istringstream in(ca.requests());
    std::string line;
    int reason = 0;
    while (std::getline(in, line)) {
        // Keeps the index inside the array of seven strings if the record holds more lines than
        // expected.
        ASSERT_LT(reason, 7);
        EXPECT_NE(line.find("\"reasonBits\": \"" + std::string(bits[reason]) + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"serialHex\": \"8A1B2C3D\""), std::string::npos) << line;
        ++reason;
    }
    // Seven calls must leave exactly seven lines, so a revocation is a single request, with no
    // genm before it and no pkiconf after it.
    EXPECT_EQ(reason, 7);
}

TEST(CmpRevocation, ListFormWithASpecialPurposeCertificate) {
    CmpCa ca;
    apitest::Context ctx;
    PPlainText types, certs, keys;
    B514Q::ByteString sc = qxtest::bsOf(userCert()), sk = qxtest::bsOf(userKey());
    B514Q::ByteString oc = qxtest::bsOf(qxtest::readFile(kCmpData + "km_cert.der")), none;
    types.add("sign");
    certs.add(sc);
    keys.add(sk);
    types.add("dev");
    certs.add(oc);
    // The special purpose certificate is revoked without its key. The empty entry keeps the key
    // list as long as the other two, so the positions still match.
    keys.add(none);
    In t(qxtest::vecOf(types.toASN1Object())), cl(qxtest::vecOf(certs.toASN1Object())),
        kl(qxtest::vecOf(keys.toASN1Object()));
    ASSERT_EQ(QXTK_CMP_CertRevoke2(ctx.h, c(kHost), ca.port(), 5, &t.b, &cl.b, &kl.b), 0u) << errorTextUtf8(ctx.h);
    const std::string r = ca.requests();
    // The signing certificate and the extra one must both be named in what the CA received.
    EXPECT_NE(r.find("\"serialHex\": \"8A1B2C3D\""), std::string::npos) << r;
    EXPECT_NE(r.find("\"serialHex\": \"102\""), std::string::npos) << r;
}

// An rp that carries no certificate is checked against the CA set the caller
// gave the context.
TEST(CmpRevocation, SignerFromTheContextsCaSet) {
    CmpCa ca("\"rp_without_extra_certs\": true");
    In cert(userCert()), key(userKey());
    apitest::Context without;
    EXPECT_EQ(QXTK_CMP_CertRevoke(without.h, c(kHost), ca.port(), 1, &cert.b, &key.b, nullptr, nullptr), 4007u);

    apitest::Context with;
    const std::vector<uint8_t> root = qxtest::readFile(kCmpData + "ca_cert.der");
    // A SEQUENCE header built by hand: tag 0x30, then 0x82 for a length in two bytes, high byte
    // first. A root of 800 bytes would give 30 82 03 20. The form is right for lengths from 256 to
    // 65535.
    std::vector<uint8_t> set = {0x30, 0x82, static_cast<uint8_t>(root.size() >> 8), static_cast<uint8_t>(root.size())};
    set.insert(set.end(), root.begin(), root.end());
    In caPubs(set);
    ASSERT_EQ(QXTK_CERT_SetCaPubs(with.h, &caPubs.b), 0u) << errorTextUtf8(with.h);
    // Same CA, same request, and only the context differs, so the CA set is what lets the signer
    // of the rp be found.
    EXPECT_EQ(QXTK_CMP_CertRevoke(with.h, c(kHost), ca.port(), 1, &cert.b, &key.b, nullptr, nullptr), 0u)
        << errorTextUtf8(with.h);
}

TEST(CmpRevocation, RefusedStatusAndTheRefusalText) {
    CmpCa ca("\"status\": {\"at\": \"rp\", \"status\": 2, \"texts\": [\"already revoked\"]}");
    apitest::Context ctx;
    In cert(userCert()), key(userKey());
    EXPECT_EQ(QXTK_CMP_CertRevoke(ctx.h, c(kHost), ca.port(), 2, &cert.b, &key.b, nullptr, nullptr), 4012u);
    // Searched in the raw text, since the part from the CA is kept as it came. Only its presence
    // is checked, not the wording around it.
    EXPECT_NE(rawError(ctx.h).find("already revoked"), std::string::npos) << rawError(ctx.h);
}

TEST(CmpRevocation, KmOnlySignsWithTheKmKeyAndNoPairFails) {
    CmpCa ca;
    apitest::Context ctx;
    In cert(qxtest::readFile(kCmpData + "km_cert.der")), key(qxtest::readFile(kCmpData + "km_key.der"));
    // A KM pair alone is enough for a revocation, whereas CertUpdate fails with the same pair
    // because it cannot sign its genm.
    EXPECT_EQ(QXTK_CMP_CertRevoke(ctx.h, c(kHost), ca.port(), 4, nullptr, nullptr, &cert.b, &key.b), 0u)
        << errorTextUtf8(ctx.h);
    EXPECT_NE(ca.requests().find("\"serialHex\": \"102\""), std::string::npos) << ca.requests();
    EXPECT_EQ(QXTK_CMP_CertRevoke(ctx.h, c(kHost), ca.port(), 4, nullptr, nullptr, nullptr, nullptr), 4006u);
}

TEST(CmpRevocation, BrokenCertificateIsReportedBeforeTheReason) {
    CmpCa ca;
    apitest::Context ctx;
    const std::string junk = "not a certificate";
    BINSTR cert = apitest::bin(junk);
    In key(userKey());
    // Two things are wrong here, the certificate and reason 0. The result is 1500 for the
    // certificate and not 1004 for the reason, which fixes the order of the checks.
    EXPECT_EQ(QXTK_CMP_CertRevoke(ctx.h, c(kHost), ca.port(), 0, &cert, &key.b, nullptr, nullptr), 1500u);
    EXPECT_EQ(ca.bodies(), "");
}
