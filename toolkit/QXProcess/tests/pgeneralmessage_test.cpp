// The genm builder and the genp reader: requests read back by pyasn1-modules
// and their PasswordBasedMac recomputed by data/pbm_check.py or their
// signature checked by `openssl dgst`; answers made by the mock CA
// (data/cmp_mock_ca.py) and by openssl's mock server (data/cmp/peer); the CA
// environment text and the failure-bit names as case tables.
#include <ostream>
#include <string>
#include <vector>

// ctest-shards: 2
#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PGeneralMessage.h"
#include "PGeneralResProcess.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"

using namespace cmptest;

namespace {

const char kCaProtEncCert[] = "1.3.6.1.5.5.7.4.1";
const char kCaKmCert[] = "1.2.410.200005.1.10.1";

// A reference-number session (PasswordBasedMac).
void referenceSession(PCMPCodeBase& s) {
    fillSession(s);
    s.m_bsSenderDN = "";
    s.setReferenceAuthCode("ref-0001", "auth-code");
}

// A certificate holder: the fixture user's certificate is the old one.
void holderSession(PCMPCodeBase& s) {
    fillSession(s);
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der");
    ASSERT_EQ(s.setOldSignKeyCert(key, cert), 0);
}

std::string genpSpec(const std::string& protect, const std::string& recipNonce, const std::string& extra = "") {
    return "{\"body\": \"genp\", \"sender_nonce\": \"0102030405060708\", \"recip_nonce\": \"" + recipNonce +
           "\", \"free_text\": [\"gen_cert=both$alg_name=RSA$alg_info=2048$\"], \"infos\": [{\"oid\": \"" +
           kCaProtEncCert + "\", \"value_file\": \"ca_cert.der\"}, {\"oid\": \"1.2.3.4\"}], \"protect\": " + protect +
           extra + "}";
}

// A genp with the environment text under a PasswordBasedMac, made with the
// toolkit's own records: the table tests below are about the text, the
// transport is checked against the mock CA above.
Bytes localGenp(const std::string& text, const std::string& secret) {
    RPKIMessage msg;
    PPKIHeader header;
    ByteString blank, none, free = qxtest::bsText(text), key = qxtest::bsText(secret);
    EXPECT_EQ(header.setSenderInfo(blank, none, none), 0);
    EXPECT_EQ(header.setRecipientInfo(blank, none, none), 0);
    EXPECT_EQ(header.setProtectionAlg_PBM(1011, 0), 0);
    if (!text.empty()) {
        EXPECT_EQ(header.setFreeText(free), 0);
    }
    EXPECT_EQ(header.setPKIHeader(&msg), 0);
    RInfoTypeAndValue info;
    EXPECT_EQ(info.setInfoType("1 2 3 4"), 0);
    RGenMsgContent content;
    EXPECT_EQ(content.add(&info), 0);
    RPKIBody body;
    EXPECT_EQ(body.setGeneralResponse(&content), 0);
    EXPECT_EQ(msg.setBody(&body), 0);
    PPKIProtection protection;
    EXPECT_EQ(protection.genPKIProtection(&msg, key, none), 0);
    return vec(msg.toASN1Object());
}

Bytes localError(unsigned long bits) {
    RPKIMessage msg;
    PPKIHeader header;
    ByteString blank, none;
    EXPECT_EQ(header.setSenderInfo(blank, none, none), 0);
    EXPECT_EQ(header.setRecipientInfo(blank, none, none), 0);
    EXPECT_EQ(header.setPKIHeader(&msg), 0);
    RPKIStatusInfo status;
    EXPECT_EQ(status.setPKIStatus(2), 0);
    if (bits) {
        EXPECT_EQ(status.setPKIFailureInfo(bits), 0);
    }
    RErrorMsgContent error;
    EXPECT_EQ(error.setPKIStatusInfo(&status), 0);
    RPKIBody body;
    EXPECT_EQ(body.setErrorMessage(&error), 0);
    EXPECT_EQ(msg.setBody(&body), 0);
    return vec(msg.toASN1Object());
}

}  // namespace

