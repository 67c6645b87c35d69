// Certification paths by RFC 3280/5280 section 6.1: builds the path from one
// certificate and a set of CA certificates (candidates narrowed by authority
// and subject key identifiers, one whose key verifies the signature preferred;
// when none does, the one the identifiers name, for validation to refuse),
// checks its root against the trust anchors by digest, validates it
// (signatures, validity, name chaining, basic constraints, key usage, name
// constraints, certificate policies with the valid-policy tree) and answers
// per-position questions (certificate, serial number, CRL distribution
// points, OCSP URL).
//
// One object validates one path once. Revocation is left to the caller.
//
// verifyCert returns 0, a category code (0x1001 CA validity or a certificate
// outliving its issuer, 0x1002 validity of the certificate under
// verification, 0x1003 key usage, 0x1004 basic constraints, 0x1005 name
// constraints, 0x1006 certificate policies) or the number of the failing step;
// getErrForUser gives a Korean text (code page 949) for most failures.
#pragma once
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"
#include "X509_CERT_INFO.h"

class ASN1Set;
class PValidPolicyTree;
class RCertificate;
class RGeneralSubtrees;
class RRDNSequence;

class PRFC3280_PathValidation : public ProcessBase {
public:
    enum {
        ERR_CA_VALIDITY = 0x1001,
        ERR_EE_VALIDITY = 0x1002,
        ERR_KEY_USAGE = 0x1003,
        ERR_BASIC_CONSTRAINTS = 0x1004,
        ERR_NAME_CONSTRAINTS = 0x1005,
        ERR_CERT_POLICIES = 0x1006
    };
    // Certificate types of the certificate under verification.
    enum { TYPE_OCSP = 1, TYPE_TSA = 2, TYPE_SIGN = 3, TYPE_KM = 4, TYPE_SIGN_KM = 5, TYPE_CRL_ISSUER = 6 };

    PRFC3280_PathValidation();
    ~PRFC3280_PathValidation() override;
    PRFC3280_PathValidation(const PRFC3280_PathValidation&) = delete;
    PRFC3280_PathValidation& operator=(const PRFC3280_PathValidation&) = delete;

    // ---- inputs ---------------------------------------------------------------
    void setInitial_explicit_policy(int nValue) { m_nExplicit_policy = nValue; }
    void setInitial_policy_mapping_inhibit(int nValue) { m_nPolicy_mapping = nValue; }
    void setMax_path_length(int nValue) { m_nMax_path_length = nValue; }
    void setInitial_anyPolicy_inhibit() { m_nInhibit_anyPolicy = 0; }
    void setCertType(int nType) { m_nCertType = nType; }
    void verifyStrictly() { m_bStrict = true; }
    // 1 for a time later than now; 0 means "now" at validation.
    int setValidationTime(time_t tTime);
    // The OID with `separator` between its arcs (a blank or e.g. '.').
    int addUser_initial_policy(const char* pszPolicy, char separator);

    // ---- trust anchors ----------------------------------------------------------
    int addTrustAnchor(B514Q::ByteString& bsCert);
    // *pbTrusted := the root of the path is one of the anchors (SHA-1 of the DER).
    int trustRootCert(bool* pbTrusted);

    // ---- path -------------------------------------------------------------------
    int composeCertPath(B514Q::ByteString& bsCert, B514Q::ByteString& bsCaPubs);
    int setComposedCertPath(B514Q::ByteString& bsCert, B514Q::ByteString& bsCaPubs);
    // DER SEQUENCE OF the path's certificates, root first, without the last.
    B514Q::ByteString& getComposedCertPath();
    int getCertCnt() const { return m_nCertCnt; }
    int isIssuerCert(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsSubjectCert, bool* pbIssuer);
    int isIssuerCert(RCertificate* pSubject, RCertificate* pIssuer, bool* pbIssuer);
    int getAuthAndSubKeyId(B514Q::ByteString& bsCert, B514Q::ByteString* pAuthKeyId, B514Q::ByteString* pSubKeyId);

