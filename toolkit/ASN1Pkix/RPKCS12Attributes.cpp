#include "RPKCS12Attributes.h"

RPKCS12Attributes::RPKCS12Attributes() { m_pszClassName = "RPKCS12Attributes"; }

RPKCS12Attributes::RPKCS12Attributes(B514Q::ByteString& encoding) : RPKCS12Attributes() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPKCS12Attributes::~RPKCS12Attributes() {}
