// CertReqMessages: SEQUENCE OF CertReqMsg, each request kept as its DER; a
// caller decodes one with RCertReqMsg. The size is not checked.
#pragma once
#include "RCertReqMsg.h"
#include "SequenceOf.h"

class RCertReqMessages : public SequenceOf {
public:
    RCertReqMessages();
    explicit RCertReqMessages(B514Q::ByteString& encoding);
    ~RCertReqMessages() override;

    // 1 when the request fails to encode (label "data"), 2 when it cannot be
    // appended (label "m_sequence").
    int add(RCertReqMsg* request) { return addRecord(request); }
};
