// The pkiconf builder: the body's bytes, the nonces it echoes, and its
// protection checked from outside (data/pbm_check.py, `openssl dgst`).
#include <string>

#include <gtest/gtest.h>

#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PConfirm.h"

using namespace cmptest;

namespace {

void session(PCMPCodeBase& s) {
    fillSession(s);
    s.setReferenceAuthCode("ref-0001", "auth-code");
    s.m_bsSenderNonce = qxtest::bsHex("1111");
    s.m_bsRecipNonce = qxtest::bsHex("2222");
}

}  // namespace

TEST(PConfirm, MacConfirmationEchoesTheCaNonce) {
    PCMPCodeBase s;
    session(s);
    s.m_nCAType = 1;
    PConfirm conf(&s);
    ByteString der = conf.makeConfirm(false);
    ASSERT_EQ(conf.getErrorCode(), 0) << static_cast<char*>(conf.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "pkiconf");
    EXPECT_EQ(f["body_der"], "b3020500");
    EXPECT_EQ(f["senderNonce"], "1111");
    EXPECT_EQ(f["recipNonce"], "2222");
    EXPECT_EQ(f["senderKID"], qxtest::hexOf(qxtest::bsText("ref-0001")));
    EXPECT_EQ(pythonPbm(vec(der), "auth-code").line.substr(0, 5), "match");
}

TEST(PConfirm, AfterAnEncryptedCertificateTheKeyTextIsTheSecret) {
    PCMPCodeBase s;
    session(s);
    s.m_bsSymmetricKey = qxtest::bsHex("0a1b2c3d4e5f6071");
    PConfirm conf(&s);
    ByteString der = conf.makeConfirm(false);
    ASSERT_EQ(conf.getErrorCode(), 0);
    EXPECT_EQ(pythonPbm(vec(der), "0a1b2c3d4e5f6071").line.substr(0, 5), "match");
    EXPECT_EQ(pythonPbm(vec(der), "auth-code").line.substr(0, 8), "mismatch");
}

TEST(PConfirm, KeyUpdateConfirmationIsSignedByTheOldKey) {
    PCMPCodeBase s;
    session(s);
    s.m_bsRefNum.empty();
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der");
    ASSERT_EQ(s.setOldSignKeyCert(key, cert), 0);
    PConfirm conf(&s);
    ByteString der = conf.makeConfirm(true);
    ASSERT_EQ(conf.getErrorCode(), 0) << static_cast<char*>(conf.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f.count("senderKID"), 0u);
    EXPECT_EQ(f["protectionAlg"], "1.2.840.113549.1.1.5");
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("user_spki.der"), qxtest::hexv(f["protected_part"]),
                                qxtest::hexv(f["protection"])));

    ByteString part = conf.makeCONF_ProtectedPart();
    ASSERT_EQ(conf.getErrorCode(), 0);
    ByteString sig = qxtest::bsHex("00ff");
    ByteString composed = conf.composeCONF(sig);
    auto g = mockDecode(vec(composed));
    EXPECT_EQ(g["protected_part"], hex(part));
    EXPECT_EQ(g["protection"], "00ff");
}

TEST(PConfirm, KeyUpdateWithoutOldCertificateFails) {
    PCMPCodeBase s;
    session(s);
    PConfirm conf(&s);
    conf.makeConfirm(true);
    EXPECT_EQ(conf.getErrorCode(), 1);
    EXPECT_EQ(conf.makePKIHeaderAndBody(true), 5);
    PConfirm unbound;
    unbound.makeConfirm(false);
    EXPECT_EQ(unbound.getErrorCode(), 1);
}
