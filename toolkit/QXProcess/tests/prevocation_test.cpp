// The rr builder and the rp reader. Requests are read back by pyasn1-modules
// (RFC 2510's RevDetails) and `openssl asn1parse`, their signatures checked
// by `openssl dgst`; answers come from openssl's mock server (data/cmp/peer)
// and from the mock CA module.
#include <ostream>
#include <string>
#include <vector>

// ctest-shards: 2
#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpMockCa.h"
#include "CmpTestUtil.h"
#include "PCMPCodeBase.h"
#include "PCertUtil2.h"
#include "PRevocationReq.h"
#include "PRevocationResProcess.h"

using namespace cmptest;

namespace {

// The serial number as `openssl x509 -serial` prints it (upper-case hex).
std::string serialOf(const std::string& certFile) {
    // The text after the equals sign is the number. Line ends are cut, and leading zeros go as
    // long as more than one digit is left, so "serial=0A" gives "A" and "serial=00" gives "0". The
    // tests compare this text directly with the serialHex that mockDecode reports, so both must
    // keep the same form.
    std::string out;
    qxtest::openssl("x509 -inform DER -noout -serial -in " + path(certFile), &out);
    const size_t eq = out.find('=');
    std::string hexText = out.substr(eq + 1);
    while (!hexText.empty() && (hexText.back() == '\n' || hexText.back() == '\r')) hexText.pop_back();
    while (hexText.size() > 1 && hexText[0] == '0') hexText.erase(0, 1);
    return hexText;
}

// Must return void because ASSERT_EQ leaves the function with a bare return. A failure here ends
// only this helper, and the calling test goes on. The slots can be filled only after
// setOtherCertCnt has set their number.
void twoSlots(PCMPCodeBase& s) {
    ASSERT_EQ(s.setOtherCertCnt(2), 0);
    s.m_pOtherCert[0] = fixture("ca_cert.der");
    s.m_pOtherCert[1] = fixture("km_cert.der");
}

}  // namespace

TEST(PRevocationReq, SetListedInOrderAndSignedByTheSignKey) {
    PCMPCodeBase s;
    fillSession(s);
    twoSlots(s);
    PRevocationReq rr(&s);
    rr.setKeyCompromiseFlag();
    ByteString der = rr.makeRR();
    ASSERT_EQ(rr.getErrorCode(), 0) << static_cast<char*>(rr.getErrorInfo());
    auto f = mockDecode(vec(der));
    EXPECT_EQ(f["body"], "rr");
    // The session's own two certificates come first, then the slots in index order. km_cert.der
    // stands in both places and is listed twice, so duplicates are kept.
    ASSERT_EQ(f["revocations.count"], "4");
    EXPECT_EQ(f["revocations.0.serialHex"], serialOf("user_cert.der"));
    EXPECT_EQ(f["revocations.1.serialHex"], serialOf("km_cert.der"));
    EXPECT_EQ(f["revocations.2.serialHex"], serialOf("ca_cert.der"));
    EXPECT_EQ(f["revocations.3.serialHex"], serialOf("km_cert.der"));
    // One reason set on the builder is repeated in every entry. The text "01" is bit 0 clear and
    // bit 1 set, the same value that the reason table below writes as 03020640.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f["revocations." + std::to_string(i) + ".reasonBits"], "01");
    // Absent fields are tested with count(), since operator[] on a map would add an empty entry
    // instead of showing that the key is missing.
    EXPECT_EQ(f.count("senderKID"), 0u);
    EXPECT_EQ(f.count("recipNonce"), 0u);
    // makeRR leaves the nonce it drew in the session. It has to be the one sent, because processRP
    // later takes an answer only if its recipNonce matches the session's value.
    EXPECT_EQ(f["senderNonce"], hex(s.m_bsSenderNonce));
    EXPECT_EQ(s.m_bsSenderNonce.getLength(), 128);
    // The list also holds km and CA certificates, yet the message carries one signature, made with
    // the user's signing key over the protected part.
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("user_spki.der"), qxtest::hexv(f["protected_part"]),
                                qxtest::hexv(f["protection"])));

    // Every build draws a new nonce.
    ByteString first = s.m_bsSenderNonce;
    rr.makeRR();
    EXPECT_NE(s.m_bsSenderNonce, first);
}

