#include "RControls.h"

RControls::RControls() { m_pszClassName = "RControls"; }

RControls::RControls(B514Q::ByteString& encoding) : RControls() { m_nErrorCode = fromASN1Object(encoding); }

RControls::~RControls() {}
