// The ir/kur builder: requests read back by pyasn1-modules, the ir's
// PasswordBasedMac recomputed by data/pbm_check.py, the kur's signature
// checked by `openssl dgst`; the key-algorithm choice as a case table.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PInitReq.h"

using namespace cmptest;

namespace {

// The fixture user's pairs in place, a CA environment of RSA 2048 for both.
void irSession(PCMPCodeBase& s) {
    fillSession(s);
    // The reference value comes back as senderKID and the authentication code keys the ir's MAC,
    // so tests compare against these exact strings.
    s.setReferenceAuthCode("ref-0001", "auth-code");
    // The two nonces differ so that a header with senderNonce and recipNonce exchanged would fail
    // the comparison.
    s.m_bsSenderNonce = qxtest::bsHex("0102");
    s.m_bsRecipNonce = qxtest::bsHex("0304");
    s.m_bsGenCert = "both";
    s.m_bsAlgName = "RSA";
    s.m_nAlgInfo = 2048;
    s.m_bsKmAlgName = "RSA";
    s.m_nKmAlgInfo = 2048;
}

}  // namespace

TEST(PInitReq, IrWithThePairsHeldCarriesSignAndKmRequests) {
    PCMPCodeBase s;
    irSession(s);
    s.m_nCAType = 1;
    PInitReq ir(&s);
    ByteString der = ir.makeIR();
    ASSERT_EQ(ir.getErrorCode(), 0) << static_cast<char*>(ir.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "ir");
    ASSERT_EQ(f["requests.count"], "2");
    EXPECT_EQ(f["requests.0.certReqId"], "0");
    EXPECT_EQ(f["requests.1.certReqId"], "1");
    // Matching the fixture files shows that the held pairs were requested; freshly made keys would
    // give other bytes.
    EXPECT_EQ(f["requests.0.publicKey"], qxtest::hexOf(fixtureBytes("user_spki.der")));
    EXPECT_EQ(f["requests.1.publicKey"], qxtest::hexOf(fixtureBytes("km_spki.der")));
    EXPECT_EQ(f["requests.0.pop"], "signature");
    EXPECT_EQ(f["senderKID"], qxtest::hexOf(qxtest::bsText("ref-0001")));
    EXPECT_EQ(f["senderNonce"], "0102");
    EXPECT_EQ(f["recipNonce"], "0304");
    EXPECT_EQ(f["pbm.salt"], qxtest::hexOf(qxtest::bsText("CMPMacSalt")));
    EXPECT_EQ(f["pbm.mac"], "1.3.14.3.2.10");
    EXPECT_EQ(pythonPbm(vec(der), "auth-code").line.substr(0, 5), "match");
    EXPECT_EQ(f.count("protection"), 1u);
}

// Request ids follow the slot, not the position in the message: 0 is the signing key, 1 the KM
// key, and other slot i gets i + 2. With no KM request, the second entry therefore carries id 2.
TEST(PInitReq, SignOnlyIrAndOtherSlotKeysMadeEveryTime) {
    PCMPCodeBase s;
    irSession(s);
    s.m_bsGenCert = "sign";
    // empty() clears the value here; the zero-length check further down relies on it to show that
    // makeIR generated no KM key.
    s.m_bsKmPubKeyInfo.empty();
    ASSERT_EQ(s.setOtherCertCnt(1), 0);
    s.m_pOtherAlgName[0] = "RSA";
    s.m_pOtherAlgInfo[0] = 1024;
    PInitReq ir(&s);
    ByteString der = ir.makeIR();
    ASSERT_EQ(ir.getErrorCode(), 0) << static_cast<char*>(ir.getErrorInfo());
    auto f = mockDecode(vec(der));
    ASSERT_EQ(f["requests.count"], "2");
    EXPECT_EQ(f["requests.1.certReqId"], "2");
    EXPECT_EQ(f["requests.1.publicKey"], hex(s.m_pOtherPubKeyInfo[0]));
    EXPECT_EQ(s.getKmPublicKeyInfo().getLength(), 0);  // no KM key made
    ByteString firstSlotKey = s.m_pOtherPubKeyInfo[0];
    ir.makeIR();
    ASSERT_EQ(ir.getErrorCode(), 0);
    EXPECT_NE(s.m_pOtherPubKeyInfo[0], firstSlotKey);
    EXPECT_EQ(vec(s.getSignPublicKeyInfo()), fixtureBytes("user_spki.der"));  // the held pair stays
}

