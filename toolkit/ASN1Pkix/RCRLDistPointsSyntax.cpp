#include "RCRLDistPointsSyntax.h"

RCRLDistPointsSyntax::RCRLDistPointsSyntax() { m_pszClassName = "RCRLDistPointsSyntax"; }

RCRLDistPointsSyntax::RCRLDistPointsSyntax(B514Q::ByteString& encoding) : RCRLDistPointsSyntax() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCRLDistPointsSyntax::~RCRLDistPointsSyntax() {}
