// Time-stamp records: requests, responses and TSTInfo contents written by
// `openssl ts` (fixtures of data/protocol) decode field by field as `openssl
// asn1parse` reads them and re-encode byte for byte; a request built here is
// answered by `openssl ts -reply`, and a response rebuilt through the setters
// passes `openssl ts -verify`; genTime fractions are bounded and unambiguous;
// refused and edge-case structures answer with their codes.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "CaseName.h"
#include "OpensslCa.h"
#include "ProtocolBytes.h"
#include "RAccuracy.h"
#include "RMessageImprint.h"
#include "RSignedData.h"
#include "RTSTInfo.h"
#include "RTimeStampReq.h"
#include "RTimeStampResp.h"

namespace {

using namespace protocoltest;
using qxtest::hexOf;
using qxtest::hexv;

std::string text(B514Q::ByteString& b) { return qxtest::textOf(b); }

// Seconds since 1970 of a GeneralizedTime text "YYYYMMDDhhmmss[.f]Z".
long epochOf(const std::string& t) {
    std::tm tmv{};
    tmv.tm_year = std::stoi(t.substr(0, 4)) - 1900;
    tmv.tm_mon = std::stoi(t.substr(4, 2)) - 1;
    tmv.tm_mday = std::stoi(t.substr(6, 2));
    tmv.tm_hour = std::stoi(t.substr(8, 2));
    tmv.tm_min = std::stoi(t.substr(10, 2));
    tmv.tm_sec = std::stoi(t.substr(12, 2));
    return static_cast<long>(timegm(&tmv));
}
// Microseconds of the fraction of such a text.
long microsOf(const std::string& t) {
    size_t dot = t.find('.');
    if (dot == std::string::npos) return 0;
    std::string digits = t.substr(dot + 1, t.size() - dot - 2);
    while (digits.size() < 6) digits += '0';
    return std::stol(digits);
}

// The TSTInfo inside a token: ContentInfo -> SignedData -> eContent.
Bytes tstInfoOf(RContentInfo* token) {
    RSignedData sd;
    B514Q::ByteString content = token->getContent();
    if (sd.fromASN1Object(content) != 0) return {};
    return bytesOf(sd.getEncapContentInfo()->getContent());
}

struct ReqCase {
    const char* name;
    const char* file;
    const char* hashOid;
    const char* policy;  // empty: none
    bool nonce;
    bool certReq;
};
void PrintTo(const ReqCase& c, std::ostream* os) { *os << c.name; }

const ReqCase kRequests[] = {
    {"sha256_nonce_certreq", "tsq_sha256_cert.der", "2 16 840 1 101 3 4 2 1", "", true, true},
    {"sha1_policy_no_nonce", "tsq_sha1_policy.der", "1 3 14 3 2 26", "1 2 3 4 5", false, false},
    {"sha384_nonce", "tsq_sha384.der", "2 16 840 1 101 3 4 2 2", "", true, false},
};

class OpensslQuery : public ::testing::TestWithParam<ReqCase> {};

TEST_P(OpensslQuery, FieldsAndReencoding) {
    const ReqCase& c = GetParam();
    const Bytes der = fixture(c.file);
    ASSERT_FALSE(der.empty());
    auto elems = qxtest::asn1parse(fixturePath(c.file));
    const qxtest::ParsedElem *hash = nullptr, *nonce = nullptr;
    for (const auto& e : elems) {
        if (e.depth == 2 && e.type.compare(0, 12, "OCTET STRING") == 0) hash = &e;
        if (e.depth == 1 && e.type == "INTEGER" && e.offset > 5) nonce = &e;
    }
    ASSERT_NE(hash, nullptr);
    ASSERT_EQ(nonce != nullptr, c.nonce);
    for (bool copy : {true, false}) {
        RTimeStampReq req;
        ASSERT_EQ(decode(req, der, copy), 0) << chain(req);
        EXPECT_EQ(req.getVersion(), 1);
        EXPECT_EQ(text(req.getMessageImprint()->getAlgorithmIdentifier()), c.hashOid);
        EXPECT_EQ(hexOf(req.getMessageImprint()->getHashedMessage()), hexOf(hash->content(der)));
        EXPECT_EQ((req.getBitMask() & 0x01) != 0, c.policy[0] != 0);
        if (c.policy[0]) {
            EXPECT_EQ(text(req.getReqPolicy()->getOID(' ')), c.policy);
        }
        EXPECT_EQ((req.getBitMask() & 0x02) != 0, c.nonce);
        if (c.nonce) {
            Bytes n = nonce->content(der);
            if (n.size() > 1 && n[0] == 0) n.erase(n.begin());
            EXPECT_EQ(hexOf(req.getNonce()), hexOf(n));
        } else {
            EXPECT_EQ(req.getNonce().getLength(), 0) << "no nonce, nothing handed out";
            EXPECT_EQ(req.getIntNonce(), 0);
        }
        EXPECT_EQ(req.getCertReq(), c.certReq);
        EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(der)) << "copy=" << copy;
        EXPECT_EQ(req.getErrorCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpensslQuery, ::testing::ValuesIn(kRequests), qxtest::ByName());

struct TstCase {
    const char* name;
    const char* tstinfo;
    const char* response;
    unsigned char mask;
    long seconds, millis, micros;
};
void PrintTo(const TstCase& c, std::ostream* os) { *os << c.name; }

const TstCase kTokens[] = {
    {"accuracy_ordering_tsa", "tstinfo_full.der", "tsr_full.der", 0x01 | 0x02 | 0x04 | 0x08, 1, 500, 100},
    {"plain_no_nonce", "tstinfo_noacc.der", "tsr_noacc.der", 0x00, 0, 0, 0},
};

class OpensslToken : public ::testing::TestWithParam<TstCase> {};

TEST_P(OpensslToken, TstInfoFields) {
    const TstCase& c = GetParam();
    const Bytes der = fixture(c.tstinfo);
    ASSERT_FALSE(der.empty());
    auto elems = qxtest::asn1parse(fixturePath(c.tstinfo));
    std::vector<qxtest::ParsedElem> top;
    for (const auto& e : elems)
        if (e.depth == 1) top.push_back(e);
    ASSERT_GE(top.size(), 5u);
    ASSERT_EQ(top[4].type, "GENERALIZEDTIME");
    const std::string genTime = top[4].value;
    for (bool copy : {true, false}) {
        RTSTInfo info;
        ASSERT_EQ(decode(info, der, copy), 0) << chain(info);
        EXPECT_EQ(info.getVersion(), 1);
        EXPECT_EQ(text(info.getPolicy()), std::string(c.mask & 0x08 ? "1 2 3 4 1" : "1 2 3 4 5"));
        EXPECT_EQ(hexOf(info.getMessageImprint()->toASN1Object()), hexOf(top[2].tlv(der)));
        B514Q::ByteString serial;
        EXPECT_EQ(info.getSerialNumber(&serial), 0);
        Bytes s = top[3].content(der);
        if (s.size() > 1 && s[0] == 0) s.erase(s.begin());
        EXPECT_EQ(hexOf(serial), hexOf(s));
        EXPECT_EQ(info.getGenTime(), epochOf(genTime)) << genTime;
        EXPECT_EQ(info.getGenTimeMicroSecond(), microsOf(genTime)) << genTime;
        EXPECT_EQ(info.getBitMask(), c.mask);
        EXPECT_EQ(info.getAccuracy()->getSeconds(), c.seconds);
        EXPECT_EQ(info.getAccuracy()->getMillis(), c.millis);
        EXPECT_EQ(info.getAccuracy()->getMicros(), c.micros);
        EXPECT_EQ(info.getOrdering(), (c.mask & 0x02) != 0);
        if (c.mask & 0x08) {
            EXPECT_EQ(info.getTsa()->getBitMask(), RGeneralName::CHOICE_DIRECTORYNAME);
            EXPECT_NE(text(info.getTsa()->getDNformDirectoryName()).find("Test TSA"), std::string::npos);
        }
        EXPECT_EQ(info.getNonce().getLength() > 0, (c.mask & 0x04) != 0);
        EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(der)) << "copy=" << copy;
        EXPECT_EQ(info.getErrorCode(), 0) << chain(info);
    }
}

TEST_P(OpensslToken, ResponseHoldsTheToken) {
    const TstCase& c = GetParam();
    const Bytes der = fixture(c.response);
    for (bool copy : {true, false}) {
        RTimeStampResp resp;
        ASSERT_EQ(decode(resp, der, copy), 0) << chain(resp);
        EXPECT_EQ(resp.getStatusInfo()->getPKIStatus(), 0);
        ASSERT_EQ(resp.getBitMask(), 0x01);
        EXPECT_EQ(text(resp.getTimeStampToken()->getContentType()), "1 2 840 113549 1 7 2");
        EXPECT_EQ(hexOf(tstInfoOf(resp.getTimeStampToken())), hexOf(fixture(c.tstinfo)));
        EXPECT_EQ(hexOf(resp.toASN1Object()), hexOf(der));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpensslToken, ::testing::ValuesIn(kTokens), qxtest::ByName());

TEST(TimeStampResp, RejectionHasStatusOnly) {
    const Bytes der = fixture("tsr_rejected.der");
    RTimeStampResp resp;
    ASSERT_EQ(decode(resp, der), 0) << chain(resp);
    EXPECT_EQ(resp.getBitMask(), 0);
    EXPECT_EQ(resp.getStatusInfo()->getPKIStatus(), 2);
    EXPECT_EQ(resp.getStatusInfo()->getPKIFailureInfo(), 0x80000000UL) << "badAlg";
    EXPECT_EQ(hexOf(resp.toASN1Object()), hexOf(der));
    // a second component that is not a SEQUENCE is passed over
    Bytes status = seq({tlv(0x02, {0x00})});
    RTimeStampResp other;
    ASSERT_EQ(decode(other, seq({status, tlv(0x04, {0x01})})), 0) << chain(other);
    EXPECT_EQ(other.getBitMask(), 0);
    EXPECT_EQ(decode(other, seq({})), 2);
    EXPECT_NE(chain(other).find("count(2),At least 1 components are required."), std::string::npos) << chain(other);
    EXPECT_EQ(decode(other, seq({tlv(0x02, {0x00})})), 5);
    EXPECT_NE(chain(other).find("status component is not ASN1_TAG_SEQUENCE."), std::string::npos);
}

// A request built through the setters, answered by openssl's TSA; the answer
// rebuilt through the setters is verified by openssl against the data.
class LocalTsa : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<qxtest::TempDir>();
        const qxtest::TempDir& d = *s_dir;
        qxtest::OpensslCa ca(d, "ec -pkeyopt ec_paramgen_curve:P-256", "/CN=Local TSA CA", "3650");
        s_ok = ca.ok() && ca.issue("tsa", "ec -pkeyopt ec_paramgen_curve:P-256", "/CN=Local TSA", "07",
                                   "extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n");
        if (!s_ok) return;
        qxtest::writeFile(d.file("serial"), std::string("10\n"));
        qxtest::writeFile(d.file("tsa.cnf"),
                          "[tsa]\ndefault_tsa = t\n[t]\nserial = " + d.file("serial") + "\nsigner_cert = " +
                              d.file("tsa.pem") + "\nsigner_key = " + d.file("tsa.key") +
                              "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\nother_policies = 1.2.3.4.7\n"
                              "digests = sha256\naccuracy = secs:2, millisecs:5\nclock_precision_digits = 3\n"
                              "ess_cert_id_alg = sha256\n");
        qxtest::writeFile(d.file("data.bin"), qxtest::testBytes(500, 3));
    }
    static void TearDownTestSuite() { s_dir.reset(); }

protected:
    void SetUp() override { ASSERT_TRUE(s_ok) << "openssl could not make the TSA"; }
    static std::unique_ptr<qxtest::TempDir> s_dir;
    static bool s_ok;
};
std::unique_ptr<qxtest::TempDir> LocalTsa::s_dir;
bool LocalTsa::s_ok = false;