TEST(PGeneralMessage, ReferenceGenmReadByPyasn1AndMacByIndependentScript) {
    PCMPCodeBase s;
    referenceSession(s);
    s.m_nCAType = 1;
    PGeneralMessage genm(&s);
    ByteString der = genm.makeGENM();
    ASSERT_EQ(genm.getErrorCode(), 0) << static_cast<char*>(genm.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "genm");
    EXPECT_EQ(f["infos.count"], "1");
    EXPECT_EQ(f["infos.0.oid"], kCaProtEncCert);
    EXPECT_EQ(f["infos.0.hasValue"], "False");
    EXPECT_EQ(f["senderKID"], qxtest::hexOf(qxtest::bsText("ref-0001")));
    EXPECT_EQ(s.m_bsSenderNonce.getLength(), 128);
    EXPECT_EQ(f["senderNonce"], hex(s.m_bsSenderNonce));
    EXPECT_EQ(f.count("recipNonce"), 0u);
    EXPECT_EQ(f["protectionAlg"], "1.2.840.113533.7.66.13");
    EXPECT_EQ(pythonPbm(vec(der), "auth-code").line.substr(0, 5), "match");

    // A second message draws a new nonce.
    ByteString first = s.m_bsSenderNonce;
    genm.makeGENM();
    EXPECT_NE(s.m_bsSenderNonce, first);
}

struct KidCase {
    std::string name;
    int caType;
    std::string expectedHex;  // of the senderKID; the fixture serial is 8a1b2c3d
};

void PrintTo(const KidCase& c, std::ostream* os) { *os << c.name; }

class GenmSenderKid : public ::testing::TestWithParam<KidCase> {};

TEST_P(GenmSenderKid, HolderSignsWithOldKeyAndNamesSerial) {
    PCMPCodeBase s;
    holderSession(s);
    s.m_nCAType = GetParam().caType;
    s.setReqCertTemplate(1);
    PGeneralMessage genm(&s);
    ByteString der = genm.makeGENM();
    ASSERT_EQ(genm.getErrorCode(), 0) << static_cast<char*>(genm.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["senderKID"], GetParam().expectedHex);
    EXPECT_EQ(f["freeText.0"], "keep_validity=true$");
    EXPECT_EQ(f["protectionAlg"], "1.2.840.113549.1.1.5");
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("user_spki.der"), qxtest::hexv(f["protected_part"]),
                                qxtest::hexv(f["protection"])));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenmSenderKid,
    ::testing::Values(KidCase{"hex_text", 1, qxtest::hexOf(qxtest::bsText("8a1b2c3d"))},
                      KidCase{"decimal", 2, qxtest::hexOf(qxtest::bsText("2317036605"))},
                      KidCase{"decimal_profile4", 4, qxtest::hexOf(qxtest::bsText("2317036605"))},
                      KidCase{"raw_octets", 0, "8a1b2c3d"}),
    qxtest::ByName());

TEST(PGeneralMessage, ProtectedPartAndComposeGiveTheSignedMessage) {
    PCMPCodeBase s;
    holderSession(s);
    PGeneralMessage genm(&s);
    ByteString part = genm.makeGENM_ProtectedPart();
    ASSERT_EQ(genm.getErrorCode(), 0);
    ByteString sig = qxtest::bsHex("0102030405");
    ByteString der = genm.composeGENM(sig);
    ASSERT_EQ(genm.getErrorCode(), 0);
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["protected_part"], hex(part));
    EXPECT_EQ(f["protection"], "0102030405");
    PGeneralMessage none;
    none.composeGENM(sig);
    EXPECT_EQ(none.getErrorCode(), 1);
}

TEST(PGeneralMessage, HolderWithoutReadableCertificateFails) {
    PCMPCodeBase s;
    fillSession(s);
    PGeneralMessage genm(&s);
    genm.makeGENM();
    EXPECT_EQ(genm.getErrorCode(), 1);
    EXPECT_EQ(genm.makePKIHeaderAndBody(), 6);
}

