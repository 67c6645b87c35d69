// RSAES-OAEP-params (PKCS#1): hash, mask generation and label source
// algorithms, each [n] EXPLICIT and OPTIONAL. Defaults are never filled in: a
// clear presence bit means the PKCS#1 default (SHA-1, MGF1 over SHA-1, an
// empty pSpecified label), which the caller applies itself.
#pragma once
#include "RAlgorithmIdentifier.h"
#include "SETKeyRecord.h"

class RRSAES_OAEP_params : public SETKeyRecord {
public:
    RRSAES_OAEP_params();
    explicit RRSAES_OAEP_params(B514Q::ByteString& encoding);
    ~RRSAES_OAEP_params() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RAlgorithmIdentifier* getHashAlgorithm() { return &m_hashAlgorithm; }
    RAlgorithmIdentifier* getMaskGenAlgorithm() { return &m_maskGenAlgorithm; }
    RAlgorithmIdentifier* getPSourceAlgorithm() { return &m_pSourceAlgorithm; }
    // Store the argument unless it is the default (then 0 and nothing changes).
    int setHashAlgorithm(RAlgorithmIdentifier* algorithm);
    int setMaskGenAlgorithm(RAlgorithmIdentifier* algorithm);
    int setPSourceAlgorithm(RAlgorithmIdentifier* algorithm);

private:
    static const qx::RecordLayout& layout();
    static const qx::RecordLayout& encodeLayout();

    unsigned char m_ucBitMask;
    RAlgorithmIdentifier m_hashAlgorithm;
    RAlgorithmIdentifier m_maskGenAlgorithm;
    RAlgorithmIdentifier m_pSourceAlgorithm;
};
