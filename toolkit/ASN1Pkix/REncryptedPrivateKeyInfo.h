// EncryptedPrivateKeyInfo (PKCS#8): encryption algorithm and encrypted data.
#pragma once
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class REncryptedPrivateKeyInfo : public SETCodeBase {
public:
    REncryptedPrivateKeyInfo();
    explicit REncryptedPrivateKeyInfo(B514Q::ByteString& encoding);
    ~REncryptedPrivateKeyInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RAlgorithmIdentifier* getEncryptionAlgorithm() { return &m_encryptionAlgorithm; }
    int setEncryptionAlgorithm(RAlgorithmIdentifier* algorithm);
    // The encrypted octets (the member's own value).
    B514Q::ByteString& getEncryptedData();
    int setEncryptedData(B514Q::ByteString& data);

private:
    static const qx::RecordLayout& layout();

    RAlgorithmIdentifier m_encryptionAlgorithm;
    ASN1OctetString m_encryptedData;
};
