// EncryptedContentInfo: the content type, the content-encryption algorithm
// with its parameters and, optionally, the ciphertext as a [0] IMPLICIT OCTET
// STRING. A ciphertext received in segments (constructed [0]) is joined into
// one value and written back as a primitive [0].
#pragma once
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "SETCodeBase.h"

class REncryptedContentInfo : public SETCodeBase {
public:
    REncryptedContentInfo();
    explicit REncryptedContentInfo(B514Q::ByteString& encoding);
    ~REncryptedContentInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: encryptedContent present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The content type as OID text with blanks.
    B514Q::ByteString& getContentType();
    int setContentType(B514Q::ByteString& oid);
    RAlgorithmIdentifier* getContentEncryptionAlgorithm() { return &m_contentEncryptionAlgorithm; }
    int setContentEncryptionAlgorithm(RAlgorithmIdentifier* algorithm);
    // The ciphertext octets (empty when absent).
    B514Q::ByteString& getEncryptedContent();
    // The same without a copy: the octets where they lie (in the decoded
    // input, or in the record) and their number; valid while both live.
    const unsigned char* encryptedContentData(long* length) const {
        *length = m_encryptedContent.getLength();
        return m_encryptedContent.contentPtr();
    }
    // Stores the ciphertext as [0] IMPLICIT and marks it present.
    int setEncryptedContent(B514Q::ByteString& ciphertext);

private:
    static const qx::RecordLayout& layout();
    int decodeSegments(const unsigned char* data, int length);

    unsigned char m_ucBitMask;
    ASN1ObjectIdentifier m_contentType;
    RAlgorithmIdentifier m_contentEncryptionAlgorithm;
    ASN1OctetString m_encryptedContent;
};
