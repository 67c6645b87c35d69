// CMP message envelope, certificate responses and revocation records on the
// messages `openssl cmp` and its mock server write (fixtures of data/protocol):
// every message decodes, re-encodes byte for byte, and rebuilt through the
// setters gives openssl's bytes again; the protected part equals the first
// two components of openssl's message; the bodies decode with their content
// records. Then the shapes and refusals each record answers with its codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseName.h"
#include "DerCursor.h"
#include "ProtocolBytes.h"
#include "RCertId.h"
#include "RCertOrEncCert.h"
#include "RCertRepMessage.h"
#include "RCertResponse.h"
#include "RCertifiedKeyPair.h"
#include "RCertificationRequest.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RKeyRecRepContent.h"
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RProtectedPart.h"
#include "RRevDetails.h"
#include "RRevRepContent.h"
#include "RRevReqContent.h"

namespace {

using namespace protocoltest;
using qxtest::hexOf;
using qxtest::hexv;

std::string text(B514Q::ByteString& b) { return qxtest::textOf(b); }

// The components of a TLV's contents.
std::vector<Bytes> partsOf(const Bytes& der) {
    std::vector<Bytes> out;
    qx::DerCursor in(der.data(), static_cast<long>(der.size()));
    qx::DerElement outer, e;
    if (!in.next(&outer)) return out;
    qx::DerCursor inside(outer.content, outer.contentLength);
    while (inside.next(&e)) out.push_back(Bytes(e.tlv, e.tlv + e.tlvLength));
    return out;
}
// The contents of a TLV (one element inside an EXPLICIT tag).
Bytes inner(const Bytes& der) {
    qx::DerCursor in(der.data(), static_cast<long>(der.size()));
    qx::DerElement e;
    if (!in.next(&e)) return {};
    return Bytes(e.content, e.content + e.contentLength);
}

struct MsgCase {
    const char* name;
    const char* file;
    int selector;
    unsigned char mask;  // protection, extraCerts
};
void PrintTo(const MsgCase& c, std::ostream* os) { *os << c.name; }

const MsgCase kMessages[] = {
    {"ir", "cmp_ir.der", 0, 0x01},
    {"ip", "cmp_ip.der", 1, 0x03},
    {"certconf", "cmp_ir_certconf.der", 24, 0x01},
    {"pkiconf", "cmp_ip_pkiconf.der", 19, 0x01},
    {"cr", "cmp_cr.der", 2, 0x01},
    {"cp", "cmp_cp.der", 3, 0x01},
    {"kur", "cmp_kur.der", 7, 0x01},
    {"kup", "cmp_kup.der", 8, 0x01},
    {"p10cr", "cmp_p10cr.der", 4, 0x01},
    {"p10cr_cp", "cmp_p10cr_cp.der", 3, 0x01},
    {"rr", "cmp_rr.der", 11, 0x01},
    {"rp", "cmp_rp.der", 12, 0x01},
    {"genm", "cmp_genm.der", 21, 0x01},
    {"genp", "cmp_genp.der", 22, 0x01},
    {"cp_rejected", "cmp_cp_rejected.der", 3, 0x01},
    {"error", "cmp_error.der", 23, 0x01},
};

class OpensslCmp : public ::testing::TestWithParam<MsgCase> {};

TEST_P(OpensslCmp, DecodesReencodesAndRebuilds) {
    const MsgCase& c = GetParam();
    const Bytes der = fixture(c.file);
    ASSERT_FALSE(der.empty());
    const std::vector<Bytes> parts = partsOf(der);
    ASSERT_GE(parts.size(), 2u);
    const int selector = c.selector;
    for (bool copy : {true, false}) {
        RPKIMessage msg;
        if (selector == 24) {
            // certConf [24] is past the alternatives this body reads
            EXPECT_EQ(decode(msg, der, copy), 7) << chain(msg);
            EXPECT_NE(chain(msg).find("RPKIBody::fromASN1Object-asnPKIBody(3),Unknown component is chosen."),
                      std::string::npos)
                << chain(msg);
            EXPECT_EQ(msg.getBody()->getBitMask(), 24);
            continue;
        }
        ASSERT_EQ(decode(msg, der, copy), 0) << chain(msg);
        EXPECT_EQ(msg.getBody()->getBitMask(), selector);
        EXPECT_EQ(msg.getBitMask(), c.mask);
        RPKIHeader* h = msg.getHeader();
        EXPECT_EQ(h->getPvno(), 2);
        EXPECT_EQ(hexOf(h->toASN1Object()), hexOf(parts[0]));
        EXPECT_EQ(hexOf(msg.getBody()->toASN1Object()), hexOf(parts[1]));
        EXPECT_TRUE(h->getBitMask() & 0x0010) << "transactionID";
        EXPECT_EQ(h->getTransactionID().getLength(), 16);
        EXPECT_EQ(h->getSenderNonce().getLength(), 16);
        EXPECT_TRUE(h->getBitMask() & 0x0002) << "protectionAlg";
        EXPECT_EQ(text(h->getProtectionAlg()->getAlgorithm()), "1 2 840 113533 7 66 13") << "password-based MAC";
        Bytes prot = inner(parts[2]);
        ASSERT_FALSE(prot.empty());
        EXPECT_EQ(hexOf(msg.getProtection()), hexOf(Bytes(prot.begin() + 3, prot.end())));
        EXPECT_EQ(hexOf(msg.toASN1Object()), hexOf(der)) << "copy=" << copy;
        EXPECT_EQ(msg.getErrorCode(), 0) << chain(msg);

        // the protected part is openssl's header and body
        RProtectedPart pp;
        ASSERT_EQ(pp.setHeader(h), 0) << chain(pp);
        ASSERT_EQ(pp.setBody(msg.getBody()), 0) << chain(pp);
        EXPECT_EQ(hexOf(pp.toASN1Object()), hexOf(seq({parts[0], parts[1]})));
        RProtectedPart read;
        ASSERT_EQ(decode(read, seq({parts[0], parts[1]}), copy), 0) << chain(read);
        EXPECT_EQ(read.getBody()->getBitMask(), selector);

        // rebuilt through the setters: openssl's bytes
        RPKIMessage built;
        ASSERT_EQ(built.setHeader(h), 0) << chain(built);
        ASSERT_EQ(built.setBody(msg.getBody()), 0) << chain(built);
        B514Q::ByteString p = msg.getProtection();
        built.setProtection(p);
        for (int i = 0; i < msg.getExtraCertsCount(); ++i) {
            B514Q::ByteString certDer = msg.getExtraCerts(i);
            RCertificate cert(certDer);
            ASSERT_EQ(cert.getErrorCode(), 0);
            ASSERT_EQ(built.addExtraCerts(&cert), 0) << chain(built);
        }
        EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(der));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpensslCmp, ::testing::ValuesIn(kMessages), qxtest::ByName());

// The body's content: the [n] wrapper stepped over.
Bytes contentOf(const Bytes& der) {
    RPKIMessage msg;
    if (decode(msg, der) != 0) return {};
    return inner(bytesOf(msg.getBody()->toASN1Object()));
}

struct RepCase {
    const char* name;
    const char* file;
    bool caPubs;
    long status;
    bool certificate;
    long certReqId;
};
void PrintTo(const RepCase& c, std::ostream* os) { *os << c.name; }

const RepCase kReps[] = {
    {"ip_with_capubs", "cmp_ip.der", true, 0, true, 0},
    {"cp", "cmp_cp.der", false, 0, true, 0},
    {"kup", "cmp_kup.der", false, 0, true, 0},
    {"p10cr_cp", "cmp_p10cr_cp.der", false, 0, true, -1},
    {"cp_rejected", "cmp_cp_rejected.der", false, 2, false, 0},
};

class CertRep : public ::testing::TestWithParam<RepCase> {};

TEST_P(CertRep, ResponsesAndCertificate) {
    const RepCase& c = GetParam();
    const Bytes content = contentOf(fixture(c.file));
    ASSERT_FALSE(content.empty());
    for (bool copy : {true, false}) {
        const Bytes& in = keep(content);
        RCertRepMessage rep;
        ASSERT_EQ(rep.fromASN1Object(in.data(), static_cast<int>(in.size()), copy), 0) << chain(rep);
        EXPECT_EQ(rep.getBitMask(), c.caPubs ? 1 : 0);
        if (c.caPubs) {
            ASSERT_EQ(rep.getCaPubs()->count(), 1);
            RCertificate ca(rep.getCaPubs()->get(0));
            ASSERT_EQ(ca.getErrorCode(), 0);
            EXPECT_NE(text(ca.getTBSCertificate()->getSubject()->toASN1Object()).find("Mock CA"), std::string::npos);
        }
        ASSERT_EQ(rep.getResponseCount(), 1);
        unsigned char* p = nullptr;
        int len = 0;
        ASSERT_EQ(rep.getResponse(0, &p, &len), 0);
        if (!copy) {
            EXPECT_TRUE(p >= in.data() && p + len <= in.data() + in.size()) << "inside the caller's buffer";
        }
        RCertResponse resp;
        ASSERT_EQ(resp.fromASN1Object(p, len, copy), 0) << chain(resp);
        EXPECT_EQ(resp.getCertReqId(), c.certReqId);
        EXPECT_EQ(resp.getStatus()->getPKIStatus(), c.status);
        EXPECT_EQ((resp.getBitMask() & 1) != 0, c.certificate);
        if (c.certificate) {
            RCertOrEncCert* coe = resp.getCertifiedKeyPair()->getCertOrEncCert();
            EXPECT_EQ(coe->getBitMask(), RCertOrEncCert::CHOICE_CERTIFICATE);
            RCertificate* cert = coe->getCertificate();
            EXPECT_EQ(coe->getErrorCode(), 0);
            EXPECT_NE(text(cert->getTBSCertificate()->getSubject()->toASN1Object()).find("Issued"), std::string::npos);
            coe->getEncryptedCert();
            EXPECT_EQ(coe->getErrorCode(), 1) << "not the chosen alternative";
        } else {
            EXPECT_EQ(resp.getStatus()->getPKIFailureInfo(), 0x20000000UL) << "badRequest (bit 2)";
            EXPECT_EQ(text(resp.getStatus()->getPKIFreeText()->getUTF8String(0, false)), "refused here");
        }
        EXPECT_EQ(hexOf(resp.toASN1Object()), hexOf(Bytes(p, p + len)));
        EXPECT_EQ(hexOf(rep.toASN1Object()), hexOf(content));

        // rebuilt through the setters
        RCertRepMessage built;
        if (c.caPubs) {
            ASSERT_EQ(built.setCaPubs(rep.getCaPubs()), 0) << chain(built);
        }
        RCertResponse one;
        ASSERT_EQ(one.setCertReqId(resp.getCertReqId()), 0);
        ASSERT_EQ(one.setStatus(resp.getStatus()), 0) << chain(one);
        if (c.certificate) {
            RCertOrEncCert coe;
            ASSERT_EQ(coe.setCertificate(resp.getCertifiedKeyPair()->getCertOrEncCert()->getCertificate()), 0) << chain(coe);
            RCertifiedKeyPair pair;
            ASSERT_EQ(pair.setCertOrEncCert(&coe), 0) << chain(pair);
            ASSERT_EQ(one.setCertifiedKeyPair(&pair), 0) << chain(one);
        }
        ASSERT_EQ(built.addResponse(&one), 0) << chain(built);
        EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(content));
        EXPECT_EQ(built.getErrorCode(), 0) << chain(built);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CertRep, ::testing::ValuesIn(kReps), qxtest::ByName());

TEST(CmpBodies, OtherContentsDecode) {
    // p10cr: the request openssl verifies once it is taken out of the body
    const Bytes p10 = contentOf(fixture("cmp_p10cr.der"));
    RCertificationRequest req;
    ASSERT_EQ(decode(req, p10), 0) << chain(req);
    EXPECT_EQ(hexOf(req.toASN1Object()), hexOf(p10));
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("p10.der"), p10);
    std::string out;
    qxtest::openssl("req -verify -noout -inform DER -in " + dir.file("p10.der"), &out);
    EXPECT_NE(out.find("verify OK"), std::string::npos) << out;

