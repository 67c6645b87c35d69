// The CMP and CRMF content records on messages written by `openssl cmp` and
// its mock server (data/cmp, made by data/make_cmp.sh): every record found in
// a message decodes, by copy and by reference, and re-encodes byte for byte;
// the fields read equal what openssl put there; the signature proofs of
// possession verify with openssl over our re-encoding of the request; and
// request bodies built from scratch through the setters equal openssl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "DerCursor.h"
#include "PythonView.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPBMParameter.h"
#include "RPKIFreeText.h"
#include "RPKIStatusInfo.h"
#include "TestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qxtest::bsOf;
using qxtest::hexOf;

Bytes bytesOf(const B514Q::ByteString& b) { return Bytes(b.getBuffer(), b.getBuffer() + b.getLength()); }
std::string text(const B514Q::ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), b.getLength());
}
std::string chain(SETCodeBase& r) { return std::string(static_cast<char*>(r.getErrorInfo())); }

Bytes tlvOf(const qx::DerElement& e) { return Bytes(e.tlv, e.tlv + e.tlvLength); }
Bytes contentOf(const qx::DerElement& e) { return Bytes(e.content, e.content + e.contentLength); }

// The elements inside a constructed element, in order.
std::vector<qx::DerElement> children(const qx::DerElement& e) {
    std::vector<qx::DerElement> out;
    qx::DerCursor in(e.content, e.contentLength);
    qx::DerElement c;
    while (!in.atEnd() && in.next(&c)) out.push_back(c);
    return out;
}
qx::DerElement only(const Bytes& b) {
    qx::DerCursor in(b.data(), static_cast<long>(b.size()));
    qx::DerElement e;
    EXPECT_TRUE(in.next(&e));
    return e;
}

// A PKIMessage cut into the parts these records read.
struct Message {
    Bytes file;
    int bodyTag = -1;
    Bytes body;                      // the content TLV inside the body's [n]
    Bytes protectionAlg;             // header [1]: an AlgorithmIdentifier
    Bytes freeText;                  // header [7]: a PKIFreeText
    std::vector<Bytes> generalInfo;  // header [8]: InfoTypeAndValue TLVs
};

Message load(const std::string& name) {
    Message m;
    m.file = qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/cmp/" + name + ".der");
    if (m.file.empty()) return m;
    qx::DerElement msg = only(m.file);
    std::vector<qx::DerElement> parts = children(msg);
    if (parts.size() < 2) return m;
    for (const qx::DerElement& f : children(parts[0])) {
        if (f.tagClass() != 0x80) continue;
        std::vector<qx::DerElement> inner = children(f);
        if (inner.size() != 1) continue;
        if (f.tagNumber == 1) m.protectionAlg = tlvOf(inner[0]);
        if (f.tagNumber == 7) m.freeText = tlvOf(inner[0]);
        if (f.tagNumber == 8)
            for (const qx::DerElement& g : children(inner[0])) m.generalInfo.push_back(tlvOf(g));
    }
    m.bodyTag = static_cast<int>(parts[1].tagNumber);
    std::vector<qx::DerElement> inner = children(parts[1]);
    if (inner.size() == 1) m.body = tlvOf(inner[0]);
    return m;
}

// Decodes `der` into a fresh R by copy and by reference and checks that it
// re-encodes to the same bytes; the copy-decoded record goes to `check`.
template <class R, class Check>
void roundTrip(const Bytes& der, const char* what, Check check) {
    for (bool copy : {true, false}) {
        R r;
        ASSERT_EQ(r.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), 0) << what << ": " << chain(r);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(der)) << what << " copy=" << copy;
        EXPECT_EQ(r.getErrorCode(), 0) << what << ": " << chain(r);
        if (copy) check(r);
    }
}
template <class R>
void roundTrip(const Bytes& der, const char* what) {
    roundTrip<R>(der, what, [](R&) {});
}

