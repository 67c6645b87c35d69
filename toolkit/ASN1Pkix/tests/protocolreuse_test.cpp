// One protocol record object reused for several inputs, as a client that
// reads a series of responses does: after each decode, every getter and the
// re-encoding equal those of a fresh object decoded from the same bytes,
// whatever the earlier input held (optional fields or none, another body, a
// refused input). The inputs are the openssl-made fixtures of data/protocol.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DerCursor.h"
#include "ProtocolBytes.h"
#include "RCertRepMessage.h"
#include "RCertResponse.h"
#include "RCertificationRequest.h"
#include "RPKIMessage.h"
#include "RTSTInfo.h"
#include "RTimeStampReq.h"
#include "RTimeStampResp.h"

namespace {

using namespace protocoltest;
using qxtest::hexOf;

template <class R>
using Snap = std::function<std::string(R&)>;

template <class R>
std::string decodeAndSnap(R& r, const Bytes& in, bool copy, const Snap<R>& snap) {
    const int rc = decode(r, in, copy);
    std::string s = "rc=" + std::to_string(rc) + "\n" + snap(r);
    s += "enc=" + hexOf(r.toASN1Object()) + " code=" + std::to_string(r.getErrorCode()) + "\n";
    return s;
}

template <class R>
void checkReuse(const std::vector<std::string>& files, const Bytes& refused, const Snap<R>& snap) {
    std::vector<Bytes> inputs;
    for (const auto& f : files) inputs.push_back(fixture(f));
    inputs.push_back(refused);
    for (bool copy : {true, false}) {
        for (size_t b = 0; b < inputs.size(); ++b) {
            R fresh;
            const std::string expected = decodeAndSnap(fresh, inputs[b], copy, snap);
            for (size_t a = 0; a < inputs.size(); ++a) {
                if (a == b) continue;
                SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b) + (copy ? " copy" : " reference"));
                R reused;
                decode(reused, inputs[a], copy);
                EXPECT_EQ(decodeAndSnap(reused, inputs[b], copy, snap), expected);
            }
        }
    }
}

TEST(ProtocolReuse, PkiMessages) {
    checkReuse<RPKIMessage>(
        {"cmp_ip.der", "cmp_ip_pkiconf.der", "cmp_rr.der", "cmp_error.der", "cmp_genp.der"}, seq({seq({})}),
        [](RPKIMessage& m) {
            RPKIHeader* h = m.getHeader();
            std::string s = "mask=" + std::to_string(m.getBitMask()) + " hmask=" + std::to_string(h->getBitMask()) +
                            " body=" + std::to_string(m.getBody()->getBitMask()) + "\n";
            s += "tid=" + hexOf(h->getTransactionID()) + " kid=" + hexOf(h->getSenderKID()) +
                 " rn=" + hexOf(h->getRecipNonce()) + " time=" + std::to_string(h->getMessageTime()) + "\n";
            s += "prot=" + hexOf(m.getProtection()) + " extra=" + std::to_string(m.getExtraCertsCount()) + "\n";
            s += "gi=" + std::to_string(h->getGeneralInfoCount()) + " conf=" +
                 std::to_string(m.getBody()->getPKIConfirmContent()) + "\n";
            return s;
        });
}

TEST(ProtocolReuse, TstInfos) {
    checkReuse<RTSTInfo>({"tstinfo_full.der", "tstinfo_noacc.der"}, seq({tlv(0x02, {1})}), [](RTSTInfo& t) {
        B514Q::ByteString serial;
        t.getSerialNumber(&serial);
        std::string s = "mask=" + std::to_string(t.getBitMask()) + " policy=" + qxtest::textOf(t.getPolicy()) + "\n";
        s += "serial=" + hexOf(serial) + " nonce=" + hexOf(t.getNonce()) + " time=" + std::to_string(t.getGenTime()) +
             "." + std::to_string(t.getGenTimeMicroSecond()) + "\n";
        s += "acc=" + std::to_string(t.getAccuracy()->getSeconds()) + "/" + std::to_string(t.getAccuracy()->getMillis()) +
             "/" + std::to_string(t.getAccuracy()->getMicros()) + " ord=" + std::to_string(t.getOrdering()) +
             " tsa=" + std::to_string(t.getTsa()->getBitMask()) + "\n";
        return s;
    });
}

TEST(ProtocolReuse, TimeStampRequestsAndResponses) {
    checkReuse<RTimeStampReq>({"tsq_sha256_cert.der", "tsq_sha1_policy.der", "tsq_sha384.der"}, seq({}),
                              [](RTimeStampReq& r) {
                                  return "mask=" + std::to_string(r.getBitMask()) + " nonce=" + hexOf(r.getNonce()) +
                                         " cert=" + std::to_string(r.getCertReq()) + " hash=" +
                                         hexOf(r.getMessageImprint()->getHashedMessage()) + "\n";
                              });
    checkReuse<RTimeStampResp>({"tsr_full.der", "tsr_rejected.der", "tsr_noacc.der"}, seq({tlv(0x04, {})}),
                               [](RTimeStampResp& r) {
                                   return "mask=" + std::to_string(r.getBitMask()) + " status=" +
                                          std::to_string(r.getStatusInfo()->getPKIStatus()) + " type=" +
                                          qxtest::textOf(r.getTimeStampToken()->getContentType()) + "\n";
                               });
}

TEST(ProtocolReuse, RequestsAndCertificateResponses) {
    checkReuse<RCertificationRequest>({"p10_rsa.der", "p10_ec.der", "p10_noattrs.der"}, seq({seq({})}),
                                      [](RCertificationRequest& r) {
                                          return "attrs=" +
                                                 std::to_string(r.getCertificationRequestInfo()->getAttributes()->count()) +
                                                 " sig=" + hexOf(r.getSignature()) + "\n";
                                      });
    // the certificate response lists inside the ip, cp and rejected cp bodies
    std::vector<Bytes> contents;
    for (const char* f : {"cmp_ip.der", "cmp_cp_rejected.der"}) {
        RPKIMessage m;
        ASSERT_EQ(decode(m, fixture(f)), 0);
        Bytes body = bytesOf(m.getBody()->toASN1Object());
        qx::DerCursor in(body.data(), static_cast<long>(body.size()));
        qx::DerElement e;
        ASSERT_TRUE(in.next(&e));
        RCertRepMessage rep;
        ASSERT_EQ(decode(rep, Bytes(e.content, e.content + e.contentLength)), 0);
        contents.push_back(bytesOf(rep.getResponse(0)));
    }
    for (bool copy : {true, false}) {
        for (size_t b = 0; b < contents.size(); ++b) {
            RCertResponse fresh, reused;
            ASSERT_EQ(decode(fresh, contents[b], copy), 0);
            ASSERT_EQ(decode(reused, contents[1 - b], copy), 0);
            ASSERT_EQ(decode(reused, contents[b], copy), 0);
            EXPECT_EQ(reused.getBitMask(), fresh.getBitMask());
            EXPECT_EQ(reused.getStatus()->getPKIStatus(), fresh.getStatus()->getPKIStatus());
            EXPECT_EQ(reused.getCertifiedKeyPair()->getCertOrEncCert()->getBitMask(),
                      fresh.getCertifiedKeyPair()->getCertOrEncCert()->getBitMask());
            EXPECT_EQ(hexOf(reused.toASN1Object()), hexOf(fresh.toASN1Object()));
        }
    }
}

}  // namespace
