// EnvelopedData: version, optional originator info ([0] IMPLICIT), the
// recipient infos, the encrypted content info and optional unprotected
// attributes ([1] IMPLICIT). The records hold octets only: the encrypted keys
// and the ciphertext are made and opened by the caller. No version is preset
// or derived: the caller chooses it (0, 2, 3 or 4).
#pragma once
#include "ASN1Integer.h"
#include "RAttributes.h"
#include "REncryptedContentInfo.h"
#include "ROriginatorInfo.h"
#include "RRecipientInfos.h"
#include "SETCodeBase.h"

class REnvelopedData : public SETCodeBase {
public:
    REnvelopedData();
    explicit REnvelopedData(B514Q::ByteString& encoding);
    ~REnvelopedData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: originatorInfo present; bit 0x02: unprotectedAttrs present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The version; -1 with error code 1 when the INTEGER does not fit (its
    // octets stay readable through the member).
    long getVersion();
    // 0 to 4 only; anything else returns 1 and leaves the version unchanged.
    int setVersion(long version);

    ROriginatorInfo* getOriginatorInfo() { return &m_originatorInfo; }
    RRecipientInfos* getRecipientInfos() { return &m_recipientInfos; }
    REncryptedContentInfo* getEncryptedContentInfo() { return &m_encryptedContentInfo; }
    RAttributes* getUnprotectedAttrs() { return &m_unprotectedAttrs; }

    int setOriginatorInfo(ROriginatorInfo* originatorInfo);
    int setRecipientInfos(RRecipientInfos* recipientInfos);
    int setEncryptedContentInfo(REncryptedContentInfo* encryptedContentInfo);
    int setUnprotectedAttrs(RAttributes* unprotectedAttrs);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    ROriginatorInfo m_originatorInfo;
    RRecipientInfos m_recipientInfos;
    REncryptedContentInfo m_encryptedContentInfo;
    RAttributes m_unprotectedAttrs;
};
