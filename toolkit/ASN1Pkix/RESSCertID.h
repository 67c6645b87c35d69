// ESSCertID of the signing-certificate attribute: the hash of the signer's
// certificate and, optionally, its IssuerSerial.
#pragma once
#include "ASN1OctetString.h"
#include "RIssuerSerial.h"
#include "SETCodeBase.h"

class RESSCertID : public SETCodeBase {
public:
    RESSCertID();
    explicit RESSCertID(B514Q::ByteString& encoding);
    ~RESSCertID() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: issuerSerial present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getCertHash() { return m_certHash.getValue(); }
    int setCertHash(B514Q::ByteString& hash);
    RIssuerSerial* getIssuerSerial() { return &m_issuerSerial; }
    int setIssuerSerial(RIssuerSerial* issuerSerial);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1OctetString m_certHash;
    RIssuerSerial m_issuerSerial;
};
