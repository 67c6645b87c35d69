// RecipientInfo: CHOICE of a key transport recipient (selector 1, the untagged
// SEQUENCE), a key agreement recipient (selector 2, written [1] EXPLICIT) and
// a key-encryption-key recipient (selector 3, written [2] EXPLICIT). The
// chosen alternative is kept as its complete TLV, tag included, always a copy;
// decoding recognises [1] and [2] by their tag number alone, so both the
// EXPLICIT and the IMPLICIT form are stored as received.
#pragma once
#include "RKEKRecipientInfo.h"
#include "RKeyAgreeRecipientInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "SETCodeBase.h"

class RRecipientInfo : public SETCodeBase {
public:
    RRecipientInfo();
    explicit RRecipientInfo(B514Q::ByteString& encoding);
    ~RRecipientInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored alternative itself; with nothing chosen error code 1 and the
    // empty output byte string.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Each returns the stored alternative, tag and length included, whatever
    // the selector: check getBitMask() and decode the bytes with the record
    // of the chosen alternative.
    B514Q::ByteString& getKeyTransRecipientInfo();
    B514Q::ByteString& getKeyAgreeRecipientInfo();
    B514Q::ByteString& getKEKRecipientInfo();

    // Each setter stores the alternative only once it has encoded: a failed
    // setter changes neither the selector nor the stored alternative.
    int setKeyTransRecipientInfo(RKeyTransRecipientInfo* keyTransRecipientInfo);
    // Stores 0xA1, a length, then the complete KeyAgreeRecipientInfo SEQUENCE.
    int setKeyAgreeRecipientInfo(RKeyAgreeRecipientInfo* keyAgreeRecipientInfo);
    // Stores 0xA2, a length, then the complete KEKRecipientInfo SEQUENCE.
    int setKEKRecipientInfo(RKEKRecipientInfo* kekRecipientInfo);

    enum { CHOICE_NONE = 0, CHOICE_KTRI = 1, CHOICE_KARI = 2, CHOICE_KEKRI = 3 };

private:
    static const qx::ChoiceLayout& layout();
    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