    // rr: one RevDetails, the reason as a CRL entry extension
    const Bytes rr = contentOf(fixture("cmp_rr.der"));
    RRevReqContent rev;
    ASSERT_EQ(decode(rev, rr), 0) << chain(rev);
    ASSERT_EQ(rev.count(), 1);
    RRevDetails details(rev.get(0));
    ASSERT_EQ(details.getErrorCode(), 0) << chain(details);
    EXPECT_EQ(details.getBitMask(), 0x04);
    EXPECT_EQ(details.getCrlEntryDetails()->count(), 1);
    EXPECT_EQ(details.getCertDetails()->getBitMask() & 0x0002, 0x0002) << "serialNumber in the template";
    EXPECT_EQ(hexOf(details.toASN1Object()), hexOf(bytesOf(rev.get(0))));
    EXPECT_EQ(hexOf(rev.toASN1Object()), hexOf(rr));

    // rp: one accepted status
    const Bytes rp = contentOf(fixture("cmp_rp.der"));
    RRevRepContent rep;
    ASSERT_EQ(decode(rep, rp, false), 0) << chain(rep);
    ASSERT_EQ(rep.getStatusCount(), 1);
    RPKIStatusInfo st(rep.getStatus(0));
    ASSERT_EQ(st.getErrorCode(), 0);
    EXPECT_EQ(st.getPKIStatus(), 0);
    EXPECT_EQ(hexOf(rep.toASN1Object()), hexOf(rp));

