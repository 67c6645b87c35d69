// OtherPrimeInfos: SEQUENCE OF OtherPrimeInfo, kept as the elements' TLVs.
#pragma once
#include "ROtherPrimeInfo.h"
#include "SequenceOf.h"

class ROtherPrimeInfos : public SequenceOf {
public:
    ROtherPrimeInfos();
    explicit ROtherPrimeInfos(B514Q::ByteString& encoding);
    ~ROtherPrimeInfos() override;

    int add(ROtherPrimeInfo* info) { return addRecord(info); }
};
