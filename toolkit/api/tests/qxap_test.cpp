// Directory access: address splitting and path encoding, HTTP GET against a
// loopback server (bodies compared with what curl fetches; servers that lie
// about the length or stall in the body), LDAP searches against slapd
// (values compared with what ldapsearch writes) and the export
// QXTK_QXAP_GetDataByURL.
#include <ldap.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CaseName.h"
#include "DirectoryServers.h"
#include "PPlainText.h"
#include "QXCallDeadline.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_QXAP.h"
#include "TestUtil.h"

using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;
using B514Q::ByteString;

namespace {

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/directory/";

using dirtest::fileText;
using dirtest::text;

// Gives back what the command writes to its output. The status from runCommand is dropped, so a
// command that fails shows up only as a difference when a test compares the text.
std::string shell(const std::string& cmd) {
    std::string out;
    qxtest::runCommand(cmd, &out);
    return out;
}

// The servers of this program, started on first use and stopped at exit.
struct Servers {
    // Declared before http and slapd because members are destroyed in reverse order: the servers
    // go first, and the directory slapd was started with is still there while it stops.
    qxtest::TempDir dir;
    dirtest::HttpServer http;
    std::unique_ptr<dirtest::Slapd> slapd;  // started by the first test that needs it
    std::string ldif;
    // Stays 0 until ldap() has run, so a test must call ldap() before it reads this or builds an
    // address with ldapUrl().
    int ldapPort = 0;
    std::string caDer, signDer, kmDer, noneDer, arl, crl, delta;

