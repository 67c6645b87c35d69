// The krr builder and the krp reader: the krr read back by pyasn1-modules
// with its PasswordBasedMac recomputed by data/pbm_check.py; krp answers
// made by the mock CA (data/cmp_mock_ca.py), the recovered key checked by
// `openssl pkey`.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PKeyRecovReq.h"
#include "PKeyRecovResProcess.h"

using namespace cmptest;

namespace {

// Sets the state that both the krr and krp tests start from: our nonce is b1b1, the CA's is c1c1,
// and no KM key is held yet. An answer has to carry the two nonces the other way round, which is
// what kHead does. The function returns void because ASSERT_EQ needs that; a failed assertion
// leaves only this helper, not the calling test.
void recoverySession(PCMPCodeBase& s) {
    fillSession(s);
    s.setReferenceAuthCode("ref-0002", "auth-code");
    s.m_bsSenderNonce = qxtest::bsHex("b1b1");
    s.m_bsRecipNonce = qxtest::bsHex("c1c1");
    ByteString none;
    ASSERT_EQ(s.setKmKey(none), 0);
    s.m_bsKmCert.empty();
}

// Lets openssl derive the public half from the private key. Comparing public keys makes the check
// independent of how the recovered private key was wrapped, so the bare and the wrapped case share
// one expected file.
Bytes publicOf(const ByteString& key) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("k.der"), vec(key));
    qxtest::openssl("pkey -inform DER -in " + d.file("k.der") + " -pubout -outform DER -out " + d.file("p.der"));
    return qxtest::readFile(d.file("p.der"));
}

// Start of a mock description with the nonces mirrored: the CA sends c1c1 and echoes our b1b1. The
// object is left open, so the user appends the remaining members and the closing brace.
const char kHead[] = "{\"body\": \"krp\", \"sender_nonce\": \"c1c1\", \"recip_nonce\": \"b1b1\", ";
// Prefix put before the CA's own texts when it refuses. The texts "no " and "archive" are joined
// without a separator, giving this prefix followed by "no archive".
const char kRefused[] = "키 복구 요청이 다음 오류로 인해 거절되었습니다. : ";

}  // namespace

TEST(PKeyRecovReq, KrrUsesTheProfileFreeMacWhateverTheCaProfile) {
    PCMPCodeBase s;
    recoverySession(s);
    s.m_nCAType = 1;  // would give the built-in salt and DES-MAC
    PKeyRecovReq krr(&s);
    ByteString der = krr.makeKRR();
    ASSERT_EQ(krr.getErrorCode(), 0) << static_cast<char*>(krr.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "krr");
    ASSERT_EQ(f["requests.count"], "1");
    EXPECT_EQ(f["requests.0.certReqId"], "0");
    EXPECT_EQ(f["requests.0.publicKey"], qxtest::hexOf(fixtureBytes("user_spki.der")));
    EXPECT_EQ(f["senderKID"], qxtest::hexOf(qxtest::bsText("ref-0002")));
    EXPECT_EQ(f["senderNonce"], "b1b1");
    EXPECT_EQ(f["recipNonce"], "c1c1");
    // This OID is HMAC-SHA1; the DES-MAC that profile 1 would select must not appear here.
    EXPECT_EQ(f["pbm.mac"], "1.3.6.1.5.5.8.1.2");
    EXPECT_NE(f["pbm.salt"], qxtest::hexOf(qxtest::bsText("CMPMacSalt")));
    // The script recomputes the MAC from the request itself and the shared secret, so salt,
    // iteration count and covered bytes all have to agree for its line to start with "match".
    EXPECT_EQ(pythonPbm(vec(der), "auth-code").line.substr(0, 5), "match");
}

