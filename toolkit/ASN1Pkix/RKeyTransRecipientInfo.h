// KeyTransRecipientInfo: version, the recipient identifier, the key
// encryption algorithm and the encrypted content-encryption key. No version is
// preset: the caller sets 0 for an issuer-and-serial-number identifier and 2
// for a subject key identifier.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RRecipientIdentifier.h"
#include "SETCodeBase.h"

class RKeyTransRecipientInfo : public SETCodeBase {
public:
    RKeyTransRecipientInfo();
    explicit RKeyTransRecipientInfo(B514Q::ByteString& encoding);
    ~RKeyTransRecipientInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The version; -1 with error code 1 when the INTEGER does not fit (its
    // octets stay readable through the member).
    long getVersion();
    // 0 to 4 only; anything else returns 1 and leaves the version unchanged.
    int setVersion(long version);

    RRecipientIdentifier* getRid() { return &m_rid; }
    int setRid(RRecipientIdentifier* rid);
    RAlgorithmIdentifier* getKeyEncryptionAlgorithm() { return &m_keyEncryptionAlgorithm; }
    int setKeyEncryptionAlgorithm(RAlgorithmIdentifier* algorithm);
    // The encrypted key octets, copied into the output byte string.
    B514Q::ByteString& getEncryptedKey();
    int setEncryptedKey(B514Q::ByteString& encryptedKey);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_version;
    RRecipientIdentifier m_rid;
    RAlgorithmIdentifier m_keyEncryptionAlgorithm;
    ASN1OctetString m_encryptedKey;
};
