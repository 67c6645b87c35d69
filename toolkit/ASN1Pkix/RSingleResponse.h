// SingleResponse of an OCSP response: the CertID, its status, thisUpdate,
// nextUpdate ([0] EXPLICIT) and its own extensions ([1] EXPLICIT).
#pragma once
#include <ctime>

#include "ASN1GeneralizedTime.h"
#include "RCertStatus.h"
#include "RExtensions.h"
#include "ROCSPCertID.h"
#include "SETCodeBase.h"

class RSingleResponse : public SETCodeBase {
public:
    RSingleResponse();
    explicit RSingleResponse(B514Q::ByteString& encoding);
    ~RSingleResponse() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bits: 0x01 nextUpdate, 0x02 singleExtensions.
    unsigned char getBitMask() const { return m_ucBitMask; }

    ROCSPCertID* getCertID() { return &m_certID; }
    int setCertID(ROCSPCertID* certId);
    // Decodes a DER CertID into the member; 1 when it does not decode.
    int setCertID(B514Q::ByteString& certId);
    RCertStatus* getCertStatus() { return &m_certStatus; }
    int setCertStatus(RCertStatus* status);
    // The GeneralizedTime texts as held.
    B514Q::ByteString& getThisUpdate() { return m_thisUpdate.getValue(); }
    B514Q::ByteString& getNextUpdate() { return m_nextUpdate.getValue(); }
    // The instants read by the last decode (0 in a record never decoded).
    time_t getThisUpdateTime() const { return static_cast<time_t>(m_thisUpdate.getGMTTime()); }
    time_t getNextUpdateTime() const { return static_cast<time_t>(m_nextUpdate.getGMTTime()); }
    // Store the text unchanged (not checked, no time computed).
    int setThisUpdate(B514Q::ByteString& text);
    int setNextUpdate(B514Q::ByteString& text);
    RExtensions* getSingleExtensions() { return &m_singleExtensions; }
    int setSingleExtensions(RExtensions* extensions);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ROCSPCertID m_certID;
    RCertStatus m_certStatus;
    ASN1GeneralizedTime m_thisUpdate;
    ASN1GeneralizedTime m_nextUpdate;
    RExtensions m_singleExtensions;
};
