// The request scope and the lifetimes: which origin and session the next
// command runs for, each page's own state swapped in and out with its scope,
// whether the cached key, the memory pair, the selection, the session record
// and the NS key serve it, and dropping what has outlived the key cache's
// lifetime or ended with its scope.
#include "KestrovanProcessInterface.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>

#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "CryptoProcInterface.h"
#include "GenContent.h"
#include "KestrovanProcessAPI.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

using namespace kvp;
using namespace ProcessCode;

namespace {

// Lets one object serve many pages by keeping the state of the current page in its own fields and
// the state of the others in m_pages, keyed by origin and session. A scope change captures the
// fields, moves the secrets that belong to the old page out with them, then fills the fields from
// the new page's entry or from the defaults. Secrets carry their own origin, session and time, and
// the usability tests compare these with the current scope and the clock. Kept pages count against
// a limit for their origin, and the one left longest ago is dropped first.
typedef CKestrovanProcessInterface C;

// The fields that belong to the page in scope: its dialog options, its web
// server's certificate, algorithms, session identifiers and URL, and what
// its own commands leave for its later ones.
CBinary C::* const kPageTexts[] = {
    &C::m_binSessionURL,     &C::m_binLoadOType,        &C::m_binValidOID,          &C::m_binSubjectDN,
    &C::m_binIssuerDN,       &C::m_binLogoURL,          &C::m_binLogoData,          &C::m_binTokenInstallURL,
    &C::m_binVirtualKeyPadURL, &C::m_binUSIMServerIP,   &C::m_binUSIMSiteDomainURL, &C::m_binUSIMInstallURL,
    &C::m_binPrivateCertO,   &C::m_binUbiKeyPopupURL,   &C::m_binUbiKeyChannelURL,  &C::m_binUbiKeyKeyboard,
    &C::m_binMobileKeyURL,   &C::m_binPCROURL,          &C::m_binReplaceIssuerName, &C::m_binExtraPrivatePath,
    &C::m_binPCertOIDName,   &C::m_binPCertCNName,      &C::m_binPCertCNValue,      &C::m_binNSSerialNum,
    &C::m_binSessionID,      &C::m_binServerCert,       &C::m_binPKCS11Type,
};
int C::* const kPageNumbers[] = {
    &C::m_nSymAlg,       &C::m_nHashAlg,     &C::m_nLanguageType,   &C::m_nMediaType,       &C::m_nCMSOption,
    &C::m_nLoadType,     &C::m_nLoadCAType,  &C::m_nExpiredHide,    &C::m_nLogoType,        &C::m_nKeyStroke,
    &C::m_nTokenType,    &C::m_nPhoneType,   &C::m_nEnableMediaType, &C::m_nUSIMServerPort, &C::m_nPasswordLockCount,
    &C::m_nUbiKeyVersion,
};
bool C::* const kPageFlags[] = {
    &C::m_bToolTip, &C::m_bPhoneMenuImageView, &C::m_bTokenUSIMEnable, &C::m_bFocus, &C::m_bEncCertLogin,
};

// A null sid stands for every session of the origin, the same rule EndScope applies to what it
// drops.
bool InScope(const CBinary& origin, const CBinary& sessionID, const char* o, const char* sid) {
    return SameText(origin, o) && (!sid || SameText(sessionID, sid));
}

// The text is built from pointer and length, so bytes after an embedded zero still count in the
// key. An empty origin or session becomes an empty string, which sorts before any other.
std::pair<std::string, std::string> PageKey(const CBinary& origin, const CBinary& sessionID) {
    auto text = [](const CBinary& b) { return EmptyBin(b) ? std::string() : std::string(b.m_pData, b.m_nLength); };
    return std::make_pair(text(origin), text(sessionID));
}

}  // namespace

int CKestrovanProcessInterface::SetRequestScope(const char* origin, const char* sessionID) {
    BeginOperation();
    if (!origin || !*origin) return Fail(kBadInput);
    // Naming the current page again moves nothing, so its fields and secrets stay where they are.
    if (SameText(m_binScopeOrigin, origin) && SameText(m_binScopeSessionID, sessionID)) return 0;
    // The order matters: StashPage files the state under the old scope names, so they may be
    // overwritten only afterwards, and LoadPage looks up the new names, so they must already be
    // stored.
    StashPage();
    Store(m_binScopeOrigin, origin);
    Store(m_binScopeSessionID, sessionID);
    LoadPage();
    return 0;
}

