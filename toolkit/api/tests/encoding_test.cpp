// Byte-string records and the PEM and Base64 exports, against RFC 4648's
// vectors and the openssl command line in both directions.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CaseName.h"
#include "OpensslCa.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::str;

namespace {

std::string readText(const std::string& path) {
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}

TEST(BinStr, CreateSetDelete) {
    EXPECT_EQ(QXTK_BINSTR_Create(nullptr), 1004u);
    BINSTR b;
    b.data = reinterpret_cast<unsigned char*>(0x1);
    b.length = 99;
    ASSERT_EQ(QXTK_BINSTR_Create(&b), 0u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0);

    unsigned char three[] = {1, 2, 3};
    ASSERT_EQ(QXTK_BINSTR_SetData(three, 3, &b), 0u);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.length, 3);
    EXPECT_EQ(std::memcmp(b.data, three, 3), 0);
    EXPECT_EQ(b.data[3], 0);  // the byte after the data

    // Filling again releases the old buffer first (the leak checker watches).
    ASSERT_EQ(QXTK_BINSTR_SetData(three, 2, &b), 0u);
    EXPECT_EQ(b.length, 2);

    // Null bytes or length 0 empty the record.
    ASSERT_EQ(QXTK_BINSTR_SetData(nullptr, 5, &b), 0u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0);
    ASSERT_EQ(QXTK_BINSTR_SetData(three, 3, &b), 0u);
    ASSERT_EQ(QXTK_BINSTR_SetData(three, 0, &b), 0u);
    EXPECT_EQ(b.data, nullptr);

    // A negative length is refused and the record left as it was.
    ASSERT_EQ(QXTK_BINSTR_SetData(three, 3, &b), 0u);
    EXPECT_EQ(QXTK_BINSTR_SetData(three, -1, &b), 1004u);
    EXPECT_EQ(b.length, 3);
    EXPECT_EQ(QXTK_BINSTR_SetData(three, 3, nullptr), 1004u);

    ASSERT_EQ(QXTK_BINSTR_Delete(&b), 0u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0);
    EXPECT_EQ(QXTK_BINSTR_Delete(&b), 0u);
    EXPECT_EQ(QXTK_BINSTR_Delete(nullptr), 1004u);
}

TEST(BinStr, DeleteFreesWhateverTheLengthSays) {
    BINSTR b{nullptr, 0};
    unsigned char bytes[] = {9, 9};
    ASSERT_EQ(QXTK_BINSTR_SetData(bytes, 2, &b), 0u);
    b.length = 0;  // a caller that reset the length: the buffer is still freed
    ASSERT_EQ(QXTK_BINSTR_Delete(&b), 0u);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_EQ(QXTK_BINSTR_SetData(bytes, 2, &b), 0u);
    b.length = -4;
    ASSERT_EQ(QXTK_BINSTR_Delete(&b), 0u);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0);
}

// RFC 4648 section 10.
struct B64Case {
    const char* name;
    const char* plain;
    const char* encoded;
};
void PrintTo(const B64Case& c, std::ostream* os) { *os << c.name; }
class Rfc4648 : public ::testing::TestWithParam<B64Case> {};
TEST_P(Rfc4648, BothWays) {
    const B64Case& c = GetParam();
    Context ctx;
    std::string plain(c.plain), enc(c.encoded);
    BINSTR in = bin(plain), out{nullptr, 0};
    ASSERT_EQ(QXTK_BASE64_Encode(ctx.h, &in, &out), 0u);
    EXPECT_EQ(str(out), enc);
    EXPECT_EQ(out.data[out.length], 0);
    BINSTR text = bin(enc), back{nullptr, 0};
    ASSERT_EQ(QXTK_BASE64_Decode(ctx.h, &text, &back), 0u);
    EXPECT_EQ(str(back), plain);
    QXTK_BINSTR_Delete(&out);
    QXTK_BINSTR_Delete(&back);
}
INSTANTIATE_TEST_SUITE_P(Vectors, Rfc4648,
                         ::testing::Values(B64Case{"f", "f", "Zg=="}, B64Case{"fo", "fo", "Zm8="},
                                           B64Case{"foo", "foo", "Zm9v"}, B64Case{"foob", "foob", "Zm9vYg=="},
                                           B64Case{"fooba", "fooba", "Zm9vYmE="},
                                           B64Case{"foobar", "foobar", "Zm9vYmFy"}),
                         qxtest::ByName());

