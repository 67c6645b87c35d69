// ExtendedCertificateOrCertificate: CHOICE of a certificate (selector 1) and a
// [0] IMPLICIT extended certificate (selector 2), each decoded into its member.
#pragma once
#include "RCertificate.h"
#include "RExtendedCertificate.h"
#include "SETCodeBase.h"

class RExtendedCertificateOrCertificate : public SETCodeBase {
public:
    RExtendedCertificateOrCertificate();
    explicit RExtendedCertificateOrCertificate(B514Q::ByteString& encoding);
    ~RExtendedCertificateOrCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RCertificate* getCertificate() { return &m_certificate; }
    RExtendedCertificate* getExtendedCertificate() { return &m_extendedCertificate; }
    int setCertificate(RCertificate* certificate);
    // Takes an extended certificate untagged or tagged [0] IMPLICIT (as
    // getExtendedCertificate of another choice hands it out).
    int setExtendedCertificate(RExtendedCertificate* extendedCertificate);

    enum { CHOICE_NONE = 0, CHOICE_CERTIFICATE = 1, CHOICE_EXTENDED_CERTIFICATE = 2 };

private:
    unsigned char m_ucBitMask;
    RCertificate m_certificate;
    RExtendedCertificate m_extendedCertificate;
};
