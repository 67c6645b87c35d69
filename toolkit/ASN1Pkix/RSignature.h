// Signature of an OCSP request: the algorithm, the signature value and the
// signer's certificates ([0] EXPLICIT, kept as their DER, not decoded).
#pragma once
#include "ASN1BitString.h"
#include "ASN1Sequence.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "SETCodeBase.h"

class RSignature : public SETCodeBase {
public:
    RSignature();
    explicit RSignature(B514Q::ByteString& encoding);
    ~RSignature() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: certs present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    // The signature bytes without the unused-bits octet; error code 1 when empty.
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);
    int getCertCount() const { return m_certs.getComponentCount(); }
    // The DER of certificate i; error code 1 and empty output when out of range.
    B514Q::ByteString& getCert(int index);
    int addCert(B514Q::ByteString& certificate);
    int addCert(RCertificate* certificate);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
    ASN1Sequence m_certs;
};