    // error, genm, genp
    const Bytes err = contentOf(fixture("cmp_error.der"));
    RErrorMsgContent em;
    ASSERT_EQ(decode(em, err), 0) << chain(em);
    EXPECT_EQ(em.getPKIStatusInfo()->getPKIStatus(), 2);
    for (const char* f : {"cmp_genm.der", "cmp_genp.der"}) {
        const Bytes g = contentOf(fixture(f));
        RGenMsgContent gm;
        ASSERT_EQ(decode(gm, g), 0) << f << chain(gm);
        EXPECT_EQ(hexOf(gm.toASN1Object()), hexOf(g)) << f;
    }

    // pkiconf: [19] NULL, as the setter writes it
    RPKIMessage conf;
    ASSERT_EQ(decode(conf, fixture("cmp_ip_pkiconf.der")), 0);
    EXPECT_EQ(conf.getBody()->getPKIConfirmContent(), 1);
    EXPECT_EQ(hexOf(conf.getBody()->toASN1Object()), "b3020500");
    RPKIBody body;
    ASSERT_EQ(body.setPKIConfirmContent(), 0);
    EXPECT_EQ(hexOf(body.toASN1Object()), "b3020500");
}

TEST(CmpBodies, SettersWriteTheAlternativesTag) {
    const Bytes ipDer = fixture("cmp_ip.der");
    RPKIMessage ip;
    ASSERT_EQ(decode(ip, ipDer), 0);
    const Bytes content = contentOf(ipDer);
    RCertRepMessage rep;
    ASSERT_EQ(decode(rep, content), 0);
    struct Alt {
        int (RPKIBody::*set)(RCertRepMessage*);
        B514Q::ByteString& (RPKIBody::*get)();
        uint8_t id;
    };
    const Alt alts[] = {{&RPKIBody::setInitializationResponse, &RPKIBody::getInitializationResponse, 0xA1},
                        {&RPKIBody::setCertificationResponse, &RPKIBody::getCertificationResponse, 0xA3},
                        {&RPKIBody::setKeyUpdateResponse, &RPKIBody::getKeyUpdateResponse, 0xA8},
                        {&RPKIBody::setCrossCertResponse, &RPKIBody::getCrossCertResponse, 0xAE}};
    for (const Alt& a : alts) {
        RPKIBody body;
        ASSERT_EQ((body.*a.set)(&rep), 0) << chain(body);
        EXPECT_EQ(body.getBitMask(), a.id & 0x1F);
        EXPECT_EQ(hexOf((body.*a.get)()), hexOf(tlv(a.id, content)));
        EXPECT_EQ(body.getErrorCode(), 0);
        // another alternative's getter honours the selector
        EXPECT_EQ(body.getInitializationRequest().getLength(), 0);
        EXPECT_EQ(body.getErrorCode(), 1);
    }
    // a content that does not encode changes nothing
    RPKIBody body;
    ASSERT_EQ(body.setInitializationResponse(&rep), 0);
    RCertificate fresh;
    EXPECT_EQ(body.setCertificateAnn(&fresh), 1);
    EXPECT_NE(chain(body).find("setCertificateAnn-data(1)"), std::string::npos) << chain(body);
    EXPECT_EQ(body.getBitMask(), 1);
    EXPECT_EQ(hexOf(body.toASN1Object()), hexOf(tlv(0xA1, content)));
}

