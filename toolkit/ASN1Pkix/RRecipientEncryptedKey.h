// RecipientEncryptedKey: one recipient of an agreed key and the content
// encryption key wrapped for it.
#pragma once
#include "ASN1OctetString.h"
#include "RKeyAgreeRecipientIdentifier.h"
#include "SETCodeBase.h"

class RRecipientEncryptedKey : public SETCodeBase {
public:
    RRecipientEncryptedKey();
    explicit RRecipientEncryptedKey(B514Q::ByteString& encoding);
    ~RRecipientEncryptedKey() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RKeyAgreeRecipientIdentifier* getRid() { return &m_rid; }
    int setRid(RKeyAgreeRecipientIdentifier* rid);
    // The wrapped key octets in the output byte string; never fails.
    B514Q::ByteString& getEncryptedKey();
    int setEncryptedKey(B514Q::ByteString& encryptedKey);

private:
    static const qx::RecordLayout& layout();

    RKeyAgreeRecipientIdentifier m_rid;
    ASN1OctetString m_encryptedKey;
};