    // Loads the fixtures, builds the LDIF text and registers the HTTP routes. slapd is not started
    // here: ldap() starts it from the finished ldif, so tests that use HTTP alone do not need it.
    Servers() {
        caDer = fileText(kData + "user_none.der");  // any DER certificate
        signDer = fileText(kData + "user_sign.der");
        kmDer = fileText(kData + "user_km.der");
        noneDer = fileText(kData + "user_none.der");
        arl = fileText(kData + "root_arl.der");
        crl = fileText(kData + "ca1_crl.der");
        delta = fileText(kData + "ca1_delta.der");
        // These two files become directory values that a fetch has to skip: the four letters NULL,
        // and a bare PEM head line with no certificate behind it.
        qxtest::writeFile(dir.file("null.bin"), std::string("NULL"));
        qxtest::writeFile(dir.file("dash.bin"), std::string("-----BEGIN CERTIFICATE-----"));
        auto f = [&](const std::string& path) { return "< file://" + path; };
        // Parents stand before their children, as an LDIF load needs. The order of repeated values
        // matters to the tests: cn=User has user_km.der before user_sign.der, and cn=Data has two
        // values to skip before two usable ones. Changing the order changes the indexes expected
        // in LdapFetch and in the GetDataByURL table.
        ldif =
            "dn: c=KR\nobjectClass: country\nc: KR\n\n"
            "dn: o=QXTest,c=KR\nobjectClass: organization\no: QXTest\n\n"
            "dn: cn=CA1,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiCA\n"
            "objectClass: deltaCRL\ncn: CA1\n"
            "cACertificate;binary:" + f(kData + "user_none.der") + "\n"
            "certificateRevocationList;binary:" + f(kData + "ca1_crl.der") + "\n"
            "deltaRevocationList;binary:" + f(kData + "ca1_delta.der") + "\n\n"
            "dn: cn=Root,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiCA\ncn: Root\n"
            "authorityRevocationList;binary:" + f(kData + "root_arl.der") + "\n\n"
            "dn: cn=User,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiUser\ncn: User\n"
            "userCertificate;binary:" + f(kData + "user_km.der") + "\n"
            "userCertificate;binary:" + f(kData + "user_sign.der") + "\n\n"
            "dn: cn=Plain,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: pkiUser\ncn: Plain\n"
            "userCertificate;binary:" + f(kData + "user_none.der") + "\n\n"
            "dn: cn=Data,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: qxDirectoryData\ncn: Data\n"
            "signCertificate:" + f(dir.file("null.bin")) + "\n"
            "signCertificate:" + f(dir.file("dash.bin")) + "\n"
            "signCertificate:" + f(kData + "user_sign.der") + "\n"
            "signCertificate:" + f(kData + "user_km.der") + "\n"
            "certificateTrustList:" + f(kData + "ca1_delta.der") + "\n\n"
            "dn: cn=Junk,o=QXTest,c=KR\nobjectClass: applicationProcess\nobjectClass: qxDirectoryData\ncn: Junk\n"
            "signCertificate:" + f(dir.file("null.bin")) + "\n"
            "signCertificate:" + f(dir.file("dash.bin")) + "\n\n";

        // Written by openssl (make_fixtures.sh).
        std::string pem = fileText(kData + "user_sign.pem");
        // The same certificate in base64 twice: on one line, which the toolkit decodes, and with
        // line breaks, which it refuses with 5501.
        std::string b64 = fileText(kData + "user_sign.b64");
        std::string b64Lines = fileText(kData + "user_sign.b64lines");
        using H = dirtest::HttpServer;
        http.route("/sign.der", H::ok(signDer));
        http.route("/certs/sign.pem", H::ok(pem));
        http.route("/b64/sign", H::ok(b64));
        http.route("/b64/lines", H::ok(b64Lines));
        http.route("/badpem.pem", H::ok("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"));
        http.route("/text", H::ok("hello"));
        // The body is a good certificate, but the header has no Content-Length. The toolkit needs
        // that field and answers 6013, where a client that reads until the connection closes would
        // succeed.
        http.route("/nolength", "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-cert\r\n\r\n" + signDer);
        // A server answers HTTP/1.1 with a chunked body and HTTP/1.0 with a framed one.
        char sizeLine[32];
        // A chunk begins with its size in hexadecimal and a line end; 1,000 bytes would give
        // "3e8\r\n". The 32 characters hold the 16 digits of a 64-bit size, the line end and the
        // terminator.
        snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", signDer.size());
        std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(sizeLine) +
                              signDer + "\r\n0\r\n\r\n";
        // curl asks with HTTP/1.1 and gets the chunked form, the toolkit asks with HTTP/1.0 and
        // gets the framed one. Both must end up with signDer.
        http.route("/chunked", H::ok(signDer), chunked);
        // Here the chunked form goes out for an HTTP/1.0 request too, which leads the toolkit to
        // 6013 because there is no Content-Length to read.
        http.route("/chunked-only", chunked);
        // The routes are written in encoded form. A request for "/with blank/sign.der" finds this
        // one only if the toolkit has turned the blank into %20 before sending.
        http.route("/with%20blank/sign.der", H::ok(signDer));
        // The raw path is /q"x<y>%zz/sign.der?a=b&c=%41. The stray percent of "%zz" becomes %25,
        // while the valid triplet %41 stays as it is.
        http.route("/q%22x%3Cy%3E%25zz/sign.der?a=b&c=%41", H::ok(signDer));
        http.route("/", H::ok(signDer));
    }
    // Starts slapd on the first call and returns the same object afterwards, so a failed start is
    // not tried again. Failure is not reported here: callers check ok() and print error() before
    // they go on.
    dirtest::Slapd& ldap() {
        if (!slapd) {
            ldapPort = dirtest::freePort();
            slapd.reset(new dirtest::Slapd(dir, ldapPort, ldif));
        }
        return *slapd;
    }
    // Valid only after ldap() has chosen the port; before that the address would carry port 0. The
    // dn is appended as it stands, which lets a caller add "?attribute" to it.
    std::string ldapUrl(const std::string& dn) const {
        return "ldap://127.0.0.1:" + std::to_string(ldapPort) + "/" + dn;
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

// ---------------------------------------------------------------------------
// parseURL

struct UrlCase {
    std::string name;
    std::string url;
    // 0 for an address that is split. With another code the test checks only that host and path
    // come back empty, so the remaining fields of such a row are placeholders.
    unsigned int rc;
    // 1 for http and 2 for ldap; the refused rows carry 0, which is not compared.
    int scheme;
    std::string host;
    int port;
    std::string path;
    // Expected in lower case whatever the address used, and without a scope that follows it.
    std::string attribute;
};
// GoogleTest finds this function by argument lookup and prints the case name in place of a dump of
// the struct's bytes. The other case types below have one for the same reason.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class ParseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseUrl, Split) {
    const UrlCase& c = GetParam();
    Context ctx;
    // The results start with values no row expects, so an output that parseURL leaves unwritten is
    // noticed: -1 for the numbers and "x" for the strings.
    int scheme = -1, port = -1;
    ByteString host("x"), path("x"), attribute("x");
    EXPECT_EQ(qxtk::parseURL(ctx.ctx(), "T", c.url.c_str(), &scheme, &host, &port, &path, &attribute), c.rc);
    // The code must be both returned and stored in the context, where a later request for the
    // error text finds it.
    EXPECT_EQ(ctx.ctx()->nErrCode, c.rc);
    if (c.rc != 0) {
        EXPECT_EQ(host.getLength(), 0);
        EXPECT_EQ(path.getLength(), 0);
        return;
    }
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(text(host), c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(text(path), c.path);
    EXPECT_EQ(text(attribute), c.attribute);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseUrl,
    ::testing::Values(
        UrlCase{"http_full", "http://dir.example:8080/a/b.crl?x=1", 0, 1, "dir.example", 8080, "/a/b.crl?x=1", ""},
        UrlCase{"capital_scheme", "HTTP://Dir.Example/X", 0, 1, "Dir.Example", 80, "/X", ""},
        UrlCase{"http_no_path", "http://host", 0, 1, "host", 80, "", ""},
        UrlCase{"http_root_path", "http://host/", 0, 1, "host", 80, "/", ""},
        UrlCase{"ldap_full", "ldap://dir.example:1389/cn=CA,o=X,c=KR?caCertificate;Binary?base", 0, 2,
                "dir.example", 1389, "cn=CA,o=X,c=KR", "cacertificate;binary"},
        UrlCase{"ldap_default_port", "ldap://dir.example/cn=CA,c=KR", 0, 2, "dir.example", 389, "cn=CA,c=KR", ""},
        UrlCase{"ldap_no_dn", "ldap://dir.example:389", 0, 2, "dir.example", 389, "", ""},
        UrlCase{"port_not_digits", "http://host:abc/x", 0, 1, "host", 0, "/x", ""},
        UrlCase{"colon_in_path", "http://host/a:b", 0, 1, "host/a", 0, "", ""},
        UrlCase{"blank_in_path_kept", "http://host/a b", 0, 1, "host", 80, "/a b", ""},
        UrlCase{"https_refused", "https://host/x", 6001, 0, "", 0, "", ""},
        UrlCase{"no_scheme_mark", "host/x", 6000, 0, "", 0, "", ""},
        UrlCase{"empty", "", 6000, 0, "", 0, "", ""},
        UrlCase{"crlf_in_path", "http://host/a\r\nX-Injected: 1", 6000, 0, "", 0, "", ""},
        UrlCase{"lf_in_host", "http://ho\nst/a", 6000, 0, "", 0, "", ""},
        UrlCase{"blank_in_host", "http://ho st/a", 6000, 0, "", 0, "", ""},
        UrlCase{"control_in_dn", "ldap://host/cn=a\x01,c=KR", 6000, 0, "", 0, "", ""},
        UrlCase{"del_in_attribute", "ldap://host/cn=a?x\x7f", 6000, 0, "", 0, "", ""},
        UrlCase{"port_over_16_bits", "http://host:65536/x", 6000, 0, "", 0, "", ""},
        UrlCase{"port_max", "http://host:65535/x", 0, 1, "host", 65535, "/x", ""}),
    qxtest::ByName());

TEST(ParseUrlText, SchemeNamedInTheMessage) {
    Context ctx;
    int scheme, port;
    ByteString h, p, a;
    // The scheme is given in capitals and named in lower case in the message. The second argument
    // of parseURL becomes the name in square brackets at the head of the text.
    EXPECT_EQ(qxtk::parseURL(ctx.ctx(), "F", "HTTPS://x/y", &scheme, &h, &port, &p, &a), 6001u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] 해당 서비스에 대해서 https 프로토콜은 지원하지 않습니다.");
    EXPECT_EQ(qxtk::parseURL(ctx.ctx(), "F", "nothing", &scheme, &h, &port, &p, &a), 6000u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] URL에서 \"://\"를 찾을 수 없습니다.");
}

// ---------------------------------------------------------------------------
// Path encoding

struct EncodeCase {
    std::string name;
    // A std::string and not a C string, since the "nul" case holds a zero byte in the middle.
    std::string in;
    std::string out;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class HttpPathEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(HttpPathEncoding, Rfc3986) {
    char buf[qxtk::kHttpPathBuffer];
    // The length is passed separately, so "/a\0b" is read as four bytes and comes out as "/a%00b".
    // A return of 0 means the result and its terminator fitted into the buffer.
    ASSERT_EQ(qxtk::ChangeHttpSpecialChar(buf, sizeof buf, GetParam().in.data(), static_cast<int>(GetParam().in.size())),
              0);
    EXPECT_EQ(std::string(buf), GetParam().out);
}

// A percent sign is kept only when two hexadecimal digits follow, so a path that is already
// encoded is not encoded twice: "%2f" stays, with its letter case, while "%zz" becomes "%25zz" and
// a final "%4" becomes "%254". Non-ASCII bytes are encoded one at a time, whatever character they
// form. Reserved characters pass unchanged, since they carry the structure of the path and the
// query.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpPathEncoding,
    ::testing::Values(EncodeCase{"plain", "/a/b.crl?x=1&y=2", "/a/b.crl?x=1&y=2"},
                      EncodeCase{"blank", "/a b/c d", "/a%20b/c%20d"},
                      EncodeCase{"crlf", "/a\r\nHost: evil", "/a%0D%0AHost:%20evil"},
                      EncodeCase{"nul", std::string("/a\0b", 4), "/a%00b"},
                      EncodeCase{"unsafe_ascii", "/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D"},
                      EncodeCase{"non_ascii", "/\xc7\xd1", "/%C7%D1"},
                      EncodeCase{"triplet_kept", "/a%20b%2f", "/a%20b%2f"},
                      EncodeCase{"stray_percent", "/100%/%zz/%4", "/100%25/%25zz/%254"},
                      EncodeCase{"reserved_kept", "/:@!$&'()*+,;=-._~[]#", "/:@!$&'()*+,;=-._~[]#"},
                      EncodeCase{"empty", "", ""}),
    qxtest::ByName());

TEST(HttpPathEncodingLimit, BufferBoundary) {
    char buf[qxtk::kHttpPathBuffer];
    // 1,023 characters and the terminator fill the buffer exactly; with one character more there
    // is no room for the terminator.
    std::string fits(1023, 'a');
    EXPECT_EQ(qxtk::ChangeHttpSpecialChar(buf, sizeof buf, fits.data(), 1023), 0);
    EXPECT_EQ(std::string(buf), fits);
    std::string over(1024, 'a');
    EXPECT_EQ(qxtk::ChangeHttpSpecialChar(buf, sizeof buf, over.data(), 1024), 1);
    // A refusal leaves an empty string behind, not a shortened path that would ask for a different
    // resource.
    EXPECT_EQ(buf[0], 0);
    // The limit counts encoded characters, not input ones: 341 blanks of three characters each
    // make 1,023, so far fewer input bytes than the buffer has can still be too many.
    std::string encodedOver(341, ' ');  // 1,023 encoded characters fit, 1,026 do not
    EXPECT_EQ(qxtk::ChangeHttpSpecialChar(buf, sizeof buf, encodedOver.data(), 341), 0);
    encodedOver += ' ';
    EXPECT_EQ(qxtk::ChangeHttpSpecialChar(buf, sizeof buf, encodedOver.data(), 342), 1);
}

// ---------------------------------------------------------------------------
// HTTP

struct HttpCase {
    std::string name;
    std::string path;
    std::string curlFilter;  // turns curl's body into the expected bytes ("" for none)
};
void PrintTo(const HttpCase& c, std::ostream* os) { *os << c.name; }

class HttpFetch : public ::testing::TestWithParam<HttpCase> {};

// The toolkit unwraps PEM and base64 into DER while curl returns the body as it was sent, so
// curl's side goes through openssl before the two are compared.
TEST_P(HttpFetch, EqualsCurl) {
    Servers& s = servers();
    const HttpCase& c = GetParam();
    Context ctx;
    ByteString out;
    ASSERT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", s.http.port(), c.path.c_str(), &out), 0u)
        << errorTextUtf8(ctx.h);
    std::string curl = shell("curl -s " + qxtest::shq(s.http.url(c.path)) + c.curlFilter);
    EXPECT_EQ(text(out), curl);
    // Comparing with the fixture as well rules out that both sides agree on the same wrong or
    // empty bytes.
    EXPECT_EQ(text(out), s.signDer);
}

INSTANTIATE_TEST_SUITE_P(Table, HttpFetch,
                         ::testing::Values(HttpCase{"der", "/sign.der", ""},
                                           HttpCase{"pem", "/certs/sign.pem", " | openssl x509 -outform DER"},
                                           HttpCase{"base64_one_line", "/b64/sign", " | openssl base64 -d -A"},
                                           HttpCase{"chunked_for_1_1", "/chunked", ""}),
                         qxtest::ByName());

// The whole request is compared, so an added header or a changed order fails the test. The Host
// field carries the address without the port, although the server does not listen on port 80.
TEST(HttpRequest, ExactlyOneHttp10GetWithHostOnly) {
    Servers& s = servers();
    Context ctx;
    ByteString out;
    ASSERT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", s.http.port(), "/with blank/sign.der", &out), 0u)
        << errorTextUtf8(ctx.h);
    EXPECT_EQ(s.http.lastRequest(), "GET /with%20blank/sign.der HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // Succeeds only if the encoded target matches the route registered in Servers; an unregistered
    // target would not return signDer.
    ASSERT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", s.http.port(), "/q\"x<y>%zz/sign.der?a=b&c=%41",
                                       &out),
              0u)
        << errorTextUtf8(ctx.h);
    EXPECT_EQ(text(out), s.signDer);
}

// An address without a path names the server's root: the request line asks
// for "/", as curl asks for it, never for an empty target.
TEST(HttpRequest, AnAddressWithoutAPathAsksForTheRoot) {
    Servers& s = servers();
    const std::string base = "http://127.0.0.1:" + std::to_string(s.http.port());
    // curl has to run before the toolkit's requests: lastRequest() gives the latest request only,
    // and the next line reads curl's own to show that it too asks for "/".
    const std::string curl = shell("curl -s " + qxtest::shq(base));
    ASSERT_EQ(s.http.lastRequest().rfind("GET / HTTP/1.1\r\n", 0), 0u) << s.http.lastRequest();
    // The cast gives both elements the type const char*, without which the braced list has no
    // common element type. A null path must act like an empty one.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        Context ctx;
        ByteString out;
        ASSERT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", s.http.port(), path, &out), 0u)
            << errorTextUtf8(ctx.h);
        EXPECT_EQ(s.http.lastRequest(), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(text(out), curl);
    }
    Context ctx;
    BINSTR out{nullptr, 0};
    // The same through the export: parseURL leaves the path empty for an address that ends after
    // the port, and the request still has to name "/".
    ASSERT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 2, const_cast<char*>(base.c_str()), &out), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(s.http.lastRequest(), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(str(out), s.signDer);
    QXTK_BINSTR_Delete(&out);
}

struct HttpErrorCase {
    std::string name;
    std::string path;
    // The code returned to the caller; message below is compared only with the end of the text,
    // since the text begins with parts that differ by case.
    unsigned int rc;
    std::string message;  // the end of the stored text
};
void PrintTo(const HttpErrorCase& c, std::ostream* os) { *os << c.name; }

class HttpErrors : public ::testing::TestWithParam<HttpErrorCase> {};

TEST_P(HttpErrors, Codes) {
    Servers& s = servers();
    const HttpErrorCase& c = GetParam();
    Context ctx;
    // Filled beforehand to show that a failed fetch leaves the caller's buffer as it was, neither
    // cleared nor partly written.
    ByteString out("keep");
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", s.http.port(), c.path.c_str(), &out), c.rc);
    EXPECT_EQ(text(out), "keep");
    std::string msg = errorTextUtf8(ctx.h);
    EXPECT_GE(msg.size(), c.message.size());
    // Compares the end of the text. The min keeps the unsigned subtraction from wrapping: with a
    // text of 10 bytes and an expected end of 30, the start is 10 - 10 = 0 and the whole text is
    // compared, where 10 - 30 would be a huge position and make substr throw.
    EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), c.message.size())), c.message) << msg;
}

