// RevokedInfo of an OCSP certificate status: the revocation time and the
// reason ([0] EXPLICIT CRLReason). Read in place of the SEQUENCE tag under the
// [1] IMPLICIT of its CertStatus when marked with setImplicitType.
#pragma once
#include "ASN1Enumerated.h"
#include "ASN1GeneralizedTime.h"
#include "SETCodeBase.h"

class RRevokedInfo : public SETCodeBase {
public:
    RRevokedInfo();
    explicit RRevokedInfo(B514Q::ByteString& encoding);
    ~RRevokedInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01: revocationReason present.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The GeneralizedTime text as held.
    B514Q::ByteString& getRevocationTime() { return m_revocationTime.getValue(); }
    // The instant read by the last decode (0 when none was read).
    time_t getRevocationTimeTime() const { return static_cast<time_t>(m_revocationTime.getGMTTime()); }
    // Stores the text unchanged.
    int setRevocationTime(B514Q::ByteString& text);
    long getRevocationReason() { return m_revocationReason.getEnumerated(); }
    int setRevocationReason(long reason);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1GeneralizedTime m_revocationTime;
    ASN1Enumerated m_revocationReason;
};
