// AnotherName: the otherName form of a general name, a type-id OID and a
// value kept as its complete [0] EXPLICIT TLV (wrapper included, always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RAnotherName : public SETCodeBase {
public:
    RAnotherName();
    explicit RAnotherName(B514Q::ByteString& encoding);
    ~RAnotherName() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The type-id as blank-separated OID text ("1 3 6 1 4 1 311 20 2 3").
    B514Q::ByteString& getTypeId();
    int setTypeId(const char* oid);
    int setTypeId(B514Q::ByteString& oid);
    // The value member: the [0] wrapper with the value's TLV inside.
    B514Q::ByteString& getValue() { return m_value; }
    // valueTlv: one TLV (its first TLV is taken; bytes behind it are ignored),
    // stored wrapped as [0] EXPLICIT. 1 when it is no TLV; the member is
    // unchanged on failure.
    int setValue(B514Q::ByteString& valueTlv);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_typeId;
    B514Q::ByteString m_value;
};
