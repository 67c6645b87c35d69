// Helpers of the certificate exports that other export families share: the
// loaded certificate's release for QXTK_API_Finish, the caller-buffer rule of
// every text getter, and the kind and size of a public key.
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

class ApiCall;

// Frees the context's loaded certificate, if any, and clears the field.
void releaseLoadedCert(QXTOOLKIT_CTX* ctx);

// Hands a text out through a caller's buffer: needed (the text's length + 1,
// or more where a getter counts more) above bufLen gives the stored 1005
// naming `name`; otherwise the first length + 1 bytes are cleared and the
// text copied in. 0 or 1005.
unsigned int putText(ApiCall& call, int line, const B514Q::ByteString& text, long needed, int bufLen, char* buf,
                     const char* name);

// What the certificate texts show of a SubjectPublicKeyInfo: the kind of
// key, its algorithm OID text (blanks between the arcs) and for RSA the
// modulus length, for KCDSA the length of p in octets (a sign octet not
// counted), for EC the named curve's OID text.
struct KeyShape {
    enum Kind { kRsa, kEc, kKcdsa, kOther } kind = kOther;
    B514Q::ByteString oid;
    long octets = 0;
    B514Q::ByteString curve;
};

// 0, or 1 with the failing reader's error chain in *chain.
int keyShape(B514Q::ByteString& spki, KeyShape* shape, B514Q::ByteString* chain);

}  // namespace qxtk