// A missing file and a body of plain text give the same 6019, so a page of text is not handed out
// as data. Both rows without a Content-Length give 6013. The long path is a slash and 1,023
// letters, 1,024 characters in all, one more than the encoding buffer takes beside its terminator,
// hence 1005.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpErrors,
    ::testing::Values(
        HttpErrorCase{"not_found_text", "/missing", 6019, "찾고자 하는 데이터가 해당 위치에 존재하지 않습니다."},
        HttpErrorCase{"text_body", "/text", 6019, "찾고자 하는 데이터가 해당 위치에 존재하지 않습니다."},
        HttpErrorCase{"no_content_length", "/nolength", 6013,
                      "문자열을 찾는데 실패하였습니다.)"},
        HttpErrorCase{"always_chunked", "/chunked-only", 6013, "문자열을 찾는데 실패하였습니다.)"},
        HttpErrorCase{"base64_with_line_breaks", "/b64/lines", 5501, "BASE64 디코딩을 실패하였습니다."},
        HttpErrorCase{"bad_pem", "/badpem.pem", 6014, "잘못된 PEM 형식입니다."},
        HttpErrorCase{"path_too_long", "/" + std::string(1023, 'a'), 1005, "버퍼 사이즈가 부족합니다."}),
    qxtest::ByName());

