// AuthorityKeyIdentifier: keyIdentifier [0], authorityCertIssuer [1] and
// authorityCertSerialNumber [2], all OPTIONAL (bits 0x01, 0x02, 0x04); the
// issuer and the serial number are present together or not at all, which
// decoding and encoding enforce.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RGeneralNames.h"
#include "SETCodeBase.h"

class RAuthorityKeyIdentifier : public SETCodeBase {
public:
    RAuthorityKeyIdentifier();
    explicit RAuthorityKeyIdentifier(B514Q::ByteString& encoding);
    ~RAuthorityKeyIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getKeyIdentifier();
    int setKeyIdentifier(B514Q::ByteString& keyIdentifier);
    RGeneralNames* getAuthorityCertIssuer() { return &m_authorityCertIssuer; }
    int setAuthorityCertIssuer(RGeneralNames* issuer);
    // The serial number's octets without a leading sign octet; a negative
    // value sets error code 1 ("Serial Number is Negative"), octets returned.
    B514Q::ByteString& getAuthorityCertSerialNumber();
    // A value of more than 32 bits gives -1 with error code 1 (the octets stay
    // available from getAuthorityCertSerialNumber); otherwise error code 0.
    long getIntAuthorityCertSerialNumber();
    // Unsigned magnitude octets; an empty string is refused with 1.
    int setAuthorityCertSerialNumber(B514Q::ByteString& serial);
    int setAuthorityCertSerialNumber(long serial);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_keyIdentifier;
    RGeneralNames m_authorityCertIssuer;
    ASN1Integer m_authorityCertSerialNumber;
};
