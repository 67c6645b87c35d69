// RecipientEncryptedKeys: SEQUENCE OF RecipientEncryptedKey, each element the
// TLV of one recipient's wrapped key, in the order read or added.
#pragma once
#include "RRecipientEncryptedKey.h"
#include "SequenceOf.h"

class RRecipientEncryptedKeys : public SequenceOf {
public:
    RRecipientEncryptedKeys();
    explicit RRecipientEncryptedKeys(B514Q::ByteString& encoding);
    ~RRecipientEncryptedKeys() override;

    int add(RRecipientEncryptedKey* recipientEncryptedKey) { return addRecord(recipientEncryptedKey); }
};
