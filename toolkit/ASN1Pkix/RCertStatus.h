// CertStatus of an OCSP single response, a CHOICE: good [0] IMPLICIT NULL,
// revoked [1] IMPLICIT RevokedInfo, unknown [2] IMPLICIT NULL. The selector
// (getBitMask) is 0 none, 1 good, 2 revoked, 3 unknown; after a decode that
// met another tag it holds that tag number (255: no context tag).
#pragma once
#include "ASN1Null.h"
#include "RRevokedInfo.h"
#include "SETCodeBase.h"

class RCertStatus : public SETCodeBase {
public:
    RCertStatus();
    explicit RCertStatus(B514Q::ByteString& encoding);
    ~RCertStatus() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    void setGood() { m_ucBitMask = CHOICE_GOOD; }
    void setUnknown() { m_ucBitMask = CHOICE_UNKNOWN; }
    RRevokedInfo* getRevoked() { return &m_revoked; }
    int setRevoked(RRevokedInfo* revoked);

    enum { CHOICE_NONE = 0, CHOICE_GOOD = 1, CHOICE_REVOKED = 2, CHOICE_UNKNOWN = 3 };

private:
    static const qx::DecodedChoiceLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Null m_good;
    RRevokedInfo m_revoked;
    ASN1Null m_unknown;
};
