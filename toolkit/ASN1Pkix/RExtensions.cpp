#include "RExtensions.h"

RExtensions::RExtensions() { m_pszClassName = "RExtensions"; }

RExtensions::RExtensions(B514Q::ByteString& encoding) : RExtensions() { m_nErrorCode = fromASN1Object(encoding); }

RExtensions::~RExtensions() {}