TEST(Base64, RandomDataAgainstOpenssl) {
    Context ctx;
    qxtest::TempDir d;
    for (size_t n : {1u, 2u, 3u, 47u, 48u, 1000u, 8193u}) {
        std::vector<uint8_t> data = qxtest::testBytes(n, static_cast<uint32_t>(n));
        qxtest::writeFile(d.file("bin"), data);
        std::string theirs;
        ASSERT_EQ(qxtest::openssl("base64 -A -in " + qxtest::shq(d.file("bin")), &theirs), 0);
        while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
        BINSTR in{data.data(), static_cast<int>(n)}, out{nullptr, 0};
        ASSERT_EQ(QXTK_BASE64_Encode(ctx.h, &in, &out), 0u);
        EXPECT_EQ(str(out), theirs) << n;
        // What we write, openssl reads.
        qxtest::writeFile(d.file("ours.b64"), str(out));
        ASSERT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(d.file("ours.b64")) + " -out " +
                                  qxtest::shq(d.file("back"))),
                  0);
        EXPECT_EQ(qxtest::readFile(d.file("back")), data) << n;
        // What openssl writes, we read.
        BINSTR text = bin(theirs), back{nullptr, 0};
        ASSERT_EQ(QXTK_BASE64_Decode(ctx.h, &text, &back), 0u);
        EXPECT_EQ(std::vector<uint8_t>(back.data, back.data + back.length), data) << n;
        QXTK_BINSTR_Delete(&out);
        QXTK_BINSTR_Delete(&back);
    }
}

TEST(Pem, FortyEightBytes) {
    Context ctx;
    std::string data(48, '\x5a');
    BINSTR in = bin(data), out{nullptr, 0};
    ASSERT_EQ(QXTK_PEM_Encode(ctx.h, 1, &in, &out), 0u);
    std::string b64 = str(out).substr(29, 64);
    EXPECT_EQ(str(out), "-----BEGIN CERTIFICATE-----\r\n" + b64 + "\r\n-----END CERTIFICATE-----");
    EXPECT_EQ(b64.size(), 64u);
    ASSERT_EQ(QXTK_PEM_Encode(ctx.h, 0, &in, &out), 0u);
    EXPECT_EQ(str(out), b64);
    // Labels of the types.
    const char* labels[] = {nullptr, "CERTIFICATE", "WTLS CERTIFICATE", "X509 CRL", "PKCS7", "PKCS7"};
    for (int t = 1; t <= 5; ++t) {
        ASSERT_EQ(QXTK_PEM_Encode(ctx.h, t, &in, &out), 0u);
        EXPECT_EQ(str(out).rfind(std::string("-----BEGIN ") + labels[t] + "-----\r\n", 0), 0u) << t;
    }
    // The label of what is decoded is not checked; without armour the text is Base64.
    std::string armoured = "-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + b64.substr(0, 32) + "\n " + b64.substr(32) +
                           "\r\n-----END ENCRYPTED PRIVATE KEY-----\n";
    BINSTR text = bin(armoured), back{nullptr, 0};
    ASSERT_EQ(QXTK_PEM_Decode(ctx.h, &text, &back), 0u);
    EXPECT_EQ(str(back), data);
    std::string wrapped = b64.substr(0, 20) + "\r\n" + b64.substr(20);
    text = bin(wrapped);
    ASSERT_EQ(QXTK_PEM_Decode(ctx.h, &text, &back), 0u);
    EXPECT_EQ(str(back), data);
    QXTK_BINSTR_Delete(&out);
    QXTK_BINSTR_Delete(&back);
}

TEST(Pem, FailureLeavesTheResult) {
    Context ctx;
    std::string kept = "kept";
    BINSTR out{nullptr, 0};
    ASSERT_EQ(QXTK_BINSTR_SetData(reinterpret_cast<unsigned char*>(&kept[0]), 4, &out), 0u);
    std::string bad = "-----BEGIN X-----\nQUJD";
    BINSTR in = bin(bad);
    EXPECT_EQ(QXTK_PEM_Decode(ctx.h, &in, &out), 5503u);
    EXPECT_EQ(str(out), "kept");
    QXTK_BINSTR_Delete(&out);
}