// Copies the page fields without changing them. Position i in each list belongs to entry i of the
// matching table, and ApplyPage relies on the same positions. Secrets are not included;
// StashSecrets adds them.
PageState CKestrovanProcessInterface::CapturePage() const {
    PageState page;
    page.texts.resize(sizeof kPageTexts / sizeof kPageTexts[0]);
    for (size_t i = 0; i < page.texts.size(); ++i) {
        // An empty field still takes up its slot, otherwise the later texts would land in the
        // wrong fields.
        const CBinary& field = this->*kPageTexts[i];
        if (!EmptyBin(field)) page.texts[i].set(field.m_pData, field.m_nLength);
    }
    for (int C::*field : kPageNumbers) page.numbers.push_back(this->*field);
    for (bool C::*field : kPageFlags) page.flags.push_back(this->*field);
    page.wideNumber = m_nUSIMRAONSiteCode;
    if (m_pGenContent) {
        page.frameVerMajor = m_pGenContent->m_nFrameVerMajor;
        page.frameVerMinor = m_pGenContent->m_nFrameVerMinor;
    }
    return page;
}

// Overwrites the fields with a kept state. A list shorter than its table is accepted: texts past
// its end become empty, while numbers and flags past its end keep their present values.
void CKestrovanProcessInterface::ApplyPage(const PageState& page) {
    for (size_t i = 0; i < sizeof kPageTexts / sizeof kPageTexts[0]; ++i) {
        CBinary& field = this->*kPageTexts[i];
        // Emptied even when the new page has no text here, so that the previous page's text does
        // not remain.
        field.zeroEmpty();
        if (i < page.texts.size() && !EmptyBin(page.texts[i]))
            field.set(page.texts[i].m_pData, page.texts[i].m_nLength);
    }
    for (size_t i = 0; i < sizeof kPageNumbers / sizeof kPageNumbers[0] && i < page.numbers.size(); ++i)
        this->*kPageNumbers[i] = page.numbers[i];
    for (size_t i = 0; i < sizeof kPageFlags / sizeof kPageFlags[0] && i < page.flags.size(); ++i)
        this->*kPageFlags[i] = page.flags[i];
    m_nUSIMRAONSiteCode = page.wideNumber;
    if (m_pGenContent) {
        m_pGenContent->m_nFrameVerMajor = page.frameVerMajor;
        m_pGenContent->m_nFrameVerMinor = page.frameVerMinor;
    }
    // The content key of the last envelope stays in the toolkit bindings
    // only for the command that made it.
    if (m_hToolkit) CRYPTClearKeyAndIV(m_hToolkit);
    // The facade envelopes for this page's server, with its algorithm; what
    // it kept for the page before is gone.
    if (CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto)) {
        if (crypto->m_hToolkit) CRYPTClearKeyAndIV(crypto->m_hToolkit);
        crypto->m_binServerCert.zeroEmpty();
        crypto->m_binKey.zeroEmpty();
        crypto->m_binIV.zeroEmpty();
        crypto->m_binToolkitErr.zeroEmpty();
        // Reads the field filled above, so the facade must be set up after the texts and numbers
        // are applied. A page without a certificate leaves the facade with none, since the old one
        // has just been emptied.
        if (!EmptyBin(m_binServerCert))
            CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength);
        if (m_nSymAlg != 0) CTP_SetSymAlg(m_hCrypto, static_cast<unsigned long>(m_nSymAlg));
    }
}

// Files the current state before the scope names change. With a page in scope the secrets are
// moved too, not only copied, so the next page does not find them in the context.
void CKestrovanProcessInterface::StashPage() {
    // What a caller set with no page in scope is where every new page
    // starts (the agent names a page before every command).
    if (EmptyBin(m_binScopeOrigin)) {
        m_pageDefaults = CapturePage();
        return;
    }
    PageState& page = m_pages[PageKey(m_binScopeOrigin, m_binScopeSessionID)];
    page = CapturePage();
    // Set after the assignment, which replaces the whole entry. The counter only rises, so the
    // smallest useOrder marks the page left longest ago, which is the one MakeOriginRoom drops
    // first.
    page.useOrder = ++m_nPageMoves;
    StashSecrets(page);
}

// Fills the fields for the scope names just stored. A page with no entry starts from the defaults
// and gets no secrets.
void CKestrovanProcessInterface::LoadPage() {
    auto it = m_pages.find(PageKey(m_binScopeOrigin, m_binScopeSessionID));
    if (it == m_pages.end()) {
        ApplyPage(m_pageDefaults);
        return;
    }
    ApplyPage(it->second);
    LoadSecrets(it->second);
    // The context's fields hold the page's state while it is in scope.
    m_pages.erase(it);
}

