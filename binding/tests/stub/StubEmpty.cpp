// A back-end stand-in that offers only the context calls: every operation
// of the binding finds its entry missing.
#include "StubRecorder.h"

#ifdef STUB_PREFIX_QXTK
#define STUB_NAME(x) QXTK_##x
#define STUB_TEXT(x) "QXTK_" #x
#else
#define STUB_NAME(x) GPKI_##x
#define STUB_TEXT(x) "GPKI_" #x
#endif

extern "C" {
STUB_EXPORT unsigned int STUB_NAME(API_Init)(void** a0, char* a1) { return StubInit(STUB_TEXT(API_Init), a0, a1); }
STUB_EXPORT unsigned int STUB_NAME(API_Finish)(void** a0) { return StubFinish(STUB_TEXT(API_Finish), a0); }
STUB_EXPORT unsigned int STUB_NAME(API_GetErrInfo)(void* a0, int a1, char* a2) { return StubErrInfo(a0, a1, a2); }
}
