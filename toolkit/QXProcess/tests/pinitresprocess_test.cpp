// The ip/kup reader against answers of the mock CA (data/cmp_mock_ca.py:
// certificates plain or encrypted, CA-made keys, refusals) and of openssl's
// mock server (data/cmp/peer). Keys the session ends up with are checked by
// `openssl pkey` deriving their public halves.
// ctest-shards: 2
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PConfirm.h"
#include "PInitResProcess.h"

using namespace cmptest;

namespace {

// Seen from the CA: c0c0 is its own nonce, and a1a1 echoes the nonce the session sent. A session
// reading such an answer must therefore hold a1a1 as m_bsSenderNonce.
const char kNonces[] = "\"sender_nonce\": \"c0c0\", \"recip_nonce\": \"a1a1\"";

// Puts the session in the state it has after sending an ir: credentials and its own nonce are set,
// and signing and KM certificates are awaited. m_bsRecipNonce is not set here, because the CA's
// nonce is first learned from the answer.
void ipSession(PCMPCodeBase& s) {
    fillSession(s);
    s.setReferenceAuthCode("ref-0001", "auth-code");
    s.m_bsSenderNonce = qxtest::bsHex("a1a1");
    s.m_bsGenCert = "both";
    s.m_bsAlgName = "RSA";
    s.m_bsKmAlgName = "RSA";
    // Both certificates are cleared so that one found later must have come from the answer, and so
    // that a refusal can be checked by a zero length.
    s.m_bsSignCert.empty();
    s.m_bsKmCert.empty();
}

// Wraps the fields in a JSON description of an ip for the mock CA. protect must be a complete JSON
// value, while fields holds bare members without outer braces and must not be empty, since a comma
// precedes it. symKey, when given, receives the hex text of the key that encrypted a certificate.
Bytes ip(const std::string& fields, const std::string& protect = "{\"pbm\": \"auth-code\"}",
         std::string* symKey = nullptr) {
    return mockAnswer("{\"body\": \"ip\", " + std::string(kNonces) + ", \"protect\": " + protect + ", " + fields + "}",
                      symKey);
}

// The public key openssl derives from a DER private key.
Bytes publicOf(const ByteString& key) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("k.der"), vec(key));
    qxtest::openssl("pkey -inform DER -in " + d.file("k.der") + " -pubout -outform DER -out " + d.file("p.der"));
    return qxtest::readFile(d.file("p.der"));
}

// Builds the DER SEQUENCE that holds one certificate. 0x82 announces two length bytes, high byte
// first, so 837 bytes are written as 03 45. This form is right for lengths from 256 to 65535;
// shorter ones need a shorter DER length, and longer ones would be cut off by the casts.
Bytes caPubsOf(const Bytes& cert) {
    Bytes out = {0x30, 0x82, static_cast<uint8_t>(cert.size() >> 8), static_cast<uint8_t>(cert.size())};
    out.insert(out.end(), cert.begin(), cert.end());
    return out;
}

}  // namespace

TEST(PInitResProcess, GrantedIpFillsTheSession) {
    PCMPCodeBase s;
    ipSession(s);
    Bytes answer = ip("\"ca_pubs\": [\"ca_cert.der\"], \"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, "
                      "{\"id\": 1, \"cert\": \"km_cert.der\"}]");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(res.processIP(a), 0) << static_cast<char*>(res.getErrorInfo());
    EXPECT_EQ(res.getStatus(), 0);
    EXPECT_EQ(qxtest::textOf(res.getStatusString()), "Issuing certificate is succeed.");
    EXPECT_EQ(vec(s.getSignCert()), fixtureBytes("user_cert.der"));
    EXPECT_EQ(vec(s.getKmCert()), fixtureBytes("km_cert.der"));
    // The session keeps the caPubs field with its outer SEQUENCE, not the bare certificate, so the
    // expected value is wrapped as well.
    EXPECT_EQ(vec(s.getCaPubs()), caPubsOf(fixtureBytes("ca_cert.der")));
    // The CA's sender nonce becomes the session's recipient nonce, which later messages must
    // match.
    EXPECT_EQ(hex(s.m_bsRecipNonce), "c0c0");
}

// The CA type decides which content cipher the reader expects: des-ofb for type 1, seed-cbc for
// type 3.
struct EncCase {
    std::string name;
    int caType;
    std::string cipher;
};

