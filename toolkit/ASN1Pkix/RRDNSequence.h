// RDNSequence (Name): the RDNs from the root down, each kept as its SET TLV.
#pragma once
#include "RRelativeDistinguishedName.h"
#include "SequenceOf.h"

class RRDNSequence : public SequenceOf {
public:
    RRDNSequence();
    explicit RRDNSequence(B514Q::ByteString& encoding);
    ~RRDNSequence() override;

    int add(RRelativeDistinguishedName* rdn) { return addRecord(rdn); }
    void setNullDN() { clear(); }
    bool isNullDN() const { return count() == 0; }
};
