/*
 * Selects the key-call table in force: the one last set, or the list API's own functions when
 * null.
 */
#include "CertKeyCalls.h"

#include "CertListAPI.h"

namespace {

const CertKeyCalls kDefault = {CLP_DecryptPriKey, CLP_GetPriKeyRandom, CLP_MemFree};
const CertKeyCalls* g_calls = nullptr;

}  // namespace

const CertKeyCalls& CertKeyCalls::Current() { return g_calls ? *g_calls : kDefault; }

void CertKeyCalls::SetCurrent(const CertKeyCalls* calls) { g_calls = calls; }
