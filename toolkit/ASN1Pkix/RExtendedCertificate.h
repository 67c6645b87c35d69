// ExtendedCertificate (PKCS #6): the extended certificate info, the signature
// algorithm and the signature over the info. Honours the implicit-type flag,
// so it can be read as the [0] IMPLICIT alternative of a certificate choice.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "RExtendedCertificateInfo.h"
#include "SETCodeBase.h"

class RExtendedCertificate : public SETCodeBase {
public:
    RExtendedCertificate();
    explicit RExtendedCertificate(B514Q::ByteString& encoding);
    ~RExtendedCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RExtendedCertificateInfo* getExtendedCertificateInfo() { return &m_extendedCertificateInfo; }
    int setExtendedCertificateInfo(RExtendedCertificateInfo* info);
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    // The BIT STRING content without its unused-bits octet.
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);

private:
    static const qx::RecordLayout& layout();

    RExtendedCertificateInfo m_extendedCertificateInfo;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
};
