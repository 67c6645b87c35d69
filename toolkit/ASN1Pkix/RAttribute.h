// Attribute: an attribute type OID and a SET of values, each value kept as its
// raw TLV in the order read or added (never sorted, never interpreted).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1Set.h"
#include "SETCodeBase.h"

class RAttribute : public SETCodeBase {
public:
    RAttribute();
    explicit RAttribute(B514Q::ByteString& encoding);
    ~RAttribute() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getAttrType();
    int setAttrType(const char* oid);
    int setAttrType(B514Q::ByteString& oid);
    int getAttrValueCount() const { return m_attrValues.getComponentCount(); }
    // A copy of value `index` (from 0), tag included; error code 1 and an
    // empty result for a bad index.
    B514Q::ByteString& getAttrValue(int index);
    // Appends one value TLV, unchecked.
    int addAttrValue(B514Q::ByteString& valueTlv);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_attrType;
    ASN1Set m_attrValues;
};
