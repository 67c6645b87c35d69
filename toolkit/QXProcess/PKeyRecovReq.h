// Builds the krr that asks the CA for the user's archived KM key pair: one
// sign-key request with its signature POP, under a PasswordBasedMac keyed by
// the authorization code with the parameters of CA profile 0.
#pragma once
#include "ByteString.h"
#include "CmpRequestSteps.h"

class PCMPCodeBase;

class PKeyRecovReq : public qx::CmpRequestSteps {
public:
    PKeyRecovReq();
    explicit PKeyRecovReq(PCMPCodeBase* session);
    ~PKeyRecovReq() override;
    PKeyRecovReq(const PKeyRecovReq&) = delete;
    PKeyRecovReq& operator=(const PKeyRecovReq&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    B514Q::ByteString& makeKRR();

private:
    int fail(const char* member, int code, const char* inner) override;
};
