// PKCS#10 certification requests: requests written by `openssl req` (RSA and
// EC, with and without attributes) decode field by field as `openssl
// asn1parse` cuts them and re-encode byte for byte; requests built here and
// signed over the info's DER pass `openssl req -verify`; refused structures
// answer with their codes and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "CaseName.h"
#include "ProtocolBytes.h"
#include "RCertificationRequest.h"
#include "RCertificationRequestInfo.h"

namespace {

using namespace protocoltest;
using qxtest::hexOf;

struct P10Case {
    const char* name;
    const char* file;
    const char* sigAlg;  // OID text of the signature algorithm
    int attributes;      // attributes in the request
};
void PrintTo(const P10Case& c, std::ostream* os) { *os << c.name; }

const P10Case kRequests[] = {
    {"rsa_extension_request", "p10_rsa.der", "1 2 840 113549 1 1 11", 1},
    {"ec_challenge_password", "p10_ec.der", "1 2 840 10045 4 3 2", 1},
    {"ec_no_attributes", "p10_noattrs.der", "1 2 840 10045 4 3 2", 0},
};

class OpensslRequest : public ::testing::TestWithParam<P10Case> {};

TEST_P(OpensslRequest, FieldsAndReencoding) {
    const P10Case& c = GetParam();
    const Bytes der = fixture(c.file);
    ASSERT_FALSE(der.empty());
    auto elems = qxtest::asn1parse(fixturePath(c.file));
    ASSERT_GT(elems.size(), 6u);
    // depth 1: info, algorithm, signature; depth 2 inside the info: version, subject, spki, [0]
    std::vector<qxtest::ParsedElem> top, info;
    for (const auto& e : elems) {
        if (e.depth == 1) top.push_back(e);
        if (e.depth == 2 && top.size() == 1) info.push_back(e);
    }
    ASSERT_EQ(top.size(), 3u);
    ASSERT_EQ(info.size(), 4u);
    ASSERT_EQ(info[3].type, "cont [ 0 ]");
    int attrCount = 0;
    for (const auto& e : elems)
        if (e.depth == 3 && e.offset > info[3].offset) ++attrCount;
    ASSERT_EQ(attrCount, c.attributes);

    for (bool copy : {true, false}) {
        RCertificationRequest req;
        ASSERT_EQ(decode(req, der, copy), 0) << chain(req);
        RCertificationRequestInfo* ri = req.getCertificationRequestInfo();
        EXPECT_EQ(ri->getVersion(), 0);
        EXPECT_EQ(hexOf(ri->getSubject()->toASN1Object()), hexOf(info[1].tlv(der)));
        EXPECT_EQ(hexOf(ri->getSubjectPublicKeyInfo()->toASN1Object()), hexOf(info[2].tlv(der)));
        EXPECT_EQ(ri->getAttributes()->count(), c.attributes);
        for (int i = 0; i < c.attributes; ++i) EXPECT_EQ(ri->getAttributes()->get(i).getBuffer()[0], 0x30);
        EXPECT_EQ(std::string(static_cast<char*>(req.getSignatureAlgorithm()->getAlgorithm())), c.sigAlg);
        Bytes sigBits = top[2].content(der);
        EXPECT_EQ(hexOf(req.getSignature()), hexOf(Bytes(sigBits.begin() + 1, sigBits.end())));
        EXPECT_EQ(req.getErrorCode(), 0);
        EXPECT_EQ(hexOf(ri->toASN1Object()), hexOf(top[0].tlv(der)));
        EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(der)) << "copy=" << copy;
        EXPECT_EQ(req.getErrorCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpensslRequest, ::testing::ValuesIn(kRequests), qxtest::ByName());

struct KeyKind {
    const char* name;
    const char* genpkey;
    const char* sigAlg;
    bool nullParameters;
};
void PrintTo(const KeyKind& c, std::ostream* os) { *os << c.name; }

const KeyKind kKeys[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "1 2 840 113549 1 1 11", true},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "1 2 840 10045 4 3 2", false},
};

class BuiltRequest : public ::testing::TestWithParam<KeyKind> {};

