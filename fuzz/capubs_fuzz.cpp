// CA certificate sets from arbitrary bytes: parsed and written back, read by
// index, built again certificate by certificate, and sorted root first. The
// seeds are sets of openssl-made and PKITS certificates.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PPCaPubs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    PPCaPubs p;
    if (p.parseCaPubs(in) == 0) {
        p.getCaPubs();
        PPCaPubs built;
        const int n = p.getCertCount();
        for (int i = -1; i <= n && i < 32; ++i) {
            B514Q::ByteString cert = p.getCert(i);
            if (i >= 0 && i < n) built.addCaCert(cert);
        }
        built.getCaPubs();
    }
    PPCaPubs s;
    s.sortingCaPubs(in);
    const int n = s.getCertCount();
    for (int i = -1; i <= n && i < 32; ++i) s.getCert(i);
    s.parseCaPubs(in);
    s.getCertCount();
    s.getCert(0);
    return 0;
}
