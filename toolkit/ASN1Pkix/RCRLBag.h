// CRLBag (PKCS#12): CRL type OID and the CRL value, the TLV inside the [0]
// EXPLICIT wrapper (always a copy).
#pragma once
#include "SETValueBag.h"

class RCRLBag : public SETValueBag {
public:
    RCRLBag();
    explicit RCRLBag(B514Q::ByteString& encoding);
    ~RCRLBag() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getCrlId();
    int setCrlId(const char* oid);
    int setCrlId(B514Q::ByteString& oid);
    B514Q::ByteString& getCrlValue() { return m_value; }
    void setCrlValue(B514Q::ByteString& valueTlv) { m_value = valueTlv; }

private:
    static const BagText kText;
};