// A request assembled through the setters, signed by openssl over the info's
// DER, is one that openssl accepts as correctly signed.
TEST_P(BuiltRequest, OpensslVerifiesIt) {
    const KeyKind& k = GetParam();
    qxtest::TempDir dir;
    std::string out;
    ASSERT_EQ(qxtest::openssl("genpkey " + std::string(k.genpkey) + " -out " + dir.file("k.pem"), &out), 0) << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + dir.file("k.pem") + " -pubout -outform DER -out " + dir.file("pub.der"), &out), 0)
        << out;
    // The subject, taken from the RSA fixture's request.
    RCertificationRequest model;
    ASSERT_EQ(decode(model, fixture("p10_rsa.der")), 0) << chain(model);

    RCertificationRequestInfo info;
    ASSERT_EQ(info.setVersion(0), 0);
    ASSERT_EQ(info.setSubject(model.getCertificationRequestInfo()->getSubject()), 0) << chain(info);
    B514Q::ByteString pub = qxtest::bsOf(qxtest::readFile(dir.file("pub.der")));
    ASSERT_EQ(info.setSubjectPublicKeyInfo(pub), 0) << chain(info);
    // the extension request of the model, set from a list read under its [0]
    ASSERT_EQ(info.setAttributes(model.getCertificationRequestInfo()->getAttributes()), 0) << chain(info);
    B514Q::ByteString infoDer = info.toASN1Object();
    ASSERT_EQ(info.getErrorCode(), 0) << chain(info);
    qxtest::writeFile(dir.file("info.der"), bytesOf(infoDer));
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + dir.file("k.pem") + " -out " + dir.file("sig.bin") + " " +
                                  dir.file("info.der"),
                              &out),
              0)
        << out;

    RCertificationRequest req;
    ASSERT_EQ(req.setCertificationRequestInfo(&info), 0) << chain(req);
    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm(k.sigAlg, true), 0);
    if (k.nullParameters) {
        B514Q::ByteString null = qxtest::bsHex("0500");
        alg.setParameters(null);
    }
    ASSERT_EQ(req.setSignatureAlgorithm(&alg), 0) << chain(req);
    B514Q::ByteString sig = qxtest::bsOf(qxtest::readFile(dir.file("sig.bin")));
    ASSERT_EQ(req.setSignature(sig), 0);
    B514Q::ByteString der = req.toASN1Object();
    ASSERT_EQ(req.getErrorCode(), 0) << chain(req);
    qxtest::writeFile(dir.file("req.der"), bytesOf(der));
    ASSERT_EQ(qxtest::openssl("req -verify -noout -inform DER -in " + dir.file("req.der"), &out), 0) << out;
    EXPECT_NE(out.find("verify OK"), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("req -noout -text -inform DER -in " + dir.file("req.der"), &out), 0) << out;
    EXPECT_NE(out.find("DNS:req.example"), std::string::npos) << "the extension request travelled: " << out;

    // one octet of the signed part changed: openssl refuses the signature
    Bytes bad = bytesOf(der);
    bad[bad.size() > 300 ? 40 : 30] ^= 0x01;
    qxtest::writeFile(dir.file("bad.der"), bad);
    qxtest::openssl("req -verify -noout -inform DER -in " + dir.file("bad.der"), &out);
    EXPECT_EQ(out.find("verify OK"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Keys, BuiltRequest, ::testing::ValuesIn(kKeys), qxtest::ByName());

// The parts of the EC fixture, to build variants from.
struct Parts {
    Bytes info, alg, sig;               // the request's components
    Bytes version, subject, spki, attrs;  // the info's components
};
Parts partsOf(const Bytes& der) {
    Parts p;
    auto elems = qxtest::asn1parse(fixturePath("p10_ec.der"));
    std::vector<Bytes> top, in;
    for (const auto& e : elems) {
        if (e.depth == 1) top.push_back(e.tlv(der));
        if (e.depth == 2 && top.size() == 1) in.push_back(e.tlv(der));
    }
    if (top.size() != 3 || in.size() != 4) return p;
    p.info = top[0];
    p.alg = top[1];
    p.sig = top[2];
    p.version = in[0];
    p.subject = in[1];
    p.spki = in[2];
    p.attrs = in[3];
    return p;
}

struct Refused {
    const char* name;
    bool wholeRequest;  // else an info alone
    Bytes input;
    int code;
    std::string text;  // found in the chain
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

std::vector<Refused> refusedCases() {
    const Parts p = partsOf(fixture("p10_ec.der"));
    const Bytes attrsAsSet = [&] {
        Bytes a = p.attrs;
        if (!a.empty()) a[0] = 0x31;
        return a;
    }();
    return {
        {"request_of_four_components", true, seq({p.info, p.alg, p.sig, p.sig}), 2,
         "RCertificationRequest::fromASN1Object-asnSeq(2),The number of components is not 3."},
        {"request_of_two_components", true, seq({p.info, p.alg}), 2, "The number of components is not 3."},
        {"signature_as_octet_string", true, seq({p.info, p.alg, tlv(0x04, {0x00, 0x01})}), 11,
         "asnSeq(11),signature component is not ASN1_TAG_BITSTRING."},
        {"info_not_a_sequence", true, seq({tlv(0x31, {}), p.alg, p.sig}), 5,
         "asnSeq(5),certificationRequestInfo component is not ASN1_TAG_SEQUENCE."},
        {"algorithm_not_a_sequence", true, seq({p.info, tlv(0x06, {0x2A}), p.sig}), 8,
         "asnSeq(8),signatureAlgorithm component is not ASN1_TAG_SEQUENCE."},
        {"info_refused_inside", true, seq({seq({p.version, p.subject, p.spki}), p.alg, p.sig}), 4,
         "-m_certificationRequestInfo(4),"},
        {"attributes_as_universal_set", false, seq({p.version, p.subject, p.spki, attrsAsSet}), 14,
         "RCertificationRequestInfo::fromASN1Object-asnSeq(14),attributes option number is not 0"},
        {"attributes_under_one", false, seq({p.version, p.subject, p.spki, tlv(0xA1, {})}), 14,
         "attributes option number is not 0"},
        {"info_of_three_components", false, seq({p.version, p.subject, p.spki}), 2,
         "asnSeq(2),The number of components is not 4."},
        {"version_as_octet_string", false, seq({tlv(0x04, {0x00}), p.subject, p.spki, p.attrs}), 5,
         "version component is not ASN1_TAG_INTEGER"},
        {"subject_as_set", false, seq({p.version, tlv(0x31, {}), p.spki, p.attrs}), 8,
         "subject component is not ASN1_TAG_SEQUENCE"},
        {"spki_as_integer", false, seq({p.version, p.subject, tlv(0x02, {0x01}), p.attrs}), 11,
         "subjectPublicKeyInfo component is not ASN1_TAG_SEQUENCE"},
        {"spki_refused_inside", false, seq({p.version, p.subject, seq({}), p.attrs}), 10, "-m_subjectPublicKeyInfo(10),"},
    };
}

class RefusedRequest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedRequest, CodeAndMessage) {
    const Refused& c = GetParam();
    ASSERT_FALSE(c.input.empty());
    for (bool copy : {true, false}) {
        if (c.wholeRequest) {
            RCertificationRequest r;
            EXPECT_EQ(decode(r, c.input, copy), c.code) << chain(r);
            EXPECT_NE(chain(r).find(c.text), std::string::npos) << chain(r);
        } else {
            RCertificationRequestInfo r;
            EXPECT_EQ(decode(r, c.input, copy), c.code) << chain(r);
            EXPECT_NE(chain(r).find(c.text), std::string::npos) << chain(r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Structures, RefusedRequest, ::testing::ValuesIn(refusedCases()), qxtest::ByName());

TEST(RequestInfo, AnyVersionIsKeptAndEmptyAttributesRoundTrip) {
    const Parts p = partsOf(fixture("p10_ec.der"));
    Bytes in = seq({tlv(0x02, {0x05}), p.subject, p.spki, tlv(0xA0, {})});
    RCertificationRequestInfo info;
    ASSERT_EQ(decode(info, in), 0) << chain(info);
    EXPECT_EQ(info.getVersion(), 5);
    EXPECT_EQ(info.getAttributes()->count(), 0);
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(in));
}

TEST(RequestInfo, UntaggedAttributeSetIsWrittenUnderZero) {
    const Parts p = partsOf(fixture("p10_ec.der"));
    RAttributes attrs;
    B514Q::ByteString attr = qxtest::bsOf(seq({tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x07}),
                                               tlv(0x31, tlv(0x0C, {'p', 'w'}))}));
    ASSERT_EQ(attrs.add(attr), 0);
    B514Q::ByteString subject = qxtest::bsOf(p.subject), spki = qxtest::bsOf(p.spki);
    RRDNSequence name(subject);
    ASSERT_EQ(name.getErrorCode(), 0);
    RCertificationRequestInfo info;
    ASSERT_EQ(info.setSubject(&name), 0) << chain(info);
    ASSERT_EQ(info.setSubjectPublicKeyInfo(spki), 0) << chain(info);
    ASSERT_EQ(info.setAttributes(&attrs), 0) << chain(info);
    Bytes expect = seq({tlv(0x02, {0x00}), p.subject, p.spki, tlv(0xA0, bytesOf(attr))});
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(expect)) << "version 0 by default, attributes under [0]";
    // a second encoding writes the same bytes
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(expect));

    B514Q::ByteString notSpki = qxtest::bsHex("020101");
    EXPECT_EQ(info.setSubjectPublicKeyInfo(notSpki), 1);
    EXPECT_NE(chain(info).find("setSubjectPublicKeyInfo-m_subjectPublicKeyInfo(1)"), std::string::npos) << chain(info);
    EXPECT_EQ(hexOf(info.toASN1Object()), hexOf(expect)) << "a refused key leaves the member as it was";
}