TEST(CmpBodies, NestedMessageIsStoredOrRefused) {
    const Bytes ipDer = fixture("cmp_ip.der");
    RPKIMessage ip;
    ASSERT_EQ(decode(ip, ipDer), 0);
    RPKIBody body;
    ASSERT_EQ(body.setNestedMessage(&ip), 0) << chain(body);
    EXPECT_EQ(body.getBitMask(), 20);
    const Bytes nested = bytesOf(body.getNestedMessage());
    EXPECT_EQ(hexOf(nested), hexOf(tlv(0xB4, ipDer)));
    RPKIMessage again;
    ASSERT_EQ(decode(again, inner(nested)), 0) << chain(again);
    EXPECT_EQ(hexOf(again.toASN1Object()), hexOf(ipDer));
    // a message that cannot be encoded is reported, and nothing changes
    RPKIMessage fresh;
    EXPECT_EQ(body.setNestedMessage(&fresh), 1);
    EXPECT_NE(chain(body).find("setNestedMessage-data(1)"), std::string::npos) << chain(body);
    EXPECT_EQ(body.getBitMask(), 20);
    EXPECT_EQ(hexOf(body.getNestedMessage()), hexOf(tlv(0xB4, ipDer)));
    EXPECT_EQ(body.setNestedMessage(nullptr), 1);
}

// ---- envelope shapes ----

const Bytes kPvno = tlv(0x02, {0x01});
const Bytes kName = tlv(0xA4, seq({}));  // directoryName, the null DN
Bytes header(std::initializer_list<Bytes> optional) {
    Bytes body = cat({kPvno, kName, kName});
    for (const Bytes& b : optional) body.insert(body.end(), b.begin(), b.end());
    return tlv(0x30, body);
}
Bytes octetField(uint8_t n, const Bytes& v) { return tlv(static_cast<uint8_t>(0xA0 | n), tlv(0x04, v)); }

TEST(PkiHeader, OptionalFieldsInTagOrder) {
    RPKIHeader h;
    const Bytes kid2 = octetField(2, {1, 2}), nonce5 = octetField(5, {9});
    ASSERT_EQ(decode(h, header({kid2, nonce5})), 0) << chain(h);
    EXPECT_EQ(h.getBitMask(), 0x0024);
    EXPECT_EQ(hexOf(h.getSenderKID()), "0102");
    EXPECT_EQ(hexOf(h.getSenderNonce()), "09");
    EXPECT_EQ(h.getTransactionID().getLength(), 0);
    EXPECT_EQ(hexOf(h.toASN1Object()), hexOf(header({kid2, nonce5})));
    // [5] before [2]: only [5] is read; the [2] is kept and written back
    ASSERT_EQ(decode(h, header({nonce5, kid2})), 0) << chain(h);
    EXPECT_EQ(h.getBitMask(), 0x0020);
    EXPECT_EQ(h.getSenderKID().getLength(), 0);
    EXPECT_EQ(hexOf(h.toASN1Object()), hexOf(header({nonce5, kid2})));
    // [9] or a universal component ends the optional fields without error
    ASSERT_EQ(decode(h, header({tlv(0xA9, {}), kid2})), 0);
    EXPECT_EQ(h.getBitMask(), 0);
    ASSERT_EQ(decode(h, header({tlv(0x04, {}), kid2})), 0);
    EXPECT_EQ(h.getBitMask(), 0);
    // generalInfo [8] after freeText [7]
    const Bytes info = seq({tlv(0x06, {0x2B, 0x06, 0x01})});
    const Bytes gen8 = tlv(0xA8, seq({info}));
    const Bytes free7 = tlv(0xA7, seq({tlv(0x0C, {'h', 'i'})}));
    ASSERT_EQ(decode(h, header({kid2, free7, gen8})), 0) << chain(h);
    EXPECT_EQ(h.getBitMask(), 0x0184);
    EXPECT_EQ(h.getGeneralInfoCount(), 1);
    EXPECT_EQ(hexOf(h.getGeneralInfo(0)), hexOf(info));
    EXPECT_EQ(h.getGeneralInfo(1).getLength(), 0);
    EXPECT_EQ(h.getErrorCode(), 1);
    EXPECT_EQ(h.getGeneralInfo(-1).getLength(), 0);
    EXPECT_EQ(hexOf(h.toASN1Object()), hexOf(header({kid2, free7, gen8})));
    // generalInfo with something kept behind it
    ASSERT_EQ(decode(h, header({gen8, tlv(0x05, {})})), 0) << chain(h);
    EXPECT_EQ(h.getBitMask(), 0x0100);
    EXPECT_EQ(hexOf(h.toASN1Object()), hexOf(header({gen8, tlv(0x05, {})})));
    // a re-decode forgets the earlier fields
    ASSERT_EQ(decode(h, header({})), 0);
    EXPECT_EQ(h.getBitMask(), 0);
    EXPECT_EQ(h.getGeneralInfoCount(), 0);
    EXPECT_EQ(hexOf(h.toASN1Object()), hexOf(header({})));
}

