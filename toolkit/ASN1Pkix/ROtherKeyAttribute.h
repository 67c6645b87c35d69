// OtherKeyAttribute: an attribute OID and, optionally, its value kept as one
// raw TLV of any type (always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class ROtherKeyAttribute : public SETCodeBase {
public:
    ROtherKeyAttribute();
    explicit ROtherKeyAttribute(B514Q::ByteString& encoding);
    ~ROtherKeyAttribute() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: keyAttr present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The OID as text with blanks between the arcs.
    B514Q::ByteString& getKeyAttrId();
    int setKeyAttrId(const char* oid);
    int setKeyAttrId(B514Q::ByteString& oid);
    // The keyAttr TLV as stored (empty when absent).
    B514Q::ByteString& getKeyAttr();
    // Stores a complete TLV, unchecked, and marks keyAttr present.
    void setKeyAttr(B514Q::ByteString& keyAttrTlv);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_keyAttrId;
    B514Q::ByteString m_keyAttr;
};