struct RequestCase {
    const char* name;
    int bodyTag;
    unsigned short templateBits;
    int pop;  // POP selector, 255 none
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const RequestCase kRequests[] = {
    {"ir_pbm", 0, 0x0060, 1},      {"ir_template", 0, 0x0278, 1},   {"ir_for_error", 0, 0x0060, 1},
    {"cr_sig", 2, 0x0068, 1},      {"cr_raverified", 2, 0x0060, 0}, {"cr_keyenc", 2, 0x0060, 2},
    {"cr_rejected", 2, 0x0060, 1}, {"kur_sig", 7, 0x0068, 1},
};

class RequestFromOpenssl : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestFromOpenssl, EveryRecordReencodes) {
    const RequestCase& c = GetParam();
    Message m = load(c.name);
    ASSERT_FALSE(m.body.empty()) << c.name;
    ASSERT_EQ(m.bodyTag, c.bodyTag);
    RCertReqMessages list;
    roundTrip<RCertReqMessages>(m.body, "CertReqMessages", [](RCertReqMessages& l) { EXPECT_EQ(l.count(), 1); });
    ASSERT_EQ(list.fromASN1Object(m.body.data(), static_cast<int>(m.body.size()), true), 0);
    ASSERT_EQ(list.count(), 1);
    const Bytes msgDer = bytesOf(list.get(0));
    std::vector<qx::DerElement> msgParts = children(only(msgDer));
    ASSERT_GE(msgParts.size(), 2u);
    roundTrip<RCertReqMsg>(msgDer, "CertReqMsg", [&](RCertReqMsg& r) {
        EXPECT_EQ(r.getBitMask(), 0x01);
        EXPECT_EQ(r.getPop()->getBitMask(), c.pop);
        EXPECT_EQ(r.getCertReq()->getCertReqId(), 0);
        EXPECT_EQ(r.getCertReq()->getCertTemplate()->getBitMask(), c.templateBits);
        EXPECT_EQ(hexOf(r.getPop()->toASN1Object()), hexOf(tlvOf(msgParts[1])));
    });
    const Bytes reqDer = tlvOf(msgParts[0]);
    std::vector<qx::DerElement> reqParts = children(msgParts[0]);
    ASSERT_GE(reqParts.size(), 2u);
    roundTrip<RCertRequest>(reqDer, "CertRequest");
    roundTrip<RCertTemplate>(tlvOf(reqParts[1]), "CertTemplate");
    if (reqParts.size() > 2) roundTrip<RControls>(tlvOf(reqParts[2]), "Controls");
    roundTrip<RProofOfPossession>(tlvOf(msgParts[1]), "ProofOfPossession");
}

INSTANTIATE_TEST_SUITE_P(Cmp, RequestFromOpenssl, ::testing::ValuesIn(kRequests), qxtest::ByName());

// The template fields against the bytes openssl wrote (ir_template asks for
// issuer, validity, subject, key and extensions).
TEST(CertTemplateFromOpenssl, FieldsOfTheTemplate) {
    Message m = load("ir_template");
    ASSERT_FALSE(m.body.empty());
    const Bytes msgDer = tlvOf(children(only(m.body))[0]);
    const qx::DerElement templ = children(children(only(msgDer))[0])[1];
    std::vector<qx::DerElement> f = children(templ);
    ASSERT_EQ(f.size(), 5u);  // [3] [4] [5] [6] [9]
    RCertTemplate t;
    ASSERT_EQ(t.fromASN1Object(templ.tlv, static_cast<int>(templ.tlvLength), false), 0) << chain(t);
    EXPECT_EQ(t.getBitMask(), 0x0278);
    EXPECT_EQ(hexOf(t.getIssuer()->toASN1Object()), hexOf(tlvOf(f[0])));
    EXPECT_EQ(hexOf(t.getSubject()->toASN1Object()), hexOf(tlvOf(f[2])));
    EXPECT_EQ(t.getSubject()->count(), 3);
    // Validity: [0] and [1] UTCTime, ten days apart (-days 10).
    ROptionalValidity* v = t.getValidity();
    EXPECT_EQ(v->getBitMask(), 0x03);
    std::vector<qx::DerElement> bounds = children(f[1]);
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_EQ(text(v->getNotBeforeUTCTime()), text(bsOf(contentOf(children(bounds[0])[0]))));
    EXPECT_EQ(text(v->getNotAfterUTCTime()), text(bsOf(contentOf(children(bounds[1])[0]))));
    EXPECT_EQ(v->getNotAfterTime() - v->getNotBeforeTime(), 10L * 86400);
    // The key: RSA, the BIT STRING's bits.
    EXPECT_EQ(text(t.getPublicKey()->getAlgorithm()->getAlgorithm()), "1 2 840 113549 1 1 1");
    Bytes bits = contentOf(children(f[3])[1]);
    EXPECT_EQ(hexOf(t.getPublicKey()->getSubjectPublicKey()), hexOf(Bytes(bits.begin() + 1, bits.end())));
    EXPECT_EQ(t.getExtensions()->count(), 2);
    EXPECT_EQ(hexOf(t.getExtensions()->toASN1Object()), hexOf(tlvOf(f[4])));
}