TEST(PkiHeader, RefusalsPvnoAndSetters) {
    RPKIHeader h;
    EXPECT_EQ(decode(h, seq({tlv(0x04, {1}), kName, kName})), 5);
    EXPECT_NE(chain(h).find("asnSeq(5),pvno component is not ASN1_TAG_INTEGER."), std::string::npos) << chain(h);
    EXPECT_EQ(decode(h, seq({kPvno, kName})), 2);
    EXPECT_NE(chain(h).find("At least 3 components are required."), std::string::npos) << chain(h);
    ASSERT_EQ(decode(h, seq({tlv(0x02, {0x02}), kName, kName})), 0);
    EXPECT_EQ(h.getPvno(), 2);

    RPKIHeader built;
    EXPECT_EQ(built.getPvno(), 1);
    EXPECT_EQ(built.setPvno(2), 1);
    EXPECT_NE(chain(built).find("setPvno-data(1),pvno value must be 1."), std::string::npos);
    EXPECT_EQ(built.getPvno(), 1);
    // no sender yet: not encodable
    built.toASN1Object();
    EXPECT_EQ(built.getErrorCode(), 2);
    RGeneralName name;
    B514Q::ByteString dn = qxtest::bsOf(kName);
    ASSERT_EQ(name.fromASN1Object(dn), 0);
    ASSERT_EQ(built.setSender(&name), 0);
    ASSERT_EQ(built.setRecipient(&name), 0);
    ASSERT_EQ(built.setMessageTime(0), 0);
    const std::string epoch = "19700101000000Z";
    const Bytes time0 = tlv(0xA0, tlv(0x18, Bytes(epoch.begin(), epoch.end())));
    EXPECT_EQ(hexOf(time0).substr(0, 8), "a011180f");
    built.setSenderKID("kid");
    B514Q::ByteString tid = qxtest::bsHex("00112233");
    built.setTransactionID(tid);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(header({time0, octetField(2, {'k', 'i', 'd'}), octetField(4, hexv("00112233"))})));
    EXPECT_EQ(built.getMessageTime(), 0);
    RInfoTypeAndValue itv;
    B514Q::ByteString itvDer = qxtest::bsOf(seq({tlv(0x06, {0x2B, 0x06, 0x01})}));
    ASSERT_EQ(itv.fromASN1Object(itvDer), 0);
    ASSERT_EQ(built.addGeneralInfo(&itv), 0) << chain(built);
    Bytes withInfo = bytesOf(built.toASN1Object());
    RPKIHeader back;
    ASSERT_EQ(decode(back, withInfo), 0) << chain(back);
    EXPECT_EQ(back.getBitMask(), 0x0115);
    EXPECT_EQ(hexOf(back.getGeneralInfo(0)), hexOf(bytesOf(itvDer)));
}

TEST(PkiMessage, ShapesAndRefusals) {
    const Bytes h = header({});
    const Bytes conf = hexv("b3020500");
    RPKIMessage m;
    ASSERT_EQ(decode(m, seq({h, conf})), 0) << chain(m);
    EXPECT_EQ(m.getBitMask(), 0);
    EXPECT_EQ(m.getProtection().getLength(), 0);
    EXPECT_EQ(m.getErrorCode(), 1);
    EXPECT_EQ(m.getExtraCerts(0).getLength(), 0);
    EXPECT_EQ(m.getErrorCode(), 1);
    // extraCerts before protection: extraCerts read, the protection kept
    const Bytes prot = tlv(0xA0, tlv(0x03, {0x00, 0xAA}));
    const Bytes extra = tlv(0xA1, seq({}));
    ASSERT_EQ(decode(m, seq({h, conf, extra, prot})), 0) << chain(m);
    EXPECT_EQ(m.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(m.toASN1Object()), hexOf(seq({h, conf, extra, prot})));
    // protection of no octets
    RPKIMessage built;
    ASSERT_EQ(decode(built, seq({h, conf})), 0);
    B514Q::ByteString none;
    built.setProtection(none);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(seq({h, conf, hexv("a003030100")})));
    // refusals
    EXPECT_EQ(decode(m, seq({h})), 2);
    EXPECT_EQ(decode(m, seq({tlv(0x02, {1}), conf})), 5);
    EXPECT_NE(chain(m).find("header component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decode(m, seq({h, hexv("9300")})), 7);
    EXPECT_NE(chain(m).find("RPKIBody::fromASN1Object-asnPKIBody(2),The PKIBody tag type is not EXPLICIT."),
              std::string::npos)
        << chain(m);
    EXPECT_EQ(decode(m, seq({h, tlv(0xB8, {0x05, 0x00})})), 7);
    EXPECT_EQ(m.getBody()->getBitMask(), 24);
    for (uint8_t id : {0xA5, 0xB1}) {
        ASSERT_EQ(decode(m, seq({h, tlv(id, {0x05, 0x00})})), 0) << chain(m);
        EXPECT_EQ(m.getBody()->getBitMask(), id & 0x1F);
    }
    // encoding: a fresh message lacks the header's names; a header alone lacks the body
    RPKIMessage fresh;
    fresh.toASN1Object();
    EXPECT_EQ(fresh.getErrorCode(), 1);
    EXPECT_NE(chain(fresh).find("-m_header(1)"), std::string::npos) << chain(fresh);
    RPKIHeader hd;
    ASSERT_EQ(decode(hd, h), 0);
    ASSERT_EQ(fresh.setHeader(&hd), 0);
    fresh.toASN1Object();
    EXPECT_EQ(fresh.getErrorCode(), 2);
    EXPECT_NE(chain(fresh).find("-m_body(2),"), std::string::npos) << chain(fresh);
    EXPECT_NE(chain(fresh).find("AnyComponent is not chosen."), std::string::npos) << chain(fresh);
    // ProtectedPart wants exactly two components
    RProtectedPart pp;
    EXPECT_EQ(decode(pp, seq({h, conf, prot})), 2);
    EXPECT_NE(chain(pp).find("The number of components is not 2."), std::string::npos);
}

// ---- certificate response shapes ----

const Bytes kStatusOk = seq({tlv(0x02, {0x00})});

TEST(CertResponseShape, OptionalFieldsAndClear) {
    RCertResponse r;
    EXPECT_EQ(decode(r, seq({tlv(0x02, {0x00})})), 2);
    EXPECT_NE(chain(r).find("nCount(2),At least 2 components are required."), std::string::npos) << chain(r);
    EXPECT_EQ(decode(r, seq({tlv(0x04, {0}), kStatusOk})), 5);
    EXPECT_NE(chain(r).find("m_certReqId(5),certReqId component is not ASN1_TAG_INTEGER."), std::string::npos);
    EXPECT_EQ(decode(r, seq({tlv(0x02, {0}), tlv(0x02, {0})})), 8);
    const Bytes withInfo = seq({tlv(0x02, {0x05}), kStatusOk, tlv(0x04, {0xCA, 0xFE})});
    ASSERT_EQ(decode(r, withInfo), 0) << chain(r);
    EXPECT_EQ(r.getBitMask(), 0x02);
    EXPECT_EQ(hexOf(r.getRSPInfo()), "cafe");
    EXPECT_EQ(r.getCertReqId(), 5);
    r.clear();
    EXPECT_EQ(r.getRSPInfo().getLength(), 0);
    EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(seq({tlv(0x02, {0x05}), kStatusOk})));
    ASSERT_EQ(decode(r, seq({tlv(0x02, {0}), kStatusOk, tlv(0x01, {0xFF})})), 0);
    EXPECT_EQ(r.getBitMask(), 0);
}