TEST_F(LocalTsa, BuiltRequestIsAnsweredAndTheRebuiltResponseVerifies) {
    const qxtest::TempDir& d = *s_dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + d.file("h.bin") + " " + d.file("data.bin"), &out), 0);
    RAlgorithmIdentifier sha256;
    ASSERT_EQ(sha256.setAlgorithm("2 16 840 1 101 3 4 2 1", true), 0);
    RMessageImprint imprint;
    ASSERT_EQ(imprint.setHashAlgorithm(&sha256), 0);
    B514Q::ByteString hash = qxtest::bsOf(qxtest::readFile(d.file("h.bin")));
    ASSERT_EQ(imprint.setHashedMessage(hash), 0);
    RTimeStampReq req;
    ASSERT_EQ(req.setVersion(1), 0);
    ASSERT_EQ(req.setMessageImprint(&imprint), 0) << chain(req);
    ASN1ObjectIdentifier policy;
    ASSERT_EQ(policy.setOID("1 2 3 4 7"), 0);
    ASSERT_EQ(req.setReqPolicy(&policy), 0) << chain(req);
    B514Q::ByteString nonce = qxtest::bsHex("9c0ffee0c0ffee11");
    ASSERT_EQ(req.setNonce(nonce), 0);
    ASSERT_EQ(req.setCertReq(true), 0);
    B514Q::ByteString tsq = req.toASN1Object();
    ASSERT_EQ(req.getErrorCode(), 0) << chain(req);
    qxtest::writeFile(d.file("q.tsq"), bytesOf(tsq));
    ASSERT_EQ(qxtest::openssl("ts -query -in " + d.file("q.tsq") + " -text", &out), 0) << out;
    EXPECT_NE(out.find("Policy OID: 1.2.3.4.7"), std::string::npos) << out;
    EXPECT_NE(out.find("Certificate required: yes"), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("ts -reply -config " + d.file("tsa.cnf") + " -queryfile " + d.file("q.tsq") + " -out " +
                                  d.file("r.tsr"),
                              &out),
              0)
        << out;

    RTimeStampResp resp;
    ASSERT_EQ(decode(resp, qxtest::readFile(d.file("r.tsr"))), 0) << chain(resp);
    ASSERT_EQ(resp.getStatusInfo()->getPKIStatus(), 0);
    RTSTInfo info;
    ASSERT_EQ(decode(info, tstInfoOf(resp.getTimeStampToken())), 0) << chain(info);
    EXPECT_EQ(text(info.getPolicy()), "1 2 3 4 7");
    EXPECT_EQ(hexOf(info.getNonce()), "9c0ffee0c0ffee11");
    EXPECT_EQ(hexOf(info.getMessageImprint()->getHashedMessage()), hexOf(hash));
    EXPECT_EQ(info.getAccuracy()->getSeconds(), 2);
    EXPECT_EQ(info.getAccuracy()->getMillis(), 5);
    EXPECT_LT(info.getGenTimeMicroSecond(), 1000000);
    EXPECT_EQ(info.getGenTimeMicroSecond() % 1000, 0) << "three digits of precision";

    // the response rebuilt from its parts through the setters
    RTimeStampResp rebuilt;
    ASSERT_EQ(rebuilt.setStatusInfo(resp.getStatusInfo()), 0) << chain(rebuilt);
    ASSERT_EQ(rebuilt.setTimeStampToken(resp.getTimeStampToken()), 0) << chain(rebuilt);
    B514Q::ByteString tsr = rebuilt.toASN1Object();
    ASSERT_EQ(rebuilt.getErrorCode(), 0) << chain(rebuilt);
    qxtest::writeFile(d.file("rebuilt.tsr"), bytesOf(tsr));
    EXPECT_EQ(hexOf(tsr), hexOf(qxtest::readFile(d.file("r.tsr"))));
    ASSERT_EQ(qxtest::openssl("ts -reply -in " + d.file("rebuilt.tsr") + " -text", &out), 0) << out;
    EXPECT_NE(out.find("Status: Granted."), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("ts -verify -in " + d.file("rebuilt.tsr") + " -queryfile " + d.file("q.tsq") +
                                  " -CAfile " + d.file("ca.pem") + " -untrusted " + d.file("tsa.pem"),
                              &out),
              0)
        << out;
    EXPECT_NE(out.find("Verification: OK"), std::string::npos) << out;
}