// The header's generalInfo entries (-geninfo and -implicit_confirm) and the
// password-based MAC parameters openssl chose (500 iterations of SHA-256,
// HMAC-SHA1).
TEST(HeaderPartsFromOpenssl, GeneralInfoAndPbmParameters) {
    Message m = load("ir_template");
    ASSERT_EQ(m.generalInfo.size(), 2u);
    struct Entry {
        const char* oid;
        const char* value;
    } want[] = {{"1 2 3 5", "02012a"}, {"1 3 6 1 5 5 7 4 13", "0500"}};
    for (size_t i = 0; i < 2; ++i) {
        roundTrip<RInfoTypeAndValue>(m.generalInfo[i], "InfoTypeAndValue", [&](RInfoTypeAndValue& e) {
            EXPECT_EQ(e.getBitMask(), 1);
            EXPECT_EQ(text(e.getInfoType()), want[i].oid);
            EXPECT_EQ(hexOf(e.getInfoValue()), want[i].value);
        });
    }
    for (const char* name : {"ir_pbm", "ir_template", "p10cr_pbm", "rr_pbm", "genm_pbm", "ip_pbm", "error_pbm"}) {
        Message p = load(name);
        ASSERT_FALSE(p.protectionAlg.empty()) << name;
        B514Q::ByteString algDer = bsOf(p.protectionAlg);
        RAlgorithmIdentifier alg(algDer);
        ASSERT_EQ(alg.getErrorCode(), 0) << name;
        EXPECT_EQ(text(alg.getAlgorithm()), "1 2 840 113533 7 66 13") << name;
        B514Q::ByteString params = alg.getParameters();
        RPBMParameter pbm;
        ASSERT_EQ(pbm.fromASN1Object(params), 0) << name << ": " << chain(pbm);
        EXPECT_EQ(hexOf(pbm.toASN1Object()), hexOf(params)) << name;
        EXPECT_EQ(pbm.getIterationCount(), 500) << name;
        EXPECT_EQ(pbm.getSalt().getLength(), 16) << name;
        EXPECT_EQ(hexOf(pbm.getSalt()), hexOf(contentOf(children(only(bytesOf(params)))[0]))) << name;
        EXPECT_EQ(text(pbm.getOWF()->getAlgorithm()), "2 16 840 1 101 3 4 2 1") << name;
        EXPECT_EQ(text(pbm.getMAC()->getAlgorithm()), "1 3 6 1 5 5 8 1 2") << name;
    }
}

// genm asks for signKeyPairTypes; the mock server's genp answers with the
// same infoType and no value.
TEST(GeneralMessagesFromOpenssl, GenmAndGenp) {
    for (const char* name : {"genm_pbm", "genp_pbm"}) {
        Message m = load(name);
        ASSERT_FALSE(m.body.empty()) << name;
        EXPECT_EQ(m.bodyTag, std::string(name) == "genm_pbm" ? 21 : 22);
        roundTrip<RGenMsgContent>(m.body, name, [&](RGenMsgContent& g) {
            ASSERT_EQ(g.count(), 1);
            B514Q::ByteString entry = g.get(0);
            roundTrip<RInfoTypeAndValue>(bytesOf(entry), name, [](RInfoTypeAndValue& e) {
                EXPECT_EQ(text(e.getInfoType()), "1 3 6 1 5 5 7 4 2");
                EXPECT_EQ(e.getBitMask(), 0);
            });
        });
    }
}

