// SignerInfos: SET OF SignerInfo, each element the TLV of one signer info, in
// the order read or added.
#pragma once
#include "RSignerInfo.h"
#include "SetOf.h"

class RSignerInfos : public SetOf {
public:
    RSignerInfos();
    explicit RSignerInfos(B514Q::ByteString& encoding);
    ~RSignerInfos() override;

    int add(RSignerInfo* signerInfo) { return addRecord(signerInfo); }
};
