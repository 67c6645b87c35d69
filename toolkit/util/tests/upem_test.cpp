// PEM armour: exact layout of what we write, openssl reading it, and our
// decoders reading what openssl writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "UPEM.h"
#include "ByteStringHex.h"

using B514Q::ByteString;

namespace {

ByteString bs(const std::string& s) { return qxtest::bsText(s); }
ByteString bs(const std::vector<uint8_t>& v) { return qxtest::bsOf(v); }
std::string str(const ByteString& b) { return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength())); }
std::vector<uint8_t> vec(const ByteString& b) { return qxtest::vecOf(b); }

// One set of objects made by the openssl command line for the whole suite.
class UPEMOpenssl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir.reset(new qxtest::TempDir);
        const std::string d = qxtest::shq(s_dir->path());
        std::string cmd = "cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem"
                          " -subj /CN=PemTest -days 2"
                          " && printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ndefault_md=sha256\\n"
                          "default_crl_days=30\\n' > ca.cnf && : > index.txt"
                          " && openssl ca -gencrl -batch -config ca.cnf -keyfile key.pem -cert cert.pem -out crl.pem"
                          " && openssl req -new -key key.pem -subj /CN=Req -out req.pem"
                          " && openssl pkey -in key.pem -traditional -out rsakey.pem"
                          " && openssl pkcs8 -topk8 -in key.pem -passout pass:pw -out enckey.pem"
                          " && openssl crl2pkcs7 -nocrl -certfile cert.pem -out p7.pem";
        std::string out;
        s_ok = qxtest::runCommand("(" + cmd + ") 2>&1", &out) == 0;
        if (!s_ok) ADD_FAILURE() << out;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::string file(const std::string& name) { return s_dir->file(name); }
    static std::string text(const std::string& name) {
        auto v = qxtest::readFile(file(name));
        return std::string(v.begin(), v.end());
    }
    // The DER inside an openssl PEM file, decoded by openssl itself.
    static std::vector<uint8_t> derOf(const std::string& name) {
        std::string out = file(name + ".der");
        EXPECT_EQ(0, qxtest::runCommand("sed '/^-----/d' " + qxtest::shq(file(name)) + " | openssl base64 -d -out " +
                                        qxtest::shq(out)));
        return qxtest::readFile(out);
    }

    static std::unique_ptr<qxtest::TempDir> s_dir;
    static bool s_ok;
};
std::unique_ptr<qxtest::TempDir> UPEMOpenssl::s_dir;
bool UPEMOpenssl::s_ok = false;

