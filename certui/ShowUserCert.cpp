// The exported entry points of the selection window (see CertuiExports.h).
#include "CertuiExports.h"
#include "SelectionHost.h"

extern "C" int ShowUserCertInit(int argc, char** argv) { return SelectionHost::Instance().Init(argc, argv); }

// The two leading arguments are ignored. Blocks until the selection in the shared window ends; 0
// means the result record was filled.
extern "C" int ShowUserCert(int, char**, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                            tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    return SelectionHost::Instance().Select(init, load, reserved, extra, out, false);
}

// Same path, but the window is created for this call and deleted before it returns.
extern "C" int ShowUserCert_T(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved, tagEXTRAOPTION* extra,
                              tagSELCERTINFO* out) {
    return SelectionHost::Instance().Select(init, load, reserved, extra, out, true);
}
