// IssuerSerial: the issuer as GeneralNames (elements kept raw), the serial
// number and the optional issuerUID (BIT STRING).
#pragma once
#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "RGeneralNames.h"
#include "SETCodeBase.h"

class RIssuerSerial : public SETCodeBase {
public:
    RIssuerSerial();
    explicit RIssuerSerial(B514Q::ByteString& encoding);
    ~RIssuerSerial() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: issuerUID present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RGeneralNames* getIssuer() { return &m_issuer; }
    int setIssuer(RGeneralNames* issuer);
    // The content octets without one leading 00/FF octet; a negative serial
    // is delivered too, with error code 1 ("SerialNumber is negative.").
    B514Q::ByteString& getSerialNumber();
    // 0 for a serial of more than 4 octets.
    long getIntSerialNumber() { return m_serialNumber.getInteger(); }
    // Big-endian magnitude octets (a 00 octet put in front of a high bit).
    int setSerialNumber(B514Q::ByteString& octets);
    int setSerialNumber(long value);
    // The issuerUID bytes without the unused-bits octet; error code 1 when absent.
    B514Q::ByteString& getIssuerUID();
    int setIssuerUID(B514Q::ByteString& uid);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RGeneralNames m_issuer;
    ASN1Integer m_serialNumber;
    ASN1BitString m_issuerUID;
};
