// Certification paths by the national PKI profile: composes the path of one
// certificate out of a set of CA certificates (issuer found by name, key
// identifiers, serial number and signature; version and extension rules for
// every certificate handed in), tells whether a trusted root is the path's
// root, and validates the path: validity, key usage, basic constraints, name
// constraints and certificate policies, with Korean texts (code page 949) for
// the user and warnings that do not stop the check.
//
// Order of use, one object per verification: setCertType (and
// setCheckMandatory); composeCertPath; checkRootCert with each trusted root
// until one matches; addIPS for each acceptable policy and setTime; then
// pathValidation; the per-position getters for the revocation checks and
// getErrForUser for the text to show. isValidChain composes and validates in
// one call.
//
// After a composition record 0 is the root, record getCertCnt() - 1 the
// certificate under verification and each record between the issuer of the
// one after it. Index getters answer for 0 .. getCertCnt() - 1 only.
//
// pathValidation returns 0 or the category of the first failing check:
// 0x1001 a CA outside its validity (or a certificate outliving its issuer),
// 0x1002 the certificate under verification outside its validity, 0x1003 key
// usage, 0x1004 basic constraints, 0x1005 name constraints, 0x1006 policies.
#pragma once
#include <ctime>

#include "ByteString.h"
#include "ProcessBase.h"
#include "X509_CERT_INFO.h"

class ASN1Sequence;
class RCertificatePolicies;
class RGeneralName;
class RTBSCertificate;
struct GENERAL_NAME;

class PChainValidation : public ProcessBase {
public:
    enum {
        ERR_CA_VALIDITY = 0x1001,
        ERR_EE_VALIDITY = 0x1002,
        ERR_KEY_USAGE = 0x1003,
        ERR_BASIC_CONSTRAINTS = 0x1004,
        ERR_NAME_CONSTRAINTS = 0x1005,
        ERR_CERT_POLICIES = 0x1006
    };
    // Kinds of the certificate under verification.
    enum { TYPE_ANY = 0, TYPE_OCSP = 1, TYPE_TSA = 2, TYPE_SIGN = 3, TYPE_KM = 4, TYPE_SIGN_KM = 5, TYPE_CRL_ISSUER = 6 };
    // Verification modes: the whole path for an end-entity certificate, the
    // whole path for a CA certificate, only the certificate's own checks.
    enum { MODE_END_ENTITY = 0, MODE_CA = 1, MODE_SELF = 2 };

    PChainValidation();
    ~PChainValidation() override;
    PChainValidation(const PChainValidation&) = delete;
    PChainValidation& operator=(const PChainValidation&) = delete;

    // ---- inputs ---------------------------------------------------------------
    // Every certificate handed in must then carry authorityKeyIdentifier,
    // subjectKeyIdentifier, keyUsage, certificatePolicies, subjectAltName,
    // cRLDistributionPoints, authorityInfoAccess and (a CA) basicConstraints.
    void setCheckMandatory() { m_bCheckMandatory = true; }
    void setCertType(int nType) { m_nCertType = nType; }
    // Validation time (UTC seconds); 0 means the time of the first check.
    void setTime(long tTime) { m_tVerifyTime = static_cast<time_t>(tTime); }

    // ---- path -------------------------------------------------------------------
    // bsCaPubs: DER SEQUENCE OF Certificate; nMode: MODE_*. 0; 1 the set does
    // not decode; 2 no memory; 3 a set element is unreadable; 4 a certificate
    // breaks a profile rule or no path to a self-issued root exists (the
    // inner entry tells which; user text "인증서 경로 구축에 실패하였습니다."
    // for the latter).
    int composeCertPath(B514Q::ByteString& bsCaPubs, B514Q::ByteString& bsCert, int nMode);
    // 0 when bsRootCert is the path's root (SHA-1 of the DER); 3 it is
    // another certificate; 1/2 hashing failed (2 also without a path).
    int checkRootCert(B514Q::ByteString& bsRootCert);
    // 0 when bsCert's signature verifies with bsIssuerCert's key, else 1.
    int isValidCert(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsCert);

    int getCertCnt() const { return m_nCertCnt; }
    // Copies of one record's certificate, subject and issuer DN text and
    // serial number. 0; 1 an index outside the path (out emptied).
    int getCert(int nIndex, B514Q::ByteString* pOut);
    int getSubjectDN(int nIndex, B514Q::ByteString* pOut);
    int getIssuerDN(int nIndex, B514Q::ByteString* pOut);
    int getSerialNumber(int nIndex, B514Q::ByteString* pOut);
    // The root's certificate. 0; 1 no path.
    int getRootCert(B514Q::ByteString* pOut);
    // The record's DER cRLDistributionPoints, empty when it has none. 0; 1 bad index.
    int getCRLDPs(int nIndex, B514Q::ByteString* pOut);
    // The record's OCSP responder address (empty when it names none). 0; 1
    // bad index; 2 the certificate carries the wireless DomainInformation
    // extension (flag and address untouched); 3 its authorityInfoAccess does
    // not decode.
    int getOCSPInfo(int nIndex, bool* pFlag, B514Q::ByteString* pURL);

