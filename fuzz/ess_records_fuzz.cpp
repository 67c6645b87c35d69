// Decodes arbitrary bytes with the signing-certificate records
// (SigningCertificate, ESSCertID, ESSCertIDv2, IssuerSerial), by copy and by
// reference, follows the listed certificate identifiers, reads the fields and
// re-encodes what decoded.
#include <cstdint>
#include <vector>

#include "RESSCertID.h"
#include "RESSCertIDv2.h"
#include "RIssuerSerial.h"
#include "RSigningCertificate.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

void issuerSerial(RIssuerSerial& is) {
    is.getIssuer()->count();
    is.getSerialNumber();
    is.getIntSerialNumber();
    is.getIssuerUID();
    qxfuzz::redecodes(is, "issuerSerial");
}

void certId(const unsigned char* p, int n, bool copy) {
    RESSCertID v1;
    if (v1.fromASN1Object(p, n, copy) == 0) {
        v1.getCertHash();
        if (v1.getBitMask() & 1) issuerSerial(*v1.getIssuerSerial());
        qxfuzz::redecodes(v1, "v1");
        RESSCertID other;
        other.setCertHash(v1.getCertHash());
        if (v1.getBitMask() & 1) other.setIssuerSerial(v1.getIssuerSerial());
        other.toASN1Object();
    }
    RESSCertIDv2 v2;
    if (v2.fromASN1Object(p, n, copy) == 0) {
        v2.getHashAlgorithm()->getAlgorithm();
        v2.getCertHash();
        if (v2.getBitMask() & 2) issuerSerial(*v2.getIssuerSerial());
        qxfuzz::redecodes(v2, "v2");
        RESSCertIDv2 other;
        if (v2.getBitMask() & 1) other.setHashAlgorithm(v2.getHashAlgorithm());
        other.setCertHash(v2.getCertHash());
        other.toASN1Object();
    }
}

void run(const unsigned char* p, int n, bool copy) {
    RSigningCertificate sc;
    if (sc.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < sc.getCertsCnt() && i < kMaxElements; ++i) {
            unsigned char* q = nullptr;
            int m = 0;
            if (sc.getCert(i, &q, &m) == 0) certId(q, m, copy);
        }
        sc.getCert(sc.getCertsCnt());
        for (int i = 0; i <= sc.getPoliciesCnt() && i < kMaxElements; ++i) sc.getPolicy(i);
        sc.getCerts();
        sc.getPolicies();
        qxfuzz::redecodes(sc, "sc");
    }
    certId(p, n, copy);
    RIssuerSerial is;
    if (is.fromASN1Object(p, n, copy) == 0) issuerSerial(is);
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
