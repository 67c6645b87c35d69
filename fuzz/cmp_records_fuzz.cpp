// Decodes arbitrary bytes as a CMP message, by copy and by reference: the
// header's fields, the body's alternative decoded with its content record
// (certificate responses down to the certificate, revocation requests and
// responses, PKCS#10), the protection and extra certificates; every record
// that decoded is re-encoded and read back.
#include <cstdint>

#include "DerCursor.h"
#include "RCertId.h"
#include "RCertOrEncCert.h"
#include "RCertRepMessage.h"
#include "RCertResponse.h"
#include "RCertifiedKeyPair.h"
#include "RCertificationRequest.h"
#include "RKeyRecRepContent.h"
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RProtectedPart.h"
#include "RRevDetails.h"
#include "RRevRepContent.h"
#include "RRevReqContent.h"
#include "RoundTrip.h"

namespace {

const int kMaxWalk = 32;

void certifiedKeyPair(const unsigned char* p, int n, bool copy) {
    RCertifiedKeyPair pair;
    if (pair.fromASN1Object(p, n, copy) != 0) return;
    RCertOrEncCert* coe = pair.getCertOrEncCert();
    coe->getCertificate()->getSignature();
    coe->getEncryptedCert()->getEncValue();
    pair.getPrivateKey()->getEncValue();
    qxfuzz::redecodes(*coe, "certOrEncCert");
    qxfuzz::redecodes(pair, "certifiedKeyPair");
}

void certRep(const unsigned char* p, int n, bool copy) {
    RCertRepMessage rep;
    if (rep.fromASN1Object(p, n, copy) != 0) return;
    rep.getCaPubs()->count();
    for (int i = 0; i < rep.getResponseCount() && i < kMaxWalk; ++i) {
        unsigned char* ep = nullptr;
        int el = 0;
        if (rep.getResponse(i, &ep, &el) != 0) continue;
        rep.getResponse(i);
        RCertResponse resp;
        if (resp.fromASN1Object(ep, el, copy) != 0) continue;
        resp.getCertReqId();
        resp.getStatus()->getPKIStatus();
        resp.getRSPInfo();
        if (resp.getBitMask() & 0x01) {
            B514Q::ByteString pair = resp.getCertifiedKeyPair()->toASN1Object();
            if (resp.getCertifiedKeyPair()->getErrorCode() == 0)
                certifiedKeyPair(pair.getBuffer(), static_cast<int>(pair.getLength()), true);
        }
        qxfuzz::redecodes(resp, "certResponse");
    }
    qxfuzz::redecodes(rep, "certRep");
}

void keyRecRep(const unsigned char* p, int n, bool copy) {
    RKeyRecRepContent k;
    if (k.fromASN1Object(p, n, copy) != 0) return;
    for (int i = 0; i < k.getKeyPairHistCount() && i < kMaxWalk; ++i) {
        B514Q::ByteString e = k.getKeyPairHist(i);
        certifiedKeyPair(e.getBuffer(), static_cast<int>(e.getLength()), copy);
    }
    qxfuzz::redecodes(k, "keyRecRep");
}

void revocation(const unsigned char* p, int n, bool copy) {
    RRevReqContent req;
    if (req.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < req.count() && i < kMaxWalk; ++i) {
            B514Q::ByteString e = req.get(i);
            RRevDetails d;
            if (d.fromASN1Object(e) != 0) continue;
            B514Q::ByteString flags;
            int unused = 0;
            d.getRevocationReason(&flags, &unused);
            d.getBadSinceDate();
            qxfuzz::redecodes(d, "revDetails");
        }
        qxfuzz::redecodes(req, "revReq");
    }
    RRevRepContent rep;
    if (rep.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < rep.getStatusCount() && i < kMaxWalk; ++i) rep.getStatus(i);
        for (int i = 0; i < rep.getRevCertsCount() && i < kMaxWalk; ++i) {
            B514Q::ByteString e = rep.getRevCerts(i);
            RCertId id;
            if (id.fromASN1Object(e) == 0) {
                id.getSerialNumber();
                qxfuzz::redecodes(id, "certId");
            }
        }
        for (int i = 0; i < rep.getCrlsCount() && i < kMaxWalk; ++i) rep.getCrls(i);
        qxfuzz::redecodes(rep, "revRep");
    }
}

// The body's content, the [n] wrapper stepped over.
void content(RPKIBody& body, bool copy) {
    B514Q::ByteString all = body.toASN1Object();
    if (body.getErrorCode() != 0) return;
    qx::DerCursor in(all.getBuffer(), all.getLength());
    qx::DerElement e;
    if (!in.next(&e)) return;
    const unsigned char* c = e.content;
    const int cn = static_cast<int>(e.contentLength);
    unsigned char* p = const_cast<unsigned char*>(c);
    switch (body.getBitMask()) {
        case 1: case 3: case 8: case 14: certRep(p, cn, copy); break;
        case 10: keyRecRep(p, cn, copy); break;
        case 11: case 12: revocation(p, cn, copy); break;
        case 4: {
            RCertificationRequest req;
            if (req.fromASN1Object(p, cn, copy) == 0) qxfuzz::redecodes(req, "p10cr");
            break;
        }
        case 20: {
            RPKIMessage nested;
            if (nested.fromASN1Object(p, cn, copy) == 0) qxfuzz::redecodes(nested, "nested");
            break;
        }
        default: break;
    }
}

void message(const unsigned char* p, int n, bool copy) {
    RPKIMessage msg;
    if (msg.fromASN1Object(p, n, copy) != 0) return;
    RPKIHeader* h = msg.getHeader();
    h->getPvno();
    h->getMessageTime();
    h->getSenderKID();
    h->getRecipKID();
    h->getTransactionID();
    h->getSenderNonce();
    h->getRecipNonce();
    h->getProtectionAlg()->getAlgorithm();
    for (int i = 0; i < h->getGeneralInfoCount() && i < kMaxWalk; ++i) h->getGeneralInfo(i);
    msg.getProtection();
    for (int i = 0; i < msg.getExtraCertsCount() && i < kMaxWalk; ++i) msg.getExtraCerts(i);
    content(*msg.getBody(), copy);
    RProtectedPart pp;
    if (pp.setHeader(h) == 0 && pp.setBody(msg.getBody()) == 0) qxfuzz::redecodes(pp, "protectedPart");
    qxfuzz::redecodes(*h, "header");
    qxfuzz::redecodes(*msg.getBody(), "body");
    qxfuzz::redecodes(msg, "message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const int n = static_cast<int>(size);
    unsigned char* p = const_cast<unsigned char*>(data);
    for (bool copy : {true, false}) {
        message(p, n, copy);
        certRep(p, n, copy);
        keyRecRep(p, n, copy);
        revocation(p, n, copy);
        certifiedKeyPair(p, n, copy);
    }
    return 0;
}
