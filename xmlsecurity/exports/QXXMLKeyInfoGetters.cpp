/*
 * Hands out key-info fields of an opaque handle through C-style out pointers. Each getter tests
 * the handle first, then casts it and copies pointers only, so no text or certificate bytes are
 * duplicated here. A return of 0 means the handle was not null, not that a value was found:
 * callers must test the pointer they receive.
 */
#include "QXXMLKeyInfoGetters.h"

#include "QXXMLErrorCodes.h"
#include "QXXML_XMLSecurity.h"

namespace {

// The cast is unchecked: h must be a non-null pointer to a QXXML_XMLSecurity, so each getter tests
// for null before calling this. The const result limits the getters to reading.
const QXXML_XMLSecurity* handleOf(void* h) { return static_cast<const QXXML_XMLSecurity*>(h); }

}  // namespace

namespace QXXMLKeyInfoGetters {

int subjectName(void* h, char** out) {
    if (!h) return QXXMLCode::kNullHandle;
    // The const_cast only fits the C signature; the text still belongs to the handle, and callers
    // should neither write to it nor free it.
    if (out) *out = const_cast<char*>(handleOf(h)->getSubjectName());
    return QXXMLCode::kOk;
}

// The two out pointers are tested separately, so a caller may ask for the issuer alone or the
// serial number alone by passing null for the other.
int issuerSerial(void* h, char** issuer, char** serial) {
    if (!h) return QXXMLCode::kNullHandle;
    if (issuer) *issuer = const_cast<char*>(handleOf(h)->getIssuer());
    if (serial) *serial = const_cast<char*>(handleOf(h)->getSerialNumber());
    return QXXMLCode::kOk;
}

int certificate(void* h, unsigned char** cert, int* len) {
    if (!h) return QXXMLCode::kNullHandle;
    // Starts as null so that the tests below have a defined value even if getCert leaves it unset.
    unsigned char* p = nullptr;
    const int n = handleOf(h)->getCert(&p);
    if (cert) *cert = p;
    // The length follows the pointer, not getCert's return value: with no certificate, a caller
    // reads 0 whatever n holds. It is also written when cert is null, so the length can be asked
    // for alone.
    if (len) *len = p ? n : 0;
    return QXXMLCode::kOk;
}

// On a null handle *out is left as it was, so callers must look at the return code before using
// it.
int keyName(void* h, char** out) {
    if (!h) return QXXMLCode::kNullHandle;
    if (out) *out = const_cast<char*>(handleOf(h)->getKeyName());
    return QXXMLCode::kOk;
}

}  // namespace QXXMLKeyInfoGetters
