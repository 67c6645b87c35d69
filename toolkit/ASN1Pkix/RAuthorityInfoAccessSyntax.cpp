#include "RAuthorityInfoAccessSyntax.h"

RAuthorityInfoAccessSyntax::RAuthorityInfoAccessSyntax() { m_pszClassName = "RAuthorityInfoAccessSyntax"; }

RAuthorityInfoAccessSyntax::RAuthorityInfoAccessSyntax(B514Q::ByteString& encoding) : RAuthorityInfoAccessSyntax() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAuthorityInfoAccessSyntax::~RAuthorityInfoAccessSyntax() {}