// ---- genp ----------------------------------------------------------------

TEST(PGeneralResProcess, MacProtectedGenpFillsTheSession) {
    PCMPCodeBase s;
    referenceSession(s);
    s.m_nCAType = 1;
    PGeneralMessage genm(&s);
    genm.makeGENM();
    Bytes answer = mockAnswer(genpSpec("{\"pbm\": \"auth-code\", \"mac\": \"desmac\"}", hex(s.m_bsSenderNonce)));
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0) << static_cast<char*>(genp.getErrorInfo());
    EXPECT_EQ(genp.getStatus(), 0);
    EXPECT_EQ(qxtest::textOf(genp.getStatusString()), "gen_cert=both$alg_name=RSA$alg_info=2048$");
    EXPECT_EQ(hex(s.m_bsRecipNonce), "0102030405060708");
    EXPECT_EQ(vec(s.m_bsCaCert), fixtureBytes("ca_cert.der"));
    EXPECT_EQ(vec(s.m_bsCaPubKeyInfo), fixtureBytes("ca_spki.der"));
    ASSERT_EQ(genp.parseCaEnvInfo(), 0);
    EXPECT_EQ(genp.getKeySize(), 2048);
    EXPECT_EQ(qxtest::textOf(s.m_bsKmAlgName), "RSA");
    EXPECT_EQ(s.m_nKmAlgInfo, 2048);
}

TEST(PGeneralResProcess, KmCertificateOfProfileTwoAndSeparateInfo) {
    PCMPCodeBase s;
    referenceSession(s);
    s.m_nCAType = 2;
    s.m_bsCaKmCert.empty();
    s.m_bsSenderNonce = qxtest::bsHex("aa");
    Bytes answer = mockAnswer(genpSpec("{\"pbm\": \"auth-code\"}", "aa"));
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0) << static_cast<char*>(genp.getErrorInfo());
    EXPECT_EQ(vec(s.getCaKMCert()), fixtureBytes("ca_cert.der"));

    PCMPCodeBase s2;
    referenceSession(s2);
    s2.m_bsCaKmCert.empty();
    Bytes km = mockAnswer(std::string("{\"body\": \"genp\", \"infos\": [{\"oid\": \"") + kCaKmCert +
                          "\", \"value_file\": \"km_cert.der\"}], \"protect\": {\"pbm\": \"auth-code\"}}");
    PGeneralResProcess genp2(&s2);
    ByteString k = bs(km);
    ASSERT_EQ(genp2.processGENP(k), 0) << static_cast<char*>(genp2.getErrorInfo());
    EXPECT_EQ(vec(s2.getCaKMCert()), fixtureBytes("km_cert.der"));
    EXPECT_EQ(s2.m_bsCaCert.getLength(), 0);
}

struct GenpCase {
    std::string name;
    bool holder;         // signature session, else reference session
    std::string protect;  // the mock CA's "protect"
    std::string recipNonce;  // "session": the genm's nonce
    std::string extra;
    int code;
};

void PrintTo(const GenpCase& c, std::ostream* os) { *os << c.name; }

class GenpCheck : public ::testing::TestWithParam<GenpCase> {};

