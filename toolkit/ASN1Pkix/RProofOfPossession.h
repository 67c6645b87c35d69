// ProofOfPossession: the CHOICE raVerified [0] NULL, signature [1]
// POPOSigningKey (IMPLICIT), keyEncipherment [2] and keyAgreement [3]
// POPOPrivKey (EXPLICIT). The record's encoding is the chosen alternative's
// TLV; the selector (getBitMask) is the tag number, 255: none.
#pragma once
#include "ASN1Null.h"
#include "RPOPOPrivKey.h"
#include "RPOPOSigningKey.h"
#include "SETCodeBase.h"

class RProofOfPossession : public SETCodeBase {
public:
    RProofOfPossession();
    explicit RProofOfPossession(B514Q::ByteString& encoding);
    ~RProofOfPossession() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    bool getRaVerified() const { return m_ucBitMask == CHOICE_RAVERIFIED; }
    void setRaVerified();
    RPOPOSigningKey* getSignature() { return &m_signature; }
    RPOPOPrivKey* getKeyEncipherment() { return &m_keyEncipherment; }
    RPOPOPrivKey* getKeyAgreement() { return &m_keyAgreement; }
    int setSignature(RPOPOSigningKey* signature);
    int setKeyEncipherment(RPOPOPrivKey* key);
    int setKeyAgreement(RPOPOPrivKey* key);

    enum {
        CHOICE_RAVERIFIED = 0,
        CHOICE_SIGNATURE = 1,
        CHOICE_KEYENCIPHERMENT = 2,
        CHOICE_KEYAGREEMENT = 3,
        CHOICE_NONE = 255
    };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Null m_raVerified;
    RPOPOSigningKey m_signature;
    RPOPOPrivKey m_keyEncipherment;
    RPOPOPrivKey m_keyAgreement;
};
