// BasicOCSPResponse: the ResponseData, the signature algorithm and value, and
// the responder's certificates ([0] EXPLICIT, kept as their DER, not
// decoded). A decoded response also keeps the ResponseData exactly as it was
// received (getOrgTBSResponseData): the signature is checked over those
// bytes, not over a re-encoding of the decoded fields.
#pragma once
#include "ASN1BitString.h"
#include "ASN1Sequence.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RResponseData.h"
#include "SETCodeBase.h"

class RBasicOCSPResponse : public SETCodeBase {
public:
    RBasicOCSPResponse();
    explicit RBasicOCSPResponse(B514Q::ByteString& encoding);
    ~RBasicOCSPResponse() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: certs present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RResponseData* getTBSResponseData() { return &m_tbsResponseData; }
    int setTBSResponseData(RResponseData* responseData);
    // The ResponseData TLV as it stood in the last successfully decoded
    // input (always a copy); empty when none was decoded.
    B514Q::ByteString& getOrgTBSResponseData() { return m_orgTBSResponseData; }
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    // The signature bytes without the unused-bits octet; error code 1 when empty.
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);
    int getCertsCount() const { return m_certs.getComponentCount(); }
    // The DER of certificate i; error code 1 and empty output when out of range.
    B514Q::ByteString& getCerts(int index);
    int addCerts(B514Q::ByteString& certificate);
    int addCerts(RCertificate* certificate);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RResponseData m_tbsResponseData;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
    ASN1Sequence m_certs;
    B514Q::ByteString m_orgTBSResponseData;
};
