// Certificate trust lists from arbitrary bytes: the SignedData is verified
// and the list read; then every getter, the trusted hashes looked up among
// the embedded CA certificates. The seeds are lists signed by `openssl cms`
// (toolkit/QXProcess/tests/data/make_ctl.sh).
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PCertificateTrustListsProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    PCertificateTrustListsProcess p;
    p.parseCTL(in);
    p.getVersion();
    p.getListIdentifier();
    p.getSequenceNum();
    p.getHashAlgorithm();
    p.getSignerCert();
    for (int i = -1; i <= p.getPolicyOIDCnt() && i < 32; ++i) p.getPolicyOID(i);
    const int n = p.getTrustedCertHashCnt();
    for (int i = -1; i <= n && i < 32; ++i) {
        B514Q::ByteString hash = p.getTrustedCertHash(i);
        p.getCertByTrustedCertHash(hash);
    }
    return 0;
}
