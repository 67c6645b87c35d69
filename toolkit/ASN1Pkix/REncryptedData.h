// EncryptedData: a version, the encrypted content info and optional
// unprotected attributes ([1] IMPLICIT SET OF Attribute). The key is shared
// beforehand; no recipient information travels with it.
#pragma once
#include "ASN1Integer.h"
#include "RAttributes.h"
#include "REncryptedContentInfo.h"
#include "SETCodeBase.h"

class REncryptedData : public SETCodeBase {
public:
    REncryptedData();
    explicit REncryptedData(B514Q::ByteString& encoding);
    ~REncryptedData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: unprotectedAttrs present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 only.
    int setVersion(int version);
    REncryptedContentInfo* getEncryptedContentInfo() { return &m_encryptedContentInfo; }
    int setEncryptedContentInfo(REncryptedContentInfo* encryptedContentInfo);
    RAttributes* getUnprotectedAttrs() { return &m_unprotectedAttrs; }
    // Takes the attributes untagged or tagged [1] IMPLICIT (as getUnprotectedAttrs
    // of a decoded EncryptedData hands them out); the member is tagged [1].
    int setUnprotectedAttrs(RAttributes* attributes);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    REncryptedContentInfo m_encryptedContentInfo;
    RAttributes m_unprotectedAttrs;
};
