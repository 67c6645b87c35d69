// CertificateList (a CRL): the TBSCertList, the signature algorithm and the
// signature value. A decoded CRL also keeps the TBSCertList bytes it was read
// from (getOrgTBSCertList), so that the signature is checked over the bytes
// that were signed, not over a re-encoding of the decoded fields.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "RTBSCertList.h"
#include "SETCodeBase.h"

class RCertificateList : public SETCodeBase {
public:
    RCertificateList();
    explicit RCertificateList(B514Q::ByteString& encoding);
    ~RCertificateList() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RTBSCertList* getTBSCertList() { return &m_tbsCertList; }
    int setTBSCertList(RTBSCertList* tbs);
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);
    // The TBSCertList TLV exactly as it stood in the last successfully decoded
    // input (the TBSCertList record's own copy); empty after a failed decode or
    // after setTBSCertList.
    B514Q::ByteString& getOrgTBSCertList() { return m_bOrgTBSCertList ? m_tbsCertList.getOrgTBSCertList() : m_bsNone; }

private:
    static const qx::RecordLayout& layout();

    RTBSCertList m_tbsCertList;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
    bool m_bOrgTBSCertList;  // the TBSCertList holds what the last successful decode read
    B514Q::ByteString m_bsNone;
};
