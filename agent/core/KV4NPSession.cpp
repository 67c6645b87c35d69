/*
 * Starts a page's session record blank, stores in it what commands leave behind, and overwrites
 * its keys and selections before their memory is released. The wipes nest: the whole PKI and XML
 * wipes begin with their selection wipe, and the destructor runs them all. Nothing here takes a
 * lock, so callers must serialise access.
 */
#include "KV4NPSession.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "SecureWipe.h"

_tKV4NPSESSION::_tKV4NPSESSION()
    : tLastAccess(0), nUseOrder(0), nTimeout(0), nE2EKeyLen(0), nE2EIvLen(0), szE2ESessionID(), byE2EKey(), byE2EIv(),
      pInterface(nullptr), bBackEndUse(false), nLanguageType(0), pkiSelCert(), tPkiSelCert(0), pkiLoadOpt(), nPkiRsaVersion(0), nPkiHashAlgo(0),
      nPkiSymAlg(0), nPkiKeyLen(0), nPkiIvLen(0),
      byPkiKey(), byPkiIv(), nCapiSymAlg(0), nCapiKeyLen(0), nCapiIvLen(0), byCapiKey(), byCapiIv(), xmlSelCert(), tXmlSelCert(0), xmlLoadOpt(), bXmlSettings(false),
      nKeptCount(0) {}

_tKV4NPSESSION::~_tKV4NPSESSION() {
    wipePki();
    wipeCapi();
    wipeXml();
    secureWipe(byE2EKey, sizeof byE2EKey);
    secureWipe(byE2EIv, sizeof byE2EIv);
    secureWipe(szE2ESessionID, sizeof szE2ESessionID);
    binyBridgeResult.zeroEmpty();
    binyPkiResult.zeroEmpty();
}

// The field is cleared first, so text must not point into it. 127 bytes fit with their terminator;
// at 128 strnlen returns the field's size and the field stays empty instead of holding a cut ID.
void _tKV4NPSESSION::setE2ESessionID(const char* text) {
    memset(szE2ESessionID, 0, sizeof szE2ESessionID);
    if (!text) return;
    size_t n = strnlen(text, sizeof szE2ESessionID);
    if (n == 0 || n >= sizeof szE2ESessionID) return;
    memcpy(szE2ESessionID, text, n);
}

void _tKV4NPSESSION::wipePkiSelection() {
    // Wiped before the reset, since freeing memory does not clear it.
    if (pkiSelCert) secureWipe(pkiSelCert.get(), sizeof *pkiSelCert);
    pkiSelCert.reset();
    tPkiSelCert = 0;
}

// Leaves binyPkiResult alone; the destructor empties that.
void _tKV4NPSESSION::wipePki() {
    wipePkiSelection();
    if (pkiLoadOpt) secureWipe(pkiLoadOpt.get(), sizeof *pkiLoadOpt);
    pkiLoadOpt.reset();
    secureWipe(byPkiKey, sizeof byPkiKey);
    secureWipe(byPkiIv, sizeof byPkiIv);
    nPkiSymAlg = nPkiKeyLen = nPkiIvLen = 0;
    nPkiRsaVersion = nPkiHashAlgo = 0;
}

void _tKV4NPSESSION::wipeCapi() {
    secureWipe(byCapiKey, sizeof byCapiKey);
    secureWipe(byCapiIv, sizeof byCapiIv);
    nCapiSymAlg = nCapiKeyLen = nCapiIvLen = 0;
}

void _tKV4NPSESSION::wipeXmlSelection() {
    if (xmlSelCert) secureWipe(xmlSelCert.get(), sizeof *xmlSelCert);
    xmlSelCert.reset();
    tXmlSelCert = 0;
}

void _tKV4NPSESSION::wipeXml() {
    wipeXmlSelection();
    if (xmlLoadOpt) secureWipe(xmlLoadOpt.get(), sizeof *xmlLoadOpt);
    xmlLoadOpt.reset();
    bXmlSettings = false;
    binyXmlXPath.zeroEmpty();
    binyXmlC14NMethod.zeroEmpty();
    binyXmlOption.zeroEmpty();
}

void _tKV4NPSESSION::keepLoadOptions(std::unique_ptr<tagLOADSELECTCERTOPTION>& slot,
                                     const tagLOADSELECTCERTOPTION& options) {
    static const tagLOADSELECTCERTOPTION kNoOptions = {};
    // Blank options create no record, but they do overwrite an existing one, so a page can return
    // to having none.
    if (!slot && memcmp(&options, &kNoOptions, sizeof options) == 0) return;
    if (!slot) slot.reset(new (std::nothrow) tagLOADSELECTCERTOPTION());
    if (slot) memcpy(slot.get(), &options, sizeof options);
}

void _tKV4NPSESSION::keepSelection(std::unique_ptr<tagSELCERTINFO>& slot, time_t* when, const tagSELCERTINFO& info,
                                   time_t now) {
    if (!slot) slot.reset(new (std::nothrow) tagSELCERTINFO());
    // Leaving here keeps the time unchanged, so a failed allocation never dates a selection that
    // was not stored.
    if (!slot) return;
    memcpy(slot.get(), &info, sizeof info);
    *when = now ? now : 1;
}

// Counts only what varies: a 1000-byte PKI result with an XML selection gives 1000 plus the size
// of one tagSELCERTINFO. The key arrays are part of every record and are left out.
size_t _tKV4NPSESSION::keptBytes() const {
    auto bytes = [](const CBinary& b) { return b.m_pData && b.m_nLength > 0 ? static_cast<size_t>(b.m_nLength) : 0; };
    size_t n = bytes(binyBridgeResult) + bytes(binyPkiResult) + bytes(binyXmlXPath) + bytes(binyXmlC14NMethod) +
               bytes(binyXmlOption);
    if (pkiSelCert) n += sizeof *pkiSelCert;
    if (pkiLoadOpt) n += sizeof *pkiLoadOpt;
    if (xmlSelCert) n += sizeof *xmlSelCert;
    if (xmlLoadOpt) n += sizeof *xmlLoadOpt;
    return n;
}

std::string _tKV4NPSESSION::refusal(const char* what, size_t n, size_t bound, size_t originBound) {
    // Large enough for the longest text: 84 fixed characters, a name cut to 40 and three 20-digit
    // numbers make 184, plus the terminator.
    char text[192];
    snprintf(text, sizeof text,
             "ERR_INVALID_INPUT %.40s of %zu bytes: a page keeps at most %zu (the pages of an origin %zu in all)", what,
             n, bound, originBound);
    return text;
}
