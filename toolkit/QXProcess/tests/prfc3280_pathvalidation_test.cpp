// The RFC 3280 validator's own contract: inputs, trust anchors, composition
// (also over hostile CA sets: loops, missing issuers, large and broken sets),
// per-position getters and the error entries.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "PRFC3280_PathValidation.h"
#include "PathTestUtil.h"
#include "TestUtil.h"
#include "X509_CERT_INFO.h"

namespace {

using qxpath::caSet;
using qxpath::fileBytes;

const std::string kCerts = std::string(QX_VECTORS_DIR) + "/pkits/certs/";

B514Q::ByteString pkits(const char* name) { return fileBytes(kCerts + name + ".crt"); }

// Building a std::string from a char* stops at the first zero byte, so this suits error messages
// only. DER values are compared with == or through hexOf instead.
std::string text(const B514Q::ByteString& b) { return static_cast<char*>(b); }

// The object is default-initialised, so a scalar the constructor skipped would hold an
// indeterminate value. The inhibit value starts at -1 because 0 is a legitimate skip count in an
// inhibitAnyPolicy extension and could not also mean "not set".
TEST(X509CertInfo, ConstructorSetsTheScalars) {
    X509_CERT_INFO info;
    EXPECT_EQ(info.nInhibitAnyPolicy, -1);
    EXPECT_EQ(info.tNotBefore, 0);
    EXPECT_EQ(info.tNotAfter, 0);
    EXPECT_EQ(info.ucCriticalFlags, 0);
    EXPECT_TRUE(info.bsCert.isEmpty());
}

// The margins keep the outcome independent of how fast the test runs: an hour ahead is still the
// future when the call compares it with the clock, and ten seconds back is already the past.
TEST(PathInputs, ValidationTimeNotInTheFuture) {
    PRFC3280_PathValidation v;
    EXPECT_EQ(v.setValidationTime(time(nullptr) + 3600), 1);
    EXPECT_NE(text(v.getErrorInfo()).find("The time is not point in the past."), std::string::npos);
    EXPECT_EQ(v.setValidationTime(0), 0);
    EXPECT_EQ(v.setValidationTime(time(nullptr) - 10), 0);
}

// The second argument is the separator between the arcs of the identifier. Text that is no object
// identifier ends with 2.
TEST(PathInputs, InitialPolicyWithDots) {
    PRFC3280_PathValidation v;
    EXPECT_EQ(v.addUser_initial_policy("2.16.840.1.101.3.2.1.48.1", '.'), 0);
    EXPECT_EQ(v.addUser_initial_policy("no oid", '.'), 2);
}

// googletest builds a new fixture object for each test, so every test starts with a validator that
// has a validation time but neither a path nor a trust anchor. The three certificates form one
// chain: anchor issued ca, and ca issued ee.
class GoodPath : public ::testing::Test {
protected:
    void SetUp() override {
        anchor = pkits("TrustAnchorRootCertificate");
        ca = pkits("GoodCACert");
        ee = pkits("ValidCertificatePathTest1EE");
        // 1577836800 is 1 January 2020, 00:00 UTC. A fixed instant keeps the verdicts on these
        // stored certificates from changing with the clock.
        v.setValidationTime(1577836800);
    }
    B514Q::ByteString anchor, ca, ee;
    PRFC3280_PathValidation v;
};

// The steps share one validator and build on each other: composing gives the positions, the trust
// check looks at the root, validation fills the per-position fields, and only then are the getters
// read. Moving a step changes the codes expected after it.
TEST_F(GoodPath, ComposeTrustVerifyAndGetters) {
    // The CA set in any order: composition finds the links.
    B514Q::ByteString set = caSet({ca, anchor});
    // The end certificate is passed on its own, apart from the CA set. Here the set lists the
    // anchor last, yet it must come out at position 0.
    ASSERT_EQ(v.composeCertPath(ee, set), 0) << text(v.getErrorInfo());
    // Positions run from the root to the end certificate: 0 is anchor, 1 is ca and 2 is ee, hence
    // a count of 3.
    EXPECT_EQ(v.getCertCnt(), 3);
    EXPECT_TRUE(v.getCert(0) == anchor);
    EXPECT_TRUE(v.getCert(2) == ee);
    // The composed path is returned as a CA set in root-first order and leaves out the end
    // certificate, so it equals caSet({anchor, ca}) although the input was {ca, anchor}.
    EXPECT_TRUE(v.getComposedCertPath() == caSet({anchor, ca}));

    // The flag starts at the opposite of the next expected answer, so the call that returns 0 has
    // to write it for the check to pass.
    bool trusted = true;
    EXPECT_EQ(v.trustRootCert(&trusted), 1);  // no anchor yet
    // ca is part of the path, but at position 1. Only the root at position 0 is compared with the
    // anchors, so the answer is "not trusted". That is a result and not an error, which is why the
    // code is 0 while the flag is false.
    v.addTrustAnchor(ca);
    ASSERT_EQ(v.trustRootCert(&trusted), 0);
    EXPECT_FALSE(trusted);
    // Anchors accumulate: this one joins ca, and one match among them is enough.
    v.addTrustAnchor(anchor);
    ASSERT_EQ(v.trustRootCert(&trusted), 0);
    EXPECT_TRUE(trusted);

    EXPECT_TRUE(v.getSerialNum(1).isEmpty());  // filled by validation
    ASSERT_EQ(v.verifyCert(0), 0) << text(v.getErrorInfo());
    // Validation fills the fields of the certificates below the root only. Position 0 stays empty
    // even after success, so an empty serial number there does not mean that validation was
    // skipped.
    EXPECT_TRUE(v.getSerialNum(0).isEmpty());
    EXPECT_EQ(qxtest::hexOf(v.getSerialNum(1)), "02");
    EXPECT_EQ(qxtest::hexOf(v.getSerialNum(2)), "01");
    EXPECT_TRUE(v.getErrForUser().isEmpty());

    // With three certificates the valid positions are 0 to 2, so 3 is the first one out of range.
    // The getter's failure is read from getErrorCode, as an empty result alone could also mean
    // that the certificate has no such extension.
    v.getCRLDPs(3);
    EXPECT_EQ(v.getErrorCode(), 2);
    EXPECT_NE(text(v.getErrorInfo()).find("The index(3) exceed the certCount(3)."), std::string::npos);
}

// SetUp supplies certificates and a time but composes nothing, so each call that needs a path has
// to refuse with a code of its own.
TEST_F(GoodPath, NoPathYet) {
    v.getOCSPURL(0);
    EXPECT_EQ(v.getErrorCode(), 1);
    EXPECT_NE(text(v.getErrorInfo()).find("getOCSPURL-m_pCertInfo(1),First, Compose Cert path"), std::string::npos);
    EXPECT_EQ(v.verifyCert(0), 1);
    bool trusted = false;
    // The anchor has to be added first. trustRootCert looks for anchors before it looks for a
    // path: without an anchor it ends with 1, as in ComposeTrustVerifyAndGetters, and only with
    // one does the missing path show as 2.
    v.addTrustAnchor(anchor);
    EXPECT_EQ(v.trustRootCert(&trusted), 2);
}

// A set that lacks the issuer and a set with no certificate at all end alike, with 7. The anchor
// alone does not help, since ee was issued by ca and not by anchor.
TEST_F(GoodPath, MissingIssuerAndEmptySet) {
    B514Q::ByteString onlyAnchor = caSet({anchor});
    EXPECT_EQ(v.composeCertPath(ee, onlyAnchor), 7);
    EXPECT_NE(text(v.getErrorInfo()).find("The Building path is failed."), std::string::npos);
    B514Q::ByteString empty = caSet({});
    EXPECT_EQ(v.composeCertPath(ee, empty), 7);
    // A failed composition leaves no partial path behind: the count is 0, not 1 for the end
    // certificate.
    EXPECT_EQ(v.getCertCnt(), 0);

    // Taken as given, an empty set leaves the certificate alone as its root.
    ASSERT_EQ(v.setComposedCertPath(anchor, empty), 0);
    EXPECT_EQ(v.getCertCnt(), 1);
    // 30 00 is a DER SEQUENCE of length zero. With no CA above the certificate the result is still
    // a well-formed set, not an empty byte string.
    EXPECT_EQ(qxtest::hexOf(v.getComposedCertPath()), "3000");
    // With a single certificate there is no link below the root to check, and validation succeeds.
    EXPECT_EQ(v.verifyCert(0), 0) << text(v.getErrorInfo());
}

TEST_F(GoodPath, BrokenInputsEndWithACode) {
    // These five bytes are well-formed DER, a SEQUENCE holding the INTEGER 1. Reading the set
    // therefore succeeds and the failure comes at its element, which gives 5. The OCTET STRING
    // below is refused one step earlier, as the set itself, with 1.
    B514Q::ByteString garbage = qxtest::bsHex("3003020101");
    EXPECT_EQ(v.composeCertPath(ee, garbage), 5);  // the element is no certificate
    B514Q::ByteString notASequence = qxtest::bsHex("0401ff");
    EXPECT_EQ(v.composeCertPath(ee, notASequence), 1);
    B514Q::ByteString set = caSet({anchor, ca});
    // Cutting ten bytes off the end leaves the outer length field claiming more than is there. The
    // set is sound in this call, so code 4 belongs to the end certificate.
    B514Q::ByteString truncated(ee.getBuffer(), ee.getLength() - 10);
    EXPECT_EQ(v.composeCertPath(truncated, set), 4);
    bool issuer = true;
    // The code tells which argument could not be read: 1 for the supposed issuer, 2 for the
    // certificate below it. The answer itself comes back in the flag, and "not the issuer" still
    // returns 0.
    EXPECT_EQ(v.isIssuerCert(garbage, ee, &issuer), 1);
    EXPECT_EQ(v.isIssuerCert(ca, garbage, &issuer), 2);
    ASSERT_EQ(v.isIssuerCert(ca, ee, &issuer), 0);
    EXPECT_TRUE(issuer);
    // The flag enters this call as true, so the false has to come from the call. anchor is an
    // ancestor of ee but not its direct issuer, and only the direct link counts.
    ASSERT_EQ(v.isIssuerCert(anchor, ee, &issuer), 0);
    EXPECT_FALSE(issuer);
}

// One thousand copies of a CA that did not issue ee make the search look through the whole set and
// still end with 7, the code of a missing issuer. Repeated certificates are no error in
// themselves. The wide time limit catches a cost that grows out of proportion to the set, not
// small slowdowns.
TEST_F(GoodPath, LargeSetWithoutIssuerEndsQuickly) {
    std::vector<B514Q::ByteString> many(1000, pkits("NameOrderingCACert"));
    B514Q::ByteString set = caSet(many);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(v.composeCertPath(ee, set), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// aki names the key of ca's issuer and ski the key of ca itself. The two differ here, so outputs
// returned in swapped order would be noticed. Both are bare 20-byte identifiers, without their DER
// tag and length.
TEST_F(GoodPath, KeyIdentifiers) {
    B514Q::ByteString aki, ski;
    ASSERT_EQ(v.getAuthAndSubKeyId(ca, &aki, &ski), 0);
    EXPECT_EQ(qxtest::hexOf(aki), "e47d5fd15c9586082c05aebe75b665a7d95da866");
    EXPECT_EQ(qxtest::hexOf(ski), "580184241bbc2b52944a3da510721451f5af3ac9");
}

// setComposedCertPath takes the path as it is handed over, root first, and answers 0 even though
// the CA's signature is bad. The refusal must therefore come from verifyCert, also with argument
// 2. Code 4 belongs to a CA position, and the "1th" in the text is position 1, counted from the
// anchor at 0.
TEST_F(GoodPath, ModeTwoStillChecksEveryLink) {
    B514Q::ByteString badAnchor = pkits("TrustAnchorRootCertificate");
    B514Q::ByteString badCa = pkits("BadSignedCACert");
    B514Q::ByteString badEe = pkits("InvalidCASignatureTest2EE");
    B514Q::ByteString set = caSet({badAnchor, badCa});
    ASSERT_EQ(v.setComposedCertPath(badEe, set), 0);
    EXPECT_EQ(v.verifyCert(2), 4);
    EXPECT_NE(text(v.getErrorInfo()).find("verifyCert-1th CA Certificate(4)"), std::string::npos)
        << text(v.getErrorInfo());
}

TEST_F(GoodPath, UnsupportedNameConstraintForm) {
    // NameConstraints { permittedSubtrees [0] { GeneralSubtree { registeredID [8] 1.2.3 } } }
    B514Q::ByteString nc = qxtest::bsHex("3009a007300588032a0304");
    // The form is refused as soon as the constraints are set, before any path exists. Ignoring it
    // would drop a restriction unnoticed. The number in the message is one above the tag:
    // registeredID has tag [8] and is reported as type 9.
    EXPECT_EQ(v.setName_constraints(nc), 2);
    EXPECT_NE(text(v.getErrorInfo()).find("The generalName type (9) is not supported."), std::string::npos)
        << text(v.getErrorInfo());
}

// A look-alike root (the genuine root's name, serial number and key
// identifier, another key) ahead of the genuine one in the set: the key
// identifiers match both, the signature only the genuine one, which alone
// becomes the path's root. Without the genuine one the look-alike the
// identifiers name is taken, and both the trust-anchor check and the
// signature check of validation refuse it.
TEST(PathCompose, LookAlikeIssuerIsPassedOver) {
    qxtest::TempDir dir;
    // f gives the path quoted for a shell command line. writeFile and fileBytes open the file
    // directly and need the plain dir.file() path.
    auto f = [&](const std::string& n) { return qxtest::shq(dir.file(n)); };
    // The fixed subjectKeyIdentifier gives both roots the same identifier, where one hashed from
    // the key would tell them apart. keyid:always copies the issuer's identifier into the leaf, so
    // the leaf's reference fits either root.
    qxtest::writeFile(dir.file("ext"),
                      "[root]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                      "subjectKeyIdentifier=0102030405060708090a0b0c0d0e0f1011121314\n"
                      "[leaf]\nbasicConstraints=CA:FALSE\nauthorityKeyIdentifier=keyid:always\n");
    std::string out;
    // ASSERT_EQ leaves the test at the first failing command, so later commands never run on files
    // that were not made. The openssl output in out then explains the failure.
    for (const char* k : {"genuine", "other", "leaf"})
        ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + f(std::string(k) + ".key"),
                                  &out),
                  0)
            << out;
    // Subject, serial number 7 and key identifier are the same for both roots. Naming the issuer
    // by name and serial number could not separate them either; only the key, and with it the
    // signature, differs.
    for (const char* k : {"genuine", "other"})
        ASSERT_EQ(qxtest::openssl("req -x509 -new -key " + f(std::string(k) + ".key") +
                                      " -subj /C=KR/O=QXTest/CN=Root -set_serial 7 -days 10 -config " + f("ext") +
                                      " -extensions root -outform DER -out " + f(std::string(k) + ".der"),
                                  &out),
                  0)
            << out;
    // The PEM copy only serves as the -CA input below. The validator is given the DER form.
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + f("genuine.der") + " -out " + f("genuine.pem"), &out), 0);
    ASSERT_EQ(qxtest::openssl("req -new -key " + f("leaf.key") + " -subj /C=KR/O=QXTest/CN=Leaf -out " + f("leaf.csr"),
                              &out),
              0)
        << out;
    // Only the genuine key signs the leaf, so checking the leaf's signature is what distinguishes
    // the two roots.
    ASSERT_EQ(qxtest::openssl("x509 -req -in " + f("leaf.csr") + " -CA " + f("genuine.pem") + " -CAkey " +
                                  f("genuine.key") + " -set_serial 9 -days 10 -extfile " + f("ext") +
                                  " -extensions leaf -outform DER -out " + f("leaf.der"),
                              &out),
              0)
        << out;
    B514Q::ByteString genuine = fileBytes(dir.file("genuine.der")), other = fileBytes(dir.file("other.der"));
    B514Q::ByteString leaf = fileBytes(dir.file("leaf.der"));
    // Were the two roots identical, the checks below would pass without proving anything.
    ASSERT_FALSE(genuine == other);

    PRFC3280_PathValidation v;
    // The look-alike comes first, so a search that settled for the first match of the key
    // identifiers would pick it and fail the check of position 0.
    B514Q::ByteString both = caSet({other, genuine});
    ASSERT_EQ(v.composeCertPath(leaf, both), 0) << text(v.getErrorInfo());
    ASSERT_EQ(v.getCertCnt(), 2);
    EXPECT_TRUE(v.getCert(0) == genuine);
    ASSERT_EQ(v.addTrustAnchor(genuine), 0);
    bool trusted = false;
    ASSERT_EQ(v.trustRootCert(&trusted), 0);
    EXPECT_TRUE(trusted);

    // A second validator, so that neither the path nor the anchor held by v can influence this
    // half.
    PRFC3280_PathValidation w;
    B514Q::ByteString onlyOther = caSet({other});
    // Composition answers 0 although the leaf's signature does not verify under this root. A
    // composed path is therefore no verdict; the trust check and verifyCert have to follow.
    ASSERT_EQ(w.composeCertPath(leaf, onlyOther), 0) << text(w.getErrorInfo());
    ASSERT_EQ(w.getCertCnt(), 2);
    EXPECT_TRUE(w.getCert(0) == other);
    ASSERT_EQ(w.addTrustAnchor(genuine), 0);
    // trusted is still true from the first half, so the call has to write the false expected here.
    ASSERT_EQ(w.trustRootCert(&trusted), 0);
    EXPECT_FALSE(trusted);
    // The path has two certificates, so the leaf at position 1 is the end certificate and its bad
    // signature gives 6, not the 4 of a CA position.
    EXPECT_EQ(w.verifyCert(0), 6);
    EXPECT_NE(text(w.getErrorInfo()).find("pubKey"), std::string::npos) << text(w.getErrorInfo());
}

