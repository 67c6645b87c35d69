// The entry points of the certificate selection window that libCertolan
// exports with C linkage: the GUI loop, the selection from any thread, the
// selection on a window of its own, and the debug log.
#pragma once
#include "SelectCertRecords.h"

extern "C" {
// Creates the application object and the selection window unless they exist
// and runs the GUI loop on the calling thread; 1007 when no GUI can start.
int ShowUserCertInit(int argc, char** argv);
// Has the user choose a certificate on the GUI thread and waits for it: 0
// with out filled, -1 when cancelled or closed (out untouched), 1001 for a
// missing record, 1007 when no GUI can start, or the list's set-up code.
// reserved may carry a tagREQUESTORIGIN.
int ShowUserCert(int argc, char** argv, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                 tagEXTRAOPTION* extra, tagSELCERTINFO* out);
// The same on a window made for the one call.
int ShowUserCert_T(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved, tagEXTRAOPTION* extra,
                   tagSELCERTINFO* out);
// One debug line (see DebugLog).
void LOG_LEVEL(const char* level, const char* sourceFile, long line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
}