TEST(HttpConnect, RefusedGives6011WithTheTcpText) {
    Context ctx;
    ByteString out;
    int port = dirtest::freePort();
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "F", "127.0.0.1", port, "/x", &out), 6011u);
    // rfind with position 0 is a prefix test. The expected text stops at "code=0x" because the
    // number after it is the system's own error code and differs between platforms.
    EXPECT_EQ(errorTextUtf8(ctx.h).rfind("[F] HTTP 디렉토리 서버(IP : 127.0.0.1, Port : " + std::to_string(port) +
                                             ")에 접속하는데 실패하였습니다. (<socketlib> fnc=connect,code=0x",
                                         0),
              0u)
        << errorTextUtf8(ctx.h);
}

TEST(HttpConnect, SilentServerTimesOutWith1017) {
    // A listener that never answers; the configured time-out of one second.
    int port = 0;
    // The socket listens but accept is not called. The system completes the connection by itself,
    // so connecting succeeds and the time-out is met while waiting for the answer.
    int fd = dirtest::listenLoopback(&port);
    Context ctx;
    qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 1\n"));
    std::string conf = ctx.dir.file("tk.conf");
    // The time-out is read from the context's configuration, so the file must be written and set
    // before the fetch that is to obey it.
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    ByteString out;
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "F", "127.0.0.1", port, "/x", &out), 1017u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] HTTP Server에서 응답이 없습니다. (TimeOut)");
    ::close(fd);
}

// A body of megabytes, the header's block carrying its first bytes: the same
// bytes as curl fetches.
TEST(HttpLargeBody, EqualsCurl) {
    dirtest::HttpServer http;
    // 3,145,733 bytes: under the 8 MiB cap, and the odd 5 keeps the end off a round block size, so
    // that the last, partly filled read is tested too.
    std::vector<uint8_t> raw = qxtest::testBytes(3 * 1024 * 1024 + 5, 21);
    std::string body(raw.begin(), raw.end());
    // 0x30 is the DER tag of a SEQUENCE. It makes the generated bytes begin like the other bodies
    // that are returned unchanged; the first generated byte could be a different one.
    body[0] = '\x30';
    http.route("/big.der", dirtest::HttpServer::ok(body));
    Context ctx;
    ByteString out;
    ASSERT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", http.port(), "/big.der", &out), 0u)
        << errorTextUtf8(ctx.h);
    // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print megabytes of binary data
    // on a failure.
    EXPECT_TRUE(text(out) == shell("curl -s " + qxtest::shq(http.url("/big.der"))));
    EXPECT_TRUE(text(out) == body);
}

