// certificatePolicies: SEQUENCE OF PolicyInformation, kept as the elements'
// encodings in their order.
#pragma once
#include "RPolicyInformation.h"
#include "SequenceOf.h"

class RCertificatePolicies : public SequenceOf {
public:
    RCertificatePolicies();
    explicit RCertificatePolicies(B514Q::ByteString& encoding);
    ~RCertificatePolicies() override;

    int add(RPolicyInformation* policy) { return addRecord(policy); }
};
