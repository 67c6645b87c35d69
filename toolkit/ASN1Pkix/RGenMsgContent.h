// GenMsgContent (and GenRepContent, which has the same form): SEQUENCE OF
// InfoTypeAndValue, each entry kept as its DER; callers decode an entry with
// RInfoTypeAndValue.
#pragma once
#include "RInfoTypeAndValue.h"
#include "SequenceOf.h"

class RGenMsgContent : public SequenceOf {
public:
    RGenMsgContent();
    explicit RGenMsgContent(B514Q::ByteString& encoding);
    ~RGenMsgContent() override;

    // 1 when the entry fails to encode (label "data"), 2 when it cannot be
    // appended (label "m_sequence").
    int add(RInfoTypeAndValue* entry) { return addRecord(entry); }
};
