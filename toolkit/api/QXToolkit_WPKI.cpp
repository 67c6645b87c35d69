// The wireless PKI exports answer that the function is not supported,
// whatever their further arguments.
#include "QXToolkit_WPKI.h"

#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using namespace qxtk;

namespace qxtk {

unsigned int verifySignedContent(QXTOOLKIT_CTX* ctx, const char* funcName) {
    return storeError(ctx, funcName, __FILE__, __LINE__, QXTK_ERR_NOT_SUPPORTED, kOwnCheck, kMsgNotSupported);
}

}  // namespace qxtk

extern "C" {

unsigned int QXTK_WPKI_VerifyCert(void* hCtx, BINSTR*) { return notSupported(context(hCtx), "QXTK_WPKI_VerifyCert"); }

unsigned int QXTK_WPKI_SignData(void* hCtx, BINSTR*, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_WPKI_SignData");
}

unsigned int QXTK_WPKI_VerifyData(void* hCtx, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_WPKI_VerifyData");
}

unsigned int QXTK_WPKI_EncryptData(void* hCtx, BINSTR*, BINSTR*, int, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_WPKI_EncryptData");
}

unsigned int QXTK_WPKI_DecryptData(void* hCtx, BINSTR*, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_WPKI_DecryptData");
}

}  // extern "C"
