// KeyRecRepContent: the content of the krp body (status, optional [0] new
// signing certificate, [1] CA certificates and [2] key pair history, the
// history kept as the raw DER of each CertifiedKeyPair).
#pragma once
#include "ASN1Sequence.h"
#include "RCertifiedKeyPair.h"
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "RPKIStatusInfo.h"
#include "SETCodeBase.h"

class RKeyRecRepContent : public SETCodeBase {
public:
    RKeyRecRepContent();
    explicit RKeyRecRepContent(B514Q::ByteString& encoding);
    ~RKeyRecRepContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 newSigCert, 2 caCerts, 4 keyPairHist.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPKIStatusInfo* getStatus() { return &m_status; }
    int setStatus(RPKIStatusInfo* status);
    RCertificate* getNewSigCert() { return &m_newSigCert; }
    int setNewSigCert(RCertificate* certificate);
    RPCaPubs* getCaCerts() { return &m_caCerts; }
    int setCaCerts(RPCaPubs* certificates);
    int getKeyPairHistCount() const { return m_keyPairHist.getComponentCount(); }
    // A copy of entry i; empty with error code 1 for an index outside the list.
    B514Q::ByteString& getKeyPairHist(int index);
    int addKeyPairHist(RCertifiedKeyPair* pair);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPKIStatusInfo m_status;
    RCertificate m_newSigCert;
    RPCaPubs m_caCerts;
    ASN1Sequence m_keyPairHist;
};