TEST_F(UPEMOpenssl, ReadsWhatOpensslWrites) {
    ASSERT_TRUE(s_ok);
    struct Case {
        const char* file;
        int type;
        const char* label;
    };
    const Case cases[] = {
        {"cert.pem", 1, "CERTIFICATE"},     {"rsakey.pem", 3, "RSA PRIVATE KEY"},
        {"key.pem", 4, "PRIVATE KEY"},      {"enckey.pem", 5, "ENCRYPTED PRIVATE KEY"},
        {"crl.pem", 6, "X509 CRL"},         {"p7.pem", 7, "PKCS7"},
        {"p7.pem", 9, "PKCS7"},             {"req.pem", 8, "CERTIFICATE REQUEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string pem = text(c.file);
        ASSERT_NE(std::string::npos, pem.find(std::string("-----BEGIN ") + c.label + "-----\n"));
        std::vector<uint8_t> der = derOf(c.file);
        ASSERT_GT(der.size(), 100u);

        ByteString out;
        ASSERT_EQ(0, UPEM::PemDecode(c.type, bs(pem), &out));
        EXPECT_EQ(der, vec(out));
        ByteString any;
        ASSERT_EQ(0, UPEM::PemDecode(bs(pem), &any));
        EXPECT_EQ(der, vec(any));
    }
    // a type whose label is not in the text
    ByteString keep("keep");
    EXPECT_EQ(3, UPEM::PemDecode(1, bs(text("crl.pem")), &keep));
    EXPECT_EQ(3, UPEM::PemDecode(4, bs(text("rsakey.pem")), &keep));
    EXPECT_EQ(3, UPEM::PemDecode(1, bs(text("req.pem")), &keep));
    EXPECT_EQ("keep", str(keep));
}

TEST_F(UPEMOpenssl, OpensslReadsWhatWeWrite) {
    ASSERT_TRUE(s_ok);
    struct Case {
        const char* src;
        int type;
        const char* readCmd;  // openssl sub-command converting PEM to DER
    };
    const Case cases[] = {
        {"cert.pem", 1, "x509"},
        {"crl.pem", 6, "crl"},
        {"req.pem", 8, "req"},
        {"key.pem", 4, "pkcs8 -topk8 -nocrypt"},
        {"p7.pem", 7, "pkcs7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        std::vector<uint8_t> der = derOf(c.src);
        ByteString pem;
        ASSERT_EQ(0, UPEM::PemEncode(c.type, bs(der), &pem));
        EXPECT_NE(std::string::npos, str(pem).find("\r\n"));
        std::string ours = file(std::string("ours-") + c.src);
        qxtest::writeFile(ours, str(pem));
        std::string back = ours + ".der";
        std::string out;
        ASSERT_EQ(0, qxtest::openssl(std::string(c.readCmd) + " -in " + qxtest::shq(ours) + " -outform DER -out " +
                                         qxtest::shq(back),
                                     &out))
            << out;
        EXPECT_EQ(der, qxtest::readFile(back));
    }
    // and openssl can use what it read: the certificate's subject
    std::string subj;
    ASSERT_EQ(0, qxtest::openssl("x509 -noout -subject -in " + qxtest::shq(file("ours-cert.pem")), &subj));
    EXPECT_NE(std::string::npos, subj.find("PemTest"));
}

TEST(UPEM, BareBase64WithLineBreaksFromOpenssl) {
    // openssl base64 wraps at 64 characters with LF; bare decoding drops the breaks
    qxtest::TempDir dir;
    for (size_t n : {1u, 48u, 49u, 1000u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data = qxtest::testBytes(n, static_cast<uint32_t>(n) + 11);
        qxtest::writeFile(dir.file("d.bin"), data);
        std::string wrapped;
        ASSERT_EQ(0, qxtest::runCommand("openssl base64 -in " + qxtest::shq(dir.file("d.bin")), &wrapped));
        ByteString out;
        ASSERT_EQ(0, UPEM::PemDecode(0, bs(wrapped), &out));
        EXPECT_EQ(data, vec(out));
        ASSERT_EQ(0, UPEM::PemDecode(bs(wrapped), &out));
        EXPECT_EQ(data, vec(out));

        // and our bare, CR LF wrapped form is read by openssl
        ByteString ours;
        ASSERT_EQ(0, UPEM::PemEncode(0, bs(data), &ours));
        qxtest::writeFile(dir.file("d.b64"), str(ours) + "\r\n");
        ASSERT_EQ(0, qxtest::runCommand("openssl base64 -d -in " + qxtest::shq(dir.file("d.b64")) + " -out " +
                                        qxtest::shq(dir.file("d.out"))));
        EXPECT_EQ(data, qxtest::readFile(dir.file("d.out")));
    }
}

TEST(UPEM, EncodedLayout) {
    std::vector<uint8_t> d48 = qxtest::testBytes(48, 1);
    ByteString b64_48, pem;
    // 48 bytes: exactly one 64-character line
    ASSERT_EQ(0, UPEM::PemEncode(1, bs(d48), &pem));
    std::string t = str(pem);
    ASSERT_EQ(0, t.find("-----BEGIN CERTIFICATE-----\r\n"));
    std::string body = t.substr(29, 64);
    EXPECT_EQ(std::string::npos, body.find_first_of("\r\n"));
    EXPECT_EQ("-----BEGIN CERTIFICATE-----\r\n" + body + "\r\n-----END CERTIFICATE-----", t);

    // 49 bytes: 64 and 4 characters
    ASSERT_EQ(0, UPEM::PemEncode(1, bs(qxtest::testBytes(49, 1)), &pem));
    t = str(pem);
    size_t a = t.find("\r\n") + 2, b = t.find("\r\n", a), c = t.find("\r\n", b + 2);
    EXPECT_EQ(64u, b - a);
    EXPECT_EQ(4u, c - (b + 2));
    EXPECT_EQ("\r\n-----END CERTIFICATE-----", t.substr(c));

    // every label
    const char* labels[] = {nullptr, "CERTIFICATE", "WTLS CERTIFICATE", "RSA PRIVATE KEY", "PRIVATE KEY",
                            "ENCRYPTED PRIVATE KEY", "X509 CRL", "PKCS7", "NEW CERTIFICATE REQUEST", "PKCS7"};
    for (int type = 1; type <= 9; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(0, UPEM::PemEncode(type, bs("abc"), &pem));
        EXPECT_EQ(std::string("-----BEGIN ") + labels[type] + "-----\r\nYWJj\r\n-----END " + labels[type] + "-----",
                  str(pem));
        ByteString back;
        ASSERT_EQ(0, UPEM::PemDecode(type, pem, &back));
        EXPECT_EQ("abc", str(back));
    }

    // empty DER: BEGIN, CR LF, CR LF, END
    ASSERT_EQ(0, UPEM::PemEncode(6, ByteString(), &pem));
    EXPECT_EQ("-----BEGIN X509 CRL-----\r\n\r\n-----END X509 CRL-----", str(pem));

    // type 0 and unknown numbers: bare Base64, still in 64-character lines
    for (int type : {0, 10, -1}) {
        ASSERT_EQ(0, UPEM::PemEncode(type, bs(qxtest::testBytes(100, 2)), &pem));
        t = str(pem);
        EXPECT_EQ(136u + 2u * 2u, t.size());
        EXPECT_EQ(64u, t.find("\r\n"));
        EXPECT_EQ(std::string::npos, t.find("-----"));
    }
    ASSERT_EQ(0, UPEM::PemEncode(0, ByteString(), &pem));
    EXPECT_EQ(0, pem.getLength());

    // in place
    ByteString inplace("abc");
    ASSERT_EQ(0, UPEM::PemEncode(4, inplace, &inplace));
    EXPECT_EQ("-----BEGIN PRIVATE KEY-----\r\nYWJj\r\n-----END PRIVATE KEY-----", str(inplace));
}

TEST(UPEM, DecodeCases) {
    const std::string body = "YWJj\r\nZGVm";  // "abcdef"
    struct Case {
        int type;  // -100: decode without a type
        std::string pem;
        int rc;
    };
    const Case cases[] = {
        {1, "Bag Attributes\nfriendlyName: x\n-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n", 0},
        {1, "-----BEGIN CERTIFICATE-----\nYWJj\nZGVm\n-----END CERTIFICATE-----", 0},
        {1, "-----BEGIN CERTIFICATE-----\nYWJj   \r\n  ZGVm \n-----END CERTIFICATE-----trailer", 0},
        {1, "-----BEGIN CERTIFICATE-----\nYWJj\t\nZGVm\n-----END CERTIFICATE-----", 2},
        {1, "-----BEGIN CERTIFICATE-----\nYWJ\nZGVm\n-----END CERTIFICATE-----", 2},
        {1, "-----BEGIN CERTIFICATE-----\n" + body + "\n", 4},
        {1, "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END X509 CRL-----", 4},
        {1, "-----BEGIN X509 CRL-----\n" + body + "\n-----END X509 CRL-----", 3},
        {1, body, 3},
        {8, "-----BEGIN CERTIFICATE REQUEST-----\n" + body + "\n-----END CERTIFICATE REQUEST-----", 0},
        {8, "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + body + "\n-----END NEW CERTIFICATE REQUEST-----", 0},
        {8, "-----BEGIN NEW CERTIFICATE REQUEST-----\n" + body + "\n-----END CERTIFICATE REQUEST-----", 4},
        {4, "-----BEGIN RSA PRIVATE KEY-----\n" + body + "\n-----END RSA PRIVATE KEY-----", 3},
        {3, "-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----", 3},
        {4, "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + body + "\n-----END ENCRYPTED PRIVATE KEY-----", 3},
        {0, "YWJj\r\nZGVm\r\n", 0},
        {0, "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----", 2},
        {-100, "-----BEGIN ANY LABEL AT ALL-----\n" + body + "\n-----END SOMETHING ELSE-----\n", 0},
        {-100, "YWJj\nZGVm\n", 0},
        {-100, "YWJj ZGVm", 0},
        {-100, "-----BEGIN X", 3},
        {-100, "-----BEGIN X-----\n" + body, 4},
        {-100, "-----BEGIN X-----\nYWJj\tZGVm\n-----END X-----", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pem);
        ByteString out("keep");
        int rc = c.type == -100 ? UPEM::PemDecode(bs(c.pem), &out) : UPEM::PemDecode(c.type, bs(c.pem), &out);
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.rc == 0 ? "abcdef" : "keep", str(out));
    }
}

TEST(UPEM, TextEndsAtFirstZeroByte) {
    std::string pem = "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----";
    std::string withZero = std::string("-----BEGIN CERTIFICATE-----\nYWJj\n") + '\0' + "-----END CERTIFICATE-----";
    ByteString out;
    EXPECT_EQ(0, UPEM::PemDecode(1, bs(pem), &out));
    EXPECT_EQ(4, UPEM::PemDecode(1, bs(withZero), &out));
    EXPECT_EQ(4, UPEM::PemDecode(bs(withZero), &out));
    std::string bare = std::string("YWJj") + '\0' + "garbage";
    EXPECT_EQ(0, UPEM::PemDecode(0, bs(bare), &out));
    EXPECT_EQ("abc", str(out));
}

TEST(UPEM, DecodeInPlace) {
    ByteString s("-----BEGIN PKCS7-----\r\nYWJj\r\n-----END PKCS7-----");
    ASSERT_EQ(0, UPEM::PemDecode(7, s, &s));
    EXPECT_EQ("abc", str(s));

    const std::string bad = "-----BEGIN PKCS7-----\r\nYW*j\r\n-----END PKCS7-----";
    ByteString t = bs(bad);
    EXPECT_EQ(2, UPEM::PemDecode(7, t, &t));
    EXPECT_EQ(bad, str(t));
    EXPECT_EQ(2, UPEM::PemDecode(t, &t));
    EXPECT_EQ(bad, str(t));

    ByteString u("-----BEGIN A-----\nYWJj\n-----END A-----");
    ASSERT_EQ(0, UPEM::PemDecode(u, &u));
    EXPECT_EQ("abc", str(u));
}

}  // namespace
