// SET OF Attribute (signed, unsigned and unprotected attributes, bag and key
// attributes): each element is one Attribute TLV, kept in the order read or
// added, never sorted, so the received bytes of signed attributes re-encode
// unchanged.
#pragma once
#include "RAttribute.h"
#include "SetOf.h"

class RAttributes : public SetOf {
public:
    RAttributes();
    explicit RAttributes(B514Q::ByteString& encoding);
    ~RAttributes() override;

    // Appends one Attribute TLV, unchecked; 1 (label "m_set") when that fails.
    int add(B514Q::ByteString& attributeTlv) { return addEncoded(attributeTlv); }
    // Appends the encoding of an attribute; 1 (label "data") when it does not encode.
    int add(RAttribute* attribute) { return addRecord(attribute, 1); }
};