struct KrpCase {
    std::string name;
    std::string rest;  // of the mock description after the nonces
    int caType;
    // Expected result of processKRP. For a non-zero code the test stops early, so the status, text
    // and key columns of such rows are fillers.
    int code;
    int status;
    std::string text;
    std::string kmSpki;  // the recovered key's public half, "" = none
    bool encryptedCert;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of KrpCase.
void PrintTo(const KrpCase& c, std::ostream* os) { *os << c.name; }

class KrpCheck : public ::testing::TestWithParam<KrpCase> {};

TEST_P(KrpCheck, Answer) {
    const KrpCase& c = GetParam();
    PCMPCodeBase s;
    recoverySession(s);
    s.m_nCAType = c.caType;
    std::string symKey;
    // The mock hands back the symmetric key it used only when a pointer is given; it is compared
    // with the session's key at the end.
    Bytes answer = mockAnswer(kHead + c.rest + "}", c.encryptedCert ? &symKey : nullptr);
    PKeyRecovResProcess krp(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(krp.processKRP(a), c.code) << static_cast<char*>(krp.getErrorInfo());
    if (c.code != 0) return;
    EXPECT_EQ(krp.getStatus(), c.status);
    EXPECT_EQ(qxtest::textOf(krp.getStatusString()), c.text);
    if (c.kmSpki.empty()) return;
    ByteString key;
    // Key and certificate are read from the session, not from krp: processKRP delivers its results
    // there.
    ASSERT_EQ(s.getKmPrivateKeyInfo(&key), 0);
    EXPECT_EQ(publicOf(key), fixtureBytes(c.kmSpki));
    EXPECT_EQ(vec(s.getKmCert()), fixtureBytes("km_cert.der"));
    if (c.encryptedCert) {
        EXPECT_EQ(hex(s.m_bsSymmetricKey), symKey);
    }
}

// Ends in a comma, so another member must follow it in the description.
#define MAC "\"protect\": {\"pbm\": \"auth-code\"}, "
// The argument is a string literal, "true" or "false", pasted in by literal concatenation.
#define KEY(bare) "\"private_key\": {\"file\": \"km_key.der\", \"to\": \"user_cert.der\", \"bare\": " bare "}"
#define PAIR(bare) "{\"cert\": \"km_cert.der\", " KEY(bare) "}"

// A refusal is accepted without protection, but a granted answer needs a MAC under the shared
// secret: missing, signature-based and wrong-secret protection all give 9. The rows after that
// vary the key pair list: none gives 10, two give 11, a pair without a key 13, and a key encrypted
// for another certificate 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, KrpCheck,
    ::testing::Values(
        KrpCase{"granted", MAC "\"pairs\": [" PAIR("false") "]", 0, 0, 0, "Issuing certificate is succeed.",
                "km_spki.der", false},
        KrpCase{"bare_rsa_key_wrapped", MAC "\"pairs\": [" PAIR("true") "]", 0, 0, 0,
                "Issuing certificate is succeed.", "km_spki.der", false},
        KrpCase{"encrypted_cert_des_ofb_even_for_profile3",
                MAC "\"pairs\": [{\"enc_cert\": {\"file\": \"km_cert.der\", \"to\": \"km_cert.der\", \"cipher\": "
                    "\"des-ofb\"}, " KEY("false") "}]",
                3, 0, 0, "Issuing certificate is succeed.", "km_spki.der", true},
        KrpCase{"refused_unprotected", "\"status\": 2, \"texts\": [\"no \", \"archive\"]", 0, 0, 2,
                std::string(kRefused) + "no archive", "", false},
        KrpCase{"granted_unprotected", "\"pairs\": [" PAIR("false") "]", 0, 9, 0, "", "", false},
        KrpCase{"granted_signed", "\"protect\": {\"sign_key\": \"ca_key.der\"}, \"pairs\": [" PAIR("false") "]", 0, 9,
                0, "", "", false},
        KrpCase{"wrong_secret", "\"protect\": {\"pbm\": \"x\"}, \"pairs\": [" PAIR("false") "]", 0, 9, 0, "", "",
                false},
        KrpCase{"no_key_pair_history", MAC "\"status\": 0", 0, 10, 0, "", "", false},
        KrpCase{"two_pairs", MAC "\"pairs\": [" PAIR("false") ", " PAIR("false") "]", 0, 11, 0, "", "", false},
        KrpCase{"pair_without_key", MAC "\"pairs\": [{\"cert\": \"km_cert.der\"}]", 0, 13, 0, "", "", false},
        KrpCase{"key_for_another_recipient",
                MAC "\"pairs\": [{\"cert\": \"km_cert.der\", \"private_key\": {\"file\": \"km_key.der\", \"to\": "
                    "\"ca_cert.der\"}}]",
                0, 15, 0, "", "", false}),
    qxtest::ByName());

// Status 2 needs no protection, so in the first two answers the altered nonce is the only thing to
// object to. The third has correct nonces but an rp body, and the last is an empty SEQUENCE. One
// reader object handles all four in turn.
TEST(PKeyRecovResProcess, NoncesAndBody) {
    PCMPCodeBase s;
    recoverySession(s);
    PKeyRecovResProcess krp(&s);
    Bytes wrongRecip = mockAnswer("{\"body\": \"krp\", \"sender_nonce\": \"c1c1\", \"recip_nonce\": \"b1b2\", "
                                  "\"status\": 2}");
    ByteString a = bs(wrongRecip);
    EXPECT_EQ(krp.processKRP(a), 4);
    Bytes otherSender = mockAnswer("{\"body\": \"krp\", \"sender_nonce\": \"c1c2\", \"recip_nonce\": \"b1b1\", "
                                   "\"status\": 2}");
    ByteString b = bs(otherSender);
    EXPECT_EQ(krp.processKRP(b), 2);
    Bytes notKrp = mockAnswer("{\"body\": \"rp\", \"sender_nonce\": \"c1c1\", \"recip_nonce\": \"b1b1\", "
                              "\"statuses\": [{\"status\": 0}]}");
    ByteString c = bs(notKrp);
    EXPECT_EQ(krp.processKRP(c), 6);
    ByteString junk = qxtest::bsHex("3000");
    EXPECT_EQ(krp.processKRP(junk), 1);
}
