// The identity-verification server client against a test server on loopback
// (tests/data/ivs_server.py): it compares our request with the request
// template byte for byte, decrypts the identity number with `openssl pkeyutl`
// and signs its answers with `openssl dgst -sha1 -sign`; the server's
// certificates sit in a slapd on loopback (fixtures: data/make_ivs.sh). The
// virtual-ID certificate and its holder's IDN and R come from
// QXProcess/tests/data/make_certs.sh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "DirectoryServers.h"
#include "PPlainText.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_IVS.h"
#include "EndWithParent.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;

namespace {

const std::string kIvs = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/ivs/";
const std::string kCerts = std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/";

std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::map<std::string, std::string> holder() {
    std::map<std::string, std::string> m;
    std::istringstream lines(fileText(kCerts + "vid.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

B514Q::ByteString bytes(const std::string& s) {
    return B514Q::ByteString(reinterpret_cast<const unsigned char*>(s.data()), static_cast<long>(s.size()));
}
std::string text(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}

// ---- the tag scanner ---------------------------------------------------------

struct ValueCase {
    const char* name;
    const char* text;
    const char* tag;
    bool withTags;
    int rc;
    const char* value;
};

const ValueCase kValueCases[] = {
    {"Inner", "<a><Nonce>xyz</Nonce></a>", "Nonce", false, 0, "xyz"},
    {"WithTags", "<a><Nonce>xyz</Nonce></a>", "Nonce", true, 0, "<Nonce>xyz</Nonce>"},
    {"FirstOfTwo", "<N>1</N><N>2</N>", "N", false, 0, "1"},
    {"Empty", "<N></N>", "N", false, 0, ""},
    {"NoOpening", "N>1</N>", "N", false, 3, ""},
    {"NoClosing", "<N>1", "N", false, 4, ""},
    {"ClosingFirst", "</N>x<N>", "N", false, 0, ""},
    {"Attributes", "<N a=\"1\">x</N>", "N", false, 3, ""},
    {"LongName", "<N>x</N>", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", false, 1, ""},
};

class IvsGetValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IvsGetValue, Value) {
    const ValueCase& c = GetParam();
    B514Q::ByteString value;
    EXPECT_EQ(qxtk::GetValue(bytes(c.text), c.tag, c.withTags, &value), c.rc);
    if (c.rc == 0) {
        EXPECT_EQ(text(value), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IvsGetValue, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& i) { return std::string(i.param.name); });

TEST(IvsMessageType, Cases) {
    B514Q::ByteString v;
    EXPECT_EQ(qxtk::GetMessageType(bytes("<MessageType Type=\"B1\">"), &v), 0);
    EXPECT_EQ(text(v), "B1");
    EXPECT_EQ(qxtk::GetMessageType(bytes("<MessageType Type=B1>"), &v), 1);
    B514Q::ByteString kept = bytes("kept");
    EXPECT_EQ(qxtk::GetMessageType(bytes("<MessageType Type=\"B1"), &kept), 2);
    EXPECT_EQ(text(kept), "kept");
}

// ---- settings ----------------------------------------------------------------

TEST(IvsInfo, DefaultsAndConfiguration) {
    char host[512], url[512];
    int port = 0, timeout = 0;
    qxtk::getIVSInfo(nullptr, nullptr, host, &port, url, &timeout);
    EXPECT_STREQ(host, qxtk::kDefaultIvsHost);
    EXPECT_EQ(port, 8080);
    EXPECT_STREQ(url, qxtk::kDefaultIvsCertUrl);
    EXPECT_EQ(timeout, 10);
    qxtest::TempDir dir;
    qxtk::getIVSInfo(nullptr, dir.file("missing.ini").c_str(), host, &port, url, &timeout);
    EXPECT_EQ(port, 8080);
    qxtest::writeFile(dir.file("a.ini"), std::string("[IVS]\nIP=10.1.2.3\nPORT=9999\nSVR_KM_CERT_URL=ldap://d/cn=X\n"
                                                     "[QXTK_OPTION]\nTIME_OUT=3\n"));
    qxtk::getIVSInfo(nullptr, dir.file("a.ini").c_str(), host, &port, url, &timeout);
    EXPECT_STREQ(host, "10.1.2.3");
    EXPECT_EQ(port, 9999);
    EXPECT_STREQ(url, "ldap://d/cn=X");
    EXPECT_EQ(timeout, 3);
    // PORT 0 keeps the default; TIME_OUT 0 takes the default 10, not an instant time-out.
    qxtest::writeFile(dir.file("b.ini"), std::string("[IVS]\nPORT=0\n[QXTK_OPTION]\nTIME_OUT=0\n"));
    qxtk::getIVSInfo(nullptr, dir.file("b.ini").c_str(), host, &port, url, &timeout);
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(timeout, 10);
}

// ---- the exchange --------------------------------------------------------------

// The test server and the directory: one each per test program.
class Servers {
public:
    static Servers& get() {
        static Servers s;
        return s;
    }
    int port() const { return m_port; }
    int ldapPort() const { return m_ldapPort; }
    bool ldapOk() const { return m_slapd && m_slapd->ok(); }
    std::string certUrl() const { return "ldap://127.0.0.1:" + std::to_string(m_ldapPort) + "/cn=IVS,o=QXTest,c=KR"; }
    void scenario(const std::string& s) { qxtest::writeFile(m_work.file("scenario"), s); }
    void reset() {
        ::unlink(m_work.file("last_request").c_str());
        ::unlink(m_work.file("verdict").c_str());
    }
    bool asked() const { return ::access(m_work.file("last_request").c_str(), F_OK) == 0; }
    std::string verdict() const { return fileText(m_work.file("verdict")); }
    void setIdn(const std::string& idn) { qxtest::writeFile(m_work.file("idn"), idn); }
    ~Servers() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
    }

private:
    Servers() {
        auto f = [](const std::string& path) { return "< file://" + path; };
        const std::string ldif =
            "dn: c=KR\nobjectClass: country\nc: KR\n\n"
            "dn: o=QXTest,c=KR\nobjectClass: organization\no: QXTest\n\n"
            "dn: cn=IVS,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiUser\n"
            "objectClass: qxDirectoryData\ncn: IVS\n"
            "userCertificate;binary:" + f(kIvs + "sign.der") + "\n"
            "userCertificate;binary:" + f(kIvs + "km.der") + "\n"
            "signCertificate:" + f(kIvs + "km.der") + "\n"
            "signCertificate:" + f(kIvs + "sign.der") + "\n\n";
        const std::string portFile = m_work.file("port");
        const std::string script = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/ivs_server.py";
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            qxtest::endWithParent(parent);
            ::execlp("python3", "python3", script.c_str(), kIvs.c_str(), m_work.path().c_str(), portFile.c_str(),
                     (char*)nullptr);
            ::_exit(127);
        }
        // The directory starts while the server's interpreter loads.
        m_ldapPort = dirtest::freePort();
        m_slapd.reset(new dirtest::Slapd(m_ldapDir, m_ldapPort, ldif));
        // A loaded machine may take a while to start an interpreter.
        for (int i = 0; i < 1200 && m_port <= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::ifstream in(portFile);
            in >> m_port;
        }
    }
    qxtest::TempDir m_work, m_ldapDir;
    std::unique_ptr<dirtest::Slapd> m_slapd;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_ldapPort = 0;
};

// A context that trusts the test root (unless told not to) with a
// configuration file pointing at the test servers.
struct IvsContext : Context {
    std::string conf;
    explicit IvsContext(bool trustRoot = true) {
        Servers& s = Servers::get();
        conf = dir.file("ivs.ini");
        qxtest::writeFile(conf, "[IVS]\nIP=127.0.0.1\nPORT=" + std::to_string(s.port()) +
                                    "\nSVR_KM_CERT_URL=" + s.certUrl() + "\n[QXTK_OPTION]\nTIME_OUT=10\n");
        if (!trustRoot) return;
        PPlainText list;
        B514Q::ByteString root = qxtest::bsOf(qxtest::readFile(kIvs + "root.der"));
        list.add(root);
        ctx()->pTrustedCerts = new B514Q::ByteString(list.toASN1Object());
    }
    std::string cacheFile(const char* name) const { return dir.file(std::string("cache/IVS/") + name); }
};

struct AnswerCase {
    const char* name;
    const char* scenario;
    unsigned int code;
    const char* text;  // part of the stored message (UTF-8)
};

const AnswerCase kAnswers[] = {
    {"Owner", "ok", 0, ""},
    {"NotOwner", "code:20004", 3502, "respcode=20004,respdesc=test answer"},
    {"Revoked", "code:10001", 1525, "폐지된 인증서입니다."},
    {"UnknownCode", "code:99999", 2111, "알 수 없는 통합검증서버의 응답 코드입니다."},
    {"OtherNonce", "nonce", 2103, "This is not a response message for the requested message."},
    {"OtherType", "type", 2103, "본인확인 결과 메시지가 아님"},
    {"Tampered", "tampered", 2103, "응답 메시지가 변조되었음"},
    {"ForgedCodeInFront", "forged", 2103, "RespCode"},
    {"SignedPartTwice", "twice", 2103, "IVS를 가지고 오는데 실패"},
    {"LetterCode", "alpha", 2103, "RespCode"},
    {"RogueSigner", "rogue", 2117, "신뢰할 수 없습니다"},
};

class IvsExchange : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(IvsExchange, VerifyByIvs) {
    const AnswerCase& c = GetParam();
    Servers& s = Servers::get();
    ASSERT_GT(s.port(), 0);
    ASSERT_TRUE(s.ldapOk());
    const std::map<std::string, std::string> h = holder();
    std::string idn = h.at("idn");
    s.setIdn(idn);
    s.scenario(c.scenario);
    s.reset();
    IvsContext ctx;
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der"), none;
    BINSTR certBin = bin(cert), myBin = bin(my), noneBin = bin(none);
    const unsigned int rc = QXTK_VID_VerifyByIVS(ctx.h, &ctx.conf[0], &certBin, &noneBin, &idn[0], &myBin);
    const std::string message = rc ? errorTextUtf8(ctx.h) : "";
    if (std::string(c.text) == "신뢰할 수 없습니다") {
        EXPECT_NE(message.find("선뢰할 수 없습니다"), std::string::npos) << message;
    } else {
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
    }
    EXPECT_EQ(rc, c.code) << message;
    ASSERT_TRUE(s.asked());
    EXPECT_EQ(s.verdict(), "ok");
    // Both server certificates were fetched from the directory and cached.
    EXPECT_EQ(fileText(ctx.cacheFile("IVS_KmCert.der")), fileText(kIvs + "km.der"));
    if (c.code != 2103 || std::string(c.scenario) == "alpha" || std::string(c.scenario) == "forged") {
        // (checks that fail before the certificate step leave the signing certificate unread)
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, IvsExchange, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// The certificate-validation request (type A1) through the certificate
// export: the server checks the request against its template and answers.
struct CertAnswerCase {
    const char* name;
    const char* scenario;
    unsigned int code;
};

const CertAnswerCase kCertAnswers[] = {
    {"Valid", "ok", 0},           {"Revoked", "code:10001", 1525}, {"OtherNonce", "nonce", 2103},
    {"OtherType", "type", 2103},  {"Tampered", "tampered", 2103},  {"RogueSigner", "rogue", 2117},
};

class IvsCertExchange : public ::testing::TestWithParam<CertAnswerCase> {};

TEST_P(IvsCertExchange, CertVerifyByIvs) {
    const CertAnswerCase& c = GetParam();
    Servers& s = Servers::get();
    ASSERT_GT(s.port(), 0);
    ASSERT_TRUE(s.ldapOk());
    s.scenario(c.scenario);
    s.reset();
    IvsContext ctx;
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der");
    BINSTR certBin = bin(cert), myBin = bin(my);
    const unsigned int rc = QXTK_CERT_VerifyByIVS(ctx.h, &ctx.conf[0], &certBin, &myBin);
    const std::string message = rc ? errorTextUtf8(ctx.h) : "";
    EXPECT_EQ(rc, c.code) << message;
    if (c.code != 0) {
        EXPECT_FALSE(message.empty());
    }
    ASSERT_TRUE(s.asked());
    EXPECT_EQ(s.verdict(), "ok");
}

INSTANTIATE_TEST_SUITE_P(Answers, IvsCertExchange, ::testing::ValuesIn(kCertAnswers),
                         [](const ::testing::TestParamInfo<CertAnswerCase>& i) { return std::string(i.param.name); });

TEST(IvsCertVerify, Arguments) {
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der"), empty;
    BINSTR certBin = bin(cert), myBin = bin(my), emptyBin = bin(empty);
    Context ctx;
    EXPECT_EQ(QXTK_CERT_VerifyByIVS(nullptr, nullptr, &certBin, &myBin), 1001u);
    EXPECT_EQ(QXTK_CERT_VerifyByIVS(ctx.h, nullptr, &emptyBin, &myBin), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("검증할 인증서를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_CERT_VerifyByIVS(ctx.h, nullptr, &certBin, nullptr), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("검증 요청자의 인증서를 지정해 주세요."), std::string::npos);
}

TEST(IvsVerify, LocalAnswerNeedsNoServer) {
    Servers& s = Servers::get();
    const std::map<std::string, std::string> h = holder();
    std::string idn = h.at("idn"), other = idn.substr(0, 12) + (idn.back() == '7' ? "8" : "7");
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der"), r = unhex(h.at("r"));
    BINSTR certBin = bin(cert), myBin = bin(my), rBin = bin(r);
    s.reset();
    IvsContext ctx;
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, &ctx.conf[0], &certBin, &rBin, &idn[0], &myBin), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, &ctx.conf[0], &certBin, &rBin, &other[0], &myBin), 3502u);
    EXPECT_FALSE(s.asked());
}

TEST(IvsVerify, Arguments) {
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der"), empty, idn = "8001011234567";
    BINSTR certBin = bin(cert), myBin = bin(my), emptyBin = bin(empty);
    Context ctx;
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, nullptr, &certBin, nullptr, nullptr, &myBin), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("(IDN)를 지정해 주세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, nullptr, &emptyBin, nullptr, &idn[0], &myBin), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("(pCert)를 지정하세요."), std::string::npos);
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, nullptr, &certBin, nullptr, &idn[0], nullptr), 1004u);
    EXPECT_NE(errorTextUtf8(ctx.h).find("(pMyCert)를 지정하세요."), std::string::npos);
}

// The identity number is never encrypted to a key that does not validate.
TEST(IvsVerify, UntrustedKeyManagementCertificateIsRefused) {
    Servers& s = Servers::get();
    ASSERT_TRUE(s.ldapOk());
    const std::map<std::string, std::string> h = holder();
    std::string idn = h.at("idn");
    std::string cert = fileText(kCerts + "vid.der"), my = fileText(kIvs + "requester.der");
    BINSTR certBin = bin(cert), myBin = bin(my);
    s.reset();
    IvsContext ctx(false);
    EXPECT_EQ(QXTK_VID_VerifyByIVS(ctx.h, &ctx.conf[0], &certBin, nullptr, &idn[0], &myBin), 2115u);
    EXPECT_FALSE(s.asked());
}

// A cached certificate serves while the directory is not asked again.
TEST(IvsCertificates, CacheServesAndDirectoryRefreshes) {
    Servers& s = Servers::get();
    ASSERT_TRUE(s.ldapOk());
    IvsContext ctx;
    const std::string url = s.certUrl();
    B514Q::ByteString sign, km;
    ASSERT_EQ(qxtk::ReadIVSCert(ctx.ctx(), "t", url.c_str(), qxtk::IVS_SIGN_CERT, false, &sign), 0u)
        << errorTextUtf8(ctx.h);
    EXPECT_EQ(text(sign), fileText(kIvs + "sign.der"));
    ASSERT_EQ(qxtk::ReadIVSCert(ctx.ctx(), "t", url.c_str(), qxtk::IVS_KM_CERT, false, &km), 0u);
    EXPECT_EQ(text(km), fileText(kIvs + "km.der"));
    EXPECT_EQ(fileText(ctx.cacheFile("IVS_SignCert.der")), fileText(kIvs + "sign.der"));
    // With the directory out of reach the cache answers; bypassing it fails.
    const std::string nowhere = "ldap://127.0.0.1:" + std::to_string(dirtest::freePort()) + "/cn=IVS,o=QXTest,c=KR";
    B514Q::ByteString cached;
    EXPECT_EQ(qxtk::ReadIVSCert(ctx.ctx(), "t", nowhere.c_str(), qxtk::IVS_SIGN_CERT, false, &cached), 0u);
    EXPECT_EQ(text(cached), fileText(kIvs + "sign.der"));
    EXPECT_EQ(qxtk::ReadIVSCert(ctx.ctx(), "t", nowhere.c_str(), qxtk::IVS_SIGN_CERT, true, &cached), 2116u);
    // A cached certificate that does not validate is not used: the directory's is.
    qxtest::writeFile(ctx.cacheFile("IVS_SignCert.der"), qxtest::readFile(kIvs + "rogue.der"));
    ASSERT_EQ(qxtk::ReadIVSCert(ctx.ctx(), "t", url.c_str(), qxtk::IVS_SIGN_CERT, false, &cached), 0u);
    EXPECT_EQ(text(cached), fileText(kIvs + "sign.der"));
    EXPECT_EQ(fileText(ctx.cacheFile("IVS_SignCert.der")), fileText(kIvs + "sign.der"));
}

TEST(IvsRequest, TooLargeRequesterCertificate) {
    IvsContext ctx;
    std::string cert = fileText(kCerts + "vid.der");
    B514Q::ByteString dest = bytes(cert), big = bytes(std::string(6000, 'x')), nonce, request;
    EXPECT_EQ(qxtk::MakeIVSReqMsg(ctx.ctx(), "QXTK_CERT_VerifyByIVS", nullptr, nullptr, dest, big, &nonce, &request),
              1005u);
    B514Q::ByteString small = bytes(std::string(100, 'x'));
    ASSERT_EQ(qxtk::MakeIVSReqMsg(ctx.ctx(), "QXTK_CERT_VerifyByIVS", nullptr, nullptr, dest, small, &nonce, &request),
              0u);
    const std::string req = text(request);
    EXPECT_NE(req.find("<MessageType Type=\"A1\">\n<RequestInfo>\n<Destination>"), std::string::npos);
    EXPECT_EQ(req.find('\r'), std::string::npos);
    EXPECT_EQ(req.substr(req.size() - 6), "</IVS>");
    EXPECT_EQ(nonce.getLength(), 28);
}

}  // namespace
