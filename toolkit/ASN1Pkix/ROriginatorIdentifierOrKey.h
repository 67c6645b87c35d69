// OriginatorIdentifierOrKey: the originator of a key agreement, named by
// issuer and serial number (selector 1), by a subject key identifier
// (selector 2) or given by its public key (selector 4). The chosen
// alternative is kept as its complete TLV, tag included (always a copy).
//
// Written forms: the IssuerAndSerialNumber SEQUENCE untagged, the key
// identifier as [0] EXPLICIT around an OCTET STRING (A0 len 04 len ...), the
// public key as [1] EXPLICIT around the OriginatorPublicKey SEQUENCE. Read
// forms: any universal TLV is selector 1, any tag number 0 of another class
// selector 2 and number 1 selector 4, whatever the form; the bytes are kept
// as received (an IMPLICIT [1] public key, for one, is not turned into the
// EXPLICIT form: ROriginatorPublicKey refuses such bytes).
#pragma once
#include "RIssuerAndSerialNumber.h"
#include "ROriginatorPublicKey.h"
#include "SETCodeBase.h"

class ROriginatorIdentifierOrKey : public SETCodeBase {
public:
    ROriginatorIdentifierOrKey();
    explicit ROriginatorIdentifierOrKey(B514Q::ByteString& encoding);
    ~ROriginatorIdentifierOrKey() override;

    // Selector from the first TLV's identifier; the whole input is then kept
    // as the stored alternative. 2 when the input does not parse, 6 for a tag
    // that names no alternative.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // The stored alternative itself (no tagging of this record is applied);
    // error code 1 and an empty output when nothing is chosen.
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // Each returns the stored alternative, whatever the selector.
    B514Q::ByteString& getIssuerAndSerialNumber();
    B514Q::ByteString& getSubjectKeyIdentifier();
    B514Q::ByteString& getOriginatorPublicKey();

    // A setter that fails leaves both the selector and the stored alternative
    // as they were.
    int setIssuerAndSerialNumber(RIssuerAndSerialNumber* issuerAndSerialNumber);
    int setSubjectKeyIdentifier(B514Q::ByteString& keyIdentifier);
    int setOriginatorPublicKey(ROriginatorPublicKey* originatorKey);

    enum { CHOICE_NONE = 0, CHOICE_ISSUER_AND_SERIAL = 1, CHOICE_SUBJECT_KEY_ID = 2, CHOICE_ORIGINATOR_KEY = 4 };

private:
    static const qx::ChoiceLayout& layout();
    unsigned char m_ucBitMask;
    B514Q::ByteString m_value;  // the chosen alternative's complete TLV
};