struct GenTimeCase {
    const char* name;
    const char* text;
    int code;
    long seconds, micros;
};
void PrintTo(const GenTimeCase& c, std::ostream* os) { *os << c.name; }

const GenTimeCase kGenTimes[] = {
    {"whole_seconds", "20240101120000Z", 0, 1704110400, 0},
    {"half_second", "20240101120000.5Z", 0, 1704110400, 500000},
    {"five_microseconds", "20240101120000.000005Z", 0, 1704110400, 5},
    {"micro_123", "20240101120000.000123Z", 0, 1704110400, 123},
    {"milli_precision", "20240101120000.25Z", 0, 1704110400, 250000},
    {"six_digits", "20240101120000.999999Z", 0, 1704110400, 999999},
    {"seven_digits_refused", "20240101120000.1234567Z", 16, 0, 0},
    {"nineteen_digits_refused", "20240101120000.1234567890123456789Z", 16, 0, 0},
    {"no_final_z", "20240101120000", 16, 0, 0},
    {"month_13", "20241301120000Z", 16, 0, 0},
};

class GenTime : public ::testing::TestWithParam<GenTimeCase> {};

Bytes tstInfoWith(const Bytes& genTime) {
    const Bytes imprint = seq({seq({tlv(0x06, hexv("608648016503040201")), tlv(0x05, {})}), tlv(0x04, Bytes(32, 0xAB))});
    return seq({tlv(0x02, {0x01}), tlv(0x06, {0x2A, 0x03}), imprint, tlv(0x02, {0x2A}), genTime});
}

