// processOCSPResMsg over arbitrary OCSP responses, asked about the end
// certificate of the verification tests with its CA as issuer and the nonce
// 0102030405060708 (the nonce of the crafted seeds). A good or revoked
// verdict is only reached through an authorised signer.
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

const unsigned char kNonce[] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    QXTOOLKIT_CTX* ctx = qxtk::context(context());
    B514Q::ByteString response(data, static_cast<long>(size));
    B514Q::ByteString nonce(kNonce, sizeof kNonce);
    B514Q::ByteString issuer(kVerifyFuzzIssuer, sizeof kVerifyFuzzIssuer);
    B514Q::ByteString cert(kVerifyFuzzCert, sizeof kVerifyFuzzCert);
    B514Q::ByteString responder;
    bool revoked = false;
    int reason = 0;
    const unsigned int rc =
        qxtk::processOCSPResMsg(ctx, "fuzz", response, nonce, issuer, cert, 1012, &revoked, &reason, &responder);
    switch (rc) {
    case 0:
        if (responder.getLength() == 0) abort();
        break;
    case 1500: case 1526: case 1534: case 1535: case 1536:
        break;
    default:
        abort();
    }
    return 0;
}
