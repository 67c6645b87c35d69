// KCDSA domain parameters: p, q, g, and optionally j and the validation
// parameters (both recognised by their universal tag, without context tag).
#pragma once
#include "ASN1Integer.h"
#include "RKCDSAValidationParms.h"
#include "SETKeyRecord.h"

class RKCDSAParameters : public SETKeyRecord {
public:
    RKCDSAParameters();
    explicit RKCDSAParameters(B514Q::ByteString& encoding);
    ~RKCDSAParameters() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Unsigned big-endian octets; do not clear the error code; 1 for a negative value.
    B514Q::ByteString& getP();
    B514Q::ByteString& getQ();
    B514Q::ByteString& getG();
    B514Q::ByteString& getJ();
    // Values of at most 32 bits; -1 with error code 1 for a larger value.
    long getIntP();
    long getIntQ();
    long getIntG();
    long getIntJ();
    int setP(B514Q::ByteString& octets);
    int setQ(B514Q::ByteString& octets);
    int setG(B514Q::ByteString& octets);
    int setJ(B514Q::ByteString& octets);
    int setP(long value);
    int setQ(long value);
    int setG(long value);
    int setJ(long value);
    RKCDSAValidationParms* getValidationParms() { return &m_validationParms; }
    int setValidationParms(RKCDSAValidationParms* parms);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_p;
    ASN1Integer m_q;
    ASN1Integer m_g;
    ASN1Integer m_j;
    RKCDSAValidationParms m_validationParms;
};
