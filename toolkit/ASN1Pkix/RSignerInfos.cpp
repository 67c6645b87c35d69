#include "RSignerInfos.h"

RSignerInfos::RSignerInfos() { m_pszClassName = "RSignerInfos"; }

RSignerInfos::RSignerInfos(B514Q::ByteString& encoding) : RSignerInfos() { m_nErrorCode = fromASN1Object(encoding); }

RSignerInfos::~RSignerInfos() {}
