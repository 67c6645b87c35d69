// The built-in roots, read by `openssl x509`: subject, serial, validity,
// signature algorithm, key size and exponent, DER size and SHA-256 pin.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXXMLRootCerts.h"
#include "TestUtil.h"

namespace {

// One expected root. The text fields are fragments looked up in openssl's printed output, so they
// must match its spelling and spacing exactly, such as the two blanks in "Aug  3". The two sizes
// depend on each other: 889 DER bytes are 297 groups of three, the last one padded, hence 1188
// characters.
struct RootCase {
    const char* name;
    // Must begin with "subject=". The issuer check skips those eight characters and looks for the
    // rest after "Issuer: ".
    const char* subject;
    const char* serial;
    const char* notBefore;
    const char* notAfter;
    const char* signature;
    const char* keyBits;
    const char* exponent;
    size_t base64Chars;
    size_t derBytes;
    const char* sha256;
};

// Rows stand in the order of builtIn(), since one index picks both the row and the root.
const RootCase kRoots[] = {
    {"KisaRootCA4", "subject=C = KR, O = KISA, OU = Korea Certification Authority Central, CN = KISA RootCA 4",
     "serial=01", "notBefore=Jul 12 09:26:21 2010 GMT", "notAfter=Jul 12 09:26:21 2030 GMT",
     "sha256WithRSAEncryption", "(2048 bit)", "65537 (0x10001)", 1188, 889,
     "a002ff556c601863b08b9aa33a8e6666e97e72bbe552f66eb9f2395c68c7bc98"},
    {"GpkiRootCA1", "subject=C = KR, O = Government of Korea, OU = GPKI, CN = GPKIRootCA1", "serial=01",
     "notBefore=Aug  3 06:52:30 2011 GMT", "notAfter=Aug  3 06:52:30 2031 GMT", "sha256WithRSAEncryption",
     "(2048 bit)", "65537 (0x10001)", 1156, 865,
     "407c276bead2e4af0661ef6697341dec0a1f9434e4eafb2d3d32a90549d9de4a"},
};

class BuiltInRoot : public ::testing::TestWithParam<size_t> {};

TEST_P(BuiltInRoot, MatchesTheTable) {
    const RootCase& want = kRoots[GetParam()];
    const std::vector<std::string>& roots = QXXMLRootCerts::builtIn();
    // Asserted before indexing: a root added or removed without its row stops the test here.
    ASSERT_EQ(roots.size(), sizeof(kRoots) / sizeof(kRoots[0]));
    const std::string& b64 = roots[GetParam()];
    EXPECT_EQ(b64.size(), want.base64Chars);

    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("root.b64"), b64 + "\n");
    std::string out;
    // The root is one long line, and -A makes openssl read it as such.
    ASSERT_EQ(qxtest::openssl("base64 -d -A -in " + qxtest::shq(dir.file("root.b64")) + " -out " +
                                  qxtest::shq(dir.file("root.der")),
                              &out),
              0)
        << out;
    EXPECT_EQ(qxtest::readFile(dir.file("root.der")).size(), want.derBytes);
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(dir.file("root.der")) +
                                  " -noout -subject -serial -dates -text",
                              &out),
              0)
        << out;
    // The last entry is not from the table: every root has to be marked as a CA.
    for (const char* field : {want.subject, want.serial, want.notBefore, want.notAfter, want.signature, want.keyBits,
                              want.exponent, "CA:TRUE"}) {
        EXPECT_NE(out.find(field), std::string::npos) << field << "\n" << out;
    }
    // Self-signed: issuer equals subject and openssl verifies it against itself.
    EXPECT_NE(out.find(std::string("Issuer: ") + (want.subject + 8)), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + qxtest::shq(dir.file("root.der")) + " -out " +
                                  qxtest::shq(dir.file("root.pem")),
                              &out),
              0);
    // The check of dates is turned off so that the result does not depend on the day the test
    // runs.
    EXPECT_EQ(qxtest::openssl("verify -no_check_time -CAfile " + qxtest::shq(dir.file("root.pem")) + " " +
                                  qxtest::shq(dir.file("root.pem")),
                              &out),
              0)
        << out;
    // With -r the digest comes first on the line, and a SHA-256 in hex fills its first 64
    // characters.
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -r " + qxtest::shq(dir.file("root.der")), &out), 0);
    EXPECT_EQ(out.substr(0, 64), want.sha256);
}

// The values are indexes into kRoots, so a new row needs its index here as well.
INSTANTIATE_TEST_SUITE_P(Table, BuiltInRoot, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(kRoots[i.param].name); });

// An empty list brings the built-in roots back. Without that last step the replacement would stay
// in force for later tests in the same process.
TEST(RootSeam, ReplacesAndRestores) {
    QXXMLRootCerts::replaceForTesting({"AAAA"});
    EXPECT_EQ(QXXMLRootCerts::current(), std::vector<std::string>{"AAAA"});
    QXXMLRootCerts::replaceForTesting({});
    EXPECT_EQ(QXXMLRootCerts::current(), QXXMLRootCerts::builtIn());
}

}  // namespace
