// MessageImprint: the hash algorithm and the hash of the time-stamped data.
#pragma once
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RMessageImprint : public SETCodeBase {
public:
    RMessageImprint();
    explicit RMessageImprint(B514Q::ByteString& encoding);
    ~RMessageImprint() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The hash algorithm's OID as blank-separated text; error code 1 on failure.
    B514Q::ByteString& getAlgorithmIdentifier();
    // The hash octets; error code 1 when the member reports an error.
    B514Q::ByteString& getHashedMessage();
    int setHashAlgorithm(RAlgorithmIdentifier* algorithm);
    int setHashedMessage(B514Q::ByteString& hash);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_hashAlgorithm;
    ASN1OctetString m_hashedMessage;
};
