// OCSPRequest: the TBSRequest and, for a signed request, its Signature
// ([0] EXPLICIT).
#pragma once
#include "RSignature.h"
#include "RTBSRequest.h"
#include "SETCodeBase.h"

class ROCSPRequest : public SETCodeBase {
public:
    ROCSPRequest();
    explicit ROCSPRequest(B514Q::ByteString& encoding);
    ~ROCSPRequest() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: optionalSignature present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RTBSRequest* getTBSRequest() { return &m_tbsRequest; }
    int setTBSRequest(RTBSRequest* tbsRequest);
    // Decodes a DER TBSRequest into the member; 1 when it does not decode.
    int setTBSRequest(B514Q::ByteString& tbsRequest);
    RSignature* getSignature() { return &m_optionalSignature; }
    int setSignature(RSignature* signature);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RTBSRequest m_tbsRequest;
    RSignature m_optionalSignature;
};
