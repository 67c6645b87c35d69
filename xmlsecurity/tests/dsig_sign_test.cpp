// XML Signature creation: code tables, placement, References, Objects,
// KeyInfo, and signatures checked by xmlsec1.
#include <gtest/gtest.h>

#include "DsigFixtures.h"

using namespace dsigtest;

namespace {

const char kDoc[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc><a Id=\"a1\">hello</a><b>world</b></doc>";

TEST(DsigSmoke, AgentSequenceRoundTrip) {
    SignSpec spec;
    spec.document = kDoc;
    const std::string signed_ = sign(spec);
    ASSERT_FALSE(signed_.empty());
    std::cerr << signed_ << "\n";
    Verified v = verify(signed_);
    EXPECT_EQ(v.code, 0) << v.error;
    std::cerr << v.result << "\n";
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), signed_);
    std::string out;
    EXPECT_EQ(xmlsec1("--verify --pubkey-cert-pem " + dataDir() + "/signer.pem --enabled-reference-uris empty,same-doc " + dir.file("s.xml"), &out), 0) << out;
}

}  // namespace
