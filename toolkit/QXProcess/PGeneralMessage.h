// Builds the genm that opens the issuance, update and key-recovery
// transactions: one InfoTypeAndValue asking for the CA's protocol encryption
// certificate, under a PasswordBasedMac keyed by the authorization code (a
// reference number is set) or signed with the old sign key (a certificate
// holder). A fresh 128-byte sender nonce is drawn for every message.
#pragma once
#include "ByteString.h"
#include "CmpRequestSteps.h"

class PCMPCodeBase;

class PGeneralMessage : public qx::CmpRequestSteps {
public:
    static const char kCaProtEncCertOid[];
    static const char kCaKmCertOid[];

    PGeneralMessage();
    explicit PGeneralMessage(PCMPCodeBase* session);
    ~PGeneralMessage() override;
    PGeneralMessage(const PGeneralMessage&) = delete;
    PGeneralMessage& operator=(const PGeneralMessage&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    // The DER PKIMessage; getErrorCode() tells whether it is valid.
    B514Q::ByteString& makeGENM();
    // The DER ProtectedPart { header, body } for a signer elsewhere.
    B514Q::ByteString& makeGENM_ProtectedPart();
    // The message of the last makeGENM_ProtectedPart with that protection.
    B514Q::ByteString& composeGENM(B514Q::ByteString& protection);
    int makePKIHeaderAndBody();

private:
    int fail(const char* member, int code, const char* inner) override;
};