    B514Q::ByteString& getErrForUser() { return m_bsErrForUser; }
    B514Q::ByteString& getWarningMsg() { return m_bsErrForUser; }
    // Whether a certificate handed in carries id-pkix-ocsp-nocheck.
    bool getNoCheck() const { return m_bNoCheck; }

    // ---- validation -------------------------------------------------------------
    // 0 or a category code (see above); 1 without a composed path.
    int pathValidation();
    // The initial policy set: the OID text with `separator` between its arcs.
    // 0; 1 (2 for a blank separator) no OID; 3 not encodable; 4 no memory.
    int addIPS(const char* pszPolicy, char separator);
    // Replaces the set by a DER SEQUENCE OF OBJECT IDENTIFIER. 0; 1 no
    // memory; 2 it does not decode.
    int setIPS(B514Q::ByteString& bsPolicies);
    // *pbFound := the blank-separated OID text is in the set. 0; 1 an
    // element does not decode.
    int isInIPS(const char* pszPolicy, bool* pbFound);

    // composeCertPath and pathValidation: 0; 1 composition failed; or the category.
    int isValidChain(B514Q::ByteString& bsCaPubs, B514Q::ByteString& bsCert, int nMode);
    // The same over a DER Certificates pair (user certificate and its
    // certification path): 0; 1 it does not decode; 2/3 its parts are
    // unreadable; 4 an empty path; 5/6 no memory or a certificate that cannot
    // be re-encoded; 7 composition failed; 8 validation failed.
    int isValidChain(B514Q::ByteString& bsCertificates, int nMode);

private:
    void freeRecords();
    int allocRecords(int nCount);
    int composePath();
    int validateBasicComponent();
    int fillRecord(int k);
    // The steps of fillRecord (kept out of the exported symbols).
    [[gnu::visibility("hidden")]] int readCertFields(RTBSCertificate* pTbs, X509_CERT_INFO& record, long* pVersion);
    [[gnu::visibility("hidden")]] int fileExtension(const unsigned char* p, int len, bool userCert,
                                                    X509_CERT_INFO& record, unsigned* pPresent);
    [[gnu::visibility("hidden")]] int fileKeyExtension(B514Q::ByteString& id, B514Q::ByteString& value, bool critical,
                                                       X509_CERT_INFO& record, unsigned* pPresent);
    [[gnu::visibility("hidden")]] int fileInhibitAnyPolicy(B514Q::ByteString& value, bool critical, bool userCert,
                                                           X509_CERT_INFO& record);
    [[gnu::visibility("hidden")]] int fileOtherExtension(B514Q::ByteString& id, B514Q::ByteString& value,
                                                         bool critical, bool userCert, X509_CERT_INFO& record,
                                                         unsigned* pPresent);
    [[gnu::visibility("hidden")]] int checkMandatoryExtensions(unsigned present, bool userCert);
    bool isValidAuthenticator(int i, int j);
    void changePosition(int a, int b);
    bool validIndex(const char* funcName, int nIndex);

    int validateValidity();
    int validateKeyUsage();
    int validateBasicConstraints();
    int validateNameConstraints();
    int isValidSubjectName(GENERAL_NAME* pPermitted, GENERAL_NAME* pExcluded, B514Q::ByteString* pPermittedDN,
                           B514Q::ByteString* pExcludedDN);
    int isValidSubjectAltName(GENERAL_NAME* pPermitted, GENERAL_NAME* pExcluded, B514Q::ByteString* pPermittedDN,
                              B514Q::ByteString* pExcludedDN);
    // Fills the entry's field of the name's form; *pDirectoryDer (when
    // given) receives a directoryName's DER for the matcher.
    int retrieveGeneralName(RGeneralName* pName, GENERAL_NAME* pEntry, B514Q::ByteString* pDirectoryDer);
    int validateCertPolicies();
    // The steps of validateCertPolicies (kept out of the exported symbols).
    struct [[gnu::visibility("hidden")]] PolicyBounds;
    [[gnu::visibility("hidden")]] int readPolicyConstraints(PolicyBounds& bounds);
    [[gnu::visibility("hidden")]] int readInhibitAnyPolicy(PolicyBounds& bounds);
    [[gnu::visibility("hidden")]] int checkCertPolicies(int i, PolicyBounds& bounds, bool* pPreviousAny);
    [[gnu::visibility("hidden")]] int addMappedPolicies(int i, PolicyBounds& bounds);
    [[gnu::visibility("hidden")]] int matchPolicies(int i, RCertificatePolicies& policies, PolicyBounds& bounds,
                                                    bool* pPreviousAny, bool* pAccepted, B514Q::ByteString* pJoined);
    int startIndex() const { return m_nVerifyMode == MODE_SELF ? m_nCertCnt - 1 : 0; }
    void addWarning(const B514Q::ByteString& text);

    B514Q::ByteString m_bsErrForUser;
    ASN1Sequence* m_pASNIPS;
    bool m_bCheckMandatory;
    bool m_bNoCheck;
    bool m_bComposed;
    int m_nCertType;
    int m_nVerifyMode;
    time_t m_tVerifyTime;
    int m_nCertCnt;
    int m_nRecordCnt;  // records allocated: the path and the certificates off it
    X509_CERT_INFO* m_pCertInfo;
};
