// CRLDistributionPoints (a certificate extension value): SEQUENCE OF
// DistributionPoint, kept as the points' encodings in their order (decode each
// with RDistributionPoint).
#pragma once
#include "RDistributionPoint.h"
#include "SequenceOf.h"

class RCRLDistPointsSyntax : public SequenceOf {
public:
    RCRLDistPointsSyntax();
    explicit RCRLDistPointsSyntax(B514Q::ByteString& encoding);
    ~RCRLDistPointsSyntax() override;

    int add(RDistributionPoint* point) { return addRecord(point); }
};
