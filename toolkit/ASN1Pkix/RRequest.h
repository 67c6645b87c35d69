// Request of an OCSP request: the CertID of one certificate and its own
// extensions ([0] EXPLICIT).
#pragma once
#include "ROCSPCertID.h"
#include "RExtensions.h"
#include "SETCodeBase.h"

class RRequest : public SETCodeBase {
public:
    RRequest();
    explicit RRequest(B514Q::ByteString& encoding);
    ~RRequest() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: singleRequestExtensions present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    ROCSPCertID* getReqCert() { return &m_reqCert; }
    int setReqCert(ROCSPCertID* certId);
    RExtensions* getSingleRequestExtensions() { return &m_singleRequestExtensions; }
    int setSingleRequestExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ROCSPCertID m_reqCert;
    RExtensions m_singleRequestExtensions;
};