struct LyingCase {
    std::string name;
    std::string answer;
    unsigned int rc;
    std::string message;  // how the error text ends
};
void PrintTo(const LyingCase& c, std::ostream* os) { *os << c.name; }

class HttpLyingServer : public ::testing::TestWithParam<LyingCase> {};

// A Content-Length the body does not keep, or one past the cap: refused with
// the receive's text, the caller's buffer untouched.
TEST_P(HttpLyingServer, Refused) {
    const LyingCase& c = GetParam();
    // A server of its own for each case, so the answers registered under the same path do not meet
    // and the shared servers stay as they are.
    dirtest::HttpServer http;
    http.route("/x.der", c.answer);
    Context ctx;
    ByteString out("keep");
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "T", "127.0.0.1", http.port(), "/x.der", &out), c.rc);
    EXPECT_EQ(text(out), "keep");
    std::string msg = errorTextUtf8(ctx.h);
    EXPECT_GE(msg.size(), c.message.size());
    EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), c.message.size())), c.message) << msg;
}

// 101 bytes that begin like DER, so a refusal comes from the announced length and not from the
// look of the body.
const std::string kShortDer = "\x30" + std::string(100, 'a');

// 8388608 is 8 x 1024 x 1024, the cap itself: the length is accepted and the fetch fails only when
// the connection closes after 101 bytes. One more is refused by the length check, which the
// different text shows. The value of twenty digits is larger than 64 bits can hold (the limit is
// 18446744073709551615), so it must be refused and not wrap to a small number.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpLyingServer,
    ::testing::Values(
        LyingCase{"body_shorter", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + kShortDer, 6013,
                  "(The connection closed..)"},
        LyingCase{"length_at_the_cap_body_short", "HTTP/1.0 200 OK\r\nContent-Length: 8388608\r\n\r\n" + kShortDer,
                  6013, "(The connection closed..)"},
        LyingCase{"length_past_the_cap", "HTTP/1.0 200 OK\r\nContent-Length: 8388609\r\n\r\n" + kShortDer, 6013,
                  "(The Content-Length value is not a number or exceeds the limit.)"},
        LyingCase{"length_of_twenty_digits",
                  "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n" + kShortDer, 6013,
                  "(The Content-Length value is not a number or exceeds the limit.)"}),
    qxtest::ByName());

