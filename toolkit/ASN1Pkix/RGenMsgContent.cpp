#include "RGenMsgContent.h"

RGenMsgContent::RGenMsgContent() { m_pszClassName = "RGenMsgContent"; }

RGenMsgContent::RGenMsgContent(B514Q::ByteString& encoding) : RGenMsgContent() {
    m_nErrorCode = fromASN1Object(encoding);
}

RGenMsgContent::~RGenMsgContent() {}
