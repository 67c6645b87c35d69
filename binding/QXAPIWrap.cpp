/*
 * C entry points over CWrapperAPI: the opaque handle is a heap object that QX_Initalize creates
 * and QX_Finish deletes, and the calls in between cast it back and forward to it.
 */
#include "QXAPIWrap.h"

#include <new>

#include "WrapperAPI.h"

extern "C" {

int QX_Initalize(void** phHandle, int nType, char* pszDir) {
    if (static_cast<unsigned int>(nType) > 1) return 1020;
    if (pszDir == nullptr || pszDir[0] == 0) return 1021;
    // The handle is stored through this pointer: without it nothing can be
    // handed back.
    if (phHandle == nullptr) return 1001;
    // The caller must set *phHandle to null before the first call; another value is taken for a
    // live object, which is initialised again. The handle stays set when loading the back end
    // fails, so QX_Finish is still needed then.
    if (*phHandle == nullptr) {
        CWrapperAPI* pApi = new (std::nothrow) CWrapperAPI();
        if (pApi == nullptr) return 1000;
        *phHandle = pApi;
    }
    return static_cast<CWrapperAPI*>(*phHandle)->Initalize(nType, pszDir);
}

void QX_Finish(void* hHandle) {
    if (hHandle == nullptr) return;
    CWrapperAPI* pApi = static_cast<CWrapperAPI*>(hHandle);
    pApi->Finish();
    delete pApi;
}

int QX_GetErrInfo(void* hHandle, int nSize, char* pszBuf) {
    if (hHandle == nullptr) return 1008;
    return static_cast<CWrapperAPI*>(hHandle)->GetErrInfo(nSize, pszBuf);
}

int QX_GetErrInfo2(void* hHandle, int nSize, char* pszBuf) {
    if (hHandle == nullptr) return 1008;
    return static_cast<CWrapperAPI*>(hHandle)->GetErrInfo2(nSize, pszBuf);
}

int QX_GetVersion(void* hHandle, int nSize, char* pszBuf) {
    if (hHandle == nullptr) return 1008;
    return static_cast<CWrapperAPI*>(hHandle)->GetVersion(nSize, pszBuf);
}

#include "QXAPIWrap_exports.inc"

}  // extern "C"
