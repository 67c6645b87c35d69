// The KCDSA signature value: r as a BIT STRING (octets with unused-bits
// octet 0) and s as an INTEGER.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "SETKeyRecord.h"

class RKCDSASignatureValue : public SETKeyRecord {
public:
    RKCDSASignatureValue();
    explicit RKCDSASignatureValue(B514Q::ByteString& encoding);
    ~RKCDSASignatureValue() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // r's octets (unused-bit count dropped); 1 for an empty BIT STRING content.
    B514Q::ByteString& getR();
    // s's octets; 1 for a negative value. Neither getter clears the error code.
    B514Q::ByteString& getS();
    // -1 with error code 1 for a value that does not fit in 32 bits.
    long getIntS();
    int setR(B514Q::ByteString& octets);
    int setS(B514Q::ByteString& octets);
    int setS(long value);

private:
    static const qx::RecordLayout& layout();

    ASN1BitString m_r;
    ASN1Integer m_s;
};