    // ---- validation -------------------------------------------------------------
    // nMode 0 end-entity path, 1 the last certificate is a CA (CRL issuer)
    // certificate, 2 only the last certificate's own checks.
    int verifyCert(int nMode);
    // Merges a DER NameConstraints into the state.
    int setName_constraints(B514Q::ByteString& bsNameConstraints);

    // ---- per-position getters ---------------------------------------------------
    B514Q::ByteString& getCert(int nIndex);
    B514Q::ByteString& getSerialNum(int nIndex);
    B514Q::ByteString& getCRLDPs(int nIndex);
    B514Q::ByteString& getOCSPURL(int nIndex);
    B514Q::ByteString& getErrForUser() { return m_bsErrForUser; }
    int getUserErrCode() const { return m_nUserErrCode; }
    // The path position validation was at when it ended (0 the root).
    int getIndex() const { return m_nIndex; }

    // ---- name matching (RFC 5280 section 4.2.1.10), also for the national-profile validator
    // Name forms kept by the name-constraint state.
    enum { FORM_RFC822 = 0, FORM_DNS, FORM_DIRECTORY, FORM_URI, FORM_IP, FORM_COUNT };
    // The form of a GeneralName choice number (RGeneralName); -1 for none.
    static int formOf(int choice);
    // Whether `name` of the form lies within `base`: texts for rfc822Name,
    // dNSName and URI, the DER Name (or its [4] GeneralName) for
    // directoryName, address octets against address and mask for iPAddress.
    static bool nameWithin(int form, const B514Q::ByteString& name, const B514Q::ByteString& base);

protected:
    // ---- steps (record m_nIndex) ------------------------------------------------
    int initialization();
    int basicCertProcess();
    int prepareForTheNextCert();
    int wrapUp();
    int validateValidity();
    int validateBasicConsts();
    int validateKeyUsage();
    int validateSubjectName(RRDNSequence* pSubject);
    int processCertPolicies(bool bCritical);
    int validatePolicyMappings();
    int modifyPermittedSubtrees(RGeneralSubtrees* pSubtrees);
    int modifyExcludedSubtrees(RGeneralSubtrees* pSubtrees);

private:

    B514Q::ByteString& positionValue(const char* funcName, int nIndex, int field);
    bool isLastRecord() const { return m_nIndex == m_nCertCnt - 1; }
    bool isSelfIssued(RCertificate& cert);
    // Kept exported; the class fails through ProcessBase::fail.
    int failStep(const char* file, int line, const char* label, int code, const char* inner);
    // The form and value of each subtree's base, in order.
    int readSubtrees(RGeneralSubtrees* pSubtrees, std::vector<std::pair<int, B514Q::ByteString>>* pBases);
    // 0 allowed; 1 outside a permitted subtree (*pBase the first subtree set
    // member), 2 inside an excluded subtree (*pBase that subtree).
    int checkName(int form, const B514Q::ByteString& name, B514Q::ByteString* pBase);

    bool m_bStrict;
    time_t m_tValidationTime;
    int m_nVerifyMode;
    int m_nCertCnt;
    int m_nCertType;
    int m_nIndex;
    int m_nExplicit_policy;
    int m_nInhibit_anyPolicy;
    int m_nPolicy_mapping;
    int m_nMax_path_length;
    int m_nUserErrCode;
    B514Q::ByteString m_bsErrForUser;
    // Name constraints: for each form, the permitted subtrees of each
    // certificate that constrained the form (a name must lie in one subtree
    // of every entry), and all excluded subtrees.
    std::vector<std::vector<B514Q::ByteString>> m_permitted[FORM_COUNT];
    std::vector<B514Q::ByteString> m_excluded[FORM_COUNT];
    ASN1Set* m_pTrustAnchor;
    PValidPolicyTree* m_pValid_policy_tree;
    RRDNSequence* m_pWorking_issuer_name;
    B514Q::ByteString m_bsWorking_public_key;
    std::vector<X509_CERT_INFO> m_certInfo;  // m_pCertInfo: the path, root first
};
