// ResponseBytes of an OCSP response: the response type OID and the response
// itself as OCTET STRING content (for the basic type a DER BasicOCSPResponse,
// not decoded here).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "SETCodeBase.h"

class RResponseBytes : public SETCodeBase {
public:
    RResponseBytes();
    explicit RResponseBytes(B514Q::ByteString& encoding);
    ~RResponseBytes() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    // The OID as blank-separated text; error code 1 when it cannot be read.
    B514Q::ByteString& getResponseType();
    int setResponseType(B514Q::ByteString& oid);
    int setResponseType(const char* oid);
    B514Q::ByteString& getResponse() { return m_response.getValue(); }
    int setResponse(B514Q::ByteString& response);

private:
    static const qx::RecordLayout& layout();

    ASN1ObjectIdentifier m_responseType;
    ASN1OctetString m_response;
};