TEST(CertRepShape, ListsAndIndexes) {
    RCertRepMessage rep;
    const Bytes one = seq({tlv(0x02, {0}), kStatusOk});
    ASSERT_EQ(decode(rep, seq({seq({one})})), 0) << chain(rep);
    EXPECT_EQ(rep.getBitMask(), 0);
    EXPECT_EQ(rep.getResponseCount(), 1);
    EXPECT_EQ(rep.getResponse(1).getLength(), 0);
    EXPECT_EQ(rep.getErrorCode(), 1);
    unsigned char* p = nullptr;
    int len = 0;
    EXPECT_EQ(rep.getResponse(1, &p, &len), 1);
    EXPECT_EQ(rep.getResponse(-1, &p, &len), 1);
    EXPECT_EQ(hexOf(rep.getResponse(0)), hexOf(one));
    EXPECT_EQ(decode(rep, seq({tlv(0x04, {})})), 5);
}

TEST(CertOrEncCertShape, TagsAndSelector) {
    RCertOrEncCert c;
    EXPECT_EQ(decode(c, hexv("800100")), 2);
    EXPECT_NE(chain(c).find("asnObj(2),The component tag is not EXPLICIT"), std::string::npos) << chain(c);
    EXPECT_EQ(decode(c, hexv("30020500")), 2);
    EXPECT_EQ(decode(c, hexv("a2020500")), 5);
    EXPECT_NE(chain(c).find("m_ucBitMask(5),Unknown TAG type."), std::string::npos) << chain(c);
    EXPECT_EQ(c.getBitMask(), 2);
    EXPECT_EQ(decode(c, hexv("a0020500")), 3);
    RCertOrEncCert fresh;
    EXPECT_EQ(fresh.getBitMask(), RCertOrEncCert::CHOICE_NONE);
    fresh.toASN1Object();
    EXPECT_EQ(fresh.getErrorCode(), 3);
    EXPECT_NE(chain(fresh).find("m_ucBitMask(3),Any component does not choosen"), std::string::npos);
    B514Q::ByteString notEv = qxtest::bsHex("0500");
    EXPECT_EQ(fresh.setEncryptedCert(notEv), 1);
    EXPECT_EQ(fresh.getBitMask(), RCertOrEncCert::CHOICE_NONE);
}

