// DigestAlgorithmIdentifiers: SET OF AlgorithmIdentifier, each element kept as
// its TLV in the order read or added.
#pragma once
#include "RAlgorithmIdentifier.h"
#include "SetOf.h"

class RDigestAlgorithmIdentifiers : public SetOf {
public:
    RDigestAlgorithmIdentifiers();
    explicit RDigestAlgorithmIdentifiers(B514Q::ByteString& encoding);
    ~RDigestAlgorithmIdentifiers() override;

    int add(RAlgorithmIdentifier* algorithm) { return addRecord(algorithm); }
};
