// Decodes arbitrary bytes with the time-stamp records (request, response,
// TSTInfo, accuracy, message imprint) and the PKCS#10 request records, by
// copy and by reference; reads their fields and re-encodes what decoded.
#include <cstdint>

#include "RAccuracy.h"
#include "RCertificationRequest.h"
#include "RCertificationRequestInfo.h"
#include "RMessageImprint.h"
#include "RSignedData.h"
#include "RTSTInfo.h"
#include "RTimeStampReq.h"
#include "RTimeStampResp.h"
#include "RoundTrip.h"

namespace {

void imprint(RMessageImprint& m) {
    m.getAlgorithmIdentifier();
    m.getHashedMessage();
    qxfuzz::redecodes(m, "imprint");
}

void tstInfo(const unsigned char* p, int n, bool copy) {
    RTSTInfo info;
    if (info.fromASN1Object(p, n, copy) != 0) return;
    info.getVersion();
    info.getPolicy();
    B514Q::ByteString serial;
    info.getSerialNumber(&serial);
    info.getGenTime();
    long micros = info.getGenTimeMicroSecond();
    if (micros < 0 || micros > 999999) __builtin_trap();
    info.getOrdering();
    info.getNonce();
    info.getAccuracy()->getSeconds();
    info.getAccuracy()->getMillis();
    info.getAccuracy()->getMicros();
    info.getTsa()->getDNSName();
    imprint(*info.getMessageImprint());
    qxfuzz::redecodes(*info.getAccuracy(), "accuracy");
    qxfuzz::redecodes(info, "tstinfo");
}

void request(const unsigned char* p, int n, bool copy) {
    RTimeStampReq req;
    if (req.fromASN1Object(p, n, copy) != 0) return;
    req.getVersion();
    req.getNonce();
    req.getIntNonce();
    req.getCertReq();
    req.getReqPolicy()->getOID(' ');
    req.getExtensions()->count();
    imprint(*req.getMessageImprint());
    qxfuzz::redecodes(req, "tsq");
}

void response(const unsigned char* p, int n, bool copy) {
    RTimeStampResp resp;
    if (resp.fromASN1Object(p, n, copy) != 0) return;
    resp.getStatusInfo()->getPKIStatus();
    resp.getStatusInfo()->getPKIFailureInfo();
    qxfuzz::redecodes(resp, "tsr");
    if (!(resp.getBitMask() & 0x01)) return;
    RSignedData sd;
    B514Q::ByteString content = resp.getTimeStampToken()->getContent();
    if (sd.fromASN1Object(content) != 0) return;
    B514Q::ByteString e = sd.getEncapContentInfo()->getContent();
    tstInfo(e.getBuffer(), static_cast<int>(e.getLength()), true);
}

void pkcs10(const unsigned char* p, int n, bool copy) {
    RCertificationRequest req;
    if (req.fromASN1Object(p, n, copy) == 0) {
        req.getSignature();
        req.getSignatureAlgorithm()->getAlgorithm();
        RCertificationRequestInfo* info = req.getCertificationRequestInfo();
        info->getVersion();
        info->getAttributes()->count();
        qxfuzz::redecodes(req, "p10");
    }
    RCertificationRequestInfo info;
    if (info.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(info, "p10info");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const int n = static_cast<int>(size);
    unsigned char* p = const_cast<unsigned char*>(data);
    for (bool copy : {true, false}) {
        request(p, n, copy);
        response(p, n, copy);
        tstInfo(p, n, copy);
        pkcs10(p, n, copy);
        RAccuracy acc;
        if (acc.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(acc, "accuracy");
        RMessageImprint m;
        if (m.fromASN1Object(p, n, copy) == 0) imprint(m);
    }
    return 0;
}
