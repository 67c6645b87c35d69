#include "RCertReqMessages.h"

RCertReqMessages::RCertReqMessages() { m_pszClassName = "RCertReqMessages"; }

RCertReqMessages::RCertReqMessages(B514Q::ByteString& encoding) : RCertReqMessages() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertReqMessages::~RCertReqMessages() {}
