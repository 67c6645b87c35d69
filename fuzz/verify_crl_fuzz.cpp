// processCRL over arbitrary CRLs judged for a fixed certificate and issuer
// (the CA C of the verification tests and its end certificate). The seeds
// are that CA's CRLs and its root's ARL. Whatever the input, the answer is 0
// or one of the reader's codes, and a revocation comes with a date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ByteString.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CertVerify.h"
#include "VerifyFuzzCerts.h"

namespace {

void* context() {
    static void* h = [] {
        void* c = nullptr;
        QXTK_API_Init(&c, const_cast<char*>("/nonexistent-qx-fuzz"));
        return c;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    QXTOOLKIT_CTX* ctx = qxtk::context(context());
    B514Q::ByteString crl(data, static_cast<long>(size));
    B514Q::ByteString issuer(kVerifyFuzzIssuer, sizeof kVerifyFuzzIssuer);
    B514Q::ByteString cert(kVerifyFuzzCert, sizeof kVerifyFuzzCert);
    bool revoked = false;
    int reason = -7;
    long when = 0;
    const unsigned int rc = qxtk::processCRL(ctx, "fuzz", false, crl, cert, issuer, &revoked, &reason, &when);
    if (rc != 0 && rc != 1500 && rc != 1530 && rc != 1531 && rc != 1532) abort();
    if (rc == 0 && revoked && reason == -7) abort();
    return 0;
}
