// Reads the CA's krp: the archived KM private key (decrypted with the sign
// key, DES-OFB, stored as a PrivateKeyInfo) and the KM certificate (plain,
// or encrypted under a key that the recovered KM key opens). The nonces must
// bind the answer to the krr; a granted krp must carry a PasswordBasedMac
// under the authorization code, never a signature.
#pragma once
#include "ByteString.h"
#include "CmpAnswerSteps.h"

class PCMPCodeBase;

class PKeyRecovResProcess : public qx::CmpAnswerSteps {
public:
    PKeyRecovResProcess();
    explicit PKeyRecovResProcess(PCMPCodeBase* session);
    ~PKeyRecovResProcess() override;
    PKeyRecovResProcess(const PKeyRecovResProcess&) = delete;
    PKeyRecovResProcess& operator=(const PKeyRecovResProcess&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    // 0 when processed (a refusal too: see getStatus).
    int processKRP(B514Q::ByteString& answer);
    int getStatus() const { return m_nStatus; }
    B514Q::ByteString& getStatusString() { return m_bsStatusString; }

private:
    int fail(const char* member, int code, const char* inner) override;
};