TEST(Request, SignatureOctetsAndOuterTag) {
    const Bytes der = fixture("p10_ec.der");
    RCertificationRequest req;
    ASSERT_EQ(decode(req, der), 0) << chain(req);
    B514Q::ByteString sig = qxtest::bsOf(qxtest::testBytes(128, 7));
    ASSERT_EQ(req.setSignature(sig), 0);
    Bytes enc = bytesOf(req.toASN1Object());
    ASSERT_EQ(req.getErrorCode(), 0);
    const Bytes bits = tlv(0x03, cat({Bytes{0x00}, bytesOf(sig)}));
    ASSERT_GE(enc.size(), bits.size());
    EXPECT_EQ(hexOf(Bytes(enc.end() - static_cast<long>(bits.size()), enc.end())), hexOf(bits));
    EXPECT_EQ(hexOf(req.getSignature()), hexOf(sig));

    // read under [2] EXPLICIT, written back under it
    const Bytes tagged = tlv(0xA2, der);
    RCertificationRequest under;
    ASSERT_EQ(decode(under, tagged, false), 0) << chain(under);
    EXPECT_EQ(hexOf(under.toASN1Object()), hexOf(tagged));

    // an empty signature is reported by the getter
    RCertificationRequest fresh;
    EXPECT_EQ(fresh.getSignature().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 1);
    EXPECT_NE(chain(fresh).find("getSignature-m_signature(1)"), std::string::npos) << chain(fresh);
}

TEST(Request, RedecodingForgetsTheEarlierRequest) {
    RCertificationRequest req;
    ASSERT_EQ(decode(req, fixture("p10_rsa.der")), 0) << chain(req);
    ASSERT_EQ(req.getCertificationRequestInfo()->getAttributes()->count(), 1);
    ASSERT_EQ(decode(req, fixture("p10_noattrs.der")), 0) << chain(req);
    EXPECT_EQ(req.getCertificationRequestInfo()->getAttributes()->count(), 0);
    EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(fixture("p10_noattrs.der")));
    // a refused input leaves nothing of the last good one
    EXPECT_NE(decode(req, Bytes{0x30, 0x00}), 0);
    EXPECT_EQ(req.getCertificationRequestInfo()->getSubject()->count(), 0);
}

}  // namespace
