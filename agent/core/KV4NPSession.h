// _tKV4NPSESSION: one browser page's session: when it was last used, how long
// it may stay idle, and its end-to-end state.
#pragma once
#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

#include "Binary.h"
#include "SelectCertRecords.h"

class CKestrovanInterface;

struct _tKV4NPSESSION {
    time_t tLastAccess;
    unsigned long long nUseOrder;       // order of the last use among all sessions (ties of tLastAccess)
    int nTimeout;                       // minutes, 1 .. kMaxTimeoutMinutes
    int nE2EKeyLen;
    int nE2EIvLen;
    char szE2ESessionID[128];
    unsigned char byE2EKey[20];
    unsigned char byE2EIv[20];
    CKestrovanInterface* pInterface;    // the shared process-library bridge; not owned
    // A command of this page has gone, or is on its way, to the back end:
    // only then does the back end keep anything for the page, and is told
    // of its end. Set with the request's lookup, under the agent mutex.
    bool bBackEndUse;
    // The return data of this page's last process-library command (what
    // GetReturnData answers); read and written under the command lock.
    CBinary binyBridgeResult;
    // The language of the process library's windows for this page, as the
    // library's "LanguageType" (what the page's SetLanguageOption chose; 0,
    // the library's default, when it chose none).
    int nLanguageType;

    // The PKI adapter's state of this page. The adapters' toolkit contexts are
    // shared by every page; each command of a page runs on the page's own
    // selection, options and content key, loaded before it and kept after it.
    // The two large records exist only once the page has one (null: none).
    std::unique_ptr<tagSELCERTINFO> pkiSelCert;          // the page's last selection
    time_t tPkiSelCert;                                  // when it was made; 0: none
    std::unique_ptr<tagLOADSELECTCERTOPTION> pkiLoadOpt; // the page's certificate-load options
    CBinary binyPkiResult;              // the PKI adapter's result of the page's last command
    int nPkiRsaVersion;                 // RSA scheme bits the page chose (0: none)
    int nPkiHashAlgo;                   // hash the page chose (0: none)
    int nPkiSymAlg;                     // content cipher code; 0: no key of its own
    int nPkiKeyLen;
    int nPkiIvLen;
    unsigned char byPkiKey[32];
    unsigned char byPkiIv[32];

    // The CAPI adapter's content key and IV of this page.
    int nCapiSymAlg;                    // 0: no key of its own
    int nCapiKeyLen;
    int nCapiIvLen;
    unsigned char byCapiKey[32];
    unsigned char byCapiIv[32];

    // The XML adapter's state of this page: its selection with its time, its
    // certificate-load options and its XML settings (XPath, canonicalisation
    // URI, third setting), kept only once the page set them.
    std::unique_ptr<tagSELCERTINFO> xmlSelCert;
    time_t tXmlSelCert;                                  // 0: none
    std::unique_ptr<tagLOADSELECTCERTOPTION> xmlLoadOpt;
    bool bXmlSettings;
    CBinary binyXmlXPath;
    CBinary binyXmlC14NMethod;
    CBinary binyXmlOption;

    _tKV4NPSESSION();
    ~_tKV4NPSESSION();
    _tKV4NPSESSION(const _tKV4NPSESSION&) = delete;
    _tKV4NPSESSION& operator=(const _tKV4NPSESSION&) = delete;

    // Wipe the PKI selection, the PKI state as a whole, the CAPI key.
    void wipePkiSelection();
    void wipePki();
    void wipeCapi();
    // Wipe the XML selection, the XML state as a whole.
    void wipeXmlSelection();
    void wipeXml();

    // Clears the field; copies text when it is non-empty and at most 127 bytes.
    void setE2ESessionID(const char* text);

    // The largest timeout whose value in seconds fits a 32-bit signed integer.
    static const int kMaxTimeoutMinutes = 35791394;

    // What a page keeps between its commands is bounded, whatever its
    // timeout; what a command answers is not. An adapter's or the process
    // library's result is kept up to kMaxKeptResult bytes (a larger one is
    // answered and not kept), each XML setting up to kMaxKeptSetting (a
    // larger one is refused), and all that the sessions of one origin keep
    // together (keptBytes) kMaxOriginKept: past it, the origin's least
    // recently used other sessions end.
    static constexpr size_t kMaxKeptResult = size_t(4) << 20;
    static constexpr size_t kMaxKeptSetting = size_t(64) << 10;
    static constexpr size_t kMaxOriginKept = size_t(16) << 20;
    // Bytes the record keeps for its page: its texts, results and records
    // (the fixed part and the SessionID, which keys it, counted by the
    // table).
    size_t keptBytes() const;
    // keptBytes as last counted, under the command lock, after the page's
    // command or an end of its state: what the session table weighs against
    // the origin's total without that lock.
    std::atomic<size_t> nKeptCount;
    void countKept() { nKeptCount.store(keptBytes(), std::memory_order_relaxed); }
    // The refusal of a value over its bound: "ERR_INVALID_INPUT <what> of
    // <n> bytes: a page keeps at most <bound> (the pages of an origin
    // <originBound> in all)".
    static std::string refusal(const char* what, size_t n, size_t bound, size_t originBound = kMaxOriginKept);

    // An adapter's state after a command goes into one of the page's slots.
    // The records are made on first need; a failed allocation keeps nothing.
    // Load options are kept once they differ from none (or a record exists).
    static void keepLoadOptions(std::unique_ptr<tagLOADSELECTCERTOPTION>& slot,
                                const tagLOADSELECTCERTOPTION& options);
    // A selection made at `now` (a zero clock counts as 1: 0 means none).
    static void keepSelection(std::unique_ptr<tagSELCERTINFO>& slot, time_t* when, const tagSELCERTINFO& info,
                              time_t now);
};