TEST(CertifiedKeyPairShape, PublicationInfoIsReadNotWritten) {
    // a certificate from the ip fixture
    RPKIMessage ip;
    ASSERT_EQ(decode(ip, fixture("cmp_ip.der")), 0);
    const Bytes certDer = bytesOf(ip.getExtraCerts(0));
    const Bytes coe = tlv(0xA0, certDer);
    RCertifiedKeyPair pair;
    ASSERT_EQ(decode(pair, seq({coe})), 0) << chain(pair);
    EXPECT_EQ(pair.getBitMask(), 0);
    EXPECT_EQ(hexOf(pair.toASN1Object()), hexOf(seq({coe})));
    EXPECT_EQ(decode(pair, seq({})), 2);
    EXPECT_NE(chain(pair).find("nCount(2),At least 1 component is required."), std::string::npos);
    // [0] privateKey (an EncryptedValue of its encValue only) and [1] publicationInfo
    const Bytes ev = seq({tlv(0x03, {0x00, 0x11, 0x22})});
    const Bytes pub = tlv(0xA1, seq({tlv(0x02, {0x00})}));
    ASSERT_EQ(decode(pair, seq({coe, tlv(0xA0, ev), pub})), 0) << chain(pair);
    EXPECT_EQ(pair.getBitMask(), 0x03);
    EXPECT_EQ(hexOf(pair.getPrivateKey()->getEncValue()), "1122");
    pair.toASN1Object();
    EXPECT_EQ(pair.getErrorCode(), 3);
    EXPECT_NE(chain(pair).find("m_publicationInfo(3),The publicationInfo is not supported."), std::string::npos);
    // set by bytes: written under [0]
    RCertifiedKeyPair built;
    ASSERT_EQ(decode(built, seq({coe})), 0);
    B514Q::ByteString evDer = qxtest::bsOf(ev);
    ASSERT_EQ(built.setPrivateKey(evDer), 0) << chain(built);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(seq({coe, tlv(0xA0, ev)})));
}

TEST(KeyRecRepShape, OptionalListsAndHistory) {
    RPKIMessage ip;
    ASSERT_EQ(decode(ip, fixture("cmp_ip.der")), 0);
    const Bytes certDer = bytesOf(ip.getExtraCerts(0));
    const Bytes pair = seq({tlv(0xA0, certDer)});
    const Bytes in = seq({kStatusOk, tlv(0xA1, seq({certDer})), tlv(0xA2, seq({pair}))});
    RKeyRecRepContent k;
    ASSERT_EQ(decode(k, in), 0) << chain(k);
    EXPECT_EQ(k.getBitMask(), 0x06);
    EXPECT_EQ(k.getCaCerts()->count(), 1);
    EXPECT_EQ(k.getKeyPairHistCount(), 1);
    EXPECT_EQ(hexOf(k.getKeyPairHist(0)), hexOf(pair));
    EXPECT_EQ(k.getKeyPairHist(1).getLength(), 0);
    EXPECT_EQ(k.getErrorCode(), 1);
    EXPECT_EQ(hexOf(k.toASN1Object()), hexOf(in));
    // [2] before [1]: the history is read, the [1] kept
    const Bytes swapped = seq({kStatusOk, tlv(0xA2, seq({pair})), tlv(0xA1, seq({certDer}))});
    ASSERT_EQ(decode(k, swapped), 0) << chain(k);
    EXPECT_EQ(k.getBitMask(), 0x04);
    EXPECT_EQ(decode(k, seq({})), 2);
    EXPECT_NE(chain(k).find("At least 1 component is requried."), std::string::npos);
    // built from scratch
    RKeyRecRepContent built;
    RPKIStatusInfo ok;
    ASSERT_EQ(ok.setPKIStatus(0), 0);
    ASSERT_EQ(built.setStatus(&ok), 0);
    RCertifiedKeyPair p;
    B514Q::ByteString pairDer = qxtest::bsOf(pair);
    ASSERT_EQ(p.fromASN1Object(pairDer), 0);
    ASSERT_EQ(built.addKeyPairHist(&p), 0) << chain(built);
    RCertificate cert(ip.getExtraCerts(0));
    ASSERT_EQ(built.setNewSigCert(&cert), 0) << chain(built);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(seq({kStatusOk, tlv(0xA0, certDer), tlv(0xA2, seq({pair}))})));
}

// ---- revocation shapes ----

TEST(RevDetailsShape, OptionalFieldsReasonAndTime) {
    const Bytes tmpl = seq({tlv(0x81, {0x05})});  // CertTemplate with serialNumber [1] 5
    RRevDetails d;
    const std::string t = "20240131120000Z";
    const Bytes gt = tlv(0x18, Bytes(t.begin(), t.end()));
    ASSERT_EQ(decode(d, seq({tmpl, gt})), 0) << chain(d);
    EXPECT_EQ(d.getBitMask(), 0x02);
    EXPECT_EQ(d.getBadSinceDate(), 1706702400);
    ASSERT_EQ(decode(d, seq({tmpl, tlv(0x03, {0x06, 0x40}), seq({})})), 0) << chain(d);
    EXPECT_EQ(d.getBitMask(), 0x05);
    EXPECT_EQ(d.getBadSinceDate(), 0);
    ASSERT_EQ(decode(d, seq({tmpl, tlv(0x02, {1})})), 0);
    EXPECT_EQ(d.getBitMask(), 0);
    const std::string bad = "20241331120000Z";
    EXPECT_EQ(decode(d, seq({tmpl, tlv(0x18, Bytes(bad.begin(), bad.end()))})), 8);
    EXPECT_EQ(decode(d, seq({})), 2);
    EXPECT_NE(chain(d).find("nCount(2),At least 1 component is required."), std::string::npos);

    struct Reason {
        const char* flags;
        const char* written;
    };
    for (const Reason& r : {Reason{"4000", "03020640"}, Reason{"8000", "03020780"}, Reason{"0080", "0303070080"}}) {
        RRevDetails b;
        ASSERT_EQ(decode(b, seq({tmpl})), 0);
        B514Q::ByteString f = qxtest::bsHex(r.flags);
        ASSERT_EQ(b.setRevocationReason(f), 0) << r.flags;
        EXPECT_EQ(hexOf(b.toASN1Object()), hexOf(seq({tmpl, hexv(r.written)}))) << r.flags;
    }
    RRevDetails b;
    ASSERT_EQ(decode(b, seq({tmpl})), 0);
    B514Q::ByteString zero = qxtest::bsHex("0000");
    EXPECT_EQ(b.setRevocationReason(zero), 1);
    EXPECT_EQ(b.getBitMask(), 0);
    B514Q::ByteString flags;
    int unused = -1;
    EXPECT_EQ(b.getRevocationReason(&flags, &unused), 1);
    B514Q::ByteString key = qxtest::bsHex("4000");
    ASSERT_EQ(b.setRevocationReason(key), 0);
    ASSERT_EQ(b.getRevocationReason(&flags, &unused), 0);
    EXPECT_EQ(hexOf(flags), "40");
    EXPECT_EQ(unused, 6);
    ASSERT_EQ(b.setBadSinceDate(0), 0);
    const std::string epoch = "19700101000000Z";
    EXPECT_EQ(hexOf(b.toASN1Object()),
              hexOf(seq({tmpl, hexv("03020640"), tlv(0x18, Bytes(epoch.begin(), epoch.end()))})));
}

