// _tKV4NPSESSION: one browser page's session: when it was last used, how long
// it may stay idle, and its end-to-end state.
#pragma once
#include <ctime>

#include "Binary.h"

class CKestrovanInterface;

struct _tKV4NPSESSION {
    time_t tLastAccess;
    int nTimeout;                       // minutes, 1 .. kMaxTimeoutMinutes
    int nE2EKeyLen;
    int nE2EIvLen;
    char szE2ESessionID[128];
    unsigned char byE2EKey[20];
    unsigned char byE2EIv[20];
    CKestrovanInterface* pInterface;    // the shared process-library bridge; not owned
    // The return data of this page's last process-library command (what
    // GetReturnData answers); read and written under the command lock.
    CBinary binyBridgeResult;

    _tKV4NPSESSION();
    ~_tKV4NPSESSION();
    _tKV4NPSESSION(const _tKV4NPSESSION&) = delete;
    _tKV4NPSESSION& operator=(const _tKV4NPSESSION&) = delete;

    // Clears the field; copies text when it is non-empty and at most 127 bytes.
    void setE2ESessionID(const char* text);

    // The largest timeout whose value in seconds fits a 32-bit signed integer.
    static const int kMaxTimeoutMinutes = 35791394;
};