// Moves the secrets owned by the current scope into page, then drops them from the context. The
// session part and the cached pair share one record but have separate owners, so each is tested on
// its own and the part that is not the page's is wiped from the copy. Private key texts are moved
// as they are, still encrypted, and remain readable because the protection key belongs to the
// object and not to a page.
void CKestrovanProcessInterface::StashSecrets(PageState& page) {
    const bool session = SessionInScope() && !EmptyBin(m_binSessionOrigin);
    const bool cache = m_tCacheTime != 0 && Same(m_binCacheOrigin, m_binScopeOrigin) &&
                       Same(m_binCacheSessionID, m_binScopeSessionID);
    if (session || cache) {
        // When this allocation fails the record is still dropped below, so the page loses it and
        // the next page cannot inherit it. The code that reads page.session tests it for null for
        // the same reason.
        page.session.reset(new (std::nothrow) tagSESSIONINFO(m_sessionInfo));
        page.cacheTime = cache ? m_tCacheTime : 0;
        if (page.session && !session) {
            // Only the cached pair is the page's.
            tagSESSIONINFO& s = *page.session;
            // Wipes from the start of the record up to szCachedSubjectDN. This depends on the
            // member order: session fields must be declared before szCachedSubjectDN, and the
            // fields of the cached pair from there on.
            secureWipe(&s, offsetof(tagSESSIONINFO, szCachedSubjectDN));
        }
        if (page.session && !cache) {
            tagSESSIONINFO& s = *page.session;
            secureWipe(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN);
            secureWipe(s.cachedCert, sizeof s.cachedCert);
            secureWipe(s.cachedPriKey, sizeof s.cachedPriKey);
            s.nCachedCertLen = s.nCachedPriKeyLen = 0;
        }
        DropSession();
    }
    if (NSKeyInScope() && !EmptyBin(m_binNSOrigin)) {
        page.nsKey = m_binNSKey;
        page.nsIV = m_binNSIV;
        DropNSKey();
    }
    if (SelectionInScope() && !EmptyBin(m_binSelOrigin)) {
        page.selection.reset(new (std::nothrow) tagSELCERTDETAIL(m_selCertDetail));
        page.selTime = m_tSelTime;
        DropSelection();
    }
    if (Same(m_binMemOrigin, m_binScopeOrigin) && Same(m_binMemScopeID, m_binScopeSessionID) &&
        !EmptyBin(m_binMemOrigin)) {
        page.memCert = m_binMemCert;
        page.memPriKey = m_binMemPriKey;
        page.memTime = m_tMemTime;
        DropMemoryCert();
    }
}

// Reverses StashSecrets. Each kept secret replaces what the context holds of its kind and is
// marked as owned by the scope now current, so the scope names must already be set.
void CKestrovanProcessInterface::LoadSecrets(PageState& page) {
    if (page.session) {
        DropSession();
        memcpy(&m_sessionInfo, page.session.get(), sizeof m_sessionInfo);
        m_binSessionOrigin = m_binScopeOrigin;
        m_binSessionScopeID = m_binScopeSessionID;
        // The original time is handed back, so leaving and returning does not prolong the
        // lifetime. With 10 minutes, a key cached at second 1000 and reloaded at 1500 still ends
        // at 1600.
        if (page.cacheTime != 0) NoteCachedKey(page.cacheTime);
    }
    if (!EmptyBin(page.nsKey) || !EmptyBin(page.nsIV)) {
        DropNSKey();
        m_binNSKey = page.nsKey;
        m_binNSIV = page.nsIV;
        m_binNSOrigin = m_binScopeOrigin;
        m_binNSScopeID = m_binScopeSessionID;
    }
    if (page.selection) {
        DropSelection();
        memcpy(&m_selCertDetail, page.selection.get(), sizeof m_selCertDetail);
        m_binSelOrigin = m_binScopeOrigin;
        m_binSelScopeID = m_binScopeSessionID;
        // The selection keeps its own start time as well, and with it the remaining life of its
        // VID random.
        m_tSelTime = page.selTime;
    }
    if (!EmptyBin(page.memCert) || !EmptyBin(page.memPriKey)) {
        DropMemoryCert();
        m_binMemCert = page.memCert;
        m_binMemPriKey = page.memPriKey;
        m_binMemOrigin = m_binScopeOrigin;
        m_binMemScopeID = m_binScopeSessionID;
        m_tMemTime = page.memTime;
    }
    // The secrets are the context's again; the kept copies go.
    page.Wipe();
}

