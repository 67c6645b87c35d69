// The UNI exports besides the certificate viewer answer that the function is
// not supported, whatever their further arguments.
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"

using namespace qxtk;

namespace {

unsigned int notSupported(void* hCtx, const char* func) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, func, __FILE__, __LINE__);
    return call.fail(__LINE__, QXTK_ERR_NOT_SUPPORTED, kMsgNotSupported);
}

}  // namespace

extern "C" {

unsigned int QXTK_UNI_VerifySignData(void* hCtx, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(hCtx, "QXTK_UNI_VerifySignData");
}

unsigned int QXTK_UNI_DecryptEnvData(void* hCtx, BINSTR*, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(hCtx, "QXTK_UNI_DecryptEnvData");
}

}  // extern "C"
