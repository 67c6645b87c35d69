// PBKDF2-params (PKCS#5 v2): salt (specified octets or an otherSource
// algorithm), iteration count, optional key length and the pseudo-random
// function, DEFAULT hmacWithSHA1. A decode without prf fills in the default
// (hmacWithSHA1 with NULL parameters) but leaves its presence bit clear, so
// the default is never written back. A decoded iteration count must lie in
// 1 .. kMaxIterationCount.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETKeyRecord.h"

class RPBKDF2_params : public SETKeyRecord {
public:
    RPBKDF2_params();
    explicit RPBKDF2_params(B514Q::ByteString& encoding);
    ~RPBKDF2_params() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getSpecified();
    void setSpecified(B514Q::ByteString& salt);
    RAlgorithmIdentifier* getOtherSource() { return &m_otherSource; }
    int setOtherSource(RAlgorithmIdentifier* source);
    // -1 with error code 1 for a value that does not fit in 32 bits.
    long getIterationCount();
    int setIterationCount(long count);
    long getKeyLength();
    int setKeyLength(long length);
    RAlgorithmIdentifier* getPRF() { return &m_prf; }
    int setPRF(RAlgorithmIdentifier* prf);

private:
    static const qx::RecordLayout& layout();
    static const qx::RecordLayout& specifiedLayout();
    static const qx::RecordLayout& otherSourceLayout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_specified;
    RAlgorithmIdentifier m_otherSource;
    ASN1Integer m_iterationCount;
    ASN1Integer m_keyLength;
    RAlgorithmIdentifier m_prf;
};
