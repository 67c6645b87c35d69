// RevDetails: the certificate to revoke (a CertTemplate), and the optional
// reason flags, badSinceDate and CRL entry extensions.
#pragma once
#include "ASN1BitString.h"
#include "ASN1GeneralizedTime.h"
#include "RCertTemplate.h"
#include "RExtensions.h"
#include "SETCodeBase.h"

class RRevDetails : public SETCodeBase {
public:
    RRevDetails();
    explicit RRevDetails(B514Q::ByteString& encoding);
    ~RRevDetails() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 revocationReason, 2 badSinceDate, 4 crlEntryDetails.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RCertTemplate* getCertDetails() { return &m_certDetails; }
    int setCertDetails(RCertTemplate* details);
    // The reason-flag octets and the unused-bit count: 0, or 1 when there is
    // no reason (the field absent or without octets).
    int getRevocationReason(B514Q::ByteString* flags, int* unusedBits);
    // The reason-flag octets (0x40 0x00 for keyCompromise), stored in
    // named-bit form; 1 when every octet is zero (nothing changes).
    int setRevocationReason(B514Q::ByteString& flags);
    // badSinceDate in seconds since 1970 (UTC); 0 when absent.
    long getBadSinceDate() const;
    int setBadSinceDate(long t);
    RExtensions* getCrlEntryDetails() { return &m_crlEntryDetails; }
    int setCrlEntryDetails(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RCertTemplate m_certDetails;
    ASN1BitString m_revocationReason;
    ASN1GeneralizedTime m_badSinceDate;
    RExtensions m_crlEntryDetails;
};
