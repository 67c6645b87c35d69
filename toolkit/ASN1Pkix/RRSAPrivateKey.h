// RSAPrivateKey (PKCS#1 v2.1): version, modulus, exponents, primes, CRT
// values and the optional other prime infos of a multi-prime key. Every
// number is secret material; the members wipe their bytes when released.
#pragma once
#include "ASN1Integer.h"
#include "ROtherPrimeInfos.h"
#include "SETKeyRecord.h"

class RRSAPrivateKey : public SETKeyRecord {
public:
    RRSAPrivateKey();
    explicit RRSAPrivateKey(B514Q::ByteString& encoding);
    ~RRSAPrivateKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Unsigned big-endian octets (error code cleared first; 1 for a negative value).
    B514Q::ByteString& getVersion();
    B514Q::ByteString& getModulus();
    B514Q::ByteString& getPublicExponent();
    B514Q::ByteString& getPrivateExponent();
    B514Q::ByteString& getPrime1();
    B514Q::ByteString& getPrime2();
    B514Q::ByteString& getExponent1();
    B514Q::ByteString& getExponent2();
    B514Q::ByteString& getCoefficient();

    // Values of at most 32 bits; -1 with error code 1 for a larger value.
    long getIntVersion();
    long getIntModulus();
    long getIntPublicExponent();
    long getIntPrivateExponent();
    long getIntPrime1();
    long getIntPrime2();
    long getIntExponent1();
    long getIntExponent2();
    long getIntCoefficient();

    int setVersion(B514Q::ByteString& octets);
    int setModulus(B514Q::ByteString& octets);
    int setPublicExponent(B514Q::ByteString& octets);
    int setPrivateExponent(B514Q::ByteString& octets);
    int setPrime1(B514Q::ByteString& octets);
    int setPrime2(B514Q::ByteString& octets);
    int setExponent1(B514Q::ByteString& octets);
    int setExponent2(B514Q::ByteString& octets);
    int setCoefficient(B514Q::ByteString& octets);
    int setVersion(long value);
    int setModulus(long value);
    int setPublicExponent(long value);
    int setPrivateExponent(long value);
    int setPrime1(long value);
    int setPrime2(long value);
    int setExponent1(long value);
    int setExponent2(long value);
    int setCoefficient(long value);

    ROtherPrimeInfos* getOtherPrimeInfos() { return &m_otherPrimeInfos; }
    int setOtherPrimeInfos(ROtherPrimeInfos* infos);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    ASN1Integer m_modulus;
    ASN1Integer m_publicExponent;
    ASN1Integer m_privateExponent;
    ASN1Integer m_prime1;
    ASN1Integer m_prime2;
    ASN1Integer m_exponent1;
    ASN1Integer m_exponent2;
    ASN1Integer m_coefficient;
    ROtherPrimeInfos m_otherPrimeInfos;
};
