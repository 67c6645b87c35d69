// Reads the CA's answer to a genm: a genp carrying the CA's protocol
// encryption certificate (and optionally its KM certificate) with the CA
// environment text in the header's free text, or an error message with a
// status, a text and failure bits. The genp's protection kind is fixed by the
// session: PasswordBasedMac under the authorization code when the sender DN is
// empty, otherwise a signature by the CA whose certificate the genp carries,
// trusted only when it issued the session's current certificate.
//
// parseCaEnvInfo turns the environment text (key=value pairs, each closed by
// "$") into session settings.
#pragma once
#include <cstdint>

#include "ByteString.h"
#include "CmpAnswerSteps.h"

class PCMPCodeBase;

class PGeneralResProcess : public qx::CmpAnswerSteps {
public:
    PGeneralResProcess();
    explicit PGeneralResProcess(PCMPCodeBase* session);
    ~PGeneralResProcess() override;
    PGeneralResProcess(const PGeneralResProcess&) = delete;
    PGeneralResProcess& operator=(const PGeneralResProcess&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    // 0 when the answer was read (an error answer too: see getStatus).
    int processGENP(B514Q::ByteString& answer);
    // 0 when the settings were applied or there was nothing to do.
    int parseCaEnvInfo();
    void initialize();

    int getStatus() const { return m_nStatus; }
    B514Q::ByteString& getStatusString() { return m_bsStatusString; }
    long getFailureInfo() const { return m_lFailureInfo; }
    // The name of the one failure bit set; empty for none, several or an
    // unnamed bit.
    B514Q::ByteString& getFailureInfoMsg();
    int getKeySize() const;
    int getPasswdLen() const { return m_usPasswdLen; }
    int getPasswdNumLen() const { return m_usPasswdNumLen; }
    bool isAllowSuspend() const { return m_bAllowSuspend; }
    B514Q::ByteString& getDirServerIP() { return m_bsDirServerIP; }

private:
    int fail(const char* member, int code, const char* inner) override;
    int readGeneralResponse(class RPKIMessage& message);
    int checkProtection(class RPKIMessage& message);
    int applyPair(B514Q::ByteString& key, B514Q::ByteString& value);

    long m_lFailureInfo;
    uint16_t m_usPasswdLen;
    uint16_t m_usPasswdNumLen;
    bool m_bAllowSuspend;
    B514Q::ByteString m_bsDirServerIP;
};
