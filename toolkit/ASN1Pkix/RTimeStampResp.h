// TimeStampResp: the status of a time-stamp answer and, when one was granted,
// the token (a ContentInfo holding SignedData over a TSTInfo).
#pragma once
#include "RContentInfo.h"
#include "RPKIStatusInfo.h"
#include "SETCodeBase.h"

class RTimeStampResp : public SETCodeBase {
public:
    RTimeStampResp();
    explicit RTimeStampResp(B514Q::ByteString& encoding);
    ~RTimeStampResp() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 timeStampToken.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPKIStatusInfo* getStatusInfo() { return &m_status; }
    RContentInfo* getTimeStampToken() { return &m_timeStampToken; }
    int setStatusInfo(RPKIStatusInfo* status);
    int setTimeStampToken(RContentInfo* token);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPKIStatusInfo m_status;
    RContentInfo m_timeStampToken;
};