void PrintTo(const EncCase& c, std::ostream* os) { *os << c.name; }

class EncryptedKmCertificate : public ::testing::TestWithParam<EncCase> {};

// The KM certificate arrives encrypted under a symmetric key, and that key is itself encrypted to
// the public key in km_cert.der. The session's KM private key recovers the symmetric key, which
// opens the certificate and stays in m_bsSymmetricKey for the confirmation.
TEST_P(EncryptedKmCertificate, OpenedWithTheKmKeyAndConfirmedWithItsKey) {
    PCMPCodeBase s;
    ipSession(s);
    s.m_nCAType = GetParam().caType;
    std::string symKey;
    Bytes answer = ip("\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"enc_cert\": "
                      "{\"file\": \"km_cert.der\", \"to\": \"km_cert.der\", \"cipher\": \"" +
                          GetParam().cipher + "\"}}]",
                      "{\"pbm\": \"auth-code\", \"mac\": \"desmac\", \"salt\": \"434d504d616353616c74\"}", &symKey);
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(res.processIP(a), 0) << static_cast<char*>(res.getErrorInfo());
    EXPECT_EQ(vec(s.getKmCert()), fixtureBytes("km_cert.der"));
    EXPECT_EQ(hex(s.m_bsSymmetricKey), symKey);
    // The confirmation that follows is keyed by that key's text.
    PConfirm conf(&s);
    ByteString c = conf.makeConfirm(false);
    ASSERT_EQ(conf.getErrorCode(), 0);
    // symKey is hex text, as the comparison with hex(m_bsSymmetricKey) shows, and it is passed on
    // unchanged as the secret. The MAC is thus keyed by the hex digits, not by the raw key bytes.
    EXPECT_EQ(pythonPbm(vec(c), symKey).line.substr(0, 5), "match");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncryptedKmCertificate,
                         ::testing::Values(EncCase{"des_ofb", 1, "des-ofb"},
                                           EncCase{"seed_cbc_profile3", 3, "seed-cbc"}),
                         qxtest::ByName());

TEST(PInitResProcess, EncryptedKmCertificateUnderTheOtherCipherFails) {
    PCMPCodeBase s;
    ipSession(s);
    // Type 3 calls for seed-cbc, so the des-ofb answer below ends in 29 even though des-ofb is
    // accepted for type 1.
    s.m_nCAType = 3;
    Bytes answer = ip("\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"enc_cert\": "
                      "{\"file\": \"km_cert.der\", \"to\": \"km_cert.der\", \"cipher\": \"des-ofb\"}}]");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    // The second argument is the CMP body tag expected, 1 for ip and 8 for kup. processPKIMessage
    // returns the specific code, whereas processIP and processKUP report a failure as 1.
    EXPECT_EQ(res.processPKIMessage(a, 1), 29);
}

struct CaKeyCase {
    std::string name;
    // True sends the private key in its bare algorithm-specific form, which the reader has to wrap
    // into a PrivateKeyInfo; false sends a finished PrivateKeyInfo.
    bool bare;
    std::string kmAlg;
    int curve;
    int code;
};

void PrintTo(const CaKeyCase& c, std::ostream* os) { *os << c.name; }

class CaMadeKmKey : public ::testing::TestWithParam<CaKeyCase> {};

// Here the CA makes the KM key and encrypts it to user_cert.der, so the session's signing key
// opens it. The algorithm name and curve come from the session, because a bare key does not carry
// the identifier that the wrapping needs.
TEST_P(CaMadeKmKey, DecryptedWithTheSignKeyAndHeldAsPrivateKeyInfo) {
    const CaKeyCase& c = GetParam();
    PCMPCodeBase s;
    ipSession(s);
    s.m_bKmKeyGenUser = false;
    s.m_bsKmAlgName = c.kmAlg.c_str();
    s.m_nKmAlgInfo = c.curve;
    ByteString none;
    // Drops the KM key that came with the filled session, so a key read back afterwards was taken
    // from the answer.
    ASSERT_EQ(s.setKmKey(none), 0);
    Bytes answer = ip(std::string("\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"cert\": "
                                  "\"km_cert.der\", \"private_key\": {\"file\": \"new_key.der\", \"to\": "
                                  "\"user_cert.der\", \"bare\": ") +
                      (c.bare ? "true" : "false") + "}}]");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(res.processPKIMessage(a, 1), c.code) << static_cast<char*>(res.getErrorInfo());
    if (c.code != 0) return;
    ByteString key;
    ASSERT_EQ(s.getKmPrivateKeyInfo(&key), 0);
    // The comparison goes through the public half because a wrapped bare key need not equal
    // new_key.der byte for byte. Only a key sent as PrivateKeyInfo is also compared directly
    // below.
    EXPECT_EQ(publicOf(key), fixtureBytes("new_spki.der")) << hex(key).substr(0, 80);
    if (!c.bare) {
        EXPECT_EQ(vec(key), fixtureBytes("new_key.der"));
    }
}

