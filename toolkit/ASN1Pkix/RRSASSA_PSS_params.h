// RSASSA-PSS-params (PKCS#1): hash and mask generation algorithms, salt
// length and trailer field, each [n] EXPLICIT and OPTIONAL. Defaults are
// never filled in: a clear presence bit means the PKCS#1 default (SHA-1,
// MGF1 over SHA-1, 20, 1), which the caller applies itself.
#pragma once
#include "ASN1Integer.h"
#include "RAlgorithmIdentifier.h"
#include "SETKeyRecord.h"

class RRSASSA_PSS_params : public SETKeyRecord {
public:
    RRSASSA_PSS_params();
    explicit RRSASSA_PSS_params(B514Q::ByteString& encoding);
    ~RRSASSA_PSS_params() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RAlgorithmIdentifier* getHashAlgorithm() { return &m_hashAlgorithm; }
    RAlgorithmIdentifier* getMaskGenAlgorithm() { return &m_maskGenAlgorithm; }
    int setHashAlgorithm(RAlgorithmIdentifier* algorithm);
    int setMaskGenAlgorithm(RAlgorithmIdentifier* algorithm);
    // 0 while the field was neither set nor decoded; -1 with error code 1 for
    // a value that does not fit in 32 bits.
    long getSaltLength();
    long getTrailerField();
    // The default (20, 1) stores nothing.
    void setSaltLength(int length);
    void setTrailerField(int trailer);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RAlgorithmIdentifier m_hashAlgorithm;
    RAlgorithmIdentifier m_maskGenAlgorithm;
    ASN1Integer m_saltLength;
    ASN1Integer m_trailerField;
};
