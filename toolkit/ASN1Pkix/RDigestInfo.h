// DigestInfo: a digest algorithm and the digest octets (the MAC value of a
// PKCS#12 MacData).
#pragma once
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RDigestInfo : public SETCodeBase {
public:
    RDigestInfo();
    explicit RDigestInfo(B514Q::ByteString& encoding);
    ~RDigestInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getDigestAlgorithm() { return &m_digestAlgorithm; }
    int setDigestAlgorithm(RAlgorithmIdentifier* algorithm);
    // The digest octets (the member's own value).
    B514Q::ByteString& getDigest();
    int setDigest(B514Q::ByteString& digest);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_digestAlgorithm;
    ASN1OctetString m_digest;
};
