// CertificateChoices: CHOICE of a certificate (selector 1), a [0] IMPLICIT
// extended certificate (selector 2) and [1] IMPLICIT an attribute certificate
// or a certificate with its path (selector 4), kept as the chosen
// alternative's complete TLV, tag included (always a copy).
#pragma once
#include "RCertificate.h"
#include "RCertificates.h"
#include "RExtendedCertificate.h"
#include "SETCodeBase.h"

class RCertificateChoices : public SETCodeBase {
public:
    RCertificateChoices();
    explicit RCertificateChoices(B514Q::ByteString& encoding);
    ~RCertificateChoices() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored TLV itself, its first octet set to the chosen alternative's
    // identifier (0xA0 for 2, 0xA1 for 4); error code 1 when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The stored TLV, unchanged.
    B514Q::ByteString& getCertificate();
    // The stored TLV with 0x30 as its first octet, for the untagged record.
    B514Q::ByteString& getExtendedCertificate();
    B514Q::ByteString& getAttributeCert();
    B514Q::ByteString& getCertificates();

    void setCertificate(B514Q::ByteString& certificateTlv);
    int setCertificate(RCertificate* certificate);
    int setExtendedCertificate(RExtendedCertificate* extendedCertificate);
    int setCertificates(RCertificates* certificates);
    // Stores the bytes (any first identifier; 0xA1 is written in its place);
    // 1 for no bytes.
    int setAttributeCert(B514Q::ByteString& attributeCertTlv);

    enum { CHOICE_NONE = 0, CHOICE_CERTIFICATE = 1, CHOICE_EXTENDED_CERTIFICATE = 2, CHOICE_OTHER_1 = 4 };

private:
    B514Q::ByteString& asSequence();

    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