TEST_P(GenpCheck, ProtectionAndNonce) {
    const GenpCase& c = GetParam();
    PCMPCodeBase s;
    if (c.holder)
        holderSession(s);
    else
        referenceSession(s);
    s.m_bsSenderNonce = qxtest::bsHex("5a5a5a5a");
    const std::string nonce = c.recipNonce == "session" ? "5a5a5a5a" : c.recipNonce;
    Bytes answer = mockAnswer(genpSpec(c.protect, nonce, c.extra));
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(genp.processGENP(a), c.code) << static_cast<char*>(genp.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenpCheck,
    ::testing::Values(
        GenpCase{"mac_ok", false, "{\"pbm\": \"auth-code\"}", "session", "", 0},
        GenpCase{"no_recip_nonce_accepted", false, "{\"pbm\": \"auth-code\"}", "", "", 0},
        GenpCase{"other_recip_nonce", false, "{\"pbm\": \"auth-code\"}", "5a5a5a5b", "", 3},
        GenpCase{"wrong_secret", false, "{\"pbm\": \"other\"}", "session", "", 7},
        GenpCase{"unprotected", false, "null", "session", "", 7},
        GenpCase{"signed_to_reference_session", false, "{\"sign_key\": \"ca_key.der\"}", "session", "", 7},
        GenpCase{"ca_signature_ok", true, "{\"sign_key\": \"ca_key.der\"}", "session", "", 0},
        GenpCase{"signed_by_other_key", true, "{\"sign_key\": \"km_key.der\"}", "session", "", 7},
        GenpCase{"mac_to_holder_session", true, "{\"pbm_file\": \"ca_spki.der\"}", "session", "", 7}),
    qxtest::ByName());

TEST(PGeneralResProcess, CaCertificateThatDidNotIssueTheCurrentOneIsNotTrusted) {
    // The genp names the KM certificate as the CA's and is signed by its key:
    // the signature verifies, but that key did not issue the user's
    // certificate.
    PCMPCodeBase s;
    holderSession(s);
    Bytes answer = mockAnswer(std::string("{\"body\": \"genp\", \"infos\": [{\"oid\": \"") + kCaProtEncCert +
                              "\", \"value_file\": \"km_cert.der\"}], \"protect\": {\"sign_key\": \"km_key.der\"}}");
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(genp.processGENP(a), 7);
}

TEST(PGeneralResProcess, ErrorAnswersKeepStatusTextAndBits) {
    PCMPCodeBase s;
    referenceSession(s);
    Bytes answer = mockAnswer(
        "{\"body\": \"error\", \"status\": 2, \"texts\": [\"pop failed\", \"second\"], \"fail_bits\": [9]}");
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0) << static_cast<char*>(genp.getErrorInfo());
    EXPECT_EQ(genp.getStatus(), 2);
    EXPECT_EQ(qxtest::textOf(genp.getStatusString()), "pop failed");
    EXPECT_EQ(static_cast<unsigned long>(genp.getFailureInfo()), 0x00400000UL);
    EXPECT_EQ(qxtest::textOf(genp.getFailureInfoMsg()), "badPOP");
    EXPECT_EQ(genp.parseCaEnvInfo(), 0);

    // openssl's mock server refusing a genm (as its client reports it).
    PCMPCodeBase peer;
    referenceSession(peer);
    Bytes req = fixtureBytes("peer/genm_err_req.der");
    auto f = mockDecode(req);
    peer.m_bsSenderNonce = qxtest::bsHex(f["senderNonce"]);
    ByteString e = fixture("peer/genm_error.der");
    PGeneralResProcess fromPeer(&peer);
    ASSERT_EQ(fromPeer.processGENP(e), 0) << static_cast<char*>(fromPeer.getErrorInfo());
    EXPECT_EQ(fromPeer.getStatus(), 2);
    EXPECT_EQ(qxtest::textOf(fromPeer.getStatusString()), "error processing message");
    EXPECT_EQ(qxtest::textOf(fromPeer.getFailureInfoMsg()), "badRequest");
    EXPECT_EQ(qxtest::textOf(peer.m_bsRecipientDN).empty(), false);
}

TEST(PGeneralResProcess, OtherBodiesAndGarbageAreRefused) {
    PCMPCodeBase s;
    referenceSession(s);
    auto f = mockDecode(fixtureBytes("peer/kur_req.der"));
    s.m_bsSenderNonce = qxtest::bsHex(f["senderNonce"]);
    PGeneralResProcess genp(&s);
    ByteString kup = fixture("peer/kup.der");
    EXPECT_EQ(genp.processGENP(kup), 9);
    ByteString junk = qxtest::bsHex("3003020101");
    EXPECT_EQ(genp.processGENP(junk), 1);
}

// ---- the CA environment text ------------------------------------------------

