// PKMACValue: a MAC algorithm and the MAC over the public key (the
// password-based authInfo of a POPOSigningKeyInput).
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class RPKMACValue : public SETCodeBase {
public:
    RPKMACValue();
    explicit RPKMACValue(B514Q::ByteString& encoding);
    ~RPKMACValue() override;

    // Exactly two components; a value that is not a BIT STRING is refused (8).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getAlgId() { return &m_algId; }
    int setAlgId(RAlgorithmIdentifier* algId);
    // The MAC octets (without the unused-bit octet); error code 1 when empty.
    B514Q::ByteString& getValue();
    int setValue(B514Q::ByteString& mac);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_algId;
    ASN1BitString m_value;
};