TEST(RevRepShape, ListsAndIndexes) {
    RRevRepContent r;
    const Bytes status = seq({kStatusOk});
    ASSERT_EQ(decode(r, seq({status})), 0) << chain(r);
    EXPECT_EQ(r.getBitMask(), 0);
    EXPECT_EQ(r.getStatus(1).getLength(), 0);
    EXPECT_EQ(r.getErrorCode(), 1);
    EXPECT_EQ(hexOf(r.getStatus(0)), hexOf(kStatusOk));
    EXPECT_EQ(r.getErrorCode(), 0);
    EXPECT_EQ(r.getCrls(0).getLength(), 0);
    ASSERT_EQ(decode(r, seq({status, tlv(0xA1, seq({}))})), 0);
    EXPECT_EQ(r.getBitMask(), 0x02);
    EXPECT_EQ(decode(r, seq({tlv(0xA0, seq({}))})), 5);
    EXPECT_NE(chain(r).find("status component is not ASN1_TAG_SEQUENCE."), std::string::npos);
    EXPECT_EQ(decode(r, seq({})), 2);

    // built: revCerts and crls under constructed [0] and [1]
    RRevRepContent built;
    RPKIStatusInfo ok;
    ASSERT_EQ(ok.setPKIStatus(0), 0);
    ASSERT_EQ(built.addStatus(&ok), 0);
    RIssuerSerial is;
    const Bytes isDer = seq({seq({kName}), tlv(0x02, {0x07})});
    B514Q::ByteString isBytes = qxtest::bsOf(isDer);
    ASSERT_EQ(is.fromASN1Object(isBytes), 0) << chain(is);
    ASSERT_EQ(built.addRevCerts(&is), 0) << chain(built);
    Bytes enc = bytesOf(built.toASN1Object());
    EXPECT_EQ(hexOf(enc), hexOf(seq({status, tlv(0xA0, seq({isDer}))})));
    RRevRepContent back;
    ASSERT_EQ(decode(back, enc), 0) << chain(back);
    EXPECT_EQ(back.getBitMask(), 0x01);
    EXPECT_EQ(hexOf(back.getRevCerts(0)), hexOf(isDer));
}

TEST(CertIdShape, IssuerAndSerial) {
    RCertId id;
    EXPECT_EQ(decode(id, seq({})), 4);
    EXPECT_NE(chain(id).find("asnSeq(4),issuer component does not have option number."), std::string::npos);
    EXPECT_EQ(decode(id, seq({tlv(0x02, {1}), tlv(0x02, {1})})), 4);
    EXPECT_EQ(decode(id, seq({kName})), 7);
    EXPECT_NE(chain(id).find("asnSeq(7),serialNumber component is not ASN1_TAG_INTEGER."), std::string::npos);
    const Bytes good = seq({kName, tlv(0x02, {0x00, 0x80, 0x01})});
    ASSERT_EQ(decode(id, good), 0) << chain(id);
    EXPECT_EQ(hexOf(id.getSerialNumber()), "8001");
    EXPECT_EQ(id.getErrorCode(), 0);
    EXPECT_EQ(hexOf(id.toASN1Object()), hexOf(good));
    RCertId built;
    ASSERT_EQ(built.setIssuer(id.getIssuer()), 0);
    B514Q::ByteString serial = qxtest::bsHex("8001");
    ASSERT_EQ(built.setSerialNumber(serial), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), hexOf(good));
    ASSERT_EQ(decode(id, seq({kName, tlv(0x02, {0xFF, 0x01})})), 0);
    EXPECT_EQ(hexOf(id.getSerialNumber()), "01");
    EXPECT_EQ(id.getErrorCode(), 1);
    EXPECT_NE(chain(id).find("SerialNumber is negative."), std::string::npos);
}

TEST(RevReqShape, EmptyListAndAdd) {
    RRevReqContent list;
    EXPECT_EQ(hexOf(list.toASN1Object()), "3000");
    RRevDetails d;
    B514Q::ByteString dDer = qxtest::bsOf(seq({seq({tlv(0x81, {0x05})})}));
    ASSERT_EQ(d.fromASN1Object(dDer), 0) << chain(d);
    ASSERT_EQ(list.add(&d), 0) << chain(list);
    EXPECT_EQ(hexOf(list.toASN1Object()), hexOf(seq({bytesOf(dDer)})));
}

}  // namespace
