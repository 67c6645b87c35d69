// RevRepContent: the content of the rp body: one PKIStatusInfo per revoked
// certificate, and the optional [0] certificate identifiers and [1] CRLs, all
// kept as the raw DER of each entry.
#pragma once
#include "ASN1Sequence.h"
#include "RCertificateList.h"
#include "RIssuerSerial.h"
#include "RPKIStatusInfo.h"
#include "SETCodeBase.h"

class RRevRepContent : public SETCodeBase {
public:
    RRevRepContent();
    explicit RRevRepContent(B514Q::ByteString& encoding);
    ~RRevRepContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 revCerts, 2 crls.
    unsigned char getBitMask() const { return m_ucBitMask; }

    int getStatusCount() const { return m_status.getComponentCount(); }
    int getRevCertsCount() const { return (m_ucBitMask & 0x01) ? m_revCerts.getComponentCount() : 0; }
    int getCrlsCount() const { return (m_ucBitMask & 0x02) ? m_crls.getComponentCount() : 0; }
    // A copy of entry i; error code 0, or 1 with empty bytes for an index outside the list.
    B514Q::ByteString& getStatus(int index);
    B514Q::ByteString& getRevCerts(int index);
    B514Q::ByteString& getCrls(int index);
    int addStatus(RPKIStatusInfo* status);
    int addRevCerts(RIssuerSerial* certId);
    int addCrls(RCertificateList* crl);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Sequence m_status;
    ASN1Sequence m_revCerts;
    ASN1Sequence m_crls;
};
