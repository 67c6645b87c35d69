// Builds the closing pkiconf of the issuance, update and key-recovery
// transactions: a header echoing the CA's last nonce and a NULL body, under a
// PasswordBasedMac (issuance, key recovery) or the old sign key's signature
// (key update). After an answer that delivered an encrypted certificate the
// MAC secret is the hexadecimal text of the symmetric key that opened it.
#pragma once
#include "ByteString.h"
#include "CmpRequestSteps.h"

class PCMPCodeBase;

class PConfirm : public qx::CmpRequestSteps {
public:
    PConfirm();
    explicit PConfirm(PCMPCodeBase* session);
    ~PConfirm() override;
    PConfirm(const PConfirm&) = delete;
    PConfirm& operator=(const PConfirm&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    B514Q::ByteString& makeConfirm(bool keyUpdate);
    B514Q::ByteString& makeCONF_ProtectedPart();
    B514Q::ByteString& composeCONF(B514Q::ByteString& protection);
    int makePKIHeaderAndBody(bool keyUpdate);

private:
    int fail(const char* member, int code, const char* inner) override;
};
