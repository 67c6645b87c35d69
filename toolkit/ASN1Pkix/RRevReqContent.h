// RevReqContent: SEQUENCE OF RevDetails, the content of the rr body; the
// elements are kept as their DER in order.
#pragma once
#include "RRevDetails.h"
#include "SequenceOf.h"

class RRevReqContent : public SequenceOf {
public:
    RRevReqContent();
    explicit RRevReqContent(B514Q::ByteString& encoding);
    ~RRevReqContent() override;

    // 1 when the details fail to encode (label "data"), 2 when appending fails.
    int add(RRevDetails* details) { return addRecord(details, 2); }
};
