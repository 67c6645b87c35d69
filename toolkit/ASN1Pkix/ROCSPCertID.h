// CertID of an OCSP request or response: the hash algorithm, the hashes of the
// issuer's name and key, and the certificate's serial number.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class ROCSPCertID : public SETCodeBase {
public:
    ROCSPCertID();
    explicit ROCSPCertID(B514Q::ByteString& encoding);
    ~ROCSPCertID() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getHashAlgorithm() { return &m_hashAlgorithm; }
    int setHashAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getIssuerNameHash() { return m_issuerNameHash.getValue(); }
    B514Q::ByteString& getIssuerKeyHash() { return m_issuerKeyHash.getValue(); }
    int setIssuerNameHash(B514Q::ByteString& hash);
    int setIssuerKeyHash(B514Q::ByteString& hash);
    // The INTEGER content octets without one leading 00/FF octet.
    B514Q::ByteString& getSerialNumber();
    long getIntSerialNumber() { return m_serialNumber.getInteger(); }
    // Unsigned big-endian octets (a 00 octet put in front of a high bit).
    int setSerialNumber(B514Q::ByteString& octets);
    int setSerialNumber(long value);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_hashAlgorithm;
    ASN1OctetString m_issuerNameHash;
    ASN1OctetString m_issuerKeyHash;
    ASN1Integer m_serialNumber;
};
