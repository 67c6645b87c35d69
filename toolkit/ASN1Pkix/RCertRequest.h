// CertRequest: SEQUENCE { certReqId INTEGER, certTemplate CertTemplate,
// controls Controls OPTIONAL }.
#pragma once
#include "ASN1Integer.h"
#include "RCertTemplate.h"
#include "RControls.h"
#include "SETCodeBase.h"

class RCertRequest : public SETCodeBase {
public:
    RCertRequest();
    explicit RCertRequest(B514Q::ByteString& encoding);
    ~RCertRequest() override;

    // A third component that is not a SEQUENCE is refused (code 11).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 controls.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The certReqId (0 when it needs more than 4 content octets).
    long getCertReqId();
    int setCertReqId(long id);
    RCertTemplate* getCertTemplate() { return &m_certTemplate; }
    int setCertTemplate(RCertTemplate* certTemplate);
    RControls* getControls() { return &m_controls; }
    int setControls(RControls* controls);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_certReqId;
    RCertTemplate m_certTemplate;
    RControls m_controls;
};
