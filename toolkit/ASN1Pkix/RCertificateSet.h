// CertificateSet: SET OF CertificateChoices, each element kept as its TLV in
// the order read or added (never sorted).
#pragma once
#include "RCertificateChoices.h"
#include "SetOf.h"

class RCertificateSet : public SetOf {
public:
    RCertificateSet();
    explicit RCertificateSet(B514Q::ByteString& encoding);
    ~RCertificateSet() override;

    // 1 both when the element does not encode and when appending fails.
    int add(RCertificateChoices* choice) { return addRecord(choice, 1); }
};