TEST_P(GenTime, FractionIsBoundedAndUnambiguous) {
    const GenTimeCase& c = GetParam();
    const std::string t = c.text;
    const Bytes der = tstInfoWith(tlv(0x18, Bytes(t.begin(), t.end())));
    RTSTInfo info;
    ASSERT_EQ(decode(info, der), c.code) << chain(info);
    if (c.code != 0) {
        EXPECT_NE(chain(info).find("-m_genTime(16)"), std::string::npos) << chain(info);
        return;
    }
    EXPECT_EQ(info.getGenTime(), c.seconds);
    EXPECT_EQ(info.getGenTimeMicroSecond(), c.micros);
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(der));
    // written again from the two numbers, the same text
    RTSTInfo built;
    ASSERT_EQ(decode(built, der), 0);
    ASSERT_EQ(built.setGenTime(c.seconds, c.micros), 0) << chain(built);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(der));
}

INSTANTIATE_TEST_SUITE_P(Texts, GenTime, ::testing::ValuesIn(kGenTimes), qxtest::ByName());

TEST(GenTimeSetter, MicrosecondsOutsideASecondAreRefused) {
    RTSTInfo info;
    ASSERT_EQ(decode(info, tstInfoWith(tlv(0x18, hexv("32303234303130313132303030305a")))), 0) << chain(info);
    const Bytes before = bytesOf(info.toASN1Object());
    EXPECT_EQ(info.setGenTime(1704110400, 1000000), 1);
    EXPECT_EQ(info.setGenTime(1704110400, -1), 1);
    EXPECT_NE(chain(info).find("setGenTime-m_genTime(1)"), std::string::npos) << chain(info);
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(before));
    ASSERT_EQ(info.setGenTime(0, 0), 0);
    const std::string epoch = "19700101000000Z";
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(tstInfoWith(tlv(0x18, Bytes(epoch.begin(), epoch.end())))));
}