// Two CA certificates that name each other as issuer (by key identifiers),
// neither self-issued: composition must stop at its step limit.
TEST(PathCompose, IssuerLoopEndsAtTheStepLimit) {
    qxtest::TempDir dir;
    auto f = [&](const char* n) { return qxtest::shq(dir.file(n)); };
    const std::string ext = dir.file("ext");
    // With hash each certificate's identifier is derived from its own key, so A and B get
    // different ones, and keyid:always makes each certificate name the other's.
    qxtest::writeFile(ext,
                      "[v3]\nbasicConstraints=critical,CA:TRUE\nsubjectKeyIdentifier=hash\n"
                      "authorityKeyIdentifier=keyid:always\n");
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + f("a.key"), &out), 0);
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + f("b.key"), &out), 0);
    // A loop needs a starting point: b0 is a temporary self-signed certificate for B that lets B
    // issue a before the real b exists. It stays out of the CA set, where a self-signed
    // certificate would give the path a root and end the loop.
    ASSERT_EQ(qxtest::openssl("req -x509 -new -key " + f("b.key") + " -subj /CN=B -days 10 -out " + f("b0.pem"), &out),
              0)
        << out;
    for (const char* n : {"a", "b"})
        ASSERT_EQ(qxtest::openssl(std::string("req -new -key ") + f((std::string(n) + ".key").c_str()) + " -subj /CN=" +
                                      (n[0] == 'a' ? "A" : "B") + " -out " + f((std::string(n) + ".csr").c_str()),
                                  &out),
                  0)
            << out;
    // a is signed with B's key. The later b.der carries the same name and key as b0, so it fits as
    // a's issuer too.
    ASSERT_EQ(qxtest::openssl("x509 -req -in " + f("a.csr") + " -CA " + f("b0.pem") + " -CAkey " + f("b.key") +
                                  " -set_serial 2 -days 10 -extfile " + qxtest::shq(ext) +
                                  " -extensions v3 -outform DER -out " + f("a.der"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + f("a.der") + " -out " + f("a.pem"), &out), 0);
    // Signing b with A's key closes the circle: a was issued by B, and b by A.
    ASSERT_EQ(qxtest::openssl("x509 -req -in " + f("b.csr") + " -CA " + f("a.pem") + " -CAkey " + f("a.key") +
                                  " -set_serial 3 -days 10 -extfile " + qxtest::shq(ext) +
                                  " -extensions v3 -outform DER -out " + f("b.der"),
                              &out),
              0)
        << out;
    B514Q::ByteString a = fileBytes(dir.file("a.der")), b = fileBytes(dir.file("b.der"));
    B514Q::ByteString set = caSet({a, b});
    PRFC3280_PathValidation v;
    const auto start = std::chrono::steady_clock::now();
    // Every step finds an issuer (a, b, a, b and so on) but never a root. The result is 2 with its
    // own message, distinct from the 7 of a missing issuer.
    EXPECT_EQ(v.composeCertPath(a, set), 2);
    EXPECT_NE(text(v.getErrorInfo()).find("The compose path is failed."), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace

namespace {

// One row of the table: a PKITS chain, the settings to validate it with, and the expected code and
// user text. The chain needs at least one name, as its last entry is taken as the end certificate.
struct UserTextCase {
    std::string name;
    std::vector<const char*> chain;  // PKITS names, anchor first
    int certType;
    bool strict;
    int code;                        // verifyCert's answer
    std::string userTextHex;         // code page 949, empty: no text
};

// googletest finds this overload through the argument's type and shows the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const UserTextCase& c, std::ostream* os) { *os << c.name; }

class UserTexts : public ::testing::TestWithParam<UserTextCase> {};

TEST_P(UserTexts, CodeAndText) {
    const UserTextCase& c = GetParam();
    std::vector<B514Q::ByteString> certs;
    for (const char* n : c.chain) certs.push_back(pkits(n));
    PRFC3280_PathValidation v;
    v.setValidationTime(1577836800);
    v.setCertType(c.certType);
    if (c.strict) v.verifyStrictly();
    // All but the last certificate form the CA set; the last is passed as the end certificate.
    B514Q::ByteString set = caSet(std::vector<B514Q::ByteString>(certs.begin(), certs.end() - 1));
    // Composition has to succeed for the invalid chains too. Expiry, missing key usage, violated
    // constraints and bad signatures are all left for verifyCert to report.
    ASSERT_EQ(v.composeCertPath(certs.back(), set), 0) << text(v.getErrorInfo());
    EXPECT_EQ(v.verifyCert(0), c.code) << text(v.getErrorInfo());
    // Compared as hex because the text is not UTF-8 and would be unreadable in a failure message.
    EXPECT_EQ(qxtest::hexOf(v.getErrForUser()), c.userTextHex);
}

// This has to stay above the table: the table copies it during static initialisation, which runs
// in order of definition within a source file.
const std::vector<const char*> kGood = {"TrustAnchorRootCertificate", "GoodCACert", "ValidCertificatePathTest1EE"};

// The codes from 0x1001 up are verdicts on the certificates and come with a text for the user:
// 0x1001 for an expired CA, 0x1002 for an expired end certificate, 0x1003 for a CA that may not
// sign certificates, 0x1005 for a name outside the constraints. The case names become test names,
// so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, UserTexts,
    ::testing::Values(
        UserTextCase{"SigningType", kGood, 3, false, 0, ""},
        UserTextCase{"KeyManagementType", kGood, 4, false, 0, ""},
        UserTextCase{"StrictSigningType", kGood, 3, true, 0, ""},
        // Without extKeyUsage a certificate is not asked for the purpose of its type.
        UserTextCase{"OcspTypeWithoutExtKeyUsage", kGood, 1, false, 0, ""},
        UserTextCase{"TsaTypeWithoutExtKeyUsage", kGood, 2, false, 0, ""},
        UserTextCase{"ExpiredEndEntity",
                     {"TrustAnchorRootCertificate", "GoodCACert", "InvalidEEnotAfterDateTest6EE"},
                     0,
                     false,
                     0x1002,
                     "b8b8b7e1b5c820c0cec1f5bcadc0d4b4cfb4d92e"},
        UserTextCase{"ExpiredCA",
                     {"TrustAnchorRootCertificate", "BadnotAfterDateCACert", "InvalidCAnotAfterDateTest5EE"},
                     0,
                     false,
                     0x1001,
                     "b8b8b7e1b5c820b9dfb1dec0da20c0cec1f5bcadb0a120c0d6bdc0b4cfb4d92e"},
        UserTextCase{"CAWithoutCertSign",
                     {"TrustAnchorRootCertificate", "keyUsageCriticalkeyCertSignFalseCACert",
                      "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE"},
                     0,
                     false,
                     0x1003,
                     "c0cec1f5bcadb8a620b9dfb1dec7d220bcf620bef8b4c220b9dfb1dec0da20c0cec1f5bcadb0a120c0d6bdc0b4cfb4d92e"},
        // A bad signature is found by validation (code 4 at a CA position, 6
        // at the end certificate), with no text for the user: composition
        // takes the issuer the key identifiers name when no key verifies.
        UserTextCase{"BadCASignature",
                     {"TrustAnchorRootCertificate", "BadSignedCACert", "InvalidCASignatureTest2EE"},
                     0,
                     false,
                     4,
                     ""},
        UserTextCase{"BadEndEntitySignature",
                     {"TrustAnchorRootCertificate", "GoodCACert", "InvalidEESignatureTest3EE"},
                     0,
                     false,
                     6,
                     ""},
        UserTextCase{"AltNameOutsidePermitted",
                     {"TrustAnchorRootCertificate", "nameConstraintsDNS1CACert", "InvalidDNSnameConstraintsTest38EE"},
                     0,
                     false,
                     0x1005,
                     "b9dfb1dec0dab0a120bfe4b1b8c7cfb4c220c7fcbdc4c0c720c1d6c3bcb4ebc3bcc0ccb8a7c0bb20b0a1c1f6b0ed20c0"
                     "d6c1f620becabdc0b4cfb4d92e"}),
    qxtest::ByName());

}  // namespace
