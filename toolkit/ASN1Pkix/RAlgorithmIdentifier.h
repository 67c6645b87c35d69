// AlgorithmIdentifier: an algorithm OID and its optional parameters, kept as
// one raw TLV (always a copy).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RAlgorithmIdentifier : public SETCodeBase {
public:
    RAlgorithmIdentifier();
    explicit RAlgorithmIdentifier(B514Q::ByteString& encoding);
    ~RAlgorithmIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    int setAlgorithm(const char* oid, bool dropParameters);
    int setAlgorithm(B514Q::ByteString& oid, bool dropParameters);
    B514Q::ByteString& getAlgorithm();
    void setParameters(B514Q::ByteString& parameters);
    B514Q::ByteString& getParameters();

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_algorithm;
    B514Q::ByteString m_parameters;
};
