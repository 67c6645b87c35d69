// The UNI exports besides the certificate viewer answer that the function is
// not supported, whatever their further arguments.
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"

using namespace qxtk;

extern "C" {

unsigned int QXTK_UNI_VerifySignData(void* hCtx, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_UNI_VerifySignData");
}

unsigned int QXTK_UNI_DecryptEnvData(void* hCtx, BINSTR*, BINSTR*, BINSTR*, BINSTR*) {
    return notSupported(context(hCtx), "QXTK_UNI_DecryptEnvData");
}

}  // extern "C"
