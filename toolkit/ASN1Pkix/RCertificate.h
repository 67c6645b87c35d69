// Certificate: the TBSCertificate, the signature algorithm and the signature
// value. A decoded certificate also keeps the bytes it was read from: the
// whole certificate (getOrgCert) and the signed part (getOrgTBSCertificate),
// so that a signature is checked over the bytes that were signed, not over a
// re-encoding of the decoded fields.
#pragma once
#include "ASN1BitString.h"
#include "RAlgorithmIdentifier.h"
#include "RTBSCertificate.h"
#include "SETCodeBase.h"

class RCertificate : public SETCodeBase {
public:
    RCertificate();
    explicit RCertificate(B514Q::ByteString& encoding);
    ~RCertificate() override;

    // Decodes one certificate; bytes after it are refused (code 12).
    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    // With withoutOwnTag true the record's own tagging is not applied.
    B514Q::ByteString& toASN1Object(bool withoutOwnTag = false);

    RTBSCertificate* getTBSCertificate() { return &m_tbsCertificate; }
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    // 0x30, the DER length and the three component TLVs exactly as they stood
    // in the last successfully decoded input; empty if none was decoded.
    B514Q::ByteString& getOrgCert() { return m_orgCert; }
    // The TBSCertificate TLV exactly as it stood in the last successfully
    // decoded input: the bytes the signature was made over.
    B514Q::ByteString& getOrgTBSCertificate() { return m_orgTBSCertificate; }
    B514Q::ByteString& getSignature();

    int setTBSCertificate(RTBSCertificate* tbs);
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    int setSignature(B514Q::ByteString& signature);

private:
    static const qx::RecordLayout& layout();

    RTBSCertificate m_tbsCertificate;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1BitString m_signature;
    B514Q::ByteString m_orgCert;
    B514Q::ByteString m_orgTBSCertificate;
};