// Wrapping fails in two distinct ways: a known name with an unusable curve gives 21 (ECDH with 4),
// and a name that cannot be wrapped gives 24 (KCDSA).
INSTANTIATE_TEST_SUITE_P(Cases, CaMadeKmKey,
                         ::testing::Values(CaKeyCase{"private_key_info_as_is", false, "RSA", 0, 0},
                                           CaKeyCase{"bare_rsa_wrapped", true, "RSA", 0, 0},
                                           CaKeyCase{"ecdh_unknown_curve", true, "ECDH", 4, 21},
                                           CaKeyCase{"unknown_name", true, "KCDSA", 0, 24}),
                         qxtest::ByName());

// Runs the same delivery through processIP with a key that belongs to the certificate beside it,
// so the public half derived from the stored key must be the one in km_cert.der.
TEST(PInitResProcess, CaMadeKmKeyWithItsCertificate) {
    PCMPCodeBase s;
    ipSession(s);
    s.m_bKmKeyGenUser = false;
    Bytes answer = ip("\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"cert\": "
                      "\"km_cert.der\", \"private_key\": {\"file\": \"km_key.der\", \"to\": \"user_cert.der\", "
                      "\"bare\": true}}]");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    ASSERT_EQ(res.processIP(a), 0) << static_cast<char*>(res.getErrorInfo());
    ByteString key;
    ASSERT_EQ(s.getKmPrivateKeyInfo(&key), 0);
    EXPECT_EQ(publicOf(key), fixtureBytes("km_spki.der"));
    EXPECT_EQ(vec(s.getKmCert()), fixtureBytes("km_cert.der"));
}

struct IpCase {
    std::string name;
    std::string answer;  // full mock description
    int code;            // of processPKIMessage
    // Compared with getStatus() only when code is 0, like text. A nonzero value also asks for an
    // empty signing certificate.
    int status;
    std::string text;
};

void PrintTo(const IpCase& c, std::ostream* os) { *os << c.name; }

class IpCheck : public ::testing::TestWithParam<IpCase> {};

TEST_P(IpCheck, Answer) {
    const IpCase& c = GetParam();
    PCMPCodeBase s;
    ipSession(s);
    // Three other slots take ids 2 to 4, so together with "both" a complete grant must answer ids
    // 0 to 4.
    ASSERT_EQ(s.setOtherCertCnt(3), 0);
    Bytes answer = mockAnswer(c.answer);
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(res.processPKIMessage(a, 1), c.code) << static_cast<char*>(res.getErrorInfo());
    if (c.code == 0) {
        EXPECT_EQ(res.getStatus(), c.status);
        EXPECT_EQ(qxtest::textOf(res.getStatusString()), c.text);
    }
    // In later_response_refused the signing certificate under id 0 is granted, but id 1 is
    // refused. The session must still hold no signing certificate, so storing has to wait until
    // the responses have been checked for refusals.
    if (c.status != 0) {
        EXPECT_EQ(s.getSignCert().getLength(), 0);  // nothing taken from a refusal
    }
}

// The reader puts this prefix before the CA's status texts, which are joined without a separator:
// "no " and "quota" give "no quota".
const char kRefused[] = "인증서 발급 요청이 다음 오류로 인해 거절되었습니다. : ";
// These are macros so that the compiler can join them with neighbouring string literals. IP_HEAD
// opens the object and, like MAC, ends in a comma; each row adds the remaining members and the
// closing brace.
#define IP_HEAD "{\"body\": \"ip\", \"sender_nonce\": \"c0c0\", \"recip_nonce\": \"a1a1\", "
#define MAC "\"protect\": {\"pbm\": \"auth-code\"}, "
#define ALL                                                                                                      \
    "{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"cert\": \"km_cert.der\"}, {\"id\": 2, \"cert\": " \
    "\"ca_cert.der\"}, {\"id\": 3, \"cert\": \"ca_cert.der\"}, {\"id\": 4, \"cert\": \"ca_cert.der\"}"