// Applies to a kept page what DropExpired applies to the context. Expiry takes the cached pair but
// leaves the rest of the session record, and takes the VID random but leaves the certificate
// fields of the selection.
void CKestrovanProcessInterface::ExpirePage(PageState& page) const {
    if (page.cacheTime != 0 && !WithinLifetime(page.cacheTime)) {
        if (page.session) {
            tagSESSIONINFO& s = *page.session;
            secureWipe(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN);
            secureWipe(s.cachedCert, sizeof s.cachedCert);
            secureWipe(s.cachedPriKey, sizeof s.cachedPriKey);
            s.nCachedCertLen = s.nCachedPriKeyLen = 0;
        }
        page.cacheTime = 0;
    }
    if (page.memTime != 0 && !WithinLifetime(page.memTime)) {
        page.memCert.zeroEmpty();
        page.memPriKey.zeroEmpty();
        page.memTime = 0;
    }
    if (page.selTime != 0 && !WithinLifetime(page.selTime) && page.selection) {
        secureWipe(page.selection->szProtVIDRandom, sizeof page.selection->szProtVIDRandom);
        page.selection->nProtVIDRandomLen = 0;
    }
}

// Ends one session of an origin, or with a null sessionID all of them. Each secret is compared by
// its own recorded owner and not by the current scope, so the scope being ended need not be the
// one in use. With both arguments null only expired secrets are dropped.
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
    // What the page keeps while other pages run (server certificate,
    // algorithms, options, identifiers, secrets) goes with it, wiped.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        const bool ends = it->first.first == origin && (!sessionID || it->first.second == sessionID);
        // erase returns the following entry, which keeps the loop valid after the current one is
        // gone.
        it = ends ? m_pages.erase(it) : std::next(it);
    }
    if (InScope(m_binScopeOrigin, m_binScopeSessionID, origin, sessionID)) {
        // The fields return to the defaults before the scope names are emptied. The next
        // StashPage, finding no scope, captures exactly these fields as defaults again, so the
        // ended page must leave nothing in them.
        ApplyPage(m_pageDefaults);
        m_binScopeOrigin.zeroEmpty();
        m_binScopeSessionID.zeroEmpty();
        m_binReturn.zeroEmpty();
    }
    return 0;
}

// Counts only the texts in kPageTexts; numbers, flags and secrets of the page in scope are not
// part of the sum.
size_t CKestrovanProcessInterface::ScopeTextBytes() const {
    size_t n = 0;
    for (CBinary C::*field : kPageTexts) {
        const CBinary& b = this->*field;
        if (!EmptyBin(b)) n += static_cast<size_t>(b.m_nLength);
    }
    return n;
}

// Adds the kept pages of one origin and, if the current page has that origin, its texts. The
// search starts at the empty session because that is the lowest possible key for the origin.
size_t CKestrovanProcessInterface::OriginKeptBytes(const std::string& origin) const {
    size_t n = 0;
    // The map is ordered by origin first: the origin's pages are one run.
    for (auto it = m_pages.lower_bound(std::make_pair(origin, std::string()));
         it != m_pages.end() && it->first.first == origin; ++it)
        n += it->second.KeptBytes();
    if (!EmptyBin(m_binScopeOrigin) && SameText(m_binScopeOrigin, origin.c_str())) n += ScopeTextBytes();
    return n;
}

// Drops kept pages of the current origin until a text of add bytes can replace one of held bytes.
// held must already be part of the kept total, since the arithmetic is unsigned. With a limit of
// 1000, 900 kept, 100 held and 300 to add, the result would be 1100; dropping an oldest page of
// 200 brings it to 900 and the loop ends.
void CKestrovanProcessInterface::MakeOriginRoom(size_t held, size_t add) {
    if (EmptyBin(m_binScopeOrigin)) return;
    const std::string origin(m_binScopeOrigin.m_pData, static_cast<size_t>(m_binScopeOrigin.m_nLength));
    size_t kept = OriginKeptBytes(origin);
    while (kept - held + add > static_cast<size_t>(KVP_MAX_ORIGIN_KEPT)) {
        // The origin's pages are one run of the map; the page in scope is
        // not among them.
        auto oldest = m_pages.end();
        for (auto it = m_pages.lower_bound(std::make_pair(origin, std::string()));
             it != m_pages.end() && it->first.first == origin; ++it)
            if (oldest == m_pages.end() || it->second.useOrder < oldest->second.useOrder) oldest = it;
        // With no kept page left there is nothing more to drop, as the page in scope is not a
        // candidate.
        if (oldest == m_pages.end()) return;
        // The page ends as its scope would: its state goes, wiped, and it
        // starts afresh when it comes back.
        kept -= oldest->second.KeptBytes();
        m_pages.erase(oldest);
    }
}

