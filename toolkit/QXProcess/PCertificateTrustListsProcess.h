// A certificate trust list: a SignedData (content type
// 1.3.6.1.4.1.311.10.1) whose signer declares, for a set of usages, the
// digests of the certificates it trusts. parseCTL verifies the SignedData,
// keeps the first signer's certificate and the other embedded certificates,
// and reads the list; the getters give its fields and look a trusted
// certificate up by its digest.
#pragma once
#include <ctime>

#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RSubjectUsage;
class RTrustedSubjects;

class PCertificateTrustListsProcess : public ProcessBase {
public:
    PCertificateTrustListsProcess();
    ~PCertificateTrustListsProcess() override;
    PCertificateTrustListsProcess(const PCertificateTrustListsProcess&) = delete;
    PCertificateTrustListsProcess& operator=(const PCertificateTrustListsProcess&) = delete;

    // A certificate that may have signed the list (a further candidate
    // beside the embedded ones).
    int addSignerCert(B514Q::ByteString& bsCert);
    int parseCTL(B514Q::ByteString& bsContentInfo);

    int getVersion() const { return m_nVersion; }
    B514Q::ByteString& getListIdentifier() { return m_bsListIdentifier; }
    B514Q::ByteString& getSequenceNum() { return m_bsSequenceNumber; }
    time_t getThisUpdate() const { return m_tThisUpdate; }
    time_t getNextUpdate() const { return m_tNextUpdate; }
    B514Q::ByteString& getHashAlgorithm() { return m_bsHashAlgorithm; }
    B514Q::ByteString& getSignerCert() { return m_bsSignerCert; }
    int getPolicyOIDCnt();
    B514Q::ByteString& getPolicyOID(int nIndex);
    int getTrustedCertHashCnt();
    B514Q::ByteString& getTrustedCertHash(int nIndex);
    // The embedded CA certificate (never the signer's) whose digest by the
    // list's hash algorithm equals bsHash; empty when none does.
    B514Q::ByteString& getCertByTrustedCertHash(B514Q::ByteString& bsHash);

private:
    int m_nVersion;
    B514Q::ByteString m_bsCaPubs;
    B514Q::ByteString m_bsSignerCert;
    B514Q::ByteString m_bsListIdentifier;
    B514Q::ByteString m_bsSequenceNumber;
    B514Q::ByteString m_bsHashAlgorithm;
    B514Q::ByteString m_bsTrustedSubjects;
    time_t m_tThisUpdate;
    time_t m_tNextUpdate;
    RSubjectUsage* m_pSubjectUsage;
    RTrustedSubjects* m_pTrustedSubjects;
    ASN1Sequence* m_pSignerCerts;
};