// A refusal is read even without protection, but an unprotected grant gives 11, and a wrong MAC
// secret or a signature in place of the MAC gives 10. For nonces, 3 means no sender nonce, 4 a
// wrong echo and 5 no echo. Ids 7 and -1 lie outside 0 to 4 and give 32. An expected certificate
// that is absent gives 35, whether its response is missing or has no certificate; an empty list
// gives 8, and another body type 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, IpCheck,
    ::testing::Values(
        IpCase{"all_slots_granted", IP_HEAD MAC "\"responses\": [" ALL "]}", 0, 0, "Issuing certificate is succeed."},
        IpCase{"refusal_unprotected_two_texts",
               IP_HEAD "\"responses\": [{\"id\": 0, \"status\": 2, \"texts\": [\"no \", \"quota\"]}]}", 0, 2,
               std::string(kRefused) + "no quota"},
        IpCase{"later_response_refused", IP_HEAD MAC "\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, "
                                                     "{\"id\": 1, \"status\": 2, \"texts\": [\"km\"]}]}",
               0, 2, std::string(kRefused) + "km"},
        IpCase{"granted_unprotected", IP_HEAD "\"responses\": [" ALL "]}", 11, 0, ""},
        IpCase{"wrong_mac_secret", IP_HEAD "\"protect\": {\"pbm\": \"other\"}, \"responses\": [" ALL "]}", 10, 0,
               ""},
        IpCase{"ip_signed_instead_of_mac",
               IP_HEAD "\"protect\": {\"sign_key\": \"ca_key.der\"}, \"responses\": [" ALL "]}", 10, 0, ""},
        IpCase{"other_recip_nonce",
               "{\"body\": \"ip\", \"sender_nonce\": \"c0c0\", \"recip_nonce\": \"a1a2\", " MAC
               "\"responses\": [" ALL "]}",
               4, 0, ""},
        IpCase{"no_recip_nonce", "{\"body\": \"ip\", \"sender_nonce\": \"c0c0\", " MAC "\"responses\": [" ALL "]}",
               5, 0, ""},
        IpCase{"no_sender_nonce", "{\"body\": \"ip\", \"recip_nonce\": \"a1a1\", " MAC "\"responses\": [" ALL "]}",
               3, 0, ""},
        IpCase{"cert_req_id_beyond_slots",
               IP_HEAD MAC "\"responses\": [" ALL ", {\"id\": 7, \"cert\": \"ca_cert.der\"}]}", 32, 0, ""},
        IpCase{"negative_cert_req_id", IP_HEAD MAC "\"responses\": [" ALL ", {\"id\": -1, \"cert\": \"ca_cert.der\"}]}",
               32, 0, ""},
        IpCase{"slot_without_pair_is_missing",
               IP_HEAD MAC "\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"cert\": "
                           "\"km_cert.der\"}, {\"id\": 2}, {\"id\": 3, \"cert\": \"ca_cert.der\"}, {\"id\": 4, "
                           "\"cert\": \"ca_cert.der\"}]}",
               35, 0, ""},
        IpCase{"km_response_missing", IP_HEAD MAC "\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}]}", 35, 0,
               ""},
        IpCase{"no_response", IP_HEAD MAC "\"responses\": []}", 8, 0, ""},
        IpCase{"not_an_ip", "{\"body\": \"rp\", \"sender_nonce\": \"c0c0\", \"recip_nonce\": \"a1a1\", \"statuses\": "
                            "[{\"status\": 0}]}",
               6, 0, ""}),
    qxtest::ByName());

TEST(PInitResProcess, RecipNonceOnceStoredMustRepeat) {
    PCMPCodeBase s;
    ipSession(s);
    // The stored c0c1 differs from the c0c0 in the answer, so the CA's nonce may not change once
    // it is known. The detailed code is 2, which processIP turns into 1.
    s.m_bsRecipNonce = qxtest::bsHex("c0c1");
    Bytes answer = ip("\"responses\": [{\"id\": 0, \"cert\": \"user_cert.der\"}, {\"id\": 1, \"cert\": "
                      "\"km_cert.der\"}]");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(res.processPKIMessage(a, 1), 2);
    EXPECT_EQ(res.processIP(a), 1);
}

