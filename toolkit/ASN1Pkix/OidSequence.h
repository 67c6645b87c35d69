// A SEQUENCE OF OBJECT IDENTIFIER filled from OID text (the purposes of an
// extended key usage, the subject usage of a trust list): the one append both
// lists make. The list records its own entry from what this returns, so that
// the entry names the list.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1Sequence.h"

namespace qx {

struct OidAppend {
    int code = 0;             // 0, or 1 no OID text, 2 not encodable, 3 not appended
    const char* label = "";   // the entry's label
    B514Q::ByteString inner;  // the entry's inner text
};

// Encodes `oid` into `encoded` (as it stands, also on failure) and appends it
// to `list`.
inline OidAppend appendOidText(const char* oid, ASN1Sequence& list, B514Q::ByteString& encoded) {
    OidAppend r;
    ASN1ObjectIdentifier asnOid;
    if (!oid || asnOid.setOID(oid) != 0) {
        r.code = 1;
        r.label = "oid";
        r.inner = oid ? static_cast<const char*>(asnOid.getErrorInfo()) : "The argument is NULL pointer.";
        return r;
    }
    encoded = asnOid.toASN1Object();
    if (asnOid.getErrorCode() != 0) {
        r.code = 2;
        r.label = "oid";
        r.inner = asnOid.getErrorInfo();
        return r;
    }
    if (list.addComponent(encoded, -1) != 0) {
        r.code = 3;
        r.label = "m_sequence";
        r.inner = list.getErrorInfo();
    }
    return r;
}

}  // namespace qx