// A server that stops in the middle of the body: the time-out code after the
// configured second, whatever came before.
TEST(HttpStall, InTheBodyTimesOutWith1017) {
    int port = 0;
    int fd = dirtest::listenLoopback(&port);
    std::thread server([fd] {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        std::string req;
        // Reads up to the blank line that ends the request header; the request may arrive in
        // several pieces, so one receive is not enough to rely on.
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        // Announces 1,000,000 bytes and sends 300,001. The literal ends right after \x30 because a
        // hexadecimal escape takes in all hexadecimal digits that follow, and "b" is one.
        std::string part = "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n\x30" + std::string(300000, 'b');
        ::send(c, part.data(), part.size(), MSG_NOSIGNAL);
        // Holds the connection open until the client closes it. Closing here would give the client
        // the closed-connection error 6013 and not the time-out under test.
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    });
    Context ctx;
    qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 1\n"));
    std::string conf = ctx.dir.file("tk.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    ByteString out("keep");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "F", "127.0.0.1", port, "/x", &out), 1017u);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The thread ends once the client has closed its side, which it has done when the fetch
    // returns. The listening socket is closed only after the join, since the thread uses it.
    server.join();
    ::close(fd);
    // The lower bound shows that the fetch really waited, the upper one that the bytes received
    // did not start a second full wait.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 1.9);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] HTTP Server에서 응답이 없습니다. (TimeOut)");
    EXPECT_EQ(text(out), "keep");
}

// A server that answers a header and then one byte at a time, each well
// within the time-out, until it has sent `seconds` worth of them.
struct TrickleServer {
    // Must stay before fd: listenLoopback writes the chosen port here while fd is initialised, and
    // an initialiser running later would set it back to 0.
    int port = 0;
    int fd = dirtest::listenLoopback(&port);
    // Set by the destructor and read by the server thread, hence atomic.
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit TrickleServer(double seconds) {
        // Started in the constructor's body, when port, fd and stop are already initialised,
        // because the thread reads fd and stop at once.
        thread = std::thread([this, seconds] {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string req;
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            // The final "0" is the first body byte, 0x30. At about five bytes a second the
            // announced 100,000 would take hours, so the body cannot complete within a test.
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n0";
            ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            const auto t0 = std::chrono::steady_clock::now();
            while (!stop && std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // Fails once the client has closed, which ends the thread early. MSG_NOSIGNAL
                // turns the broken connection into an error return; without it SIGPIPE would end
                // the test program.
                if (::send(c, "b", 1, MSG_NOSIGNAL) != 1) break;
            }
            ::close(c);
        });
    }
    ~TrickleServer() {
        // The order matters: stop ends the sending loop, shutting down the listening socket wakes
        // an accept that no client reached, and only then can join return. fd is closed last
        // because the thread may still use it. The join can take one sleep of 200 ms.
        stop = true;
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
};

// A byte every 200 ms never lets one receive wait its second, yet the whole
// exchange ends with the time-out code once the time-out has passed.
TEST(HttpTrickle, WholeExchangeEndsWithTheTimeOut) {
    // Six seconds of bytes against a time-out of one, so an end near one second can come only from
    // the client.
    TrickleServer server(6.0);
    Context ctx;
    qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 1\n"));
    std::string conf = ctx.dir.file("tk.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    ByteString out("keep");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "F", "127.0.0.1", server.port, "/x", &out), 1017u)
        << errorTextUtf8(ctx.h);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // With a time-out counted anew for each receive, the fetch would go on for as long as the
    // server sends; the upper bound tells the two apart.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 1.9);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[F] HTTP Server에서 응답이 없습니다. (TimeOut)");
    EXPECT_EQ(text(out), "keep");
}

// The exchanges of one export call share kCallNetworkTimeOuts time-outs:
// one begun late in the call gets what is left, not a time-out of its own.
TEST(CallNetworkBudget, LaterExchangesGetWhatIsLeft) {
    Context ctx;
    {
        qxtk::ApiCall call(ctx.ctx(), "F", __FILE__, __LINE__);
        // The call began before t0, its first exchange after.
        const auto t0 = std::chrono::steady_clock::now();
        // The deadline is taken at some moment after t0 and before the next line's clock reading,
        // so it must lie between those two times plus 2 seconds.
        const auto first = qxtk::exchangeDeadline(ctx.ctx(), 2);
        EXPECT_LE(first, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        EXPECT_GE(first, t0 + std::chrono::seconds(2));
        // The call's budget ends kCallNetworkTimeOuts time-outs after its
        // first exchange began, which is one time-out before `first`.
        const auto end = first + std::chrono::seconds(2 * (qxtk::kCallNetworkTimeOuts - 1));
        {
            // An export called by the export shares its budget.
            qxtk::ApiCall inner(ctx.ctx(), "G", __FILE__, __LINE__);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Asks for 100 seconds, far more than the budget has left, so the result is cut to the
            // budget's end. The pause before it makes a budget restarted by the inner call end
            // visibly later than end.
            const auto late = qxtk::exchangeDeadline(ctx.ctx(), 100);
            EXPECT_LE(late, end);
        }
        // The inner call is over by now, and its end must neither drop nor renew the outer call's
        // budget.
        const auto last = qxtk::exchangeDeadline(ctx.ctx(), 100);
        EXPECT_LE(last, end);
    }
    // The next call has a budget of its own.
    qxtk::ApiCall next(ctx.ctx(), "F", __FILE__, __LINE__);
    // 99 and not 100, because the clock moves on between the deadline's calculation and the
    // reading it is compared with.
    EXPECT_GE(qxtk::exchangeDeadline(ctx.ctx(), 100), std::chrono::steady_clock::now() + std::chrono::seconds(99));
}

// A caller whose own time began before the call (a request that waited for
// its turn) leaves the exchanges only what is left of it: a trickling
// server's exchange ends at the caller's deadline, well before the time-out,
// with the time-out's code; and the deadline holds only while it lives.
TEST(CallNetworkBudget, CallersDeadlineEndsTheExchange) {
    TrickleServer server(6.0);
    Context ctx;
    qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 4\n"));
    std::string conf = ctx.dir.file("tk.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
    ByteString out("keep");
    const auto t0 = std::chrono::steady_clock::now();
    {
        // Counted from t0 and not from the fetch, as for a request that has already used part of
        // its time. The 800 ms run out long before the configured 4 seconds.
        QXCallDeadline outer(t0 + std::chrono::milliseconds(800));
        // An inner deadline never extends the outer one.
        QXCallDeadline inner(t0 + std::chrono::seconds(60));
        EXPECT_EQ(qxtk::downloadDataByHTTP(ctx.ctx(), "F", "127.0.0.1", server.port, "/x", &out), 1017u)
            << errorTextUtf8(ctx.h);
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 0.7);
    EXPECT_LT(waited, 2.5);  // the time-out alone would take 4 s
    // Both deadlines ended with the block above. time_point::max() stands for no deadline, and the
    // next exchange gets its full 100 seconds again.
    EXPECT_EQ(QXCallDeadline::Current(), std::chrono::steady_clock::time_point::max());
    EXPECT_GE(qxtk::exchangeDeadline(ctx.ctx(), 100), std::chrono::steady_clock::now() + std::chrono::seconds(99));
}

// What is fetched is taken up to the size of its kind: a certificate of
// 64 KiB, a list (here a CRL) of 8 MiB.
TEST(HttpFetchSize, CertificateAndListCaps) {
    dirtest::HttpServer http;
    // The leading 0x30 counts, so this body has exactly kMaxCertificateFetch bytes, and overCert
    // one more.
    const std::string atCert = "\x30" + std::string(qxtk::kMaxCertificateFetch - 1, 'c');
    const std::string overCert = atCert + "c";
    http.route("/at.der", dirtest::HttpServer::ok(atCert));
    http.route("/over.der", dirtest::HttpServer::ok(overCert));
    Context ctx;
    BINSTR out{nullptr, 0};
    std::string at = http.url("/at.der"), over = http.url("/over.der");
    ASSERT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(at.c_str()), &out), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(out.length, qxtk::kMaxCertificateFetch);
    QXTK_BINSTR_Delete(&out);
    // Type 1 is a certificate, so a single byte past the cap is refused from the announced length.
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(over.c_str()), &out), 6013u);
    const std::string msg = errorTextUtf8(ctx.h);
    EXPECT_NE(msg.find("(The Content-Length value is not a number or exceeds the limit.)"), std::string::npos) << msg;
    // The earlier buffer was released above, and the refused fetch has not put a new one in its
    // place.
    EXPECT_EQ(out.data, nullptr);
    // The same address with type 6, a list: the cap follows from the type asked for, not from the
    // server or the content.
    ASSERT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 6, const_cast<char*>(over.c_str()), &out), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(out.length, qxtk::kMaxCertificateFetch + 1);
    QXTK_BINSTR_Delete(&out);
}

// ---------------------------------------------------------------------------
// LDAP

// A directory that answers any request with the head of a message announcing
// `announced` bytes, then sends nothing more: the answer's size is refused
// at its head when it exceeds the cap, not waited for until the time-out.
TEST(LdapFetchSize, AnswerOverTheCapIsRefusedAtItsHead) {
    // 4 MiB, which is over the cap, and 1 MiB, which is within it. The second shows that the quick
    // end of the first comes from the size and not from the odd answer itself.
    for (unsigned long announced : {0x00400000ul, 0x00100000ul}) {
        int port = 0;
        int fd = dirtest::listenLoopback(&port);
        std::thread server([fd, announced] {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            if (::recv(c, buf, sizeof buf, 0) > 0) {
                // The start of a BER message: 0x30 for a SEQUENCE, 0x84 for a length in the next
                // four bytes, highest first, then 02 01 01 for message number 1. For 4 MiB the
                // bytes are 30 84 00 40 00 00 02 01 01.
                const unsigned char head[] = {0x30, 0x84, static_cast<unsigned char>(announced >> 24),
                                              static_cast<unsigned char>(announced >> 16),
                                              static_cast<unsigned char>(announced >> 8),
                                              static_cast<unsigned char>(announced), 0x02, 0x01, 0x01};
                ::send(c, head, sizeof head, MSG_NOSIGNAL);
            }
            // Keeps the connection open without sending more, so the client has to decide by the
            // size alone or run into its time-out of 2 seconds.
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        });
        Context ctx;
        qxtest::writeFile(ctx.dir.file("tk.conf"), std::string("[QXTK_OPTION]\nTIME_OUT = 2\n"));
        std::string conf = ctx.dir.file("tk.conf");
        ASSERT_EQ(QXTK_API_SetConfFile(ctx.h, const_cast<char*>(conf.c_str())), 0u);
        PPlainText list;
        const auto t0 = std::chrono::steady_clock::now();
        // A cap of 1 MiB (and the message's framing beside it).
        EXPECT_NE(qxtk::downloadDataByLDAP(ctx.ctx(), "T", "127.0.0.1", port, "cn=X,c=KR", "cacertificate", &list,
                                           1024 * 1024),
                  0u);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ::shutdown(fd, SHUT_RDWR);
        // The listening socket is shut down first, so the thread is released even if the client
        // never connected; otherwise the join would wait in accept for good.
        server.join();
        ::close(fd);
        // The margin of 64 KiB leaves room for the framing. The limit is 1,048,576 + 65,536 =
        // 1,114,112: 4 MiB is past it and must fail within a second, 1 MiB is not and runs to the
        // time-out.
        if (announced > 0x00100000ul + 0x10000ul)
            EXPECT_LT(waited, 1.0) << announced;  // refused at the head
        else
            EXPECT_GE(waited, 1.5) << announced;  // within the cap: waited for, until the time-out
        EXPECT_EQ(list.count(), 0);
    }
}

TEST(LdapValues, SkipsNullEmptyAndArmouredValues) {
    // Only an empty value and exactly "NULL" are skipped. "NUL" and "NULLx" show that the whole
    // value is compared, length included, and not just its beginning.
    const char* raw[] = {"", "NULL", "NUL", "NULLx", "data"};
    berval b[5];
    berval* vals[6];
    for (int i = 0; i < 5; ++i) {
        b[i].bv_len = std::strlen(raw[i]);
        b[i].bv_val = const_cast<char*>(raw[i]);
        vals[i] = &b[i];
    }
    // The list ends with a null pointer, the form in which the LDAP library returns values.
    vals[5] = nullptr;
    Context ctx;
    ByteString out;
    const unsigned int expect[] = {6008, 6008, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(qxtk::getIndexedAttribute(ctx.ctx(), vals, i, &out), expect[i]) << i;
        if (expect[i] == 0) {
            EXPECT_EQ(text(out), raw[i]);
        }
    }
    // A skipped value stores nothing.
    EXPECT_EQ(ctx.ctx()->nErrCode, 0u);
}

TEST(LdapFetch, UsableValuesInTheDirectorysOrder) {
    Servers& s = servers();
    ASSERT_TRUE(s.ldap().ok()) << s.ldap().error();
    Context ctx;
    PPlainText list;
    ASSERT_EQ(qxtk::downloadDataByLDAP(ctx.ctx(), "T", "127.0.0.1", s.ldapPort, "cn=Data,o=QXTest,c=KR",
                                       "signcertificate", &list),
              0u)
        << errorTextUtf8(ctx.h);
    std::vector<std::string> want = dirtest::ldapsearchValues(s.ldapPort, "cn=Data,o=QXTest,c=KR", "signCertificate");
    ASSERT_EQ(want.size(), 4u);
    // Makes sure the directory really holds the values to be skipped; without them the count of 2
    // below would prove nothing.
    EXPECT_EQ(want[0], "NULL");
    ASSERT_EQ(list.count(), 2);
    // The first usable value is the directory's third: the skipped ones leave no gaps in the list,
    // and the others keep their order.
    EXPECT_EQ(text(list.get(0)), want[2]);
    EXPECT_EQ(text(list.get(1)), want[3]);
}

struct LdapErrorCase {
    std::string name;
    std::string host;
    int port;  // 0: slapd's, -1: port 0, -2: a port nobody listens on
    std::string dn;
    std::string attribute;
    unsigned int rc;
    std::string tail;  // the end of the stored text
};
void PrintTo(const LdapErrorCase& c, std::ostream* os) { *os << c.name; }

class LdapErrors : public ::testing::TestWithParam<LdapErrorCase> {};

TEST_P(LdapErrors, FramedMessages) {
    Servers& s = servers();
    ASSERT_TRUE(s.ldap().ok()) << s.ldap().error();
    const LdapErrorCase& c = GetParam();
    // Relies on ldap() having been called above, since only then is s.ldapPort set. The free port
    // for -2 is looked up only when the row asks for it.
    int port = c.port == 0 ? s.ldapPort : c.port == -1 ? 0 : dirtest::freePort();
    Context ctx;
    PPlainText list;
    EXPECT_EQ(qxtk::downloadDataByLDAP(ctx.ctx(), "F", c.host.c_str(), port, c.dn.c_str(), c.attribute.c_str(), &list),
              c.rc);
    EXPECT_EQ(list.count(), 0);
    std::string head = "[F] 접속 정보 : ldap://" + c.host + ":" + std::to_string(port) + "/" + c.dn + "?" + c.attribute +
                       " - ";
    std::string msg = errorTextUtf8(ctx.h);
    EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
    // Looked for anywhere in the text, as the LDAP library's own wording may follow the part that
    // is fixed here.
    EXPECT_NE(msg.find(c.tail), std::string::npos) << msg;
}

// ldap_init does not connect, so a port without a listener is noticed only by the search and gives
// 6005, while an empty host or port 0 is refused earlier with 6002. 0xffffffff is the library's -1
// for an unreachable server, printed as 32 unsigned bits. 6008 has two texts: one for an entry
// without the attribute, one for an entry whose values were all skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, LdapErrors,
    ::testing::Values(
        LdapErrorCase{"only_skipped_values", "127.0.0.1", 0, "cn=Junk,o=QXTest,c=KR", "signcertificate", 6008,
                      " - 해당 위치에 게시된 데이터가 없습니다."},
        LdapErrorCase{"no_such_entry", "127.0.0.1", 0, "cn=Nobody,o=QXTest,c=KR", "cacertificate", 6005,
                      "LDAP 함수 ldap_search_s 실패 <ldaplib> errcode=0x20,msg=No such object"},
        LdapErrorCase{"attribute_absent", "127.0.0.1", 0, "cn=User,o=QXTest,c=KR", "cacertificate", 6008,
                      "찾고자 하는 데이터가 해당 엔트리에 존재하지 않습니다."},
        LdapErrorCase{"server_down", "127.0.0.1", -2, "cn=CA1,o=QXTest,c=KR", "cacertificate", 6005,
                      "LDAP 함수 ldap_search_s 실패 <ldaplib> errcode=0xffffffff"},
        LdapErrorCase{"empty_host", "", 0, "cn=CA1,o=QXTest,c=KR", "cacertificate", 6002, "LDAP 함수 ldap_init 실패"},
        LdapErrorCase{"port_zero", "127.0.0.1", -1, "cn=CA1,o=QXTest,c=KR", "cacertificate", 6002,
                      "LDAP 함수 ldap_init 실패"}),
    qxtest::ByName());

