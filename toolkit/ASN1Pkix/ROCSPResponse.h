// OCSPResponse: the response status and, for a successful response, the
// ResponseBytes ([0] EXPLICIT).
#pragma once
#include "ASN1Enumerated.h"
#include "RResponseBytes.h"
#include "SETCodeBase.h"

class ROCSPResponse : public SETCodeBase {
public:
    ROCSPResponse();
    explicit ROCSPResponse(B514Q::ByteString& encoding);
    ~ROCSPResponse() override;

    // Any status value decodes; only the setter checks it.
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: responseBytes present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getResponseStatus() { return m_responseStatus.getEnumerated(); }
    // 0 successful, 1 malformedRequest, 2 internalError, 3 tryLater,
    // 5 sigRequired, 6 unauthorized; any other value: 1, unchanged.
    int setResponseStatus(long status);
    RResponseBytes* getResponseBytes() { return &m_responseBytes; }
    int setResponseBytes(RResponseBytes* responseBytes);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Enumerated m_responseStatus;
    RResponseBytes m_responseBytes;
};
