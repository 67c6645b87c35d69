// OriginatorInfo: the originator's certificates ([0] IMPLICIT CertificateSet)
// and CRLs ([1] IMPLICIT SET OF CertificateList), both optional. A parent
// that writes it [0] IMPLICIT sets the implicit-type flag before decoding.
// Only [0] and [1] components belong here: a component of universal class
// (as when the whole OriginatorInfo was wrapped EXPLICIT) is refused.
#pragma once
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "SETCodeBase.h"

class ROriginatorInfo : public SETCodeBase {
public:
    ROriginatorInfo();
    explicit ROriginatorInfo(B514Q::ByteString& encoding);
    ~ROriginatorInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    RCertificateSet* getCerts() {
        m_nErrorCode = 0;
        return &m_certs;
    }
    RCertificateRevocationLists* getCrls() {
        m_nErrorCode = 0;
        return &m_crls;
    }
    int setCerts(RCertificateSet* certs);
    int setCrls(RCertificateRevocationLists* crls);

    // Decode result for a component of universal class.
    enum { CODE_UNIVERSAL_COMPONENT = 6 };

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    RCertificateSet m_certs;
    RCertificateRevocationLists m_crls;
};
