#include "KestrovanProcessAPI.h"

#include <cstring>
#include <new>

#include "Binary.h"
#include "CallerArg.h"
#include "HandedBlocks.h"
#include "KestrovanProcessInterface.h"

namespace {

CKestrovanProcessInterface* Obj(void* h) { return static_cast<CKestrovanProcessInterface*>(h); }

template <typename F>
KVP_ENTRY Entry(F f) {
    return reinterpret_cast<KVP_ENTRY>(f);
}

}  // namespace

extern "C" {

int KVP_InitQT(void** phHandle, int argc, char** argv) {
    if (!phHandle) return 1001;
    if (!*phHandle) {
        CKestrovanProcessInterface* ctx = new (std::nothrow) CKestrovanProcessInterface(0, 48, 2, nullptr);
        if (!ctx) return 1000;
        *phHandle = ctx;
    }
    if (!argv || argc < 1) return 1001;
    CKestrovanProcessInterface* ctx = Obj(*phHandle);
    ctx->m_nArgc = argc;
    ctx->m_ppArgv = argv;
    return ctx->InitQT();
}

int KVP_Init(void* hHandle, int nSymAlg, int nHashAlg, char* pszInstallPath) {
    if (!hHandle) return 1007;
    if (!pszInstallPath) return 1001;
    CKestrovanProcessInterface* ctx = Obj(hHandle);
    ctx->BeginOperation();
    memset(ctx->m_szInstallPath, 0, sizeof ctx->m_szInstallPath);
    memcpy(ctx->m_szInstallPath, pszInstallPath, strnlen(pszInstallPath, sizeof ctx->m_szInstallPath - 1));
    ctx->m_nSymAlg = nSymAlg;
    ctx->m_nHashAlg = nHashAlg;
    int rc = ctx->Initalize(ctx->m_szInstallPath);
    if (rc == 0) ctx->ReadSettings(ctx->m_szInstallPath);
    return rc;
}

void KVP_UnInit(void* hHandle) {
    if (!hHandle) return;
    delete Obj(hHandle);
}

int KVP_GetReturnData(void* hHandle, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1;
    CBinary& ret = Obj(hHandle)->m_binReturn;
    if (!ret.m_pData || ret.m_nLength < 1) return 0;
    if (!ppOut || !pnOutLen) return 105;
    char* block = HandedBlocks::Hand(ret.m_pData, ret.m_nLength);
    if (!block) return 151;
    *ppOut = block;
    *pnOutLen = ret.m_nLength;
    return 0;
}

int KVP_MemFree(void* hHandle, void** ppBuffer) {
    if (!hHandle) return 100;
    if (!ppBuffer || !*ppBuffer) return 105;
    if (!HandedBlocks::Release(*ppBuffer)) return 105;
    *ppBuffer = nullptr;
    return 0;
}

int KVP_GetFunctionList(KVP_FUNCTION_LIST* pTable) {
    if (!pTable) return 1001;
    KVP_ENTRY* s = pTable->slot;
    s[0] = Entry(&KVP_InitQT);
    s[1] = Entry(&KVP_Init);
    s[2] = Entry(&KVP_UnInit);
    s[3] = Entry(&KVP_MemFree);
    s[4] = Entry(&KVP_GetReturnData);
    s[6] = Entry(&KVP_SetPropertyS);
    s[7] = Entry(&KVP_SetPropertyN);
    s[8] = Entry(&KVP_SetProperty2);
    s[9] = Entry(&KVP_SetSessionID);
    s[10] = Entry(&KVP_SetGlobalSessionID);
    s[11] = Entry(&KVP_InitSessionURL);
    s[12] = Entry(&KVP_CheckCreateSession);
    s[13] = Entry(&KVP_SetServerCert);
    return 0;
}

void KVP_GetMediaType(void* hHandle, int* pnOut) {
    if (hHandle && pnOut) *pnOut = Obj(hHandle)->m_nMediaType;
}

int KVP_SetPropertyN(void* hHandle, char* pszName, int nValue) {
    if (!hHandle) return 100;
    return Obj(hHandle)->SetPropertyN(pszName, nValue);
}

int KVP_SetPropertyS(void* hHandle, char* pszName, char* pszValue) {
    if (!hHandle) return 100;
    return Obj(hHandle)->SetPropertyS(pszName, pszValue);
}

int KVP_SetProperty2(void* hHandle, char* pszName, char* pszValue1, char* pszValue2) {
    if (!hHandle) return 100;
    return Obj(hHandle)->SetProperty2(pszName, pszValue1, pszValue2);
}

int KVP_SetServerCert(void* hHandle, char* pCert, int nLen) {
    if (!hHandle) return 100;
    Obj(hHandle)->BeginOperation();
    CallerArg cert(pCert, nLen);
    return Obj(hHandle)->SetServerCert(false, cert.bin);
}

int KVP_SetSessionID(void* hHandle, char* pSid, int nSidLen) {
    if (!hHandle) return 100;
    Obj(hHandle)->BeginOperation();
    CallerArg sid(pSid, nSidLen);
    int rc = Obj(hHandle)->SetSessionID(sid.bin);
    return rc == 0 ? 1 : rc;
}

int KVP_SetGlobalSessionID(void* hHandle, char* pSid, int nSidLen) {
    if (!hHandle) return 100;
    CallerArg sid(pSid, nSidLen);
    Obj(hHandle)->m_binSessionID = sid.bin;
    return 0;
}

int KVP_InitSessionURL(void* hHandle, char* pszURL) {
    if (!hHandle) return 100;
    if (!pszURL) return 105;
    Obj(hHandle)->m_binSessionURL = pszURL;
    return 0;
}

int KVP_CheckCreateSession(void* hHandle, char*, int) {
    if (!hHandle) return 100;
    Obj(hHandle)->BeginOperation();
    return Obj(hHandle)->CheckCreateSession();
}

int KVP_SetRequestScope(void* hHandle, char* pszOrigin, char* pszSessionID) {
    if (!hHandle) return 100;
    return Obj(hHandle)->SetRequestScope(pszOrigin, pszSessionID);
}

int KVP_EndScope(void* hHandle, char* pszOrigin, char* pszSessionID) {
    if (!hHandle) return 100;
    return Obj(hHandle)->EndScope(pszOrigin, pszSessionID);
}
}
