#include "RRelativeDistinguishedName.h"

RRelativeDistinguishedName::RRelativeDistinguishedName() { m_pszClassName = "RRelativeDistinguishedName"; }

RRelativeDistinguishedName::RRelativeDistinguishedName(B514Q::ByteString& encoding) : RRelativeDistinguishedName() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRelativeDistinguishedName::~RRelativeDistinguishedName() {}
