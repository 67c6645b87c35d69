// Certificate trust lists made by the openssl command line
// (tests/data/make_ctl.sh): content from `openssl asn1parse -genconf`, signed
// by `openssl cms -sign -econtent_type 1.3.6.1.4.1.311.10.1`. The fields
// equal what went in, the root is found by its SHA-1 digest (from `openssl
// dgst -sha1`), and the failures carry their codes.
#include <gtest/gtest.h>

#include <string>

#include "ByteStringHex.h"
#include "PCertificateTrustListsProcess.h"
#include "TestUtil.h"

namespace {

using qxtest::hexOf;
using qxtest::textOf;

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/ctl/";
B514Q::ByteString fixture(const std::string& name) { return qxtest::bsOf(qxtest::readFile(kData + name + ".der")); }
std::string chain(ProcessBase& p) { return static_cast<char*>(p.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string sha1Of(const std::string& name) {
    std::string out;
    EXPECT_EQ(qxtest::openssl("dgst -sha1 -r " + qxtest::shq(kData + name + ".der"), &out), 0);
    return out.substr(0, 40);
}

TEST(PCertificateTrustListsProcess, RootFound) {
    PCertificateTrustListsProcess p;
    B514Q::ByteString signer = fixture("signer"), ctl = fixture("ctl");
    ASSERT_EQ(p.addSignerCert(signer), 0);
    ASSERT_EQ(p.parseCTL(ctl), 0) << chain(p);
    EXPECT_EQ(p.getVersion(), 1);
    EXPECT_EQ(hexOf(p.getListIdentifier()), "0102");
    EXPECT_EQ(hexOf(p.getSequenceNum()), "07");
    EXPECT_EQ(static_cast<long>(p.getThisUpdate()), 1767225600L);
    EXPECT_EQ(static_cast<long>(p.getNextUpdate()), 2082758400L);
    EXPECT_EQ(textOf(p.getHashAlgorithm()), "1 3 14 3 2 26");
    EXPECT_EQ(hexOf(p.getSignerCert()), hexOf(signer));
    ASSERT_EQ(p.getPolicyOIDCnt(), 2);
    EXPECT_EQ(textOf(p.getPolicyOID(0)), "1 2 410 200004 8 1 1 1");
    EXPECT_EQ(textOf(p.getPolicyOID(1)), "1 3 6 1 5 5 7 3 3");
    EXPECT_EQ(p.getPolicyOID(2).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 1);

    const std::string rootHash = sha1Of("root");
    ASSERT_EQ(p.getTrustedCertHashCnt(), 2);
    EXPECT_EQ(hexOf(p.getTrustedCertHash(0)), sha1Of("signer"));
    EXPECT_EQ(hexOf(p.getTrustedCertHash(1)), rootHash);
    EXPECT_EQ(p.getTrustedCertHash(2).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 2);

    B514Q::ByteString digest = qxtest::bsHex(rootHash);
    EXPECT_EQ(hexOf(p.getCertByTrustedCertHash(digest)), hexOf(fixture("root")));
    // only the CA certificates are searched, never the signer's
    B514Q::ByteString signerDigest = qxtest::bsHex(sha1Of("signer"));
    EXPECT_EQ(p.getCertByTrustedCertHash(signerDigest).getLength(), 0);
}

TEST(PCertificateTrustListsProcess, Failures) {
    struct Row {
        const char* name;
        const char* file;
        int code;
        const char* inside;
    };
    const Row rows[] = {
        {"flipped byte", "ctl_flipped", 4, "(4112)"},
        {"no CA but the signer", "ctl_signer_only", 9, "The CaPubs does not exist."},
        {"not a content info", "list", 1, "contentInfo"},
    };
    for (const Row& r : rows) {
        PCertificateTrustListsProcess p;
        B514Q::ByteString in = fixture(r.file);
        const int rc = p.parseCTL(in);
        EXPECT_EQ(rc, r.code) << r.name << chain(p);
        EXPECT_TRUE(has(chain(p), r.inside)) << r.name << chain(p);
        EXPECT_EQ(p.getTrustedCertHashCnt(), 0) << r.name;
        EXPECT_EQ(p.getTrustedCertHash(0).getLength(), 0);
        EXPECT_EQ(p.getErrorCode(), 1);
        EXPECT_TRUE(has(chain(p), "The TrustedSubjects does not exist."));
    }
}

TEST(PCertificateTrustListsProcess, BeforeAParse) {
    PCertificateTrustListsProcess p;
    EXPECT_EQ(p.getPolicyOIDCnt(), 0);
    EXPECT_EQ(p.getTrustedCertHashCnt(), 0);
    EXPECT_EQ(p.getPolicyOID(0).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 1);
    B514Q::ByteString any = qxtest::bsHex("00");
    EXPECT_EQ(p.getCertByTrustedCertHash(any).getLength(), 0);
    EXPECT_EQ(p.getThisUpdate(), 0);
}

}  // namespace
