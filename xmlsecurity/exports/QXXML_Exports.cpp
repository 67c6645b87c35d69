// The library's exports of C linkage over QXXML_XMLSecurity. Every export but
// init, initSetlocale, Finish and Free answers a null handle with 10100.
#include <cstdlib>
#include <new>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "QXXMLErrorCodes.h"

namespace {

// The cast back must name the very class that init created. QXXML_XMLSecurity has two bases, so
// casting the void pointer to one of them could give a wrong address. Nothing checks that h really
// is a handle.
QXXML_XMLSecurity* handleOf(void* h) { return static_cast<QXXML_XMLSecurity*>(h); }

}  // namespace

extern "C" {

// The caller's pointer must be null on entry: whatever else it holds counts as a live handle and
// is refused, so that no handle is overwritten and lost.
int QXTK_XMLAPI_init(void** phHandle) {
    if (!phHandle) return QXXMLCode::kNullArgument;
    if (*phHandle) return QXXMLCode::kHandleInUse;
    // The constructor throws when the libraries cannot be initialised, and no exception may leave
    // a function called from C. The assignment happens after construction, so a throw leaves
    // *phHandle null.
    try {
        *phHandle = new QXXML_XMLSecurity();
    } catch (...) {
        return QXXMLCode::kNullArgument;
    }
    return 0;
}

int QXTK_XMLAPI_initSetlocale(void** phHandle, char* /*locale: has no effect*/) {
    return QXTK_XMLAPI_init(phHandle);
}

// Destroys the handle with the buffers it lent out. The XML libraries stay initialised for the
// next handle; the destructor only lowers a counter.
int QXTK_XMLAPI_Finish(void** phHandle) {
    if (!phHandle || !*phHandle) return QXXMLCode::kNullHandle;
    delete handleOf(*phHandle);
    return 0;
}

// Lends the handle's own buffer. Without a result the call still returns 0 and leaves out and len
// untouched, so the caller should preset both. Either may be null if not wanted.
int QXTK_XMLAPI_GetXMLDocument(void* h, char** out, int* len) {
    if (!h) return QXXMLCode::kNullHandle;
    QXXML_XMLSecurity* x = handleOf(h);
    if (x->getXMLDocument()) {
        if (out) *out = const_cast<char*>(x->getXMLDocument());
        if (len) *len = x->getXMLDocumentLength();
    }
    return 0;
}

// Takes blocks from malloc only. Pointers lent by the getters belong to the handle, which frees
// them itself; passing one here would free it twice.
void QXTK_XMLAPI_Free(void** p) {
    if (p && *p) {
        std::free(*p);
        *p = nullptr;
    }
}

int QXTK_XMLAPI_GetVersion(void* h, int len, char* buf) {
    if (!h) return QXXMLCode::kNullHandle;
    if (!buf) return QXXMLCode::kNullArgument;
    QXXML_XMLSecurity::copyByRule(handleOf(h)->getVersion(), len, buf);
    return 0;
}

// Works without a handle too: a caller whose init failed gets the fixed initialisation text along
// with 10100.
int QXTK_XMLAPI_GetErrInfo(void* h, int len, char* buf) {
    if (!buf) return h ? QXXMLCode::kNullArgument : QXXMLCode::kNullHandle;
    if (!h) {
        QXXML_XMLSecurity::copyByRule(QXXML_XMLSecurity::kNotInitialised, len, buf);
        return QXXMLCode::kNullHandle;
    }
    QXXML_XMLSecurity::copyByRule(handleOf(h)->getLastErrorMsg(), len, buf);
    return 0;
}

int QXTK_XMLAPI_VerifyCert(void* h, unsigned char* cert, int certLen) {
    if (!h) return QXXMLCode::kNullHandle;
    if (!cert || certLen <= 0) return QXXMLCode::kNullArgument;
    return handleOf(h)->verifyCert(cert, certLen);
}

// A failure hands out a null key and length 0; the previous key stays in the
// handle until it is replaced or the handle is destroyed.
int QXTK_XMLAPI_DecryptPriKey(void* h, char* password, unsigned char* encKey, int encKeyLen, unsigned char** out,
                              int* outLen) {
    if (!h) return QXXMLCode::kNullHandle;
    if (!out) return QXXMLCode::kNullArgument;
    QXXML_XMLSecurity* x = handleOf(h);
    int len = 0;
    // On a failure decryptPriKey leaves the earlier key in place, so getPriKeyInfo would return
    // that stale key; the tests of rc below keep it from the caller.
    const int rc = x->decryptPriKey(password, encKey, encKeyLen, &len);
    *out = rc == 0 ? x->getPriKeyInfo() : nullptr;
    if (outLen) *outLen = rc == 0 ? len : 0;
    return rc;
}

// A null password means the key is already decrypted. With a certificate the random value is
// encrypted for it first; without one it is only encoded. Either way *out is zero-terminated
// Base64 text owned by the handle.
int QXTK_XMLAPI_GetRandomFromPriKey(void* h, char* password, unsigned char* encKey, int encKeyLen,
                                    unsigned char* cert, int certLen, char** out) {
    if (!h) return QXXMLCode::kNullHandle;
    if (!out) return QXXMLCode::kNullArgument;
    QXXML_XMLSecurity* x = handleOf(h);
    const int rc = x->getRandomFromPriKey(password, encKey, encKeyLen, cert, certLen);
    *out = rc == 0 ? x->getPriKeyEncRandom() : nullptr;
    return rc;
}

void QXXML_Sleep(int) {}

}  // extern "C"