// Files that openssl writes as PEM decode to the bytes of its DER output; our
// certificate PEM is openssl's (line ends aside) and openssl reads it.
class PemOpenssl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qxtest::TempDir;
        ca = new qxtest::OpensslCa(*dir, "rsa:2048", "/CN=Api PEM CA");
        ASSERT_TRUE(ca->ok()) << ca->error();
        ASSERT_TRUE(ca->issue("leaf", "rsa:2048", "/CN=leaf", "0102"));
        ASSERT_TRUE(ca->crl("crl", "R\t301231235959Z\t240101000000Z,keyCompromise\t0102\tunknown\t/CN=leaf\n"));
    }
    static void TearDownTestSuite() {
        delete ca;
        delete dir;
    }
    static std::string f(const std::string& n) { return dir->file(n); }
    static qxtest::TempDir* dir;
    static qxtest::OpensslCa* ca;
};
qxtest::TempDir* PemOpenssl::dir = nullptr;
qxtest::OpensslCa* PemOpenssl::ca = nullptr;

TEST_F(PemOpenssl, TheirPemIsTheirDer) {
    struct {
        const char* name;
        std::string pemArgs, derArgs;
    } rows[] = {
        {"x509", "x509 -in " + f("leaf.pem") + " -outform PEM", "x509 -in " + f("leaf.pem") + " -outform DER"},
        {"crl", "crl -in " + f("crl.pem") + " -outform PEM", "crl -in " + f("crl.pem") + " -outform DER"},
        {"pkcs7", "crl2pkcs7 -in " + f("crl.pem") + " -certfile " + f("leaf.pem") + " -outform PEM",
         "crl2pkcs7 -in " + f("crl.pem") + " -certfile " + f("leaf.pem") + " -outform DER"},
        {"pkcs8", "pkcs8 -topk8 -in " + f("leaf.key") + " -passout pass:pw -v2 aes-128-cbc -outform PEM",
         ""},
    };
    Context ctx;
    for (const auto& r : rows) {
        std::string pem;
        ASSERT_EQ(qxtest::openssl(r.pemArgs + " -out " + f("t.pem")), 0) << r.name;
        pem = readText(f("t.pem"));
        std::vector<uint8_t> der;
        if (!r.derArgs.empty()) {
            ASSERT_EQ(qxtest::openssl(r.derArgs + " -out " + f("t.der")), 0) << r.name;
        } else {
            // The encrypted key's DER: the same file converted by openssl.
            ASSERT_EQ(qxtest::openssl("asn1parse -in " + f("t.pem") + " -out " + f("t.der") + " -noout"), 0);
        }
        der = qxtest::readFile(f("t.der"));
        BINSTR in = bin(pem), out{nullptr, 0};
        ASSERT_EQ(QXTK_PEM_Decode(ctx.h, &in, &out), 0u) << r.name;
        EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length), der) << r.name;
        QXTK_BINSTR_Delete(&out);
    }
}

TEST_F(PemOpenssl, OurCertificatePemIsTheirs) {
    Context ctx;
    std::vector<uint8_t> der = qxtest::readFile(f("leaf.der"));
    BINSTR in{der.data(), static_cast<int>(der.size())}, out{nullptr, 0};
    ASSERT_EQ(QXTK_PEM_Encode(ctx.h, 1, &in, &out), 0u);
    std::string ours = str(out);
    std::string lf;
    for (size_t i = 0; i < ours.size(); ++i)
        if (!(ours[i] == '\r' && i + 1 < ours.size() && ours[i + 1] == '\n')) lf += ours[i];
    lf += "\n";
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("leaf.der") + " -inform DER -outform PEM -out " + f("their.pem")), 0);
    EXPECT_EQ(lf, readText(f("their.pem")));
    // openssl reads ours as it is (CR LF, no final line end).
    qxtest::writeFile(f("ours.pem"), ours);
    ASSERT_EQ(qxtest::openssl("x509 -in " + f("ours.pem") + " -outform DER -out " + f("ours.der")), 0);
    EXPECT_EQ(qxtest::readFile(f("ours.der")), der);
    QXTK_BINSTR_Delete(&out);
}

}  // namespace
