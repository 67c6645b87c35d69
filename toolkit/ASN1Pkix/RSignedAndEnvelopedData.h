// SignedAndEnvelopedData (PKCS#7 version 1.5): recipients, digest algorithms,
// the encrypted content, optional certificates ([0] IMPLICIT) and CRLs
// ([1] IMPLICIT), and the signer infos.
#pragma once
#include "ASN1Integer.h"
#include "RCertificateRevocationLists.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncryptedContentInfo.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RRecipientInfos.h"
#include "RSignerInfos.h"
#include "SETCodeBase.h"

class RSignedAndEnvelopedData : public SETCodeBase {
public:
    RSignedAndEnvelopedData();
    explicit RSignedAndEnvelopedData(B514Q::ByteString& encoding);
    ~RSignedAndEnvelopedData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01 certificates, bit 0x02 crls.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // Any value; 0.
    int setVersion(int version);
    RRecipientInfos* getRecipientInfos() { return &m_recipientInfos; }
    int setRecipientInfos(RRecipientInfos* recipientInfos);
    RDigestAlgorithmIdentifiers* getDigestAlgorithms() { return &m_digestAlgorithms; }
    int setDigestAlgorithms(RDigestAlgorithmIdentifiers* algorithms);
    REncryptedContentInfo* getEncryptContentInfo() { return &m_encryptedContentInfo; }
    int setEncryptContentInfo(REncryptedContentInfo* encryptedContentInfo);
    RExtendedCertificatesAndCertificates* getCertificates() { return &m_certificates; }
    // Takes the set untagged or tagged [0] IMPLICIT (as getCertificates of a
    // decoded message hands it out); the member is tagged [0] and marked present.
    int setCertificates(RExtendedCertificatesAndCertificates* certificates);
    RCertificateRevocationLists* getCrls() { return &m_crls; }
    // As setCertificates, with [1].
    int setCrls(RCertificateRevocationLists* crls);
    RSignerInfos* getSignerInfos() { return &m_signerInfos; }
    int setSignerInfos(RSignerInfos* signerInfos);

private:
    static const qx::RecordLayout& layout();

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RRecipientInfos m_recipientInfos;
    RDigestAlgorithmIdentifiers m_digestAlgorithms;
    REncryptedContentInfo m_encryptedContentInfo;
    RExtendedCertificatesAndCertificates m_certificates;
    RCertificateRevocationLists m_crls;
    RSignerInfos m_signerInfos;
};
