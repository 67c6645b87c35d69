// Feeds arbitrary bytes to the SignedData parser with verification on, then
// reads every field the readers offer; the seeds are messages written by the
// openssl command line (attached, detached, streamed, with and without
// attributes, by key identifier, PSS, several signers, certificates only).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ByteString.h"
#include "PSignedDataProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    PSignedDataProcess p;
    B514Q::ByteString content("fuzz content\n");
    p.setContent(content);
    const int rc = p.parseSignedData(in, true);
    if (rc != 0 && rc != PSignedDataProcess::SIGNATURE_FAILED) {
        PSignedDataProcess q;
        if (q.parseSignedData(in, false) != 0) return 0;
        B514Q::ByteString out;
        q.getCaPubs(&out);
        return 0;
    }
    B514Q::ByteString out, out2;
    p.getCaPubs(&out);
    p.getSignerInfos(&out);
    p.getCertSet(&out);
    p.getCRLs(&out);
    for (int i = 0; i < 3; ++i) {
        int n = 0;
        long t = 0;
        p.getSignerCert(i);
        p.getSigningTime(i, &t);
        p.getSignerInfo_Version(i, &n);
        p.getSignerInfo_SID(i, &n);
        p.getSignerInfo_SID_IssAndSerialNum(i, &out, &out2);
        if (p.getSignerInfo_SID_SubjectKeyID(i, &out) == 0) {
            p.getSubKeyIdentSignerInfo(out, &out2);
            p.getCertsBySubjectkey(out, &out2);
        }
        if (p.getSignerInfo_SID_IssAndSerialNum(i, &out, &out2) == 0) {
            B514Q::ByteString issuer = out, serial = out2;
            p.getIssuerAndSerialNumSignerInfo(issuer, serial, &out);
            p.getCertsByIssueandSerialNumber(issuer, serial, &out);
        }
        p.getSignerInfo_DigestAlg(i, &out);
        p.getSignerInfo_SignAlg(i, &out);
        p.getSignerInfo_Signature(i, &out);
        p.getSignerInfo_SignedAttributes(i, &out);
        for (bool signedAttrs : {true, false}) {
            int count = 0;
            if (p.getSignerAttribute(signedAttrs, i, 0, &count, nullptr, nullptr) != 0) continue;
            for (int j = 0; j < count && j < 8; ++j) p.getSignerAttribute(signedAttrs, i, j, nullptr, &out, &out2);
        }
        p.getDigestAlgorithm(i, &out);
        p.getDigestAlgorithmIdentifier(i, &out);
        p.getCRL(i, &out);
        p.getCerts(i, &out);
        p.getCert(i, &out);
    }
    return 0;
}
