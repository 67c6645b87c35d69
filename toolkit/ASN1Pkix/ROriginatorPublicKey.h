// OriginatorPublicKey: the originator's public key (algorithm identifier and
// key bits) in a key agreement recipient info.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class ROriginatorPublicKey : public SETCodeBase {
public:
    ROriginatorPublicKey();
    explicit ROriginatorPublicKey(B514Q::ByteString& encoding);
    ~ROriginatorPublicKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getAlgorithm() { return &m_algorithm; }
    int setAlgorithm(RAlgorithmIdentifier* algorithm);
    // The key bits without the unused-bits octet, in the output byte string.
    // The error code is not cleared first; an empty BIT STRING sets it to 1.
    B514Q::ByteString& getPublicKey();
    // Stores the octets as the BIT STRING with 0 unused bits.
    int setPublicKey(B514Q::ByteString& publicKey);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_algorithm;
    ASN1BitString m_publicKey;
};
