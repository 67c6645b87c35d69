#include "RAttributes.h"

RAttributes::RAttributes() { m_pszClassName = "RAttributes"; }

RAttributes::RAttributes(B514Q::ByteString& encoding) : RAttributes() { m_nErrorCode = fromASN1Object(encoding); }

RAttributes::~RAttributes() {}
