// KeyAgreeRecipientIdentifier: the recipient of an agreed key, named by issuer
// and serial number (selector 1, the untagged SEQUENCE) or by a
// RecipientKeyIdentifier (selector 2, written [0] IMPLICIT: A0 in place of the
// SEQUENCE tag). The chosen alternative is kept as its complete TLV (always a
// copy).
//
// For selector 2 the stored alternative is a plain SEQUENCE (first octet 30)
// after a decode, ready for RRecipientKeyIdentifier, and the [0] IMPLICIT
// form (first octet A0) after setRecipientKeyIdentifier; toASN1Object writes
// A0 in either case and leaves the stored bytes as they are.
#pragma once
#include "RIssuerAndSerialNumber.h"
#include "SETCodeBase.h"

class RRecipientKeyIdentifier;

class RKeyAgreeRecipientIdentifier : public SETCodeBase {
public:
    RKeyAgreeRecipientIdentifier();
    explicit RKeyAgreeRecipientIdentifier(B514Q::ByteString& encoding);
    ~RKeyAgreeRecipientIdentifier() override;

    // Selector from the first TLV's identifier (any universal TLV: 1; tag
    // number 0 of another class: 2); the whole input is kept. 1 when the
    // input does not parse, 6 for any other tag.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // Error code 1 and an empty output when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The stored alternative (see above), whatever the selector.
    B514Q::ByteString& getIssuerAndSerialNumber();
    B514Q::ByteString& getRecipientKeyIdentifier();

    // A setter that fails leaves both the selector and the stored alternative
    // as they were.
    int setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber);
    int setRecipientKeyIdentifier(RRecipientKeyIdentifier* recipientKeyIdentifier);

    enum { CHOICE_NONE = 0, CHOICE_ISSUER_AND_SERIAL = 1, CHOICE_RKEY_ID = 2 };

private:
    static const qx::ChoiceLayout& layout();
    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
