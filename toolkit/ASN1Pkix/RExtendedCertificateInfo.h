// ExtendedCertificateInfo (PKCS #6): a version, a certificate and the
// attributes that extend it.
#pragma once
#include "ASN1Integer.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "SETCodeBase.h"

class RExtendedCertificateInfo : public SETCodeBase {
public:
    RExtendedCertificateInfo();
    explicit RExtendedCertificateInfo(B514Q::ByteString& encoding);
    ~RExtendedCertificateInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 only.
    int setVersion(long version);
    RCertificate* getCertificate() { return &m_certificate; }
    int setCertificate(RCertificate* certificate);
    RAttributes* getattributes() { return &m_attributes; }
    int setattributes(RAttributes* attributes);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_version;
    RCertificate m_certificate;
    RAttributes m_attributes;
};
