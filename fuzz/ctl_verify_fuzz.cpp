// Trust lists from arbitrary bytes checked by the certificate API against a
// fixed trusted root and a fixed root to judge, at a fixed verification time.
// The seeds are the openssl-made lists of toolkit/api/tests/data/ctl.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ByteString.h"
#include "CtlFuzzCerts.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CertVerify.h"

namespace {

void* context() {
    static void* h = [] {
        static char dir[] = "/tmp/qx_ctlfuzz_XXXXXX";
        void* c = nullptr;
        if (!mkdtemp(dir) || QXTK_API_Init(&c, dir) != 0) std::abort();
        return c;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    QXTOOLKIT_CTX* ctx = qxtk::context(context());
    ctx->tVerifyTime = 1893456000;  // 2030-01-01
    B514Q::ByteString ctl(data, static_cast<long>(size));
    B514Q::ByteString trusted(kCtlTrustedRoot, sizeof kCtlTrustedRoot);
    B514Q::ByteString root(kCtlJudgedRoot, sizeof kCtlJudgedRoot);
    qxtk::verifyCTL(ctx, "F", ctl, root, trusted);
    return 0;
}
