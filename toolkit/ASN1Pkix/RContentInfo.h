// ContentInfo: a content type OID and the content, kept as the complete TLV
// found inside the [0] EXPLICIT wrapper (always a copy, never parsed here: the
// caller decodes it with the record of its type).
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "SETCodeBase.h"

class RContentInfo : public SETCodeBase {
public:
    RContentInfo();
    explicit RContentInfo(B514Q::ByteString& encoding);
    ~RContentInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: content present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    B514Q::ByteString& getContentType();
    int setContentType(const char* oid);
    int setContentType(B514Q::ByteString& oid);
    // The content TLV (without the [0] wrapper), whatever bit 0x01 says.
    B514Q::ByteString& getContent() {
        m_nErrorCode = 0;
        return m_content;
    }
    // Copies the bytes, unchecked, as the content TLV.
    void setContent(B514Q::ByteString& contentTlv);

private:
    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_contentType;
    B514Q::ByteString m_content;
};
