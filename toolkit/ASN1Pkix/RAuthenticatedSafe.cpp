#include "RAuthenticatedSafe.h"

RAuthenticatedSafe::RAuthenticatedSafe() { m_pszClassName = "RAuthenticatedSafe"; }

RAuthenticatedSafe::RAuthenticatedSafe(B514Q::ByteString& encoding) : RAuthenticatedSafe() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAuthenticatedSafe::~RAuthenticatedSafe() {}
