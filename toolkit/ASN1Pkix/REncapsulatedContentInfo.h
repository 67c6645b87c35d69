// EncapsulatedContentInfo: the content type and, for an attached signature,
// the content octets under [0] EXPLICIT (absent: detached). The segments of a
// constructed (streamed) OCTET STRING are joined on reading; the content is
// always written as one primitive OCTET STRING.
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "SETCodeBase.h"

class REncapsulatedContentInfo : public SETCodeBase {
public:
    REncapsulatedContentInfo();
    explicit REncapsulatedContentInfo(B514Q::ByteString& encoding);
    ~REncapsulatedContentInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: eContent present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getContentType();
    int setContentType(const char* oid);
    int setContentType(B514Q::ByteString& oid);
    // The content octets (without tag and length).
    B514Q::ByteString& getContent();
    void setContent(const unsigned char* data, int length);
    void setContent(B514Q::ByteString& content);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_eContentType;
    ASN1OctetString m_eContent;
};
