// CertificationRequest (PKCS#10): the request info, the signature algorithm
// and the signature. The record neither signs nor verifies: the caller signs
// the info's DER and stores the algorithm and the signature octets.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificationRequestInfo.h"
#include "SETCodeBase.h"

class RCertificationRequest : public SETCodeBase {
public:
    RCertificationRequest();
    explicit RCertificationRequest(B514Q::ByteString& encoding);
    ~RCertificationRequest() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RCertificationRequestInfo* getCertificationRequestInfo() { return &m_certificationRequestInfo; }
    int setCertificationRequestInfo(RCertificationRequestInfo* info);
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    // The signature octets (the unused-bits octet dropped); error code 1 when there are none.
    B514Q::ByteString& getSignature();
    // Stored as a BIT STRING with 0 unused bits.
    int setSignature(B514Q::ByteString& signature);

private:
    static const qx::RecordLayout& layout();

    RCertificationRequestInfo m_certificationRequestInfo;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
};
