// RSAPublicKey (PKCS#1): modulus and public exponent, with the key size in
// bits beside the DER.
#pragma once
#include "ASN1Integer.h"
#include "SETKeyRecord.h"

class RRSAPublicKey : public SETKeyRecord {
public:
    RRSAPublicKey();
    explicit RRSAPublicKey(B514Q::ByteString& encoding);
    ~RRSAPublicKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // Unsigned big-endian octets; a negative value also sets error code 1.
    // getModulus clears the error code first, getPublicExponent does not.
    B514Q::ByteString& getModulus();
    B514Q::ByteString& getPublicExponent();
    // Values of at most 32 bits; -1 with error code 1 for a larger value.
    long getIntModulus();
    long getIntPublicExponent();
    int setModulus(B514Q::ByteString& octets);
    int setPublicExponent(B514Q::ByteString& octets);
    int setModulus(long value);
    int setPublicExponent(long value);

    // The modulus size in bits (2048 for a 2048-bit key), set by decoding.
    int getRSAbit() const { return m_nRSAbit; }
    void setRSAbit(int bits) { m_nRSAbit = bits; }

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_modulus;
    ASN1Integer m_publicExponent;
    int m_nRSAbit;
};
