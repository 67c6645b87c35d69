// Base of the SEQUENCE OF records: the elements are kept as complete encodings
// in an inner ASN1Sequence, in the order added.
#pragma once
#include "ASN1Sequence.h"
#include "SETCodeBase.h"

class SequenceOf : public SETCodeBase {
public:
    SequenceOf();
    ~SequenceOf() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    int count() const { return m_sequence.getComponentCount(); }
    int get(int index, unsigned char** data, int* length);
    B514Q::ByteString& get(int index);

protected:
    ASN1Sequence m_sequence;
};