// ---- kup -----------------------------------------------------------------

namespace {

// The recorded kup echoes the nonce of the recorded kur, so the session takes its sender nonce
// from that request; another value would fail the nonce check. With "sign" only id 0 is expected,
// and no reference or authentication code is set, since a kup is verified with the CA's key.
void kupSession(PCMPCodeBase& s, const std::string& request) {
    fillSession(s);
    auto f = mockDecode(fixtureBytes("peer/" + request));
    s.m_bsSenderNonce = qxtest::bsHex(f["senderNonce"]);
    s.m_bsGenCert = "sign";
    s.m_bsSignCert.empty();
}

}  // namespace

TEST(PInitResProcess, OpensslKupGrantedAndRefused) {
    PCMPCodeBase s;
    kupSession(s, "kur_req.der");
    PInitResProcess res(&s);
    ByteString a = fixture("peer/kup.der");
    ASSERT_EQ(res.processKUP(a), 0) << static_cast<char*>(res.getErrorInfo());
    EXPECT_EQ(res.getStatus(), 0);
    EXPECT_EQ(vec(s.getSignCert()), fixtureBytes("user_cert.der"));

    PCMPCodeBase r;
    kupSession(r, "kur_refused_req.der");
    PInitResProcess refused(&r);
    ByteString b = fixture("peer/kup_refused.der");
    // A return of 0 means only that the message was read and accepted as genuine. Whether the CA
    // granted the request is told by getStatus(), here 2 for a refusal.
    ASSERT_EQ(refused.processKUP(b), 0) << static_cast<char*>(refused.getErrorInfo());
    EXPECT_EQ(refused.getStatus(), 2);
    EXPECT_EQ(qxtest::textOf(refused.getStatusString()), std::string(kRefused) + "bad pop");

    // The same kup read as an answer to an ip is still checked as a kup.
    PCMPCodeBase t;
    kupSession(t, "kur_req.der");
    PInitResProcess asIp(&t);
    EXPECT_EQ(asIp.processIP(a), 0) << static_cast<char*>(asIp.getErrorInfo());

    // Without the CA key of the genp exchange it cannot be verified.
    PCMPCodeBase u;
    kupSession(u, "kur_req.der");
    // Removing the CA's public key leaves nothing to check the signature with, and the result is
    // 10, the same code as for protection that does not verify.
    u.m_bsCaPubKeyInfo.empty();
    PInitResProcess noKey(&u);
    EXPECT_EQ(noKey.processPKIMessage(a, 8), 10);
}

TEST(PInitResProcess, KupMacedWithTheCaPublicKeyIsRefused) {
    // Anyone holds the CA's public key: a MAC keyed by it proves nothing.
    PCMPCodeBase s;
    fillSession(s);
    s.m_bsSenderNonce = qxtest::bsHex("a1a1");
    s.m_bsGenCert = "sign";
    Bytes answer = mockAnswer("{\"body\": \"kup\", " + std::string(kNonces) +
                              ", \"protect\": {\"pbm_file\": \"ca_spki.der\"}, \"responses\": [{\"id\": 0, \"cert\": "
                              "\"user_cert.der\"}]}");
    PInitResProcess res(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(res.processPKIMessage(a, 8), 10) << static_cast<char*>(res.getErrorInfo());
    EXPECT_EQ(res.processKUP(a), 1);

    // The same session then accepts a kup signed with the CA's private key. It carries km_cert.der
    // rather than the user_cert.der of the refused answer, so the final comparison shows which
    // message supplied the signing certificate.
    Bytes signedKup = mockAnswer("{\"body\": \"kup\", " + std::string(kNonces) +
                                 ", \"protect\": {\"sign_key\": \"ca_key.der\"}, \"responses\": [{\"id\": 0, "
                                 "\"cert\": \"km_cert.der\"}]}");
    PInitResProcess res2(&s);
    ByteString b = bs(signedKup);
    EXPECT_EQ(res2.processKUP(b), 0) << static_cast<char*>(res2.getErrorInfo());
    EXPECT_EQ(vec(s.getSignCert()), fixtureBytes("km_cert.der"));
}
