// Counter-signatures put on a message that `openssl cms -sign` wrote: each
// level's signed attributes and SignerInfo come from `openssl asn1parse
// -genconf`, its signature from `openssl dgst -sign`, one and two levels deep
// (the first by key identifier, the second by issuer and serial number). A
// changed signature at any level gives 0x1010; a wrong messageDigest 13.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "CmsTestPki.h"
#include "PSignedDataProcess.h"
#include "RAttributes.h"
#include "RContentInfo.h"
#include "RSignedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

using namespace qxcms;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

class CounterSign {
public:
    explicit CounterSign(const qxtest::TempDir& dir) : m_dir(dir) {}

    std::vector<uint8_t> genconf(const std::string& conf) {
        writeFile(m_dir.file("g.cnf"), conf);
        std::string out;
        EXPECT_EQ(openssl("asn1parse -genconf " + m_dir.file("g.cnf") + " -noout -out " + m_dir.file("g.der"), &out),
                  0)
            << out << conf;
        return readFile(m_dir.file("g.der"));
    }
    std::vector<uint8_t> sign(const std::string& keyPem, const std::vector<uint8_t>& data) {
        writeFile(m_dir.file("tbs.der"), data);
        std::string out;
        EXPECT_EQ(openssl("dgst -sha256 -sign " + keyPem + " -out " + m_dir.file("sig.bin") + " " +
                              m_dir.file("tbs.der"),
                          &out),
                  0)
            << out;
        return readFile(m_dir.file("sig.bin"));
    }
    std::vector<uint8_t> sha256(const std::vector<uint8_t>& data) {
        writeFile(m_dir.file("h.bin"), data);
        std::string out;
        EXPECT_EQ(openssl("dgst -sha256 -binary -out " + m_dir.file("h.out") + " " + m_dir.file("h.bin"), &out), 0);
        return readFile(m_dir.file("h.out"));
    }

    // Sections of one level (suffix n): its signed attributes, which carry the
    // messageDigest of the countersigned signature.
    static std::string attrSections(const std::string& n, const std::vector<uint8_t>& digest) {
        return "[attrs" + n + "]\nm=SEQUENCE:md" + n + "\n[md" + n +
               "]\ntype=OID:1.2.840.113549.1.9.4\nvals=SET:mdv" + n + "\n[mdv" + n +
               "]\nv=FORMAT:HEX,OCTETSTRING:" + tlvHex(digest) + "\n";
    }
    static std::string signerInfoSection(const std::string& n, const std::string& sid, int version,
                                         const std::vector<uint8_t>& sig, const std::string& unsignedRef) {
        std::string s = "[si" + n + "]\nversion=INTEGER:" + std::to_string(version) + "\nsid=" + sid +
                        "\ndigestAlg=SEQUENCE:sha256\nsignedAttrs=IMPLICIT:0,SET:attrs" + n +
                        "\nsigAlg=SEQUENCE:rsa\nsig=FORMAT:HEX,OCTETSTRING:" + tlvHex(sig) + "\n";
        if (!unsignedRef.empty()) s += "unsignedAttrs=IMPLICIT:1,SET:" + unsignedRef + "\n";
        return s;
    }
    static std::string common() {
        return "[sha256]\nalg=OID:2.16.840.1.101.3.4.2.1\n[rsa]\nalg=OID:1.2.840.113549.1.1.1\np=NULL\n"
               "[ias]\nissuer=SEQUENCE:name\nserial=INTEGER:1004\n"
               "[name]\nr1=SET:rdn1\nr2=SET:rdn2\n[rdn1]\na=SEQUENCE:cn\n[cn]\nt=OID:2.5.4.3\nv=UTF8:CMS Test Root\n"
               "[rdn2]\na=SEQUENCE:o\n[o]\nt=OID:2.5.4.10\nv=UTF8:QX Test\n";
    }

private:
    const qxtest::TempDir& m_dir;
};

struct Case {
    std::string name;
    int levels;
    int flipLevel;   // the level whose signature is changed, 0 for none
    int wrongDigest; // the level whose messageDigest is wrong, 0 for none
    int expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CounterSignatures : public ::testing::TestWithParam<Case> {};

TEST_P(CounterSignatures, AddedToAnOpensslMessage) {
    const Case& c = GetParam();
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.error().empty()) << pki.error();
    qxtest::TempDir dir;
    CounterSign cs(dir);
    const std::vector<uint8_t> content = qxtest::testBytes(900, 11);
    writeFile(dir.file("data.bin"), content);
    std::string out;
    const Signer& main = pki.signer("rsa2048");
    ASSERT_EQ(openssl("cms -sign -binary -outform DER -nodetach -md sha256 -in " + dir.file("data.bin") + " -signer " +
                          main.certPem + " -inkey " + main.keyPem + " -out " + dir.file("msg.der"),
                      &out),
              0)
        << out;
    B514Q::ByteString msg = bsOf(readFile(dir.file("msg.der")));

    // The countersigned signature S0.
    PSignedDataProcess first;
    ASSERT_EQ(first.parseSignedData(msg, true), 0) << str(first.getErrorInfo());
    B514Q::ByteString s0;
    ASSERT_EQ(first.getSignerInfo_Signature(0, &s0), 0);