TEST(TimeStampReqShape, OptionalFieldsAndCertReq) {
    const Bytes imprint = seq({seq({tlv(0x06, {0x2B, 0x0E, 0x03, 0x02, 0x1A})}), tlv(0x04, Bytes(20, 1))});
    const Bytes version = tlv(0x02, {0x01});
    RTimeStampReq req;
    ASSERT_EQ(decode(req, seq({version, imprint})), 0) << chain(req);
    EXPECT_EQ(req.getBitMask(), 0);
    EXPECT_FALSE(req.getCertReq());
    const Bytes withTrue = seq({version, imprint, tlv(0x01, {0xFF})});
    ASSERT_EQ(decode(req, withTrue), 0);
    EXPECT_EQ(req.getBitMask(), 0x04);
    EXPECT_TRUE(req.getCertReq());
    EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(withTrue));
    // a content octet of 01 is not DER TRUE
    ASSERT_EQ(decode(req, seq({version, imprint, tlv(0x01, {0x01})})), 0);
    EXPECT_FALSE(req.getCertReq());
    // FALSE set: present in the mask, absent from the encoding (DEFAULT)
    RTimeStampReq built;
    ASSERT_EQ(decode(built, seq({version, imprint})), 0);
    ASSERT_EQ(built.setCertReq(false), 0);
    EXPECT_EQ(built.getBitMask(), 0x04);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(seq({version, imprint})));
    // an OCTET STRING where the optional fields go: none is read, even a following [0]
    ASSERT_EQ(decode(req, seq({version, imprint, tlv(0x04, {0x01}), tlv(0xA0, {})})), 0) << chain(req);
    EXPECT_EQ(req.getBitMask(), 0);
    // any version is set and kept
    EXPECT_EQ(built.setVersion(2), 0);
    EXPECT_EQ(built.getVersion(), 2);
    // extensions under [0] IMPLICIT read and written so
    const Bytes ext = seq({tlv(0x06, {0x55, 0x1D, 0x0E}), tlv(0x04, tlv(0x04, {0x01, 0x02}))});
    const Bytes withExt = seq({version, imprint, tlv(0x02, {0x05}), tlv(0xA0, ext)});
    ASSERT_EQ(decode(req, withExt), 0) << chain(req);
    EXPECT_EQ(req.getBitMask(), 0x02 | 0x08);
    EXPECT_EQ(req.getExtensions()->count(), 1);
    EXPECT_EQ(req.getIntNonce(), 5);
    EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(withExt));
    RExtensions plain;
    B514Q::ByteString extList = qxtest::bsOf(seq({ext}));
    ASSERT_EQ(plain.fromASN1Object(extList), 0);
    ASSERT_EQ(built.setExtensions(&plain), 0) << chain(built);
    ASSERT_EQ(built.setNonce(5L), 0);
    ASSERT_EQ(built.setVersion(1), 0);
    ASSERT_EQ(built.setCertReq(false), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(withExt));
    // a negative nonce is handed out with error code 1
    ASSERT_EQ(decode(req, seq({version, imprint, tlv(0x02, {0x80, 0x01})})), 0);
    EXPECT_EQ(hexOf(req.getNonce()), "8001");
    EXPECT_EQ(req.getErrorCode(), 1);
    EXPECT_NE(chain(req).find("getNonce-m_nonce(1),Nonce is not negative"), std::string::npos) << chain(req);
}

