// CertRepMessage: the content of the ip, cp, kup and ccp bodies: optional
// [1] EXPLICIT CA certificates and the list of CertResponse, kept as the raw
// DER of each entry (decode an entry with RCertResponse).
#pragma once
#include "ASN1Sequence.h"
#include "RCertResponse.h"
#include "RPCaPubs.h"
#include "SETCodeBase.h"

class RCertRepMessage : public SETCodeBase {
public:
    RCertRepMessage();
    explicit RCertRepMessage(B514Q::ByteString& encoding);
    ~RCertRepMessage() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 caPubs.
    unsigned char getBitMask() const { return m_ucBitMask; }

    RPCaPubs* getCaPubs() { return &m_caPubs; }
    int setCaPubs(RPCaPubs* caPubs);
    int getResponseCount() const { return m_response.getComponentCount(); }
    // Entry i inside the decoded data (the caller's buffer when decoded by
    // reference): 0, or 1 (label "m_response") for an index outside the list.
    int getResponse(int index, unsigned char** data, int* length);
    // A copy of entry i; empty with error code 1 for an index outside the list.
    B514Q::ByteString& getResponse(int index);
    // 1 (label "data") when the response does not encode.
    int addResponse(RCertResponse* response);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RPCaPubs m_caPubs;
    ASN1Sequence m_response;
};
