// The attributes of a PrivateKeyInfo: a list of Attribute TLVs kept in the
// order read or added (never sorted). Untagged it is written as a SEQUENCE;
// PrivateKeyInfo writes it under [0] IMPLICIT.
#pragma once
#include "RAttribute.h"
#include "SequenceOf.h"

class RPKCS12Attributes : public SequenceOf {
public:
    RPKCS12Attributes();
    explicit RPKCS12Attributes(B514Q::ByteString& encoding);
    ~RPKCS12Attributes() override;

    // Appends an Attribute TLV unchecked; 1 when appending fails.
    int add(B514Q::ByteString& attribute) { return addEncoded(attribute); }
    // Appends an attribute record: 1 when it fails to encode (label "data")
    // or when appending fails (label "m_sequence").
    int add(RAttribute* attribute) { return addRecord(attribute, 1); }
};
