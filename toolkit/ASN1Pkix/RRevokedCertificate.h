// One entry of a CRL's revokedCertificates: the serial number, the revocation
// date and the optional entry extensions (reason code, invalidity date ...).
#pragma once
#include "ASN1Integer.h"
#include "RExtensions.h"
#include "RTime.h"
#include "SETCodeBase.h"

class RRevokedCertificate : public SETCodeBase {
public:
    RRevokedCertificate();
    explicit RRevokedCertificate(B514Q::ByteString& encoding);
    ~RRevokedCertificate() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The serial number's octets without a sign octet.
    B514Q::ByteString& getUserCertificate();
    // A serial number of more than 32 bits gives -1 with error code 1 (never
    // a 0); its octets stay available through getUserCertificate.
    long getIntUserCertificate();
    int setUserCertificate(B514Q::ByteString& magnitude);
    int setUserCertificate(long serial);
    RTime* getRevocationDate() { return &m_revocationDate; }
    int setRevocationDate(RTime* date);
    RExtensions* getCrlEntryExtensions() { return &m_crlEntryExtensions; }
    int setCrlEntryExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_userCertificate;
    RTime m_revocationDate;
    RExtensions m_crlEntryExtensions;
};