struct EnvCase {
    std::string name;
    int caType;
    std::string text;
    int code;
    std::string genCert, algName, kmAlgName, hash;  // expected; "" = not checked
    int algInfo;                                      // -1 = not checked
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class CaEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(CaEnv, Parse) {
    const EnvCase& c = GetParam();
    PCMPCodeBase s;
    s.m_nCAType = c.caType;
    s.setReferenceAuthCode("r", "a");
    s.m_bsSenderNonce = qxtest::bsHex("01");
    Bytes answer = localGenp(c.text, "a");
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0) << static_cast<char*>(genp.getErrorInfo());
    EXPECT_EQ(genp.parseCaEnvInfo(), c.code) << static_cast<char*>(genp.getErrorInfo());
    if (!c.genCert.empty()) {
        EXPECT_EQ(qxtest::textOf(s.m_bsGenCert), c.genCert);
    }
    if (!c.algName.empty()) {
        EXPECT_EQ(qxtest::textOf(s.m_bsAlgName), c.algName);
    }
    if (!c.kmAlgName.empty()) {
        EXPECT_EQ(qxtest::textOf(s.m_bsKmAlgName), c.kmAlgName);
    }
    if (!c.hash.empty()) {
        EXPECT_EQ(std::to_string(s.getHashAlg()), c.hash);
    }
    if (c.algInfo >= 0) {
        EXPECT_EQ(s.m_nAlgInfo, c.algInfo);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaEnv,
    ::testing::Values(
        EnvCase{"unclosed_last_pair_ignored", 0, "gen_cert=sign$alg_name=KCDSA$alg_info=2048", 0, "sign", "KCDSA", "",
                "", 0},
        EnvCase{"pair_without_equals", 0, "x$", 1, "", "", "", "", -1},
        EnvCase{"empty_pair", 0, "$", 1, "", "", "", "", -1},
        EnvCase{"empty_key", 0, "=$gen_cert=sign$", 0, "sign", "", "", "", -1},
        EnvCase{"key_size_before_other_cnt", 0, "gen_cert=sign$key_size=2048$other_cnt=1$key_size=1024$", 0, "", "",
                "", "", 2048},
        EnvCase{"sha256_signature", 0, "gen_cert=sign$signature_algorithm=SHA256withRSA$", 0, "", "", "", "1012",
                -1},
        EnvCase{"sha1_signature_no_change", 0, "gen_cert=sign$signature_algorithm=sha1WithRSA$", 0, "", "", "",
                "1011", -1},
        EnvCase{"ecdsa_gives_ecdh", 0, "gen_cert=both$alg_name=ECDSA$alg_info=3$", 0, "both", "ECDSA", "ECDH", "", 3},
        EnvCase{"kcdsa_needs_km_name", 0, "gen_cert=both$alg_name=KCDSA$", 2, "", "", "", "", -1},
        EnvCase{"kcdsa_with_km_name", 0, "gen_cert=both$alg_name=KCDSA$km_alg_name=RSA$", 0, "", "", "RSA", "", -1},
        EnvCase{"profile3_defaults_sign", 3, "alg_info=1024$", 0, "sign", "RSA", "", "", 1024},
        EnvCase{"profile3_ca_km_key_forces_both", 3, "km_key_gen=ca$", 0, "both", "", "", "", -1},
        EnvCase{"profile1_defaults_both_rsa", 1, "alg_info=2048$", 0, "both", "RSA", "RSA", "", 2048},
        EnvCase{"leading_blank_and_sign_in_number", 0, "gen_cert=sign$alg_info= -12x$", 0, "", "", "", "", -12},
        EnvCase{"key_case_matters", 0, "gen_cert=sign$ALG_INFO=5$", 0, "", "", "", "", 0}),
    qxtest::ByName());

TEST(PGeneralResProcess, EnvironmentFieldsOfTheReaderAndTheSlots) {
    PCMPCodeBase s;
    s.setReferenceAuthCode("r", "a");
    Bytes answer = mockAnswer(
        "{\"body\": \"genp\", \"free_text\": [\"gen_cert=sign$passwd_len=12$passwd_num_len=3$allow_suspend=FALSE$"
        "dir_server_addr=10.0.0.1$km_key_gen=ca$km_key_backup=user$cert_type=personal$other_cnt=2$"
        "other2_alg_name=KCDSA$other1_alg_info=1024$other2_gen_cert=sign$ssn=123$\"], \"protect\": {\"pbm\": "
        "\"a\"}}");
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0);
    ASSERT_EQ(genp.parseCaEnvInfo(), 0) << static_cast<char*>(genp.getErrorInfo());
    EXPECT_EQ(genp.getPasswdLen(), 12);
    EXPECT_EQ(genp.getPasswdNumLen(), 3);
    EXPECT_TRUE(genp.isAllowSuspend());
    EXPECT_EQ(qxtest::textOf(genp.getDirServerIP()), "10.0.0.1");
    EXPECT_FALSE(s.isKmKeyGenUser());
    EXPECT_FALSE(s.isCaBackup());
    EXPECT_EQ(qxtest::textOf(s.m_bsCertType), "personal");
    ASSERT_EQ(s.getOtherCertCnt(), 2);
    EXPECT_EQ(qxtest::textOf(s.m_pOtherAlgName[1]), "KCDSA");
    EXPECT_EQ(s.m_pOtherAlgInfo[0], 1024);
    EXPECT_EQ(qxtest::textOf(s.m_pOtherGenCert[1]), "sign");
    EXPECT_EQ(s.getIDN().getLength(), 0);  // ssn is read only without slots

