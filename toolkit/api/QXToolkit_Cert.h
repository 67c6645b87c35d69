// Helpers of the certificate exports that other export families share: the
// loaded certificate's release for QXTK_API_Finish, and the caller-buffer
// rule of every text getter.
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

}  // namespace qxtk
