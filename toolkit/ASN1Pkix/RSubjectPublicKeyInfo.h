// SubjectPublicKeyInfo: an algorithm identifier and the public key bits.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RSubjectPublicKeyInfo : public SETCodeBase {
public:
    RSubjectPublicKeyInfo();
    explicit RSubjectPublicKeyInfo(B514Q::ByteString& encoding);
    ~RSubjectPublicKeyInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getAlgorithm() { return &m_algorithm; }
    int setAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getSubjectPublicKey();
    int setSubjectPublicKey(B514Q::ByteString& key);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_algorithm;
    ASN1BitString m_subjectPublicKey;
};
