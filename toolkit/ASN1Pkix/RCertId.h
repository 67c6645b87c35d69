// CertId: a certificate named by its issuer (one GeneralName) and serial number.
#pragma once
#include "ASN1Integer.h"
#include "RGeneralName.h"
#include "SETCodeBase.h"

class RCertId : public SETCodeBase {
public:
    RCertId();
    explicit RCertId(B514Q::ByteString& encoding);
    ~RCertId() override;

    // A first component without a context tag is refused (code 4).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RGeneralName* getIssuer() { return &m_issuer; }
    int setIssuer(RGeneralName* issuer);
    // The serial's octets with one leading 00 or FF dropped; a negative
    // serial also sets error code 1 ("SerialNumber is negative.").
    B514Q::ByteString& getSerialNumber();
    long getIntSerialNumber() { return m_serialNumber.getInteger(); }
    int setSerialNumber(long serial);
    // Big-endian magnitude octets (a 00 is put in front of a set top bit).
    int setSerialNumber(B514Q::ByteString& serial);

private:
    static const qx::RecordLayout& layout();

    RGeneralName m_issuer;
    ASN1Integer m_serialNumber;
};
