// Reads the CA's rp. The answer must echo the rr's nonce and carry the
// signature of the CA that issued the revoked certificates: its certificate
// is looked for in the rp's extraCerts or, when the rp carries none, in the
// CA set held by the session (m_bsCaPubs, a DER SEQUENCE OF Certificate).
// Every status is read: the set counts as revoked only when all are 0;
// otherwise the first refused one gives the status and its text.
#pragma once
#include "ByteString.h"
#include "CmpAnswerSteps.h"

class PCMPCodeBase;
class RPKIMessage;

class PRevocationResProcess : public qx::CmpAnswerSteps {
public:
    PRevocationResProcess();
    explicit PRevocationResProcess(PCMPCodeBase* session);
    ~PRevocationResProcess() override;
    PRevocationResProcess(const PRevocationResProcess&) = delete;
    PRevocationResProcess& operator=(const PRevocationResProcess&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    // 0 when processed, whatever the status; else the failing step's code.
    int processRP(B514Q::ByteString& answer);
    int getStatus() const { return m_nStatus; }
    B514Q::ByteString& getStatusString() { return m_bsStatusString; }

private:
    int fail(const char* member, int code, const char* inner) override;
    // 0 when a CA certificate that issued the revoked certificate verifies
    // the message's signature.
    int checkProtection(RPKIMessage& message);
};
