// SignedData, in its CMS form (EncapsulatedContentInfo) and in its PKCS#7
// version 1.5 form (a ContentInfo of any content type); a SignedData is
// written back in the form it was read in. The certificate and CRL sets keep
// the [0]/[1] IMPLICIT tagging they were read with.
#pragma once
#include "ASN1Integer.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncapsulatedContentInfo.h"
#include "RSignerInfos.h"
#include "SETCodeBase.h"

class RSignedData : public SETCodeBase {
public:
    RSignedData();
    explicit RSignedData(B514Q::ByteString& encoding);
    ~RSignedData() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01 certificates, bit 0x02 crls.
    unsigned char getBitMask() const { return m_ucBitMask; }
    // 1 when the third field is a PKCS#7 ContentInfo, 0 for the CMS form.
    unsigned char isPKCS7() const { return m_ucPKCS7; }

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 only.
    int setVersion(long version);
    RDigestAlgorithmIdentifiers* getDigestAlgorithms() { return &m_digestAlgorithms; }
    int setDigestAlgorithms(RDigestAlgorithmIdentifiers* algorithms);
    REncapsulatedContentInfo* getEncapContentInfo() { return &m_encapContentInfo; }
    int setEncapContentInfo(REncapsulatedContentInfo* encapContentInfo);
    RContentInfo* getContentInfo() { return &m_contentInfo; }
    int setContentInfo(RContentInfo* contentInfo);
    RCertificateSet* getCertificates() {
        m_nErrorCode = 0;
        return &m_certificates;
    }
    // Takes the set untagged or tagged [0] IMPLICIT (as getCertificates of a
    // decoded SignedData hands it out); the member is tagged [0].
    int setCertificates(RCertificateSet* certificates);
    RCertificateRevocationLists* getCrls() {
        m_nErrorCode = 0;
        return &m_crls;
    }
    // As setCertificates, with [1].
    int setCrls(RCertificateRevocationLists* crls);
    RSignerInfos* getSignerInfos() { return &m_signerInfos; }
    int setSignerInfos(RSignerInfos* signerInfos);

private:
    static const qx::RecordLayout& layoutCMS();
    static const qx::RecordLayout& layoutPKCS7();
    template <class M>
    int copyContent(const char* func, M* arg, M& member, const char* label, unsigned char pkcs7);

    unsigned char m_ucBitMask;
    unsigned char m_ucPKCS7;
    ASN1Integer m_version;
    RDigestAlgorithmIdentifiers m_digestAlgorithms;
    REncapsulatedContentInfo m_encapContentInfo;
    RContentInfo m_contentInfo;
    RCertificateSet m_certificates;
    RCertificateRevocationLists m_crls;
    RSignerInfos m_signerInfos;
};
