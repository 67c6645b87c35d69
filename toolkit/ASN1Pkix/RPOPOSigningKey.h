// POPOSigningKey: the signature proof of possession, SEQUENCE { poposkInput
// [0] IMPLICIT POPOSigningKeyInput OPTIONAL, algorithmIdentifier, signature
// BIT STRING }.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "RPOPOSigningKeyInput.h"
#include "SETCodeBase.h"

class RPOPOSigningKey : public SETCodeBase {
public:
    RPOPOSigningKey();
    explicit RPOPOSigningKey(B514Q::ByteString& encoding);
    ~RPOPOSigningKey() override;

    // Honours the implicit-type flag (the [1] of ProofOfPossession in place
    // of the SEQUENCE tag). poposkInput is looked for only when there are
    // three components or more.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 poposkInput.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPOPOSigningKeyInput* getPOPOSigningKeyInput() { return &m_poposkInput; }
    RAlgorithmIdentifier* getAlgorithmIdentifier() { return &m_algorithmIdentifier; }
    // The signature octets; error code 1 when empty (not reset on success).
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);
    int setAlgorithmIdentifier(RAlgorithmIdentifier* algorithm);
    int setPOPOSigningKeyInput(RPOPOSigningKeyInput* input);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPOPOSigningKeyInput m_poposkInput;
    RAlgorithmIdentifier m_algorithmIdentifier;
    ASN1BitString m_signature;
};
