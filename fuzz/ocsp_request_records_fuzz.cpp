// Decodes arbitrary bytes with the OCSP request records (OCSPRequest,
// TBSRequest, Request, CertID, Signature, AcceptableResponses), by copy and by
// reference, follows the nested requests and signature, reads the fields and
// re-encodes what decoded.
#include <cstdint>
#include <vector>

#include "RAcceptableResponses.h"
#include "ROCSPCertID.h"
#include "ROCSPRequest.h"
#include "RRequest.h"
#include "RSignature.h"
#include "RTBSRequest.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

void certId(ROCSPCertID& id) {
    id.getHashAlgorithm()->getAlgorithm();
    id.getIssuerNameHash();
    id.getIssuerKeyHash();
    id.getSerialNumber();
    id.getIntSerialNumber();
    qxfuzz::redecodes(id, "certId");
}

void request(const unsigned char* p, int n, bool copy) {
    RRequest r;
    if (r.fromASN1Object(p, n, copy) != 0) return;
    certId(*r.getReqCert());
    r.getSingleRequestExtensions()->count();
    qxfuzz::redecodes(r, "request");
    RRequest other;
    other.setReqCert(r.getReqCert());
    if (r.getBitMask() & 1) other.setSingleRequestExtensions(r.getSingleRequestExtensions());
    other.toASN1Object();
}

void signature(RSignature& s) {
    s.getSignatureAlgorithm()->getAlgorithm();
    s.getSignature();
    for (int i = 0; i < s.getCertCount() && i < kMaxElements; ++i) s.getCert(i);
    s.getCert(s.getCertCount());
    qxfuzz::redecodes(s, "signature");
}

void tbsRequest(RTBSRequest& t, bool copy) {
    t.getVersion();
    t.getRequestorName()->getDNSName();
    for (int i = 0; i < t.getRequestListCount() && i < kMaxElements; ++i) {
        B514Q::ByteString one = t.getRequestList(i);
        request(one.getBuffer(), static_cast<int>(one.getLength()), copy);
    }
    t.getRequestList(t.getRequestListCount());
    RExtensions* exts = t.getRequestExtensions();
    for (int i = 0; i < exts->count() && i < kMaxElements; ++i) {
        RAcceptableResponses accept;
        if (accept.fromASN1Object(exts->get(i)) == 0) accept.getOid(0);
    }
    qxfuzz::redecodes(t, "tbsRequest");
    // Copied through the setters into a fresh record.
    RTBSRequest other;
    if (t.getBitMask() & 1) other.setVersion(t.getVersion());
    if (t.getBitMask() & 2) other.setRequestorName(t.getRequestorName());
    if (t.getBitMask() & 4) other.setRequestExtensions(t.getRequestExtensions());
    other.toASN1Object();
}

void run(const unsigned char* p, int n, bool copy) {
    ROCSPRequest req;
    if (req.fromASN1Object(p, n, copy) == 0) {
        tbsRequest(*req.getTBSRequest(), copy);
        if (req.getBitMask() & 1) signature(*req.getSignature());
        qxfuzz::redecodes(req, "req");
        ROCSPRequest other;
        other.setTBSRequest(req.getTBSRequest());
        if (req.getBitMask() & 1) other.setSignature(req.getSignature());
        other.toASN1Object();
    }
    RTBSRequest tbs;
    if (tbs.fromASN1Object(p, n, copy) == 0) tbsRequest(tbs, copy);
    request(p, n, copy);
    ROCSPCertID id;
    if (id.fromASN1Object(p, n, copy) == 0) certId(id);
    RSignature sig;
    if (sig.fromASN1Object(p, n, copy) == 0) signature(sig);
    RAcceptableResponses accept;
    if (accept.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i <= accept.count() && i < kMaxElements; ++i) accept.getOid(i);
        qxfuzz::redecodes(accept, "accept");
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
