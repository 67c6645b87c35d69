// ErrorMsgContent: the status of the failed request, an optional error code
// and optional free-text details (untagged; chosen by their universal tags).
#pragma once
#include "ASN1Integer.h"
#include "RPKIFreeText.h"
#include "RPKIStatusInfo.h"
#include "SETCodeBase.h"

class RErrorMsgContent : public SETCodeBase {
public:
    RErrorMsgContent();
    explicit RErrorMsgContent(B514Q::ByteString& encoding);
    ~RErrorMsgContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 errorCode, 2 errorDetails.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPKIStatusInfo* getPKIStatusInfo() { return &m_pKIStatusInfo; }
    int setPKIStatusInfo(RPKIStatusInfo* statusInfo);
    long getErrorDetailsCode();
    int setErrorDetailsCode(int code);
    RPKIFreeText* getErrorDetails() { return &m_errorDetails; }
    int setErrorDetails(RPKIFreeText* details);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPKIStatusInfo m_pKIStatusInfo;
    ASN1Integer m_errorCode;
    RPKIFreeText m_errorDetails;
};
