// CertResponse: the answer to one certificate request (certReqId, status,
// optional certified key pair and rspInfo octets).
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RCertifiedKeyPair.h"
#include "RPKIStatusInfo.h"
#include "SETCodeBase.h"

class RCertResponse : public SETCodeBase {
public:
    RCertResponse();
    explicit RCertResponse(B514Q::ByteString& encoding);
    ~RCertResponse() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 certifiedKeyPair, 2 rspInfo.
    unsigned char getBitMask() const { return m_ucBitMask; }
    // Drops the optional fields from the value (the members keep their contents).
    void clear() { m_ucBitMask = 0; }

    long getCertReqId() { return m_certReqId.getInteger(); }
    int setCertReqId(long id);
    RPKIStatusInfo* getStatus() { return &m_status; }
    int setStatus(RPKIStatusInfo* status);
    RCertifiedKeyPair* getCertifiedKeyPair() { return &m_certifiedKeyPair; }
    int setCertifiedKeyPair(RCertifiedKeyPair* pair);
    // The rspInfo octets; empty when the field is not present.
    B514Q::ByteString& getRSPInfo();
    int setRSPInfo(B514Q::ByteString& info);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_certReqId;
    RPKIStatusInfo m_status;
    RCertifiedKeyPair m_certifiedKeyPair;
    ASN1OctetString m_rspInfo;
};