// ---------------------------------------------------------------------------
// QXTK_QXAP_GetDataByURL

struct TypeCase {
    std::string name;
    int type;
    std::string dn;
    std::string attribute;  // as ldapsearch names it
    int index;              // which of ldapsearch's values is returned
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class GetDataByURL : public ::testing::TestWithParam<TypeCase> {};

TEST_P(GetDataByURL, LdapTypes) {
    Servers& s = servers();
    ASSERT_TRUE(s.ldap().ok()) << s.ldap().error();
    const TypeCase& c = GetParam();
    Context ctx;
    // The attribute part of the address is ignored: the type decides.
    std::string url = s.ldapUrl(c.dn + "?userCertificate");
    BINSTR out{nullptr, 0};
    ASSERT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, c.type, const_cast<char*>(url.c_str()), &out), 0u) << errorTextUtf8(ctx.h);
    std::vector<std::string> want = dirtest::ldapsearchValues(s.ldapPort, c.dn, c.attribute);
    // Stops the test before an index past the end, which an empty answer from ldapsearch would
    // otherwise cause.
    ASSERT_GT(want.size(), static_cast<size_t>(c.index));
    EXPECT_EQ(str(out), want[static_cast<size_t>(c.index)]);
    QXTK_BINSTR_Delete(&out);
}

