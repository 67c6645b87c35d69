#include "RGeneralNames.h"

RGeneralNames::RGeneralNames() { m_pszClassName = "RGeneralNames"; }

RGeneralNames::RGeneralNames(B514Q::ByteString& encoding) : RGeneralNames() { m_nErrorCode = fromASN1Object(encoding); }

RGeneralNames::~RGeneralNames() {}
