#pragma once
#include "ASN1Sequence.h"

// SET and SET OF: the same machinery as SEQUENCE with tag 17. Components stay
// in the order decoded or added; they are never sorted.
class ASN1Set : public ASN1Sequence {
public:
    ASN1Set();
    explicit ASN1Set(B514Q::ByteString& encoding);
    using ASN1Sequence::fromASN1Object;
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;
};