    PCMPCodeBase t;
    t.setReferenceAuthCode("r", "a");
    Bytes second = mockAnswer(
        "{\"body\": \"genp\", \"free_text\": [\"gen_cert=sign$allow_suspend=false$other_cnt=99$\"], \"protect\": "
        "{\"pbm\": \"a\"}}");
    PGeneralResProcess g2(&t);
    ByteString b = bs(second);
    ASSERT_EQ(g2.processGENP(b), 0);
    EXPECT_EQ(g2.parseCaEnvInfo(), 1);  // more slots than the session allows
    EXPECT_FALSE(g2.isAllowSuspend());
    EXPECT_EQ(t.getOtherCertCnt(), 0);
}

struct BitsCase {
    std::string name;
    unsigned long bits;
    std::string text;
};

void PrintTo(const BitsCase& c, std::ostream* os) { *os << c.name; }

class FailureBitNames : public ::testing::TestWithParam<BitsCase> {};

TEST_P(FailureBitNames, NameOfTheOneBitSet) {
    // The wire order of the bits is checked against the mock CA in
    // ErrorAnswersKeepStatusTextAndBits.
    Bytes answer = localError(GetParam().bits);
    PCMPCodeBase s;
    PGeneralResProcess genp(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(genp.processGENP(a), 0);
    EXPECT_EQ(static_cast<unsigned long>(genp.getFailureInfo()), GetParam().bits);
    EXPECT_EQ(qxtest::textOf(genp.getFailureInfoMsg()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureBitNames,
                         ::testing::Values(BitsCase{"badAlg", 0x80000000UL, "badAlg"},
                                           BitsCase{"badMessageCheck", 0x40000000UL, "badMessageCheck"},
                                           BitsCase{"badPOP", 0x00400000UL, "badPOP"},
                                           BitsCase{"bit10_unnamed", 0x00200000UL, ""},
                                           BitsCase{"timeNotAvailable", 0x00020000UL, "timeNotAvailable"},
                                           BitsCase{"badSenderNonce", 0x00002000UL, "badSenderNonce"},
                                           BitsCase{"systemUnavail", 0x00000080UL, "systemUnavail"},
                                           BitsCase{"bit25_unnamed", 0x00000040UL, ""},
                                           BitsCase{"duplicateCertReq", 0x00000020UL, "duplicateCertReq"},
                                           BitsCase{"two_bits", 0x80400000UL, ""}, BitsCase{"none", 0, ""}),
                         qxtest::ByName());
