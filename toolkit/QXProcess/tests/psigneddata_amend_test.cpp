// Re-opening a SignedData that the openssl command line wrote: a signer added
// here is accepted with the first one by `openssl cms -verify`, a message
// `openssl cms -resign` extended opens here, unsigned attributes queued or
// directed at one signer's certificate appear where `openssl cms -cmsout
// -print` shows them, and a message re-encoded without changes comes back
// byte for byte. Also the refusals of setSignedData and the one-signer rule
// for queued attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmendFixtures.h"
#include "ASN1Sequence.h"
#include "CaseName.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"
#include "RContentInfo.h"
#include "RSignedData.h"

namespace {

using namespace qxamend;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

// Passed by address to setSignedTime, so it has to be an object and not a literal. A fixed value
// keeps the signing time independent of the clock.
const time_t kTime = 1700000000;

// `openssl cms -sign` by signer1 over the content (a ContentInfo), with more
// arguments (-nodetach is added unless "detached").
std::vector<uint8_t> opensslSign(const qxtest::TempDir& dir, const std::vector<uint8_t>& content, bool detached,
                                 const std::string& extra = "") {
    // data.bin stays in the directory after the return, because opensslVerify hands it to openssl
    // as -content for a detached message. Signing other content in the same TempDir would
    // overwrite it.
    writeFile(dir.file("data.bin"), content);
    Party s = party("signer1");
    std::string out;
    // With -binary openssl signs the bytes as they are. Without it, line ends would be translated
    // to CRLF, and the random-looking test content would no longer match byte for byte.
    EXPECT_EQ(openssl("cms -sign -binary -outform DER -md sha256" + std::string(detached ? "" : " -nodetach") +
                          " -in " + dir.file("data.bin") + " -signer " + s.certPem + " -inkey " + s.keyPem + " " +
                          extra + " -out " + dir.file("signed.der"),
                      &out),
              0)
        << out;
    // The message also stays on disk as signed.der. The Resign test ignores the return value and
    // reads that file by name.
    return readFile(dir.file("signed.der"));
}

// Takes off the ContentInfo layer and returns the bare SignedData. The check is an EXPECT because
// the fatal ASSERT macros can only be used in functions that return void.
B514Q::ByteString bareOf(const std::vector<uint8_t>& contentInfo) {
    RContentInfo ci;
    B514Q::ByteString in = bsOf(contentInfo);
    EXPECT_EQ(ci.fromASN1Object(in), 0);
    return ci.getContent();
}

// Tells the two forms apart by the number of components. A ContentInfo has two, contentType and
// content, while a SignedData has at least four: version, digestAlgorithms, encapContentInfo and
// signerInfos. A message that already has two is returned as it is, so wrapping twice cannot
// happen.
B514Q::ByteString wrapped(B514Q::ByteString& der) {
    ASN1Sequence seq;
    if (seq.fromASN1Object(der) == 0 && seq.getComponentCount() == 2) return der;
    RContentInfo ci;
    EXPECT_EQ(ci.setContentType("1 2 840 113549 1 7 2"), 0);
    ci.setContent(der);
    return ci.toASN1Object();
}

// The same component count as in wrapped(), used by the tests to see which form makeSignedData
// produced.
bool isContentInfo(B514Q::ByteString& der) {
    ASN1Sequence seq;
    return seq.fromASN1Object(der) == 0 && seq.getComponentCount() == 2;
}

// openssl cms -verify of a message (wrapped if bare); the signer certificates
// it names are counted from the -signer output.
int opensslVerify(const qxtest::TempDir& dir, B514Q::ByteString& der, bool detached, int* signers,
                  std::string* log) {
    // openssl cms reads a ContentInfo only, so a bare SignedData has to be wrapped before it is
    // written.
    writeFile(dir.file("v.der"), bytes(wrapped(der)));
    // For a detached message the content comes from the data.bin that opensslSign left, so both
    // helpers must be given the same directory. The -signer option makes openssl write the
    // signers' certificates to signers.pem.
    const int rc = openssl("cms -verify -binary -inform DER -CAfile " + caPem() + " -in " + dir.file("v.der") +
                               (detached ? " -content " + dir.file("data.bin") : "") + " -signer " +
                               dir.file("signers.pem") + " -out " + dir.file("v.out"),
                           log);
    // When verification fails, *signers keeps the caller's value. Callers that do not need the
    // count pass null.
    if (rc == 0 && signers) {
        std::vector<uint8_t> pem = readFile(dir.file("signers.pem"));
        const std::string text(pem.begin(), pem.end());
        *signers = 0;
        // Stepping at by one past the start of a match lets the next find reach the following
        // certificate. Two PEM blocks give two matches and a count of 2; the END lines do not
        // match.
        for (size_t at = 0; (at = text.find("BEGIN CERTIFICATE", at)) != std::string::npos; ++at) ++*signers;
    }
    return rc;
}

// ---- adding a signer ---------------------------------------------------------

struct AddCase {
    std::string name;
    bool detached;
    // True when the input is the SignedData alone, without the ContentInfo around it.
    bool bare;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AddCase.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

class AddSigner : public ::testing::TestWithParam<AddCase> {};

// Opens an openssl message, adds signer2 and has both openssl and the parser check the result.
// openssl's check covers the old signature too, so it fails if re-encoding disturbed the first
// signer.
TEST_P(AddSigner, OpensslVerifiesBothSigners) {
    const AddCase& c = GetParam();
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(800, 9);
    std::vector<uint8_t> signedMsg = opensslSign(dir, content, c.detached);
    B514Q::ByteString msg = c.bare ? bareOf(signedMsg) : bsOf(signedMsg);
    B514Q::ByteString data = bsOf(content), out;
    Party s2 = party("signer2");

    PSignedData sd;
    // A detached message carries no content, so the new signer's digest needs it from outside.
    // Passing null for such a message is refused with 11, as the detached_without_content case
    // below shows. An attached message brings its own content and gets null.
    ASSERT_EQ(sd.setSignedData(msg, c.detached ? &data : nullptr), 0) << str(sd.getErrorInfo());
    sd.setSignedTime(&kTime);
    ASSERT_EQ(sd.addSignerCert(s2.cert, s2.pkcs8, 1012), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
    // The same wrapping as the input; a detached message stays detached.
    EXPECT_EQ(isContentInfo(out), !c.bare);
    // The 800 content bytes must appear as one run in the attached output and not at all in the
    // detached one.
    EXPECT_EQ(containsBytes(bytes(out), content), !c.detached);

    int signers = 0;
    std::string log;
    EXPECT_EQ(opensslVerify(dir, out, c.detached, &signers, &log), 0) << log;
    EXPECT_EQ(signers, 2);
    PSignedDataProcess p;
    // The parser also has to be given the content of a detached message, and before
    // parseSignedData runs.
    if (c.detached) p.setContent(data);
    EXPECT_EQ(p.parseSignedData(out, true), 0) << str(p.getErrorInfo());
    EXPECT_EQ(p.getSignerInfoCnt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, AddSigner,
                         ::testing::Values(AddCase{"attached_contentinfo", false, false},
                                           AddCase{"detached_contentinfo", true, false},
                                           AddCase{"attached_bare", false, true}),
                         qxtest::ByName());

// A plain TEST may share the name of the fixture above: the parameterized tests are registered
// under Forms/AddSigner, this one under AddSigner. Here signer1, who already signed through
// openssl, signs again and is named by key identifier. CMS gives such a SignerInfo version 3,
// which raises the version of the whole SignedData to 3.
TEST(AddSigner, ByKeyIdentifierRaisesTheVersion) {
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(300, 2);
    B514Q::ByteString msg = bsOf(opensslSign(dir, content, false)), out;
    Party s1 = party("signer1");
    PSignedData sd;
    ASSERT_EQ(sd.setSignerIdentifierMethod(2), 0);
    ASSERT_EQ(sd.setSignedData(msg, nullptr), 0);
    sd.setSignedTime(&kTime);
    ASSERT_EQ(sd.addSignerCert(s1.cert, s1.pkcs8, 1011), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
    RSignedData back;
    // The input was a ContentInfo, so the output is one too, and it must be unwrapped before
    // RSignedData can read it.
    B514Q::ByteString bare = bareOf(bytes(out));
    ASSERT_EQ(back.fromASN1Object(bare), 0);
    EXPECT_EQ(back.getVersion(), 3);
    std::string log;
    EXPECT_EQ(opensslVerify(dir, out, false, nullptr, &log), 0) << log;
    PSignedDataProcess p;
    EXPECT_EQ(p.parseSignedData(out, true), 0) << str(p.getErrorInfo());
}

// `openssl cms -resign` adds a second signer; the result opens here, and an
// unsigned attribute put on that second signer here keeps openssl content.
TEST(Resign, OpensslResignedOpensHere) {
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(500, 4);
    // Called for the signed.der it leaves behind, which the -resign command below reads. -keyid
    // makes openssl name signer1 by key identifier.
    opensslSign(dir, content, false, "-keyid");
    Party s2 = party("signer2");
    std::string log;
    ASSERT_EQ(openssl("cms -resign -binary -inform DER -outform DER -md sha256 -in " + dir.file("signed.der") +
                          " -signer " + s2.certPem + " -inkey " + s2.keyPem + " -out " + dir.file("resigned.der"),
                      &log),
              0)
        << log;
    B514Q::ByteString resigned = bsOf(readFile(dir.file("resigned.der")));
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(resigned, true), 0) << str(p.getErrorInfo());
    EXPECT_EQ(p.getSignerInfoCnt(), 2);

    // First signer named by key identifier, second by issuer and serial:
    // each certificate finds its own SignerInfo only.
    for (const char* who : {"signer1", "signer2"}) {
        Party s = party(who);
        PSignedData sd;
        // Each pass opens the untouched resigned message again, so the attribute for signer1 is
        // not present when signer2 is tried.
        ASSERT_EQ(sd.setSignedData(resigned, nullptr), 0);
        B514Q::ByteString value("marker"), out;
        ASSERT_EQ(sd.addUnsignedAttribute(s.cert, "1 2 410 200004 99 1", value, 2), 0) << str(sd.getErrorInfo());
        ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
        PSignedDataProcess q;
        ASSERT_EQ(q.parseSignedData(out, true), 0) << str(q.getErrorInfo());
        // The expected index rests on the order of the SignerInfos in the resigned message, with
        // signer1 first.
        const int target = std::string(who) == "signer1" ? 0 : 1;
        for (int i = 0; i < 2; ++i) {
            // The return value is not checked, so n starts at 0 and a signer without unsigned
            // attributes counts as 0 even if the call writes nothing.
            int n = 0;
            q.getSignerInfo_UnSignedAttributeCnt(i, &n);
            EXPECT_EQ(n, i == target ? 1 : 0) << who << i;
        }
        B514Q::ByteString type, v;
        ASSERT_EQ(q.getSignerInfo_UnSignedAttribute(target, 0, &type, &v), 0);
        EXPECT_EQ(str(type), "1 2 410 200004 99 1");
        // The value was wrapped as an OCTET STRING: tag 04, length 06, then the six bytes of
        // "marker".
        EXPECT_EQ(qxproc::hexOf(v), "04066d61726b6572");
        // Unsigned attributes lie outside what a signature covers, so both signatures must still
        // verify.
        EXPECT_EQ(opensslVerify(dir, out, false, nullptr, &log), 0) << log;
    }
}

// ---- unsigned attributes ----------------------------------------------------

// The export's way: re-open, queue one OCTET STRING attribute, option 0x04.
// Twice: the second attribute follows the first, unsorted.
TEST(UnsignedAttribute, QueuedAfterTheExistingOnes) {
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(400, 6);
    B514Q::ByteString msg = bareOf(opensslSign(dir, content, false));
    // The larger OID is added first, so a result ordered by OID would swap the two and fail the
    // position checks below.
    const char* oids[] = {"1 2 410 200004 99 9", "1 2 410 200004 99 2"};
    for (int round = 0; round < 2; ++round) {
        PSignedData sd;
        sd.addOption(PSignedData::OPT_CONTENT_INFO);
        ASSERT_EQ(sd.setSignedData(msg, nullptr), 0) << str(sd.getErrorInfo());
        B514Q::ByteString value(round ? "second value" : "first value"), out;
        // This overload names no certificate. The attribute waits in the object until
        // makeSignedData gives it to the only signer.
        ASSERT_EQ(sd.addUnsignedAttribute(oids[round], value, 2), 0);
        ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
        EXPECT_TRUE(isContentInfo(out));
        // The first round opens a bare SignedData, the second the ContentInfo made by the first,
        // so both input forms meet the option.
        msg = out;
    }
    writeFile(dir.file("u.der"), bytes(msg));
    std::string printed;
    ASSERT_EQ(openssl("cms -cmsout -print -inform DER -in " + dir.file("u.der"), &printed), 0) << printed;
    const size_t unsignedAt = printed.find("unsignedAttrs:");
    const size_t first = printed.find("1.2.410.200004.99.9");
    const size_t second = printed.find("1.2.410.200004.99.2");
    // These have to be fatal checks. npos is the largest size_t, so a missing second OID would
    // otherwise pass the EXPECT_LT comparison.
    ASSERT_NE(unsignedAt, std::string::npos) << printed;
    ASSERT_NE(first, std::string::npos) << printed;
    ASSERT_NE(second, std::string::npos) << printed;
    EXPECT_LT(unsignedAt, first);
    EXPECT_LT(first, second);
    EXPECT_NE(printed.find("first value"), std::string::npos) << printed;
    std::string log;
    EXPECT_EQ(opensslVerify(dir, msg, false, nullptr, &log), 0) << log;
}

// Queuing succeeds while there is one signer. The rule is applied in makeSignedData, where the
// added signer2 brings the count to 2 and the call returns 14.
TEST(UnsignedAttribute, QueuedNeedsExactlyOneSigner) {
    qxtest::TempDir dir;
    B514Q::ByteString msg = bsOf(opensslSign(dir, qxtest::testBytes(100, 1), false)), out;
    Party s2 = party("signer2");
    PSignedData sd;
    ASSERT_EQ(sd.setSignedData(msg, nullptr), 0);
    B514Q::ByteString value("v");
    ASSERT_EQ(sd.addUnsignedAttribute("1 2 3 4", value, 2), 0);
    ASSERT_EQ(sd.addSignerCert(s2.cert, s2.pkcs8, 1012), 0) << str(sd.getErrorInfo());
    B514Q::ByteString before("unchanged");
    // Filled beforehand to show that a failed makeSignedData leaves the caller's output alone.
    out = before;
    EXPECT_EQ(sd.makeSignedData(&out), 14);
    EXPECT_NE(str(sd.getErrorInfo()).find("the signer count is not 1."), std::string::npos);
    EXPECT_EQ(str(out), "unchanged");
}

TEST(UnsignedAttribute, ForACertificate) {
    qxtest::TempDir dir;
    B514Q::ByteString msg = bsOf(opensslSign(dir, qxtest::testBytes(100, 3), false));
    Party c1 = party("counter1");
    B514Q::ByteString value("v"), out;
    {
        // With no message opened there is no signer to match the certificate against, so this
        // overload returns 1 and its error text points to the queuing one.
        PSignedData sd;
        EXPECT_EQ(sd.addUnsignedAttribute(c1.cert, "1 2 3 4", value, 2), 1);
        EXPECT_NE(str(sd.getErrorInfo()).find("Use addUnsignedAttribute(bsOid, bsValue)"), std::string::npos);
    }
    {
        // A certificate that names no signer changes nothing.
        PSignedData sd;
        ASSERT_EQ(sd.setSignedData(msg, nullptr), 0);
        EXPECT_EQ(sd.addUnsignedAttribute(c1.cert, "1 2 3 4", value, 2), 0);
        ASSERT_EQ(sd.makeSignedData(&out), 0);
        EXPECT_EQ(bytes(out), bytes(msg));
    }
    {
        // A SEQUENCE of length 1 whose single byte cannot form an element, so it does not parse as
        // a certificate. That gives error 2, unlike the well-formed certificate above that simply
        // matches no signer and gives 0.
        B514Q::ByteString junk = qxproc::bsHex("300100");
        PSignedData sd;
        ASSERT_EQ(sd.setSignedData(msg, nullptr), 0);
        EXPECT_EQ(sd.addUnsignedAttribute(junk, "1 2 3 4", value, 2), 2);
    }
}

// ---- re-encoding ------------------------------------------------------------

TEST(ReEncode, UnchangedMessageComesBackByteForByte) {
    qxtest::TempDir dir;
    // -certfile adds the CA certificate, so the certificates field holds more than the signer's
    // own and its contents must also survive unchanged.
    const std::vector<uint8_t> signedMsg = opensslSign(dir, qxtest::testBytes(600, 8), false, "-certfile " + caPem());
    for (bool bare : {false, true}) {
        B514Q::ByteString in = bare ? bareOf(signedMsg) : bsOf(signedMsg), out;
        PSignedData sd;
        ASSERT_EQ(sd.setSignedData(in, nullptr), 0) << str(sd.getErrorInfo());
        ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
        EXPECT_EQ(bytes(out), bytes(in)) << bare;
        // A second make gives the same again.
        B514Q::ByteString again;
        // makeSignedData must not use up or append to the object's state, or this second result
        // would differ.
        ASSERT_EQ(sd.makeSignedData(&again), 0);
        EXPECT_EQ(bytes(again), bytes(in));
    }
    // With option 0x04 a bare SignedData comes back wrapped.
    B514Q::ByteString in = bareOf(signedMsg), out;
    PSignedData sd;
    sd.addOption(PSignedData::OPT_CONTENT_INFO);
    ASSERT_EQ(sd.setSignedData(in, nullptr), 0);
    ASSERT_EQ(sd.makeSignedData(&out), 0);
    // Compared with openssl's own ContentInfo, so the wrapping made here has to match it byte for
    // byte.
    EXPECT_EQ(bytes(out), signedMsg);
}

// A CRL and a certificate added to a SignedData that had none make their
// fields appear.
TEST(ReEncode, CertificatesAndCrlsAdded) {
    qxtest::TempDir dir;
    // -nocerts leaves out the signer's certificate, so the message starts without a certificates
    // field.
    B514Q::ByteString msg = bsOf(opensslSign(dir, qxtest::testBytes(100, 7), false, "-nocerts")), out;
    B514Q::ByteString crl = bsOf(readFile(file("crl.der"))), ca = bsOf(readFile(file("ca.der")));
    Party s1 = party("signer1");
    PSignedData sd;
    ASSERT_EQ(sd.setSignedData(msg, nullptr), 0);
    ASSERT_EQ(sd.addCRL(crl), 0) << str(sd.getErrorInfo());
    // openssl is given only the CA file and the message, so it can find the signer's certificate
    // only if it is added here.
    ASSERT_EQ(sd.addCert(s1.cert, false), 0);
    ASSERT_EQ(sd.addCert(ca, false), 0);
    ASSERT_EQ(sd.makeSignedData(&out), 0) << str(sd.getErrorInfo());
    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(out, true), 0) << str(p.getErrorInfo());
    EXPECT_EQ(p.getCRLCnt(), 1);
    std::string log;
    EXPECT_EQ(opensslVerify(dir, out, false, nullptr, &log), 0) << log;
}

// ---- refusals of setSignedData -------------------------------------------------

struct OpenCase {
    // Also selects the input in inputOf, so it must match a name tested there. A name without its
    // own branch ends up in the final else.
    std::string name;
    int expected;
    // Part of the expected error text; when empty, only the code is checked.
    std::string text;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

B514Q::ByteString inputOf(const std::string& name) {
    // An OCTET STRING of three bytes: well-formed DER, but not a SEQUENCE.
    if (name == "not_a_sequence") return qxproc::bsHex("0403010203");
    if (name == "enveloped_content_info") {
        RContentInfo ci;
        EXPECT_EQ(ci.setContentType("1 2 840 113549 1 7 3"), 0);
        // A small SEQUENCE as filler. The envelopedData content type set above is what gets the
        // message refused.
        B514Q::ByteString inner = qxproc::bsHex("3003020100");
        ci.setContent(inner);
        return ci.toASN1Object();
    }
    // A SEQUENCE of the INTEGERs 1, 2 and 3. Three components do not fit the two of a ContentInfo,
    // and the contents do not fit a SignedData either.
    if (name == "not_signed_data") return qxproc::bsHex("3009020101020102020103");
    Party s1 = party("signer1");
    PSignedData sd;
    B514Q::ByteString out;
    if (name == "detached_without_content") {
        B514Q::ByteString data("detached");
        sd.addOption(PSignedData::OPT_DETACHED);
        EXPECT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    } else {  // pkcs7_content_not_octets
        // The content is a SEQUENCE holding the INTEGER 5 under a content type of its own, so that
        // opening the message meets something other than an OCTET STRING and returns 8.
        B514Q::ByteString data = qxproc::bsHex("3003020105");
        sd.addOption(PSignedData::OPT_PKCS7);
        EXPECT_EQ(sd.setTobeSignedData(data, "1 2 410 200004 99 3"), 0);
    }
    // Both remaining inputs are properly signed and built, so the refusal comes from their content
    // and not from a damaged structure.
    EXPECT_EQ(sd.addSignerCert(s1.cert, s1.pkcs8, 1012), 0) << str(sd.getErrorInfo());
    EXPECT_EQ(sd.makeSignedData(&out), 0);
    return out;
}

class SetSignedDataRefused : public ::testing::TestWithParam<OpenCase> {};

TEST_P(SetSignedDataRefused, Code) {
    const OpenCase& c = GetParam();
    B514Q::ByteString in = inputOf(c.name);
    PSignedData sd;
    // Content is null for every case, which is what makes the detached message fail with 11.
    EXPECT_EQ(sd.setSignedData(in, nullptr), c.expected) << str(sd.getErrorInfo());
    if (!c.text.empty()) {
        EXPECT_NE(str(sd.getErrorInfo()).find(c.text), std::string::npos) << str(sd.getErrorInfo());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SetSignedDataRefused,
    ::testing::Values(OpenCase{"not_a_sequence", 2, ""},
                      OpenCase{"enveloped_content_info", 5, "It is not signedData."},
                      OpenCase{"not_signed_data", 6, ""},
                      OpenCase{"detached_without_content", 11,
                               "The SignedData does not contain contents. so, Set to be signed content."},
                      OpenCase{"pkcs7_content_not_octets", 8, ""}),
    qxtest::ByName());

}  // namespace
