// KEKRecipientInfo: a content key wrapped with a key-encryption key that the
// originator and the recipient already share. Read untagged or inside a
// constructed [n] EXPLICIT wrapper (as a RecipientInfo holds it; the wrapper
// is kept and written again); the wrapper is never read as an IMPLICIT tag.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RKEKIdentifier.h"
#include "SETCodeBase.h"

class RKEKRecipientInfo : public SETCodeBase {
public:
    RKEKRecipientInfo();
    explicit RKEKRecipientInfo(B514Q::ByteString& encoding);
    ~RKEKRecipientInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 only.
    int setVersion(long version);
    RKEKIdentifier* getKekid() { return &m_kekid; }
    int setKekid(RKEKIdentifier* kekid);
    RAlgorithmIdentifier* getKeyEncryptionAlgorithm() { return &m_keyEncryptionAlgorithm; }
    int setKeyEncryptionAlgorithm(RAlgorithmIdentifier* algorithm);
    // The wrapped content key.
    B514Q::ByteString& getencryptedKey();
    int setencryptedKey(B514Q::ByteString& encryptedKey);

private:
    static const qx::RecordLayout& layout();

    ASN1Integer m_version;
    RKEKIdentifier m_kekid;
    RAlgorithmIdentifier m_keyEncryptionAlgorithm;
    ASN1OctetString m_encryptedKey;
};