TEST(PInitReq, KurWithoutNewKeysTakesTheOldPairsAndSignsWithTheOldKey) {
    PCMPCodeBase s;
    irSession(s);
    s.setKeyUpdateOption(false);
    ByteString oldKey = fixture("user_key.der"), oldCert = fixture("user_cert.der");
    ASSERT_EQ(s.setOldSignKeyCert(oldKey, oldCert), 0);
    ByteString oldKm = fixture("km_key.der"), oldKmCert = fixture("km_cert.der");
    ASSERT_EQ(s.setOldKmKeyCert(oldKm, oldKmCert), 0);
    ByteString newKey = fixture("new_key.der"), newPub = fixture("new_spki.der");
    // This pair must not show up in the request: with the update option off, request 0 carries
    // user_spki.der from the old pair, not new_spki.der.
    ASSERT_EQ(s.setSignKeyPair(newKey, newPub), 0);
    PInitReq kur(&s);
    ByteString der = kur.makeKUR();
    ASSERT_EQ(kur.getErrorCode(), 0) << static_cast<char*>(kur.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "kur");
    EXPECT_EQ(f.count("senderKID"), 0u);
    EXPECT_EQ(f["requests.0.publicKey"], qxtest::hexOf(fixtureBytes("user_spki.der")));
    EXPECT_EQ(f["requests.1.publicKey"], qxtest::hexOf(fixtureBytes("km_spki.der")));
    EXPECT_EQ(f["requests.0.controls.0"], "1.3.6.1.5.5.7.5.1.5");
    // This is sha1WithRSAEncryption, hence the sha1 digest in the verification below.
    EXPECT_EQ(f["protectionAlg"], "1.2.840.113549.1.1.5");
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("user_spki.der"), qxtest::hexv(f["protected_part"]),
                                qxtest::hexv(f["protection"])));

    // Signing can also happen outside the class: makeKUR_ProtectedPart yields the bytes to sign
    // and composeMSG, on the same object, joins them with the caller's signature. The signature is
    // not verified there; 0a0b comes out unchanged as the protection.
    ByteString part = kur.makeKUR_ProtectedPart();
    ASSERT_EQ(kur.getErrorCode(), 0);
    ByteString sig = qxtest::bsHex("0a0b");
    ByteString composed = kur.composeMSG(sig);
    ASSERT_EQ(kur.getErrorCode(), 0);
    auto g = mockDecode(vec(composed));
    EXPECT_EQ(g["protected_part"], hex(part));
    EXPECT_EQ(g["protection"], "0a0b");
}

TEST(PInitReq, FailuresOfTypeAndOldCertificate) {
    PCMPCodeBase s;
    irSession(s);
    PInitReq req(&s);
    EXPECT_EQ(req.makePKIHeaderAndBody(3), 2);
    EXPECT_EQ(req.genKeyPair(3), 14);
    ByteString sig = qxtest::bsHex("01");
    // composeMSG needs a message part built earlier on the same object; this new one has none,
    // which gives error 1.
    PInitReq fresh(&s);
    fresh.composeMSG(sig);
    EXPECT_EQ(fresh.getErrorCode(), 1);
    // A kur needs the old certificate.
    fresh.makeKUR();
    EXPECT_EQ(fresh.getErrorCode(), 1);
    // The option is set after fresh was constructed and still takes effect, because the request
    // reads the session when called. With it off, genKeyPair wants the old pairs, and their
    // absence gives 8.
    s.setKeyUpdateOption(false);
    EXPECT_EQ(fresh.genKeyPair(PInitReq::kKUR), 8);
}

