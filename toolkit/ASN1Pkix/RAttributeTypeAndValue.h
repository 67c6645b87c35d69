// AttributeTypeAndValue: an attribute type OID and its value, kept as one raw
// TLV (always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RAttributeTypeAndValue : public SETCodeBase {
public:
    RAttributeTypeAndValue();
    explicit RAttributeTypeAndValue(B514Q::ByteString& encoding);
    ~RAttributeTypeAndValue() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getType();
    int setType(const char* oid);
    int setType(B514Q::ByteString& oid);
    B514Q::ByteString& getValue();
    void setValue(B514Q::ByteString& valueTlv);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_type;
    B514Q::ByteString m_value;
};
