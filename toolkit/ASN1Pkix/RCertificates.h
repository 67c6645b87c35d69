// Certificates: a user certificate and its certification path (a plain
// SEQUENCE OF Certificate, required).
#pragma once
#include "RCertificate.h"
#include "RPCaPubs.h"
#include "SETCodeBase.h"

class RCertificates : public SETCodeBase {
public:
    RCertificates();
    explicit RCertificates(B514Q::ByteString& encoding);
    ~RCertificates() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RCertificate* getUserCertificate() { return &m_userCertificate; }
    RPCaPubs* getCertificationPath() { return &m_certificationPath; }
    int setUserCertificate(RCertificate* certificate);
    int setCertificationPath(RPCaPubs* path);

private:
    static const qx::RecordLayout& layout();

    RCertificate m_userCertificate;
    RPCaPubs m_certificationPath;
};