// The mock server's error message (-send_error) and its rejection
// (-pkistatus 2 -failurebits 0x2000005 -statusstring "request refused"),
// which openssl itself reports as badAlg, badRequest, systemFailure.
TEST(StatusFromOpenssl, ErrorMessageAndRejection) {
    Message m = load("error_pbm");
    ASSERT_EQ(m.bodyTag, 23);
    const qx::DerElement err = only(m.body);
    std::vector<qx::DerElement> parts = children(err);
    ASSERT_EQ(parts.size(), 3u);
    const Bytes failBits = contentOf(children(parts[0])[2]);
    roundTrip<RErrorMsgContent>(m.body, "ErrorMsgContent", [&](RErrorMsgContent& e) {
        EXPECT_EQ(e.getBitMask(), 0x03);
        EXPECT_EQ(e.getErrorDetailsCode(), 0x1D00009EL);
        RPKIStatusInfo* s = e.getPKIStatusInfo();
        EXPECT_EQ(s->getPKIStatus(), 2);
        EXPECT_EQ(s->getBitMask(), 0x03);
        unsigned long want = 0;
        for (size_t i = 1; i < 5; ++i) want = (want << 8) | (i < failBits.size() ? failBits[i] : 0);
        EXPECT_EQ(s->getPKIFailureInfo(), want);
        EXPECT_EQ(text(s->getPKIFreeText()->getUTF8String(0, false)), "error processing message");
        RPKIFreeText* d = e.getErrorDetails();
        ASSERT_EQ(d->count(), 2);
        EXPECT_EQ(text(d->getUTF8String(0, false)), "CMP routines");
        bool utf8 = false;
        EXPECT_EQ(hexOf(d->getUTF8String(1, &utf8)),
                  hexOf(bsOf(qxtest::hexv("6500720072006f0072002000700072006f00630065007300"
                                          "730069006e00670020006d00650073007300610067006500"))));
        EXPECT_TRUE(utf8);
    });
    roundTrip<RPKIStatusInfo>(tlvOf(parts[0]), "PKIStatusInfo");
    roundTrip<RPKIFreeText>(tlvOf(parts[2]), "PKIFreeText");

    // CertRepMessage { response SEQUENCE OF CertResponse { certReqId, status } }
    Message rej = load("cp_rejected");
    ASSERT_EQ(rej.bodyTag, 3);
    std::vector<qx::DerElement> rep = children(only(rej.body));
    const qx::DerElement response = children(rep.back())[0];
    const qx::DerElement status = children(response)[1];
    roundTrip<RPKIStatusInfo>(tlvOf(status), "PKIStatusInfo", [](RPKIStatusInfo& s) {
        EXPECT_EQ(s.getPKIStatus(), 2);
        EXPECT_EQ(s.getBitMask(), 0x03);
        EXPECT_EQ(s.getPKIFailureInfo(), 0x80000000UL | 0x20000000UL | (0x80000000UL >> 25));
        EXPECT_EQ(text(s.getPKIFreeText()->getUTF8String(0, false)), "request refused");
    });
}

// The signature POP openssl made verifies, with openssl, over our
// re-encoding of the CertRequest (the signed data when poposkInput is absent).
TEST(PopFromOpenssl, SignatureVerifiesOverReencodedRequest) {
    for (const char* name : {"ir_pbm", "cr_sig", "kur_sig", "ir_template"}) {
        Message m = load(name);
        B514Q::ByteString bodyDer = bsOf(m.body);
        RCertReqMessages list(bodyDer);
        ASSERT_EQ(list.getErrorCode(), 0) << name;
        RCertReqMsg msg(list.get(0));
        ASSERT_EQ(msg.getErrorCode(), 0) << name;
        RCertRequest* req = msg.getCertReq();
        RProofOfPossession* pop = msg.getPop();
        ASSERT_EQ(pop->getBitMask(), RProofOfPossession::CHOICE_SIGNATURE) << name;
        RPOPOSigningKey* sk = pop->getSignature();
        EXPECT_EQ(sk->getBitMask(), 0) << name;
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("data.der"), bytesOf(req->toASN1Object()));
        qxtest::writeFile(dir.file("sig.bin"), bytesOf(sk->getSignature()));
        Bytes spki = bytesOf(req->getCertTemplate()->getPublicKey()->toASN1Object());
        ASSERT_EQ(spki[0], 0xA6) << name;  // [6] IMPLICIT in place of the SEQUENCE tag
        spki[0] = 0x30;
        qxtest::writeFile(dir.file("pub.der"), spki);
        std::string out;
        ASSERT_EQ(qxtest::openssl("pkey -pubin -inform DER -in " + dir.file("pub.der") + " -out " + dir.file("pub.pem"),
                                  &out),
                  0)
            << out;
        const std::string alg = text(sk->getAlgorithmIdentifier()->getAlgorithm());
        EXPECT_TRUE(alg == "1 2 840 10045 4 3 2" || alg == "1 2 840 113549 1 1 11") << alg;
        EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig.bin") +
                                      " " + dir.file("data.der"),
                                  &out),
                  0)
            << name << ": " << out;
    }
}