TEST(PRevocationReq, KmOnlySetIsSignedByTheKmKey) {
    PCMPCodeBase s;
    fillSession(s);
    // This value narrows the set to the km certificate alone. No signing certificate is in the
    // request then, so the signature has to verify with the km public key instead of the user's.
    s.m_bsGenCert = "km";
    PRevocationReq rr(&s);
    rr.setSupersededFlag();
    ByteString der = rr.makeRR();
    ASSERT_EQ(rr.getErrorCode(), 0) << static_cast<char*>(rr.getErrorInfo());
    auto f = mockDecode(vec(der));
    ASSERT_EQ(f["revocations.count"], "1");
    EXPECT_EQ(f["revocations.0.serialHex"], serialOf("km_cert.der"));
    EXPECT_TRUE(opensslVerifies("sha1", fixtureBytes("km_spki.der"), qxtest::hexv(f["protected_part"]),
                                qxtest::hexv(f["protection"])));
}

// One row of the reason test. second is null when a single flag is enough; otherwise it is called
// after setter, and both bits must show in the result.
struct ReasonCase {
    std::string name;
    void (PRevocationReq::*setter)();
    void (PRevocationReq::*second)();
    std::string bitString;  // hex TLV of revocationReason
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the raw bytes of the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class RevocationReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(RevocationReason, BitStringAsOpensslReadsIt) {
    PCMPCodeBase s;
    fillSession(s);
    // empty() is called for its effect: it clears the value. The km certificate would otherwise
    // bring an entry with a reason of its own, and the loop below keeps just the last match.
    s.m_bsKmCert.empty();
    PRevocationReq rr(&s);
    (rr.*GetParam().setter)();
    if (GetParam().second) (rr.*GetParam().second)();
    ByteString der = rr.makeRR();
    ASSERT_EQ(rr.getErrorCode(), 0);
    qxtest::TempDir d;
    qxtest::writeFile(d.file("rr.der"), vec(der));
    auto all = qxtest::asn1parse(d.file("rr.der"));
    std::string found;
    Bytes msg = vec(der);
    // Depth 4 is a field of one RevDetails: message 0, body tag 1, list 2, entry 3, field 4. The
    // protection is a BIT STRING too, but it sits at depth 2 and is passed over.
    for (const auto& e : all)
        if (e.type == "BIT STRING" && e.depth == 4) found = qxtest::hexOf(e.tlv(msg));
    EXPECT_EQ(found, GetParam().bitString);
}

// The expected value is tag 03, the length, the count of unused bits, then the bits counted from
// the high end. hold_and_cessation sets bits 6 and 5, so the octet is 0x06 with 1 unused bit:
// 03020106. aACompromise is bit 8, which needs a second octet, 00 80 with 7 unused bits. Trailing
// zero bits are dropped as DER asks for named bits, hence the differing unused counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, RevocationReason,
    ::testing::Values(ReasonCase{"keyCompromise", &PRevocationReq::setKeyCompromiseFlag, nullptr, "03020640"},
                      ReasonCase{"unused", &PRevocationReq::setUnusedFlag, nullptr, "03020780"},
                      ReasonCase{"aACompromise", &PRevocationReq::setAACompromise, nullptr, "0303070080"},
                      ReasonCase{"privilegeWithdrawn", &PRevocationReq::setPrivilegeWithdrawn, nullptr, "03020001"},
                      ReasonCase{"hold_and_cessation", &PRevocationReq::setCertificateHoldFlag,
                                 &PRevocationReq::setCessationOfOperationFlag, "03020106"},
                      ReasonCase{"ca_and_affiliation", &PRevocationReq::setCaCompromiseFlag,
                                 &PRevocationReq::setAffiliationChangedFlag, "03020430"}),
    qxtest::ByName());

