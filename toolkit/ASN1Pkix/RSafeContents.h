// SafeContents (PKCS#12): SEQUENCE OF SafeBag, kept as the elements' TLVs;
// each is decoded with RSafeBag.
#pragma once
#include "RSafeBag.h"
#include "SequenceOf.h"

class RSafeContents : public SequenceOf {
public:
    RSafeContents();
    explicit RSafeContents(B514Q::ByteString& encoding);
    ~RSafeContents() override;

    int add(RSafeBag* bag) { return addRecord(bag); }
};