// Request bodies built through the setters from the parts openssl used equal
// openssl's bytes: a signature POP, raVerified and a key-encipherment POP
// announcing the certificate encrypted in a subsequent message.
TEST(RequestBuiltBySetters, EqualsOpensslBody) {
    for (const char* name : {"ir_pbm", "cr_raverified", "cr_keyenc"}) {
        Message m = load(name);
        ASSERT_FALSE(m.body.empty()) << name;
        const qx::DerElement msgEl = children(only(m.body))[0];
        std::vector<qx::DerElement> msgParts = children(msgEl);
        std::vector<qx::DerElement> tparts = children(children(msgParts[0])[1]);
        ASSERT_EQ(tparts.size(), 2u);
        B514Q::ByteString subjectDer = bsOf(tlvOf(children(tparts[0])[0]));
        Bytes spki = tlvOf(tparts[1]);
        spki[0] = 0x30;
        B514Q::ByteString spkiDer = bsOf(spki);

        RRDNSequence subject(subjectDer);
        RCertTemplate t;
        ASSERT_EQ(t.setSubject(&subject), 0);
        ASSERT_EQ(t.setPublicKey(spkiDer), 0) << chain(t);
        RCertRequest req;
        req.setCertReqId(0);
        ASSERT_EQ(req.setCertTemplate(&t), 0) << chain(req);
        RProofOfPossession pop;
        if (std::string(name) == "ir_pbm") {
            std::vector<qx::DerElement> sig = children(msgParts[1]);
            B514Q::ByteString algDer = bsOf(tlvOf(sig[0]));
            RAlgorithmIdentifier alg(algDer);
            Bytes bits = contentOf(sig[1]);
            B514Q::ByteString value = bsOf(Bytes(bits.begin() + 1, bits.end()));
            RPOPOSigningKey sk;
            ASSERT_EQ(sk.setAlgorithmIdentifier(&alg), 0);
            ASSERT_EQ(sk.setSignature(value), 0);
            ASSERT_EQ(pop.setSignature(&sk), 0) << chain(pop);
        } else if (std::string(name) == "cr_raverified") {
            pop.setRaVerified();
        } else {
            RPOPOPrivKey key;
            ASSERT_EQ(key.setSubsequentMessage(0), 0);
            ASSERT_EQ(pop.setKeyEncipherment(&key), 0);
        }
        RCertReqMsg msg;
        ASSERT_EQ(msg.setCertReq(&req), 0) << chain(msg);
        ASSERT_EQ(msg.setPop(&pop), 0) << chain(msg);
        RCertReqMessages list;
        ASSERT_EQ(list.add(&msg), 0) << chain(list);
        EXPECT_EQ(hexOf(list.toASN1Object()), hexOf(m.body)) << name;
    }
}

Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes len;
        for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n & 0xFF));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The password-based MAC over the protected part, computed by python's
// hashlib from the parameters our RPBMParameter read: the one-way function
// iterated over secret || salt, then HMAC-SHA1 under that key.
const char* kPbmScript = R"(
import hashlib, hmac, sys
secret, salt, count, data = sys.argv[1].encode(), bytes.fromhex(sys.argv[2]), int(sys.argv[3]), open(sys.argv[4], 'rb').read()
key = hashlib.sha256(secret + salt).digest()
for _ in range(count - 1):
    key = hashlib.sha256(key).digest()
print(hmac.new(key, data, hashlib.sha1).hexdigest())
)";

