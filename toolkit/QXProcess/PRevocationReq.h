// Builds the rr asking the CA to revoke the session's certificate set: the
// sign certificate (unless only a KM certificate is held), the KM
// certificate and every "other" certificate, each named by its serial number
// and all with the same ReasonFlags. The rr is signed with the user's own
// key (the KM key when only a KM certificate is held); every build draws a
// fresh sender nonce.
#pragma once
#include <cstdint>

#include "ByteString.h"
#include "CmpRequestSteps.h"

class PCMPCodeBase;
class RRevReqContent;

class PRevocationReq : public qx::CmpRequestSteps {
public:
    PRevocationReq();
    explicit PRevocationReq(PCMPCodeBase* session);
    ~PRevocationReq() override;
    PRevocationReq(const PRevocationReq&) = delete;
    PRevocationReq& operator=(const PRevocationReq&) = delete;

    void setCMPCodeBase(PCMPCodeBase* session) { m_pCMPCodeBase = session; }

    // ReasonFlags bits; the word's bit 15 is ReasonFlags bit 0.
    void setUnusedFlag() { m_ulReasonFlags |= 0x8000; }
    void setKeyCompromiseFlag() { m_ulReasonFlags |= 0x4000; }
    void setCaCompromiseFlag() { m_ulReasonFlags |= 0x2000; }
    void setAffiliationChangedFlag() { m_ulReasonFlags |= 0x1000; }
    void setSupersededFlag() { m_ulReasonFlags |= 0x0800; }
    void setCessationOfOperationFlag() { m_ulReasonFlags |= 0x0400; }
    void setCertificateHoldFlag() { m_ulReasonFlags |= 0x0200; }
    void setPrivilegeWithdrawn() { m_ulReasonFlags |= 0x0100; }
    void setAACompromise() { m_ulReasonFlags |= 0x0080; }

    B514Q::ByteString& makeRR();
    B514Q::ByteString& makeRR_ProtectedPart();
    B514Q::ByteString& composeRR(B514Q::ByteString& protection);
    int makePKIHeaderAndBody();

private:
    int fail(const char* member, int code, const char* inner) override;
    // One RevDetails for the serial; codes base (template), base + 1
    // (details), base + 2 (adding).
    int addDetails(RRevReqContent& content, B514Q::ByteString& serial, B514Q::ByteString& reason, int base);

    uint64_t m_ulReasonFlags;
};
