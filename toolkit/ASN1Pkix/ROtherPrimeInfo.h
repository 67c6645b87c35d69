// OtherPrimeInfo (PKCS#1, multi-prime keys): prime, exponent and coefficient.
#pragma once
#include "ASN1Integer.h"
#include "SETKeyRecord.h"

class ROtherPrimeInfo : public SETKeyRecord {
public:
    ROtherPrimeInfo();
    explicit ROtherPrimeInfo(B514Q::ByteString& encoding);
    ~ROtherPrimeInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // Unsigned big-endian octets (error code cleared first; 1 for a negative value).
    B514Q::ByteString& getPrime();
    B514Q::ByteString& getExponent();
    B514Q::ByteString& getCoefficient();
    int setPrime(B514Q::ByteString& octets);
    int setExponent(B514Q::ByteString& octets);
    int setCoefficient(B514Q::ByteString& octets);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_prime;
    ASN1Integer m_exponent;
    ASN1Integer m_coefficient;
};
