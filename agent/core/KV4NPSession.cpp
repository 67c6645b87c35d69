#include "KV4NPSession.h"

#include <cstring>

#include "SecureWipe.h"

_tKV4NPSESSION::_tKV4NPSESSION()
    : tLastAccess(0), nTimeout(0), nE2EKeyLen(0), nE2EIvLen(0), szE2ESessionID(), byE2EKey(), byE2EIv(),
      pInterface(nullptr) {}

_tKV4NPSESSION::~_tKV4NPSESSION() {
    secureWipe(byE2EKey, sizeof byE2EKey);
    secureWipe(byE2EIv, sizeof byE2EIv);
    secureWipe(szE2ESessionID, sizeof szE2ESessionID);
    binyBridgeResult.zeroEmpty();
}

void _tKV4NPSESSION::setE2ESessionID(const char* text) {
    memset(szE2ESessionID, 0, sizeof szE2ESessionID);
    if (!text) return;
    size_t n = strnlen(text, sizeof szE2ESessionID);
    if (n == 0 || n >= sizeof szE2ESessionID) return;
    memcpy(szE2ESessionID, text, n);
}