int CKestrovanProcessInterface::CheckRoom(const CBinary& field, size_t n, size_t bound) {
    // Refused before any room is made, so an oversized value does not cost the origin one of its
    // kept pages.
    if (n > bound) return Fail(kInvalidArgument);
    MakeOriginRoom(BinBytes(field), n);
    return 0;
}

// Needs a positive lifetime, a page in scope, matching owner names and an age below the limit.
// With 5 minutes, a key cached at second 1000 is usable at 1299 and refused at 1300. A clock that
// has gone back before the caching time also refuses it.
bool CKestrovanProcessInterface::CachedKeyUsable(time_t now) const {
    if (m_nKeyCacheMinutes <= 0 || m_tCacheTime == 0) return false;
    if (!m_binScopeOrigin.m_pData || m_binScopeOrigin.m_nLength <= 0) return false;
    if (!Same(m_binCacheOrigin, m_binScopeOrigin) || !Same(m_binCacheSessionID, m_binScopeSessionID)) return false;
    return now >= m_tCacheTime && now - m_tCacheTime < static_cast<time_t>(m_nKeyCacheMinutes) * 60;
}

// Binds the cached pair to the current scope. The time is a parameter so that LoadSecrets can pass
// the original one.
void CKestrovanProcessInterface::NoteCachedKey(time_t now) {
    m_binCacheOrigin = m_binScopeOrigin;
    m_binCacheSessionID = m_binScopeSessionID;
    m_tCacheTime = now;
}

// Clears only the cached part of the record; the session identifiers stay. A zero m_tCacheTime is
// what marks the absence of a cached pair elsewhere.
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

// Starts an empty session record owned by the current scope. The cached pair lives in the same
// record and goes too, along with its owner and time.
void CKestrovanProcessInterface::ResetSession(const char* sid, int sidLen) {
    DropCachedKey();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    if (sid && sidLen > 0) {
        // Copies up to the first zero byte, the given length or one byte less than the field,
        // whichever comes first. A sidLen of 20 with a zero at position 10 copies 10 bytes.
        const size_t n = strnlen(sid, static_cast<size_t>(sidLen) < sizeof m_sessionInfo.sid - 1
                                           ? static_cast<size_t>(sidLen)
                                           : sizeof m_sessionInfo.sid - 1);
        memcpy(m_sessionInfo.sid, sid, n);
    }
    m_binSessionOrigin = m_binScopeOrigin;
    m_binSessionScopeID = m_binScopeSessionID;
}

void CKestrovanProcessInterface::DropSession() {
    // The wipe below would clear the cached bytes, but the owner names and time of the pair lie
    // outside the record and are reset here.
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

// A clock function set in m_pfnClock takes the place of the system time in the lifetime checks.
time_t CKestrovanProcessInterface::Now() const { return m_pfnClock ? m_pfnClock() : time(nullptr); }

// The age rule of CachedKeyUsable without its scope test. A time of zero means nothing is held,
// and a lifetime of zero minutes or less lets nothing live, not even something stored this second.
bool CKestrovanProcessInterface::WithinLifetime(time_t t) const {
    if (m_nKeyCacheMinutes <= 0 || t == 0) return false;
    const time_t now = Now();
    // The minutes are widened to time_t before multiplying, so the product is not computed in int.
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

// Stricter than SelectionInScope: the certificate fields may still be read after the lifetime has
// passed, the VID random may not.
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

// Expiry takes effect when this is called, not by a timer, which is why the commands that use held
// secrets call it at their start. Kept pages are covered too, so a secret does not outlast its
// time there just because its page is out of scope.
void CKestrovanProcessInterface::DropExpired() {
    for (auto& kept : m_pages) ExpirePage(kept.second);
    if (m_tCacheTime != 0 && !WithinLifetime(m_tCacheTime)) DropCachedKey();
    if (m_tMemTime != 0 && !WithinLifetime(m_tMemTime)) DropMemoryCert();
    if (m_tSelTime != 0 && !WithinLifetime(m_tSelTime)) {
        secureWipe(m_selCertDetail.szProtVIDRandom, sizeof m_selCertDetail.szProtVIDRandom);
        m_selCertDetail.nProtVIDRandomLen = 0;
    }
}
