/*
 * Routes list operations through one global pointer, falling back to the exported CLP_ functions
 * when it is null. The table set is borrowed, so it must outlive its use.
 */
#include "CertListCalls.h"

#include "CertListAPI.h"

namespace {

const CertListCalls kListApi = {CLP_Initalize,   CLP_UnInitalize, CLP_SetType,      CLP_SetMediaType,
                                CLP_GetRemDriveCount, CLP_GetRemDrive, CLP_LoadCertList, CLP_GetCertCount,
                                CLP_GetCertInfo, CLP_LoadMemoryCert, CLP_ImportPFX,  CLP_MemFree,
                                CLP_VerifyCert};

const CertListCalls* g_calls = nullptr;

}  // namespace

const CertListCalls& CertListCalls::Current() { return g_calls ? *g_calls : kListApi; }

void CertListCalls::SetCurrent(const CertListCalls* calls) { g_calls = calls; }
