// SignedData with KCDSA signers (keys of the published vectors, SHA-1 and
// SHA-256) made and verified here: no outside tool speaks these algorithms,
// so the round trip and the refusals of changed messages are the check.
// HAS-160 is refused by the key service and so by the builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "CmsTestPki.h"
#include "KcdsaCertFixture.h"
#include "KeyOpsTestUtil.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"

namespace {

using namespace qxkeyops;
using qxkcdsa::kcdsaCertificate;

struct Case {
    std::string name;
    std::string vector;
    int hash;
    unsigned char options;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KcdsaSignedData : public ::testing::TestWithParam<Case> {};

TEST_P(KcdsaSignedData, RoundTripAndTampering) {
    const Case& c = GetParam();
    const auto recs = kcdsaVectors({{"id", c.vector}});
    ASSERT_EQ(recs.size(), 1u);
    KcdsaKey key = kcdsaKey(recs[0]);
    B514Q::ByteString cert = kcdsaCertificate(key.spki);
    ASSERT_GT(cert.getLength(), 0);
    const std::vector<uint8_t> content = qxtest::testBytes(500, 3);
    B514Q::ByteString data = bsOf(content), der;
    PSignedData sd;
    sd.addOption(c.options);
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    sd.setSignedTime(nullptr);
    ASSERT_EQ(sd.addSignerCert(cert, key.pkcs8, c.hash), 0) << str(sd.getErrorInfo());
    ASSERT_EQ(sd.makeSignedData(&der), 0) << str(sd.getErrorInfo());

    PSignedDataProcess p;
    ASSERT_EQ(p.parseSignedData(der, true), 0) << str(p.getErrorInfo());
    B514Q::ByteString oid;
    ASSERT_EQ(p.getSignerInfo_SignAlg(0, &oid), 0);
    EXPECT_EQ(str(oid), c.hash == 1011 ? "1 2 410 200004 1 23" : "1 2 410 200004 1 38");

    std::vector<uint8_t> raw = bytes(der);
    const long at = qxcms::findBytes(raw, content);
    ASSERT_GE(at, 0);
    raw[static_cast<size_t>(at)] ^= 0x40;
    B514Q::ByteString changed = bsOf(raw);
    PSignedDataProcess q;
    EXPECT_EQ(q.parseSignedData(changed, true), 0x1010);
}

INSTANTIATE_TEST_SUITE_P(Vectors, KcdsaSignedData,
                         ::testing::Values(Case{"sha1_1024_cms", "kcdsa-0001", 1011, 0},
                                           Case{"sha1_1024_pkcs7", "kcdsa-0001", 1011, PSignedData::OPT_PKCS7},
                                           Case{"sha1_2048_cms", "kcdsa-0002", 1011, 0},
                                           Case{"sha256_cms", "kcdsa-0002", 1012, 0},
                                           Case{"sha256_pkcs7_contentinfo", "kcdsa-0002", 1012,
                                                PSignedData::OPT_PKCS7 | PSignedData::OPT_CONTENT_INFO}),
                         qxtest::ByName());

TEST(KcdsaSignedDataRefused, Has160) {
    const auto recs = kcdsaVectors({{"id", "kcdsa-0001"}});
    ASSERT_EQ(recs.size(), 1u);
    KcdsaKey key = kcdsaKey(recs[0]);
    B514Q::ByteString cert = kcdsaCertificate(key.spki), data("content"), der;
    PSignedData sd;
    ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
    EXPECT_EQ(sd.addSignerCert(cert, key.pkcs8, 1020), 3);
    EXPECT_NE(str(sd.getErrorInfo()).find("The 1020 with KCDSA 1024 bits is not supported."), std::string::npos);
}

}  // namespace