struct AlgCase {
    std::string name;
    bool km;
    std::string algName;
    int size;
    bool pqg;
    int code;
    // Expected out value. Failing rows expect 0, but so do the DSA and EC rows that succeed, so 0
    // means failure only together with a nonzero code.
    int alg;
    std::string text;  // in the error chain
};

void PrintTo(const AlgCase& c, std::ostream* os) { *os << c.name; }

class KeyAlgorithm : public ::testing::TestWithParam<AlgCase> {};

TEST_P(KeyAlgorithm, Choice) {
    const AlgCase& c = GetParam();
    PCMPCodeBase s;
    if (c.km) {
        s.m_bsKmAlgName = c.algName.c_str();
        s.m_nKmAlgInfo = c.size;
    } else {
        s.m_bsAlgName = c.algName.c_str();
        s.m_nAlgInfo = c.size;
    }
    // Preset parameters override the size: KCDSA at 3000 then gives 15, whereas without them 1024
    // gives 13, 2048 gives 14 and 512 is refused.
    if (c.pqg) s.m_bsKCDSA_PQG = qxtest::bsHex("3003020101");
    PInitReq req(&s);
    int alg = 0;
    EXPECT_EQ(c.km ? req.getKmKeyPairAlgorithm(&alg) : req.getSignKeyPairAlgorithm(&alg), c.code);
    EXPECT_EQ(alg, c.alg);
    if (!c.text.empty()) {
        EXPECT_NE(std::string(static_cast<char*>(req.getErrorInfo())).find(c.text), std::string::npos)
            << static_cast<char*>(req.getErrorInfo());
    }
}

// An unsupported size gives code 1 for RSA but 4 for KCDSA, and an unsupported name gives 5. The
// KM side refuses KCDSA and DSA by name although the signing side takes both. ECKCDSA matches both
// the EC and the KCDSA names; the EC match must win, since KCDSA with size 0 would not end in code
// 0 and algorithm 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyAlgorithm,
    ::testing::Values(AlgCase{"rsa1024", false, "RSA", 1024, false, 0, 2, ""},
                      AlgCase{"rsa2048", false, "RSA", 2048, false, 0, 3, ""},
                      AlgCase{"rsa1536", false, "RSA", 1536, false, 1, 0,
                              "Key size 1536 RSA Algorithm is not supported."},
                      AlgCase{"km_rsa4096", true, "RSA", 4096, false, 1, 0,
                              "Key size 4096 RSA Algorithm is not supported."},
                      AlgCase{"kcdsa1024", false, "KCDSA", 1024, false, 0, 13, ""},
                      AlgCase{"kcdsa2048", false, "KCDSA", 2048, false, 0, 14, ""},
                      AlgCase{"kcdsa_pqg_any_size", false, "KCDSA", 3000, true, 0, 15, ""},
                      AlgCase{"kcdsa_bad_size", false, "KCDSA", 512, false, 4, 0,
                              "Key size 512 KCDSA Algorithm is not supported."},
                      AlgCase{"dsa", false, "DSA", 0, false, 0, 0, ""},
                      AlgCase{"ec_and_kcdsa_counts_as_ec", false, "ECKCDSA", 0, false, 0, 0, ""},
                      AlgCase{"ecdsa", false, "ECDSA", 0, false, 0, 0, ""},
                      AlgCase{"km_ecdh", true, "ECDH", 0, false, 0, 0, ""},
                      AlgCase{"km_kcdsa_refused", true, "KCDSA", 1024, false, 5, 0,
                              "KCDSA Algorithm is not supported."},
                      AlgCase{"km_dsa_refused", true, "DSA", 1024, false, 5, 0, "DSA Algorithm is not supported."},
                      AlgCase{"unknown", false, "FOO", 1024, false, 5, 0, "FOO Algorithm is not supported."}),
    qxtest::ByName());
