// IssuerAndSerialNumber: the issuer's Name (or a NULL in its place) and the
// certificate serial number.
#pragma once
#include "ASN1Integer.h"
#include "RRDNSequence.h"
#include "SETCodeBase.h"

class RIssuerAndSerialNumber : public SETCodeBase {
public:
    RIssuerAndSerialNumber();
    explicit RIssuerAndSerialNumber(B514Q::ByteString& encoding);
    ~RIssuerAndSerialNumber() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: the issuer is a Name (clear: written and read as NULL).
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The issuer member, whatever bit 0x01 says; after a NULL issuer was read
    // it holds no RDN (never a name left over from an earlier decode).
    RRDNSequence* getIssuer() {
        m_nErrorCode = 0;
        return &m_issuer;
    }
    int setIssuer(RRDNSequence* issuer);
    int setIssuer(B514Q::ByteString& nameDer);

    // The INTEGER content octets; without keepSign one leading 0x00/0xFF octet
    // is dropped. A negative serial is delivered too, with error code 1.
    B514Q::ByteString& getSerialNumber(bool keepSign);
    B514Q::ByteString& getSerialNumberValue();
    // The serial as a long; -1 with error code 1 when it needs more than 4
    // octets (read those with getSerialNumber).
    long getIntSerialNumber();
    // Unsigned big-endian octets (a 0x00 octet is put in front of a high bit);
    // 1 for no octets.
    int setSerialNumber(B514Q::ByteString& octets);
    int setSerialNumber(long value);

    // Whether this identifier names the certificate with this issuer Name and
    // serial (unsigned octets, one leading sign octet ignored). Never true
    // when the identifier carries no issuer Name (NULL or an empty name): a
    // serial number alone names no certificate. Names are compared by
    // UDNSettings::CompareNameStrict, the comparison for signer matching.
    bool matches(RRDNSequence* certIssuer, B514Q::ByteString& certSerial);

private:
    unsigned char m_ucBitMask;
    RRDNSequence m_issuer;
    ASN1Integer m_serialNumber;
};
