// RecipientIdentifier: CHOICE of issuerAndSerialNumber (selector 1, the
// untagged SEQUENCE) and subjectKeyIdentifier (selector 2, [0] IMPLICIT, octet
// 0x80). The chosen alternative is kept as its complete TLV, tag included,
// always a copy; any tag number 0 outside the universal class reads as a key
// identifier and is stored as received.
#pragma once
#include "RIssuerAndSerialNumber.h"
#include "SETCodeBase.h"

class RRecipientIdentifier : public SETCodeBase {
public:
    RRecipientIdentifier();
    explicit RRecipientIdentifier(B514Q::ByteString& encoding);
    ~RRecipientIdentifier() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored alternative itself; with nothing chosen error code 1 and the
    // empty output byte string.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Both return the stored alternative whatever the selector. Decode a key
    // identifier with an ASN1OctetString (it reads the 0x80 form and a
    // constructed [0] wrapper alike).
    B514Q::ByteString& getIssuerAndSerialNumber();
    B514Q::ByteString& getSubjectKeyIdentifier();

    // A failed setter changes neither the selector nor the stored alternative.
    int setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber);
    int setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier);

    enum { CHOICE_NONE = 0, CHOICE_ISSUER_AND_SERIAL = 1, CHOICE_SUBJECT_KEY_ID = 2 };

private:
    static const qx::ChoiceLayout& layout();
    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
