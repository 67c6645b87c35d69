// Decodes arbitrary bytes with the OCSP response records (OCSPResponse,
// ResponseBytes, BasicOCSPResponse, ResponseData, ResponderID,
// SingleResponse, CertStatus, RevokedInfo), by copy and by reference, level
// by level as a client does, reads the fields and re-encodes what decoded.
#include <cstdint>
#include <vector>

#include "RBasicOCSPResponse.h"
#include "RCertStatus.h"
#include "ROCSPResponse.h"
#include "RResponderID.h"
#include "RResponseBytes.h"
#include "RResponseData.h"
#include "RRevokedInfo.h"
#include "RSingleResponse.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

void revoked(RRevokedInfo& r) {
    r.getRevocationTime();
    r.getRevocationTimeTime();
    r.getRevocationReason();
}

void certStatus(RCertStatus& s) {
    if (s.getBitMask() == RCertStatus::CHOICE_REVOKED) revoked(*s.getRevoked());
    qxfuzz::redecodes(s, "certStatus");
}

void single(const unsigned char* p, int n, bool copy) {
    RSingleResponse r;
    if (r.fromASN1Object(p, n, copy) != 0) return;
    r.getCertID()->getSerialNumber();
    r.getCertID()->getIssuerKeyHash();
    certStatus(*r.getCertStatus());
    r.getThisUpdate();
    r.getNextUpdate();
    r.getThisUpdateTime();
    r.getNextUpdateTime();
    r.getSingleExtensions()->count();
    qxfuzz::redecodes(r, "single");
    RSingleResponse other;
    other.setCertID(r.getCertID());
    other.setCertStatus(r.getCertStatus());
    other.setThisUpdate(r.getThisUpdate());
    if (r.getBitMask() & 1) other.setNextUpdate(r.getNextUpdate());
    if (r.getBitMask() & 2) other.setSingleExtensions(r.getSingleExtensions());
    other.toASN1Object();
}

void responderId(RResponderID& id) {
    id.getByKey();
    id.getByName()->count();
    qxfuzz::redecodes(id, "responderId");
}

void responseData(RResponseData& d, bool copy) {
    d.getVersion();
    responderId(*d.getResponderID());
    d.getProducedAt();
    for (int i = 0; i < d.getResponsesCount() && i < kMaxElements; ++i) {
        B514Q::ByteString one = d.getResponses(i);
        single(one.getBuffer(), static_cast<int>(one.getLength()), copy);
    }
    d.getResponses(d.getResponsesCount());
    qxfuzz::redecodes(d, "responseData");
    RResponseData other;
    if (d.getBitMask() & 1) other.setVersion(d.getVersion());
    other.setResponderID(d.getResponderID());
    other.setProducedAt(static_cast<long>(d.getProducedAt()));
    if (d.getBitMask() & 2) other.setResponseExtensions(d.getResponseExtensions());
    other.toASN1Object();
}

void basic(const unsigned char* p, int n, bool copy) {
    RBasicOCSPResponse b;
    if (b.fromASN1Object(p, n, copy) != 0) return;
    b.getOrgTBSResponseData();
    responseData(*b.getTBSResponseData(), copy);
    b.getSignatureAlgorithm()->getAlgorithm();
    b.getSignature();
    for (int i = 0; i <= b.getCertsCount() && i < kMaxElements; ++i) b.getCerts(i);
    qxfuzz::redecodes(b, "basic");
}

void run(const unsigned char* p, int n, bool copy) {
    ROCSPResponse resp;
    if (resp.fromASN1Object(p, n, copy) == 0) {
        resp.getResponseStatus();
        RResponseBytes* bytes = resp.getResponseBytes();
        bytes->getResponseType();
        B514Q::ByteString inner = bytes->getResponse();
        basic(inner.getBuffer(), static_cast<int>(inner.getLength()), copy);
        qxfuzz::redecodes(resp, "resp");
        ROCSPResponse other;
        other.setResponseStatus(resp.getResponseStatus());
        if (resp.getBitMask() & 1) other.setResponseBytes(bytes);
        other.toASN1Object();
    }
    basic(p, n, copy);
    RResponseData data;
    if (data.fromASN1Object(p, n, copy) == 0) responseData(data, copy);
    single(p, n, copy);
    RResponseBytes bytes;
    if (bytes.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(bytes, "bytes");
    RResponderID id;
    if (id.fromASN1Object(p, n, copy) == 0) responderId(id);
    RCertStatus status;
    if (status.fromASN1Object(p, n, copy) == 0) certStatus(status);
    RRevokedInfo info;
    if (info.fromASN1Object(p, n, copy) == 0) {
        revoked(info);
        qxfuzz::redecodes(info, "revoked");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exact-size copies, so a read past the input is caught.
    std::vector<unsigned char> a(data, data + size);
    run(a.data(), static_cast<int>(a.size()), true);
    std::vector<unsigned char> b(data, data + size);
    run(b.data(), static_cast<int>(b.size()), false);
    return 0;
}
