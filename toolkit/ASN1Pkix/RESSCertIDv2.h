// ESSCertIDv2 of the version-2 signing-certificate attribute: the hash
// algorithm (DEFAULT SHA-256), the hash of the signer's certificate and,
// optionally, its IssuerSerial. The hash algorithm is read whether it is
// named or left to its default; getHashAlgorithm gives SHA-256 for the latter.
#pragma once
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RIssuerSerial.h"
#include "SETCodeBase.h"

class RESSCertIDv2 : public SETCodeBase {
public:
    RESSCertIDv2();
    explicit RESSCertIDv2(B514Q::ByteString& encoding);
    ~RESSCertIDv2() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bits: 0x01 hashAlgorithm written, 0x02 issuerSerial present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RAlgorithmIdentifier* getHashAlgorithm() { return &m_hashAlgorithm; }
    // SHA-256 without parameters is the default and is then not written.
    int setHashAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getCertHash() { return m_certHash.getValue(); }
    int setCertHash(B514Q::ByteString& hash);
    RIssuerSerial* getIssuerSerial() { return &m_issuerSerial; }
    int setIssuerSerial(RIssuerSerial* issuerSerial);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RAlgorithmIdentifier m_hashAlgorithm;
    ASN1OctetString m_certHash;
    RIssuerSerial m_issuerSerial;
};
