// KeyAgreeRecipientInfo: a recipient reached by key agreement: version, the
// originator ([0] EXPLICIT around the OriginatorIdentifierOrKey), optional
// user keying material ([1]), the key encryption algorithm and the wrapped
// keys of the recipients.
//
// The record reads an untagged SEQUENCE or an EXPLICIT [n] wrapper around one
// (as a RecipientInfo stores it) and writes the tagging it read again; the
// IMPLICIT form, a constructed [1] whose content starts with the version, is
// refused with code 1.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "ROriginatorIdentifierOrKey.h"
#include "RRecipientEncryptedKeys.h"
#include "SETCodeBase.h"

class RKeyAgreeRecipientInfo : public SETCodeBase {
public:
    RKeyAgreeRecipientInfo();
    explicit RKeyAgreeRecipientInfo(B514Q::ByteString& encoding);
    ~RKeyAgreeRecipientInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: ukm present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 (3 is the one to use); 1 for any other value.
    int setVersion(long version);
    ROriginatorIdentifierOrKey* getOriginator() { return &m_originator; }
    int setOriginator(ROriginatorIdentifierOrKey* originator);
    // The ukm octets held by the member (not the output byte string); empty
    // when the last decode found no ukm.
    B514Q::ByteString& getUserKeyingMaterial();
    // Stores the octets, written [1] EXPLICIT (A1 len 04 len ...).
    int setUserKeyingMaterial(B514Q::ByteString& ukm);
    RAlgorithmIdentifier* getKeyEncryptionAlgorithm() { return &m_keyEncryptionAlgorithm; }
    int setKeyEncryptionAlgorithm(RAlgorithmIdentifier* keyEncryptionAlgorithm);
    RRecipientEncryptedKeys* getRecipientEncryptedKeys() { return &m_recipientEncryptedKeys; }
    int setRecipientEncryptedKeys(RRecipientEncryptedKeys* recipientEncryptedKeys);

private:
    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    ROriginatorIdentifierOrKey m_originator;
    ASN1OctetString m_ukm;
    RAlgorithmIdentifier m_keyEncryptionAlgorithm;
    RRecipientEncryptedKeys m_recipientEncryptedKeys;
};