    const Signer& level1 = pki.signer("rsa2048ski");
    const Signer& level2 = pki.signer("other2048");
    auto digestOf = [&](const std::vector<uint8_t>& sig, int level) {
        std::vector<uint8_t> d = cs.sha256(sig);
        if (c.wrongDigest == level) d[0] ^= 1;
        return d;
    };
    // Level 1 signs a messageDigest of S0.
    const std::vector<uint8_t> d1 = digestOf(bytes(s0), 1);
    const std::vector<uint8_t> attrs1 = cs.genconf("asn1=SET:attrs1\n" + CounterSign::attrSections("1", d1));
    std::vector<uint8_t> s1 = cs.sign(level1.keyPem, attrs1);
    std::string conf = CounterSign::common() + CounterSign::attrSections("1", d1);
    std::string unsignedRef;
    if (c.levels == 2) {
        // Level 2 signs a messageDigest of S1 and is identified by issuer and serial number.
        const std::vector<uint8_t> d2 = digestOf(s1, 2);
        const std::vector<uint8_t> attrs2 = cs.genconf("asn1=SET:attrs2\n" + CounterSign::attrSections("2", d2));
        std::vector<uint8_t> s2 = cs.sign(level2.keyPem, attrs2);
        if (c.flipLevel == 2) s2[10] ^= 0x20;
        conf += CounterSign::attrSections("2", d2) + CounterSign::signerInfoSection("2", "SEQUENCE:ias", 1, s2, "") +
                "[unsattrs1]\na=SEQUENCE:cs1\n[cs1]\ntype=OID:1.2.840.113549.1.9.6\nvals=SET:csv1\n[csv1]\n"
                "v=SEQUENCE:si2\n";
        unsignedRef = "unsattrs1";
    }
    if (c.flipLevel == 1) s1[7] ^= 0x01;
    conf += CounterSign::signerInfoSection(
        "1", "IMPLICIT:0,FORMAT:HEX,OCTETSTRING:0102030405060708090a0b0c0d0e0f1011121314", 3, s1, unsignedRef);
    // The unsigned attribute of the main signer: counterSignature { level 1 }.
    std::vector<uint8_t> attr = cs.genconf("asn1=SEQUENCE:top\n[top]\ntype=OID:1.2.840.113549.1.9.6\nvals=SET:v\n"
                                           "[v]\nsi=SEQUENCE:si1\n" +
                                           conf);

    // Put the attribute on the openssl SignerInfo.
    RContentInfo contentInfo;
    ASSERT_EQ(contentInfo.fromASN1Object(msg), 0);
    B514Q::ByteString inner = contentInfo.getContent();
    RSignedData signedData;
    ASSERT_EQ(signedData.fromASN1Object(inner), 0);
    B514Q::ByteString siDer = signedData.getSignerInfos()->get(0);
    RSignerInfo signerInfo;
    ASSERT_EQ(signerInfo.fromASN1Object(siDer), 0);
    RAttributes unsignedAttrs;
    B514Q::ByteString attrDer = bsOf(attr);
    ASSERT_EQ(unsignedAttrs.add(attrDer), 0);
    ASSERT_EQ(signerInfo.setUnsignedAttrs(&unsignedAttrs), 0);
    RSignerInfos signerInfos;
    ASSERT_EQ(signerInfos.add(&signerInfo), 0);
    ASSERT_EQ(signedData.setSignerInfos(&signerInfos), 0);
    B514Q::ByteString countersigned = signedData.toASN1Object();
    ASSERT_EQ(signedData.getErrorCode(), 0);

    // openssl still verifies the main signature of the amended message.
    std::vector<uint8_t> wrapped = bytes(countersigned);
    {
        RContentInfo ci;
        ASSERT_EQ(ci.setContentType("1 2 840 113549 1 7 2"), 0);
        ci.setContent(countersigned);
        wrapped = bytes(ci.toASN1Object());
    }
    writeFile(dir.file("cs.der"), wrapped);
    EXPECT_EQ(openssl("cms -verify -inform DER -binary -noverify -in " + dir.file("cs.der") + " -out " +
                          dir.file("o.bin"),
                      &out),
              0)
        << out;

    PSignedDataProcess p;
    B514Q::ByteString c1 = level1.cert, c2 = level2.cert;
    ASSERT_EQ(p.addSignerCert(c1), 0);
    ASSERT_EQ(p.addSignerCert(c2), 0);
    EXPECT_EQ(p.parseSignedData(countersigned, true), c.expected) << str(p.getErrorInfo());
    if (c.expected == 0) {
        int count = 0;
        ASSERT_EQ(p.getSignerInfo_UnSignedAttributeCnt(0, &count), 0);
        EXPECT_EQ(count, 1);
        B514Q::ByteString type, value;
        ASSERT_EQ(p.getSignerInfo_UnSignedAttribute(0, 0, &type, &value), 0);
        EXPECT_EQ(str(type), "1 2 840 113549 1 9 6");
    }
    // Without the counter-signers' certificates: 0x1011.
    if (c.expected == 0) {
        PSignedDataProcess q;
        EXPECT_EQ(q.parseSignedData(countersigned, true), 0x1011);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CounterSignatures,
                         ::testing::Values(Case{"one_level", 1, 0, 0, 0}, Case{"two_levels", 2, 0, 0, 0},
                                           Case{"one_level_bad_signature", 1, 1, 0, 0x1010},
                                           Case{"two_levels_bad_first", 2, 1, 0, 0x1010},
                                           Case{"two_levels_bad_second", 2, 2, 0, 0x1010},
                                           Case{"one_level_wrong_digest", 1, 0, 1, 13},
                                           Case{"two_levels_wrong_second_digest", 2, 0, 2, 13}),
                         qxtest::ByName());

}  // namespace