TEST(PRevocationReq, ProtectedPartComposeAndFailures) {
    PCMPCodeBase s;
    fillSession(s);
    PRevocationReq rr(&s);
    ByteString sig = qxtest::bsHex("01");
    // Not a real signature. composeRR puts in what it is given without checking it, but it needs
    // makeRR_ProtectedPart to have run first; on a fresh object it reports 1. The calls after it
    // show that a later success sets the error code back to 0.
    rr.composeRR(sig);
    EXPECT_EQ(rr.getErrorCode(), 1);
    ByteString part = rr.makeRR_ProtectedPart();
    ASSERT_EQ(rr.getErrorCode(), 0) << static_cast<char*>(rr.getErrorInfo());
    ByteString der = rr.composeRR(sig);
    ASSERT_EQ(rr.getErrorCode(), 0);
    auto f = mockDecode(vec(der));
    // The caller signs the bytes returned by makeRR_ProtectedPart, so composeRR must carry them
    // unchanged or the signature would no longer fit.
    EXPECT_EQ(f["protected_part"], hex(part));
    // No reason given: the optional field is left out.
    EXPECT_EQ(f["revocations.count"], "2");
    EXPECT_EQ(f.count("revocations.0.reasonBits"), 0u);

    PCMPCodeBase none;
    PRevocationReq bad(&none);
    // With an unfilled session the inner step returns its own code 4, while makeRR reports 1 for
    // the same cause and names itself in the error text.
    EXPECT_EQ(bad.makePKIHeaderAndBody(), 4);
    bad.makeRR();
    EXPECT_EQ(bad.getErrorCode(), 1);
    EXPECT_NE(std::string(static_cast<char*>(bad.getErrorInfo())).find("makrRR"), std::string::npos);
}

// ---- rp ------------------------------------------------------------------

namespace {

// A session whose rr was openssl's request.
void peerSession(PCMPCodeBase& s, const std::string& request) {
    // The recorded answers echo the nonce of openssl's request, so that nonce replaces the
    // session's own. m_bsCaPubs becomes a SEQUENCE around the one CA certificate.
    fillSession(s);
    auto f = mockDecode(fixtureBytes("peer/" + request));
    s.m_bsSenderNonce = qxtest::bsHex(f["senderNonce"]);
    s.m_bsCaPubs = qxtest::bsHex("3082" + [] {
        Bytes ca = fixtureBytes("ca_cert.der");
        // Four hex digits and the terminating zero. The header 30 82 takes a two-byte length,
        // which fits a certificate of 256 to 65535 bytes; 900 bytes would give 30820384.
        char len[5];
        std::snprintf(len, sizeof len, "%04x", static_cast<unsigned>(ca.size()));
        return std::string(len) + qxtest::hexOf(ca);
    }());
}

}  // namespace

TEST(PRevocationResProcess, OpensslAnswersAcceptedAndRefused) {
    PCMPCodeBase s;
    peerSession(s, "rr_req.der");
    PRevocationResProcess rp(&s);
    ByteString a = fixture("peer/rp.der");
    ASSERT_EQ(rp.processRP(a), 0) << static_cast<char*>(rp.getErrorInfo());
    EXPECT_EQ(rp.getStatus(), 0);
    EXPECT_EQ(qxtest::textOf(rp.getStatusString()), "폐기 요청한 인증서 세트가 폐지 되었습니다.");
    EXPECT_NE(s.m_bsRecipNonce.getLength(), 0);

    PCMPCodeBase r;
    peerSession(r, "rr_refused_req.der");
    PRevocationResProcess refused(&r);
    ByteString b = fixture("peer/rp_refused.der");
    // A refusal still returns 0. The return value says whether the answer could be read and
    // verified, and getStatus() tells what the CA decided, so callers have to look at both.
    ASSERT_EQ(refused.processRP(b), 0) << static_cast<char*>(refused.getErrorInfo());
    EXPECT_EQ(refused.getStatus(), 2);
    EXPECT_EQ(qxtest::textOf(refused.getStatusString()),
              "인증서 폐지 요청이 다음 오류로 인해 거절되었습니다.. : not yours");

    // The same answer to another rr (another nonce) is refused.
    PCMPCodeBase other;
    peerSession(other, "rr_req.der");
    PRevocationResProcess mismatch(&other);
    EXPECT_EQ(mismatch.processRP(b), 2);

    // Without a CA certificate to check it with, the answer is not taken.
    PCMPCodeBase noCa;
    peerSession(noCa, "rr_req.der");
    noCa.m_bsCaPubs.empty();
    PRevocationResProcess unverified(&noCa);
    // The same bytes were accepted at the top of this test, so 7 comes from the cleared m_bsCaPubs
    // and not from the answer.
    EXPECT_EQ(unverified.processRP(a), 7);
}

struct RpCase {
    std::string name;
    std::string spec;  // the mock CA's description without nonces
    bool recipNonce;
    // Expected result of processRP. status and text are compared only when this is 0, so rows that
    // fail just fill them with 0 and an empty string.
    int code;
    int status;
    std::string text;
};

