// Base of the SET OF records: the elements are kept as complete encodings in
// an inner ASN1Set, in the order added (never sorted).
#pragma once
#include "ASN1Set.h"
#include "SETCodeBase.h"

class SetOf : public SETCodeBase {
public:
    SetOf();
    ~SetOf() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    int count() const { return m_set.getComponentCount(); }
    int get(int index, unsigned char** data, int* length);
    B514Q::ByteString& get(int index);

protected:
    ASN1Set m_set;
};
