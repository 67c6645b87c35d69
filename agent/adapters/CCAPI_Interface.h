// CCAPI_Interface: the CAPI_ commands on a toolkit context of its own:
// opening it, a random identifier, enveloping for a recipient certificate and
// encryption with the key of the last envelope. Failures are reported by the
// code alone, with an empty result.
#pragma once
#include "Binary.h"

struct _tKV4NPSESSION;

class CCAPI_Interface {
public:
    CCAPI_Interface();
    ~CCAPI_Interface();
    CCAPI_Interface(const CCAPI_Interface&) = delete;
    CCAPI_Interface& operator=(const CCAPI_Interface&) = delete;

    int Init(CBinary& a, CBinary& b, CBinary& c, int n);
    int GetGUID(CBinary& unused);
    int SealForE2E(CBinary& certPem, CBinary& data, CBinary& unused);
    int EncryptForE2E(CBinary& data);
    CBinary& GetResultData() { return m_binyCAPIResult; }

    // The page's content key goes into the shared context before one of its
    // commands and comes back into its record after it; the context then holds
    // no key. A page without a key of its own leaves the context without one.
    void LoadSession(const _tKV4NPSESSION& session);
    void StoreSession(_tKV4NPSESSION* session);

    void* m_pContext;
    CBinary m_binyCAPIResult;

    static const int kNotInitialised = 1001;
    static const int kCipherSeed = 48;
    static const int kEnvelopeMask = 515;
};