struct RefusedCase {
    const char* name;
    int which;  // 0 TimeStampReq, 1 TSTInfo, 2 MessageImprint
    Bytes input;
    int code;
    const char* text;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> refusedCases() {
    const Bytes alg = seq({tlv(0x06, {0x2B, 0x0E, 0x03, 0x02, 0x1A})});
    const Bytes imprint = seq({alg, tlv(0x04, Bytes(20, 1))});
    const Bytes v = tlv(0x02, {0x01});
    const Bytes policy = tlv(0x06, {0x2A, 0x03});
    const Bytes serial = tlv(0x02, {0x07});
    const std::string t = "20240101120000Z";
    const Bytes gen = tlv(0x18, Bytes(t.begin(), t.end()));
    return {
        {"req_one_component", 0, seq({v}), 2, "RTimeStampReq::fromASN1Object-count(2),At least 2 components are required."},
        {"req_version_not_integer", 0, seq({tlv(0x04, {1}), imprint}), 5, "asnSeq(5),version component is not ASN1_TAG_INTEGER."},
        {"req_imprint_not_sequence", 0, seq({v, tlv(0x04, {1})}), 8,
         "asnSeq(8),messageImprint component is not ASN1_TAG_SEQUENCE."},
        {"req_imprint_refused", 0, seq({v, seq({alg})}), 7, "-m_messageImprint(7),"},
        {"tst_four_components", 1, seq({v, policy, imprint, serial}), 2, "count(2),At least 5 components are required."},
        {"tst_policy_not_oid", 1, seq({v, tlv(0x04, {1}), imprint, serial, gen}), 8, "policy component is not ASN1_TAG_OID."},
        {"tst_serial_not_integer", 1, seq({v, policy, imprint, tlv(0x04, {1}), gen}), 14,
         "serialNumber component is not ASN1_TAG_INTEGER."},
        {"tst_gentime_as_utctime", 1, seq({v, policy, imprint, serial, tlv(0x17, {'2', '4'})}), 17,
         "genTime component is not ASN1_TAG_GENERALIZEDTIME."},
        {"tst_tsa_not_a_name", 1, seq({v, policy, imprint, serial, gen, tlv(0xA0, tlv(0xA3, {}))}), 27, "-m_tsa(27)"},
        {"tst_tsa_two_names", 1,
         seq({v, policy, imprint, serial, gen, tlv(0xA0, cat({tlv(0x82, {'a'}), tlv(0x82, {'b'})}))}), 27, "-m_tsa(27)"},
        {"imprint_three_components", 2, seq({alg, tlv(0x04, {1}), tlv(0x04, {2})}), 2,
         "RMessageImprint::fromASN1Object-count(2),At least 2 components are required."},
        {"imprint_hash_as_bitstring", 2, seq({alg, tlv(0x03, {0, 1})}), 8,
         "hashedMessage component is not ASN1_TAG_OCTETSTRING."},
    };
}

class RefusedTimeStamp : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTimeStamp, CodeAndMessage) {
    const RefusedCase& c = GetParam();
    for (bool copy : {true, false}) {
        std::unique_ptr<SETCodeBase> keepAlive;
        int rc = -1;
        std::string ch;
        if (c.which == 0) {
            RTimeStampReq r;
            rc = decode(r, c.input, copy);
            ch = chain(r);
        } else if (c.which == 1) {
            RTSTInfo r;
            rc = decode(r, c.input, copy);
            ch = chain(r);
        } else {
            RMessageImprint r;
            rc = decode(r, c.input, copy);
            ch = chain(r);
        }
        EXPECT_EQ(rc, c.code) << ch;
        EXPECT_NE(ch.find(c.text), std::string::npos) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, RefusedTimeStamp, ::testing::ValuesIn(refusedCases()), qxtest::ByName());

TEST(TstInfoShape, OrderingSerialVersionAndTsa) {
    const Bytes base = tstInfoWith(tlv(0x18, hexv("32303234303130313132303030305a")));
    Bytes body(base.begin() + 2, base.end());
    // ordering absent: FALSE, bit clear
    RTSTInfo info;
    ASSERT_EQ(decode(info, base), 0) << chain(info);
    EXPECT_FALSE(info.getOrdering());
    EXPECT_EQ(info.getBitMask(), 0);
    EXPECT_EQ(info.getNonce().getLength(), 0);
    // ordering FALSE present: bit set, written back
    const Bytes withFalse = tlv(0x30, cat({body, tlv(0x01, {0x00})}));
    ASSERT_EQ(decode(info, withFalse), 0);
    EXPECT_EQ(info.getBitMask(), 0x02);
    EXPECT_FALSE(info.getOrdering());
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(withFalse));
    // a negative serial: decoded, refused by the getter, argument unchanged
    Bytes negative = base;
    const size_t serialAt = negative.size() - 17 - 3;  // 02 01 2A before the 17-octet genTime
    ASSERT_EQ(negative[serialAt], 0x02);
    negative[serialAt + 2] = 0x80;
    ASSERT_EQ(decode(info, negative), 0) << chain(info);
    B514Q::ByteString serial = qxtest::bsHex("aabb");
    EXPECT_EQ(info.getSerialNumber(&serial), 1);
    EXPECT_EQ(hexOf(serial), "aabb");
    EXPECT_NE(chain(info).find("getSerialNumber-m_serialNumber(1),serial number is not negative"), std::string::npos);
    // version: only 1 is set; any is decoded
    EXPECT_EQ(info.setVersion(2), 1);
    EXPECT_NE(chain(info).find("setVersion-version(1),version is not 1."), std::string::npos);
    Bytes v2 = base;
    v2[4] = 0x02;
    ASSERT_EQ(decode(info, v2), 0);
    EXPECT_EQ(info.getVersion(), 2);
    // tsa set untagged, written as [0] EXPLICIT and read back
    RGeneralName dns;
    B514Q::ByteString host = qxtest::bsText("tsa.example");
    ASSERT_EQ(dns.setDNSName(host), 0);
    ASSERT_EQ(decode(info, base), 0);
    ASSERT_EQ(info.setTsa(&dns), 0) << chain(info);
    ASSERT_EQ(info.setOrdering(true), 0);
    const std::string h = "tsa.example";
    const Bytes expect = tlv(0x30, cat({body, tlv(0x01, {0xFF}), tlv(0xA0, tlv(0x82, Bytes(h.begin(), h.end())))}));
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(expect));
    RTSTInfo again;
    ASSERT_EQ(decode(again, expect, false), 0) << chain(again);
    EXPECT_EQ(again.getBitMask(), 0x0A);
    EXPECT_EQ(text(again.getTsa()->getDNSName()), h);
    EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(expect));
    // re-decoding a shorter TSTInfo forgets the tsa and ordering
    ASSERT_EQ(decode(again, base), 0);
    EXPECT_EQ(again.getTsa()->getBitMask(), RGeneralName::CHOICE_NONE);
    EXPECT_FALSE(again.getOrdering());
    EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(base));
}