// An ir whose body is built entirely by these records (template with
// subject, key and validity; a signature POP that openssl made over our
// encoding of the CertRequest), sent with `openssl cmp -reqin` to its mock
// server under openssl's own header and a PBM protection we compute: the
// server verifies protection and POP and answers with a certificate.
TEST(RequestReadByOpenssl, MockServerAcceptsOurRequest) {
    qxtest::TempDir dir;
    auto f = [&](const std::string& n) { return dir.file(n); };
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + f("ca.key") +
                                  " -subj /CN=TestCA -days 30 -out " + f("ca.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + f("new.key"), &out), 0);
    ASSERT_EQ(qxtest::openssl("req -new -key " + f("new.key") + " -subj /CN=leaf -out " + f("leaf.csr"), &out), 0);
    ASSERT_EQ(qxtest::openssl("x509 -req -in " + f("leaf.csr") + " -CA " + f("ca.pem") + " -CAkey " + f("ca.key") +
                                  " -set_serial 7 -days 30 -out " + f("leaf.pem"),
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkey -in " + f("new.key") + " -pubout -outform DER -out " + f("pub.der"), &out), 0);
    const std::string cmp = "cmp -use_mock_srv -srv_ref mock -srv_secret pass:test -srv_cert " + f("ca.pem") +
                            " -srv_key " + f("ca.key") + " -rsp_cert " + f("leaf.pem") +
                            " -recipient /CN=TestCA -ref client1 -secret pass:test -cmd ir -newkey " + f("new.key") +
                            " -subject /CN=leaf -certout " + f("out.pem");
    ASSERT_EQ(qxtest::openssl(cmp + " -reqout " + f("ref.der"), &out), 0) << out;
    const Bytes ref = qxtest::readFile(f("ref.der"));
    std::vector<qx::DerElement> refParts = children(only(ref));
    ASSERT_GE(refParts.size(), 2u);
    const Bytes header = tlvOf(refParts[0]);
    const Bytes refBody = tlvOf(children(refParts[1])[0]);
    const qx::DerElement refTemplate = children(children(children(only(refBody))[0])[0])[1];
    B514Q::ByteString subjectDer = bsOf(tlvOf(children(children(refTemplate)[0])[0]));
    B514Q::ByteString spkiDer = bsOf(qxtest::readFile(f("pub.der")));

    RRDNSequence subject(subjectDer);
    ASSERT_EQ(subject.getErrorCode(), 0);
    ROptionalValidity validity;
    const long now = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(validity.setNotBeforeGeneralizedTime(now), 0);
    ASSERT_EQ(validity.setNotAfterUTCTime(now + 30L * 86400), 0);
    RCertTemplate t;
    ASSERT_EQ(t.setSubject(&subject), 0);
    ASSERT_EQ(t.setPublicKey(spkiDer), 0);
    ASSERT_EQ(t.setValidity(&validity), 0);
    RCertRequest req;
    req.setCertReqId(0);
    ASSERT_EQ(req.setCertTemplate(&t), 0);
    qxtest::writeFile(f("certreq.der"), bytesOf(req.toASN1Object()));
    ASSERT_EQ(
        qxtest::openssl("dgst -sha256 -sign " + f("new.key") + " -out " + f("sig.bin") + " " + f("certreq.der"), &out),
        0)
        << out;
    B514Q::ByteString sig = bsOf(qxtest::readFile(f("sig.bin")));
    RAlgorithmIdentifier ecdsaSha256;
    ASSERT_EQ(ecdsaSha256.setAlgorithm("1 2 840 10045 4 3 2", true), 0);
    RPOPOSigningKey sk;
    ASSERT_EQ(sk.setAlgorithmIdentifier(&ecdsaSha256), 0);
    ASSERT_EQ(sk.setSignature(sig), 0);
    RProofOfPossession pop;
    ASSERT_EQ(pop.setSignature(&sk), 0);
    RCertReqMsg msg;
    ASSERT_EQ(msg.setCertReq(&req), 0);
    ASSERT_EQ(msg.setPop(&pop), 0);
    RCertReqMessages list;
    ASSERT_EQ(list.add(&msg), 0);
    const Bytes body = tlv(0xA0, bytesOf(list.toASN1Object()));

    // The protection: PBM with the parameters of openssl's header.
    Bytes algDer;
    for (const qx::DerElement& e : children(refParts[0]))
        if (e.tagClass() == 0x80 && e.tagNumber == 1) algDer = tlvOf(children(e)[0]);
    ASSERT_FALSE(algDer.empty());
    B514Q::ByteString algBs = bsOf(algDer);
    RAlgorithmIdentifier protectionAlg(algBs);
    B514Q::ByteString params = protectionAlg.getParameters();
    RPBMParameter pbm;
    ASSERT_EQ(pbm.fromASN1Object(params), 0) << chain(pbm);
    ASSERT_EQ(text(pbm.getOWF()->getAlgorithm()), "2 16 840 1 101 3 4 2 1");
    ASSERT_EQ(text(pbm.getMAC()->getAlgorithm()), "1 3 6 1 5 5 8 1 2");
    qxtest::writeFile(f("protected.der"), tlv(0x30, cat({header, body})));
    ASSERT_EQ(qxtest::runPython(
                  kPbmScript,
                  {"test", hexOf(pbm.getSalt()), std::to_string(pbm.getIterationCount()), f("protected.der")}, &out),
              0)
        << out;
    Bytes mac = qxtest::hexv(qxtest::linesOf(out).at(0));
    mac.insert(mac.begin(), 0x00);
    const Bytes ours = tlv(0x30, cat({header, body, tlv(0xA0, tlv(0x03, mac))}));
    qxtest::writeFile(f("ours.der"), ours);

    ASSERT_EQ(qxtest::openssl(cmp + " -reqin " + f("ours.der") + " -rspout " + f("rsp.der"), &out), 0) << out;
    EXPECT_NE(out.find("received IP"), std::string::npos) << out;
    // The answer: ip, one response with status accepted (0).
    const Bytes rsp = qxtest::readFile(f("rsp.der"));
    std::vector<qx::DerElement> rspParts = children(only(rsp));
    ASSERT_GE(rspParts.size(), 2u);
    EXPECT_EQ(rspParts[1].tagNumber, 1u);
    std::vector<qx::DerElement> rep = children(children(rspParts[1])[0]);
    const qx::DerElement status = children(children(rep.back())[0])[1];
    RPKIStatusInfo s;
    ASSERT_EQ(s.fromASN1Object(status.tlv, static_cast<int>(status.tlvLength), true), 0) << chain(s);
    EXPECT_EQ(s.getPKIStatus(), 0);

    // A request whose POP signature is spoiled is refused by the server (the
    // check above is not vacuous).
    Bytes spoilt = ours;
    const std::string sigHex = hexOf(sig);
    Bytes sigBytes = qxtest::hexv(sigHex);
    auto at = std::search(spoilt.begin(), spoilt.end(), sigBytes.begin(), sigBytes.end());
    ASSERT_NE(at, spoilt.end());
    at[sigBytes.size() - 1] ^= 0x01;
    // Recompute the protection over the spoilt body so only the POP is wrong.
    const qx::DerElement spoiltMsg = only(spoilt);
    std::vector<qx::DerElement> sp = children(spoiltMsg);
    qxtest::writeFile(f("protected2.der"), tlv(0x30, cat({tlvOf(sp[0]), tlvOf(sp[1])})));
    ASSERT_EQ(qxtest::runPython(
                  kPbmScript,
                  {"test", hexOf(pbm.getSalt()), std::to_string(pbm.getIterationCount()), f("protected2.der")}, &out),
              0);
    Bytes mac2 = qxtest::hexv(qxtest::linesOf(out).at(0));
    mac2.insert(mac2.begin(), 0x00);
    qxtest::writeFile(f("spoilt.der"), tlv(0x30, cat({tlvOf(sp[0]), tlvOf(sp[1]), tlv(0xA0, tlv(0x03, mac2))})));
    qxtest::openssl(cmp + " -reqin " + f("spoilt.der") + " -rspout " + f("rsp2.der"), &out);
    EXPECT_EQ(out.find("received 1 enrolled certificate"), std::string::npos) << out;
    EXPECT_NE(out.find("badPOP"), std::string::npos) << out;
}

}  // namespace