// Types 2 and 3 read the same attribute and differ in the value they pick: cn=User holds the km
// certificate at 0 and the sign one at 1. cn=Plain has a single certificate, and type 2 still
// returns it. Type 6 falls back to authorityRevocationList when the entry has no
// certificateRevocationList.
INSTANTIATE_TEST_SUITE_P(
    Table, GetDataByURL,
    ::testing::Values(TypeCase{"ca_certificate", 1, "cn=CA1,o=QXTest,c=KR", "cACertificate", 0},
                      TypeCase{"sign_skips_km", 2, "cn=User,o=QXTest,c=KR", "userCertificate", 1},
                      TypeCase{"km_first", 3, "cn=User,o=QXTest,c=KR", "userCertificate", 0},
                      TypeCase{"sign_none_fits_last", 2, "cn=Plain,o=QXTest,c=KR", "userCertificate", 0},
                      TypeCase{"arl", 5, "cn=Root,o=QXTest,c=KR", "authorityRevocationList", 0},
                      TypeCase{"crl", 6, "cn=CA1,o=QXTest,c=KR", "certificateRevocationList", 0},
                      TypeCase{"crl_entry_with_arl_only", 6, "cn=Root,o=QXTest,c=KR", "authorityRevocationList", 0},
                      TypeCase{"delta_crl", 7, "cn=CA1,o=QXTest,c=KR", "deltaRevocationList", 0},
                      TypeCase{"trust_list", 8, "cn=Data,o=QXTest,c=KR", "certificateTrustList", 0}),
    qxtest::ByName());

TEST(GetDataByURLChecks, ArgumentsTypesAndHttp) {
    Servers& s = servers();
    ASSERT_TRUE(s.ldap().ok()) << s.ldap().error();
    Context ctx;
    BINSTR out{nullptr, 0};
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, nullptr, &out), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetDataByURL] 획득할 데이터의 게시 위치를 지정해 주세요.");
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(""), &out), 1004u);
    std::string url = s.ldapUrl("cn=CA1,o=QXTest,c=KR");
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(url.c_str()), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetDataByURL] pData의 포인터가 NULL입니다.");
    // Type 4 is refused for an LDAP address, as are numbers outside 1 to 8. Over HTTP the same
    // type 4 is accepted further down, since there the path alone names the data.
    for (int type : {0, 4, 9, -1}) {
        EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, type, const_cast<char*>(url.c_str()), &out), 6009u) << type;
    }
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_QXAP_GetDataByURL] 지원되지 않는 데이터 종류입니다.");
    EXPECT_EQ(out.data, nullptr);
    std::string http = s.http.url("/sign.der");
    ASSERT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 4, const_cast<char*>(http.c_str()), &out), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(str(out), s.signDer);
    // The context has been through several failures by now; a call that succeeds must clear the
    // stored code.
    EXPECT_EQ(ctx.ctx()->nErrCode, 0u);
    QXTK_BINSTR_Delete(&out);
    // Raw line breaks in the address are refused by the split with 6000, so the text after them
    // does not become header lines of a request.
    std::string injected = s.http.url("/sign.der HTTP/1.0\r\nX-Injected: 1\r\n\r\n");
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(injected.c_str()), &out), 6000u);
    std::string ftp = "ftp://127.0.0.1/x";
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(ctx.h, 1, const_cast<char*>(ftp.c_str()), &out), 6001u);
    // The missing context is found before the address is looked at: the same ftp address gave 6001
    // above and gives 1001 here.
    EXPECT_EQ(QXTK_QXAP_GetDataByURL(nullptr, 1, const_cast<char*>(ftp.c_str()), &out), 1001u);
}

}  // namespace