TEST(AccuracyShape, TaggingAsReadAndAsSet) {
    RAccuracy acc;
    ASSERT_EQ(decode(acc, seq({})), 0);
    EXPECT_EQ(acc.getBitMask(), 0);
    EXPECT_EQ(acc.getSeconds(), 0);
    EXPECT_EQ(acc.getMillis(), 0);
    EXPECT_EQ(acc.getMicros(), 0);
    RAccuracy built;
    ASSERT_EQ(built.setMillis(5), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), "3005a003020105");
    // the IMPLICIT form openssl writes, read and written back as it came
    const Bytes implicitForm = hexv("300a020101 80020100 810164");
    ASSERT_EQ(decode(acc, implicitForm), 0) << chain(acc);
    EXPECT_EQ(acc.getBitMask(), 0x07);
    EXPECT_EQ(acc.getSeconds(), 1);
    EXPECT_EQ(acc.getMillis(), 256);
    EXPECT_EQ(acc.getMicros(), 100);
    EXPECT_EQ(hexOf(acc.toASN1Object()), hexOf(implicitForm));
    const Bytes explicitForm = hexv("3005a003020105");
    ASSERT_EQ(decode(acc, explicitForm), 0);
    EXPECT_EQ(acc.getMillis(), 5);
    EXPECT_EQ(hexOf(acc.toASN1Object()), hexOf(explicitForm));
    // no range check: 1000 millis read
    ASSERT_EQ(decode(acc, hexv("3004 80 0203e8")), 0);
    EXPECT_EQ(acc.getMillis(), 1000);
    // re-decoding forgets the fields of the earlier value
    ASSERT_EQ(decode(acc, seq({})), 0);
    EXPECT_EQ(acc.getMillis(), 0);
    EXPECT_EQ(hexOf(acc.toASN1Object()), "3000");
}

}  // namespace
