// RelativeDistinguishedName: a SET OF AttributeTypeAndValue, kept in the order
// added or read (never sorted).
#pragma once
#include "RAttributeTypeAndValue.h"
#include "SetOf.h"

class RRelativeDistinguishedName : public SetOf {
public:
    RRelativeDistinguishedName();
    explicit RRelativeDistinguishedName(B514Q::ByteString& encoding);
    ~RRelativeDistinguishedName() override;

    int add(RAttributeTypeAndValue* attribute) { return addRecord(attribute, 1); }
    int add(B514Q::ByteString& attributeTlv) { return addEncoded(attributeTlv); }
};