void PrintTo(const RpCase& c, std::ostream* os) { *os << c.name; }

class RpCheck : public ::testing::TestWithParam<RpCase> {};

TEST_P(RpCheck, Answer) {
    const RpCase& c = GetParam();
    PCMPCodeBase s;
    fillSession(s);
    s.m_bsSenderNonce = qxtest::bsHex("77777777");
    // The optional recip_nonce piece brings its own trailing comma, so the description stays valid
    // JSON with or without it. Its value equals the sender nonce set above, as an answer to this
    // session would have it.
    std::string spec = "{\"body\": \"rp\", \"sender_nonce\": \"99\", " +
                       std::string(c.recipNonce ? "\"recip_nonce\": \"77777777\", " : "") + c.spec + "}";
    Bytes answer = mockAnswer(spec);
    PRevocationResProcess rp(&s);
    ByteString a = bs(answer);
    EXPECT_EQ(rp.processRP(a), c.code) << static_cast<char*>(rp.getErrorInfo());
    if (c.code == 0) {
        EXPECT_EQ(rp.getStatus(), c.status);
        EXPECT_EQ(qxtest::textOf(rp.getStatusString()), c.text);
    }
}

// The good protection: signed by the CA key, with the CA certificate sent along. The last four
// rows leave it out or change one part of it.
const char kSigned[] = "\"protect\": {\"sign_key\": \"ca_key.der\"}, \"extra_certs\": [\"ca_cert.der\"]";

// In second_refused the statuses are 0, 2, 3 and the result is 2, the first one that is not a
// grant; its texts are joined with nothing between them. A missing recipNonce gives 2, an empty
// list 4, and each protection failure 7. The last row sends the CA certificate but signs with the
// km key, so having the issuer's certificate in the message is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpCheck,
    ::testing::Values(
        RpCase{"all_granted", std::string("\"statuses\": [{\"status\": 0}, {\"status\": 0}], ") + kSigned, true, 0, 0,
               "폐기 요청한 인증서 세트가 폐지 되었습니다."},
        RpCase{"second_refused", std::string("\"statuses\": [{\"status\": 0}, {\"status\": 2, \"texts\": "
                                             "[\"km: \", \"unknown\"]}, {\"status\": 3}], ") + kSigned,
               true, 0, 2, "인증서 폐지 요청이 다음 오류로 인해 거절되었습니다.. : km: unknown"},
        RpCase{"no_recip_nonce", std::string("\"statuses\": [{\"status\": 0}], ") + kSigned, false, 2, 0, ""},
        RpCase{"empty_status_list", std::string("\"statuses\": [], ") + kSigned, true, 4, 0, ""},
        RpCase{"unprotected", "\"statuses\": [{\"status\": 0}]", true, 7, 0, ""},
        RpCase{"mac_protected", "\"statuses\": [{\"status\": 0}], \"protect\": {\"pbm\": \"x\"}, "
                                "\"extra_certs\": [\"ca_cert.der\"]",
               true, 7, 0, ""},
        RpCase{"signed_by_non_issuer", "\"statuses\": [{\"status\": 0}], \"protect\": {\"sign_key\": "
                                       "\"km_key.der\"}, \"extra_certs\": [\"km_cert.der\"]",
               true, 7, 0, ""},
        RpCase{"issuer_cert_but_other_key", "\"statuses\": [{\"status\": 0}], \"protect\": {\"sign_key\": "
                                            "\"km_key.der\"}, \"extra_certs\": [\"km_cert.der\", \"ca_cert.der\"]",
               true, 7, 0, "" }),
    qxtest::ByName());

TEST(PRevocationResProcess, OtherBodyAndGarbage) {
    PCMPCodeBase s;
    // The session takes the nonce of the request that kup.der answers. The nonces therefore agree,
    // and 3 is the verdict on the body type.
    peerSession(s, "kur_req.der");
    PRevocationResProcess rp(&s);
    ByteString kup = fixture("peer/kup.der");
    EXPECT_EQ(rp.processRP(kup), 3);
    // Well-formed DER, a SEQUENCE holding a NULL, but not a PKI message, so the failure is in
    // decoding the structure.
    ByteString junk = qxtest::bsHex("30020500");
    EXPECT_EQ(rp.processRP(junk), 1);
}
