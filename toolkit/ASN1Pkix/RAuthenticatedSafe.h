// AuthenticatedSafe (PKCS#12): SEQUENCE OF ContentInfo, kept as the
// elements' TLVs; each is decoded with RContentInfo.
#pragma once
#include "RContentInfo.h"
#include "SequenceOf.h"

class RAuthenticatedSafe : public SequenceOf {
public:
    RAuthenticatedSafe();
    explicit RAuthenticatedSafe(B514Q::ByteString& encoding);
    ~RAuthenticatedSafe() override;

    int add(RContentInfo* contentInfo) { return addRecord(contentInfo); }
};
