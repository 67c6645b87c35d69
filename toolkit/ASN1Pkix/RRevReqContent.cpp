#include "RRevReqContent.h"

RRevReqContent::RRevReqContent() { m_pszClassName = "RRevReqContent"; }

RRevReqContent::RRevReqContent(B514Q::ByteString& encoding) : RRevReqContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRevReqContent::~RRevReqContent() {}
