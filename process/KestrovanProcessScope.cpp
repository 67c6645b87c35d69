// The request scope and the lifetimes: which origin and session the next
// command runs for, whether the cached key, the memory pair, the selection,
// the session record and the NS key serve it, and dropping what has
// outlived the key cache's lifetime or ended with its scope.
#include "KestrovanProcessInterface.h"

#include <cstring>
#include <ctime>

#include "ContextText.h"
#include "ProcessCodes.h"
#include "SecureWipe.h"

using namespace kvp;
using namespace ProcessCode;

int CKestrovanProcessInterface::SetRequestScope(const char* origin, const char* sessionID) {
    BeginOperation();
    if (!origin || !*origin) return Fail(kBadInput);
    Store(m_binScopeOrigin, origin);
    Store(m_binScopeSessionID, sessionID);
    return 0;
}

int CKestrovanProcessInterface::EndScope(const char* origin, const char* sessionID) {
    m_nStatus = 0;
    if (!origin && !sessionID) {
        // Drop what has outlived its lifetime.
        DropExpired();
        return 0;
    }
    if (!origin || !*origin) return Fail(kBadInput);
    const bool cacheMatches = SameText(m_binCacheOrigin, origin) &&
                              (!sessionID || SameText(m_binCacheSessionID, sessionID));
    if (cacheMatches) DropCachedKey();
    if (SameText(m_binMemOrigin, origin) && (!sessionID || SameText(m_binMemScopeID, sessionID))) DropMemoryCert();
    if (SameText(m_binSelOrigin, origin) && (!sessionID || SameText(m_binSelScopeID, sessionID))) DropSelection();
    // The session record and the NS key and IV go with the scope that made
    // them.
    if (SameText(m_binSessionOrigin, origin) && (!sessionID || SameText(m_binSessionScopeID, sessionID))) DropSession();
    if (SameText(m_binNSOrigin, origin) && (!sessionID || SameText(m_binNSScopeID, sessionID))) DropNSKey();
    if (SameText(m_binScopeOrigin, origin) && (!sessionID || SameText(m_binScopeSessionID, sessionID))) {
        m_binScopeOrigin.zeroEmpty();
        m_binScopeSessionID.zeroEmpty();
        m_binReturn.zeroEmpty();
    }
    return 0;
}

bool CKestrovanProcessInterface::CachedKeyUsable(time_t now) const {
    if (m_nKeyCacheMinutes <= 0 || m_tCacheTime == 0) return false;
    if (!m_binScopeOrigin.m_pData || m_binScopeOrigin.m_nLength <= 0) return false;
    if (!Same(m_binCacheOrigin, m_binScopeOrigin) || !Same(m_binCacheSessionID, m_binScopeSessionID)) return false;
    return now >= m_tCacheTime && now - m_tCacheTime < static_cast<time_t>(m_nKeyCacheMinutes) * 60;
}

void CKestrovanProcessInterface::NoteCachedKey(time_t now) {
    m_binCacheOrigin = m_binScopeOrigin;
    m_binCacheSessionID = m_binScopeSessionID;
    m_tCacheTime = now;
}

void CKestrovanProcessInterface::DropCachedKey() {
    secureWipe(m_sessionInfo.szCachedSubjectDN, sizeof m_sessionInfo.szCachedSubjectDN);
    secureWipe(m_sessionInfo.cachedCert, sizeof m_sessionInfo.cachedCert);
    secureWipe(m_sessionInfo.cachedPriKey, sizeof m_sessionInfo.cachedPriKey);
    m_sessionInfo.nCachedCertLen = 0;
    m_sessionInfo.nCachedPriKeyLen = 0;
    m_binCacheOrigin.zeroEmpty();
    m_binCacheSessionID.zeroEmpty();
    m_tCacheTime = 0;
}

bool CKestrovanProcessInterface::SessionInScope() const {
    return Same(m_binSessionOrigin, m_binScopeOrigin) && Same(m_binSessionScopeID, m_binScopeSessionID);
}

bool CKestrovanProcessInterface::NSKeyInScope() const {
    return Same(m_binNSOrigin, m_binScopeOrigin) && Same(m_binNSScopeID, m_binScopeSessionID);
}

void CKestrovanProcessInterface::ResetSession(const char* sid, int sidLen) {
    DropCachedKey();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    if (sid && sidLen > 0) {
        const size_t n = strnlen(sid, static_cast<size_t>(sidLen) < sizeof m_sessionInfo.sid - 1
                                           ? static_cast<size_t>(sidLen)
                                           : sizeof m_sessionInfo.sid - 1);
        memcpy(m_sessionInfo.sid, sid, n);
    }
    m_binSessionOrigin = m_binScopeOrigin;
    m_binSessionScopeID = m_binScopeSessionID;
}

void CKestrovanProcessInterface::DropSession() {
    DropCachedKey();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    m_binSessionOrigin.zeroEmpty();
    m_binSessionScopeID.zeroEmpty();
}

void CKestrovanProcessInterface::DropNSKey() {
    m_binNSKey.zeroEmpty();
    m_binNSIV.zeroEmpty();
    m_binNSOrigin.zeroEmpty();
    m_binNSScopeID.zeroEmpty();
}

time_t CKestrovanProcessInterface::Now() const { return m_pfnClock ? m_pfnClock() : time(nullptr); }

bool CKestrovanProcessInterface::WithinLifetime(time_t t) const {
    if (m_nKeyCacheMinutes <= 0 || t == 0) return false;
    const time_t now = Now();
    return now >= t && now - t < static_cast<time_t>(m_nKeyCacheMinutes) * 60;
}

bool CKestrovanProcessInterface::MemoryCertUsable() const {
    if (EmptyBin(m_binMemPriKey) || EmptyBin(m_binMemCert)) return false;
    return Same(m_binMemOrigin, m_binScopeOrigin) && Same(m_binMemScopeID, m_binScopeSessionID) &&
           WithinLifetime(m_tMemTime);
}

bool CKestrovanProcessInterface::SelectionInScope() const {
    return Same(m_binSelOrigin, m_binScopeOrigin) && Same(m_binSelScopeID, m_binScopeSessionID);
}

bool CKestrovanProcessInterface::VIDRandomUsable() const {
    return m_selCertDetail.nProtVIDRandomLen > 0 && SelectionInScope() && WithinLifetime(m_tSelTime);
}

void CKestrovanProcessInterface::DropMemoryCert() {
    m_binMemCert.zeroEmpty();
    m_binMemPriKey.zeroEmpty();
    m_binMemOrigin.zeroEmpty();
    m_binMemScopeID.zeroEmpty();
    m_tMemTime = 0;
}

void CKestrovanProcessInterface::DropSelection() {
    secureWipe(&m_selCertDetail, sizeof m_selCertDetail);
    m_binSelOrigin.zeroEmpty();
    m_binSelScopeID.zeroEmpty();
    m_tSelTime = 0;
}

void CKestrovanProcessInterface::DropExpired() {
    if (m_tCacheTime != 0 && !WithinLifetime(m_tCacheTime)) DropCachedKey();
    if (m_tMemTime != 0 && !WithinLifetime(m_tMemTime)) DropMemoryCert();
    if (m_tSelTime != 0 && !WithinLifetime(m_tSelTime)) {
        secureWipe(m_selCertDetail.szProtVIDRandom, sizeof m_selCertDetail.szProtVIDRandom);
        m_selCertDetail.nProtVIDRandomLen = 0;
    }
}
