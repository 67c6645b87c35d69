// CertBag (PKCS#12): certificate type OID and the certificate value, the TLV
// inside the [0] EXPLICIT wrapper. Decoding copies everything it reads,
// whatever its copy flag says.
#pragma once
#include "SETValueBag.h"

class RCertBag : public SETValueBag {
public:
    RCertBag();
    explicit RCertBag(B514Q::ByteString& encoding);
    ~RCertBag() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // Refuses (code 1, "asnObject") a value that is not one well-formed TLV.
    B514Q::ByteString& toASN1Object();

    B514Q::ByteString& getCertId();
    int setCertId(const char* oid);
    int setCertId(B514Q::ByteString& oid);
    B514Q::ByteString& getCertValue() {
        m_nErrorCode = 0;
        return m_value;
    }
    void setCertValue(B514Q::ByteString& valueTlv) { m_value = valueTlv; }

private:
    static const BagText kText;
};
