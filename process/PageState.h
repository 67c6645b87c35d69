// PageState: what the process library keeps for one page (origin and
// session) between that page's commands: its dialog options, the web
// server's certificate it named, its symmetric and hash algorithms, its
// session identifiers and URL, the serial number of its last NS signing,
// the frame version its server last sent, and its secrets: the session
// record (keys with its server and the cached pair), the NS key and IV, the
// selection record and the memory pair, with the times their lifetimes
// count from. The context holds the state of the page in scope in its own
// fields; when another page's scope begins it keeps the state here, and
// takes the new page's back (or the defaults of a page that has none yet).
#pragma once
#include <ctime>
#include <memory>
#include <vector>

#include "Binary.h"
#include "SelCertDetail.h"
#include "SessionInfo.h"

class PageState {
public:
    PageState();
    ~PageState();
    PageState(const PageState& other);
    PageState& operator=(const PageState& other);

    // Wipes the texts and the secrets and clears the numbers.
    void Wipe();
    // Bytes the state holds: its texts, its secrets and its records.
    size_t KeptBytes() const;

    std::vector<CBinary> texts;
    std::vector<int> numbers;
    std::vector<bool> flags;
    long long wideNumber;
    int frameVerMajor;
    int frameVerMinor;

    // Secrets (null or empty: none), and when the cached pair, the
    // selection and the memory pair were confirmed (0: never).
    std::unique_ptr<tagSESSIONINFO> session;
    time_t cacheTime;
    CBinary nsKey;
    CBinary nsIV;
    std::unique_ptr<tagSELCERTDETAIL> selection;
    time_t selTime;
    CBinary memCert;
    CBinary memPriKey;
    time_t memTime;
    // When the page last left the scope, in the context's count of such
    // moves: the least recently used page of an origin has the lowest.
    unsigned long long useOrder;

private:
    void CopySecrets(const PageState& other);
};
