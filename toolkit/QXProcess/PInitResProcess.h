// Reads the CA's ip or kup and moves its results into the CMP session: the
// CA certificates (caPubs), the issued sign, KM and "other" certificates, a
// CA-made KM private key and the symmetric key of an encrypted KM
// certificate. The nonces must bind the answer to the request; every
// response's status is examined before anything is stored, a refusal giving
// status and text with result 0. An ip must carry a PasswordBasedMac under
// the authorization code, a kup the signature of the CA certificate of the
// genp exchange; the other kind is refused unverified. Responses are matched
// to requests by certReqId: 0 sign, 1 KM, 2 + slot "other"; every requested
// certificate must be answered.
#pragma once
#include "ByteString.h"
#include "CmpAnswerSteps.h"

class PCMPCodeBase;
class RCertResponse;
class RPKIMessage;

class PInitResProcess : public qx::CmpAnswerSteps {
public:
    PInitResProcess();
    explicit PInitResProcess(PCMPCodeBase* session);
    ~PInitResProcess() override;
    PInitResProcess(const PInitResProcess&) = delete;
    PInitResProcess& operator=(const PInitResProcess&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    int processIP(B514Q::ByteString& answer);
    int processKUP(B514Q::ByteString& answer);
    int processPKIMessage(B514Q::ByteString& answer, int bodyType);
    int getStatus() const { return m_nStatus; }
    B514Q::ByteString& getStatusString() { return m_bsStatusString; }

private:
    int fail(const char* member, int code, const char* inner) override;
    int checkProtection(RPKIMessage& message, bool keyUpdate);
    int storeCaPubs(B514Q::ByteString& content);
    int storeKm(RCertResponse& response, bool keyUpdate);
};
