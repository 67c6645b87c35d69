// The indexed reader of one X.509 certificate: parseCertificate decodes it
// once (the record refers into the object's own copy of the DER), indexes
// its extensions by type, and the getters then answer on its fields and
// extensions as often as wanted. A later parseCertificate replaces the
// certificate.
//
// Getters that return bytes return the object's result string by reference
// (valid until the next such call) and leave their code in getErrorCode();
// the others return their code and write an out-argument. 4096 (0x1000)
// means the asked-for extension or field is absent. Every failure records one
// entry in the error-info chain, the inner object's chain appended.
//
// Extensions whose type is none of the known ones are listed in certificate
// order, however many there are (getExtraExtensionCnt, getExtIndex).
#pragma once
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class RAttribute;
class RCertificate;
class RExtension;
class RExtensions;
class RRDNSequence;
class RTBSCertificate;

class PCertUtil : public ProcessBase {
public:
    PCertUtil();
    // Parses the certificate at once; the parse's code is in getErrorCode().
    explicit PCertUtil(B514Q::ByteString& bsCert);
    ~PCertUtil() override;
    PCertUtil(const PCertUtil&) = delete;
    PCertUtil& operator=(const PCertUtil&) = delete;

    // 0; 1 no record could be made; 3 the certificate does not decode (no
    // certificate is held then); 7 or 8 an extension cannot be read (the
    // certificate stays, indexed up to that extension).
    int parseCertificate(B514Q::ByteString& bsCert);

    // ---- the known extensions: the extension's value (the DER of its own
    // structure), or 4096 when the certificate has none of that type --------
    B514Q::ByteString& getAuthorityKeyIdentifier();
    // The keyIdentifier octets.
    B514Q::ByteString& get_SubjectKeyIdentifier_value();
    // The keyUsage bits (first byte: digitalSignature 0x80 ... cRLSign 0x02);
    // the number of unused bits into *pUnusedBits (may be null).
    B514Q::ByteString& get_KeyUsage_value(int* pUnusedBits);
    B514Q::ByteString& getPrivateKeyUsagePeriod();
    // notAfter / notBefore of privateKeyUsagePeriod as time_t (UTC). The
    // value is read in the extension's own form ([0]/[1] GeneralizedTime) or
    // as a Validity (UTCTime or GeneralizedTime); 4096 when the asked time is
    // not in it.
    int getPriKeyUsagePeriod_After(long* pTime);
    int getPriKeyUsagePeriod_Before(long* pTime);
    B514Q::ByteString& getCertPolicy();
    int getcertPolicyCNT(int* pCount);
    // OID text of the policyIdentifier of PolicyInformation i (from 0).
    B514Q::ByteString& getPolicyIdentifier(int i);
    B514Q::ByteString& getploicyMapping();
    B514Q::ByteString& getIssuerAltNames();
    B514Q::ByteString& getSubjectAltNames();
    B514Q::ByteString& getSubjectDirAttributes();
    int getSubjectDirAttribute_CNT(int* pCount);
    // OID text of the type of attribute i (from 0).
    B514Q::ByteString& getSubjectDirAttribute_Type(int i);
    // DER of the first value of attribute i.
    B514Q::ByteString& getSubjectDirAttribute_Value(int i);
    B514Q::ByteString& getBasicConstraints();
    int getBasicConstraints_cA(bool* pCA);
    int getBasicConstraints_pathLenConstraint(int* pPathLen);
    B514Q::ByteString& getNameConstraints();
    B514Q::ByteString& getploicyConstraints();
    B514Q::ByteString& getExtendedKeyUsage();
    B514Q::ByteString& getCRLDistributionPoints();
    B514Q::ByteString& getAuthorityInformationAccess();
    B514Q::ByteString& getProcuration();
    B514Q::ByteString& getDomainInformation();
    // With pSkipCerts given, the value read as an INTEGER is written to it.
    B514Q::ByteString& getInhibitAnyPolicy(int* pSkipCerts);
    B514Q::ByteString& getFreshestCRL();
    B514Q::ByteString& getSubjectInfoAccess();
    B514Q::ByteString& getQCStatements();
    B514Q::ByteString& getSubjectAnnexedInfo();
    B514Q::ByteString& getBiometricInfo();

    // ---- fields -------------------------------------------------------------
    // The subjectPublicKey bits without the unused-bits octet.
    B514Q::ByteString& getSubjectPublicKey();
    // Display name of the public-key algorithm; its OID text into *pOid and
    // the DER of its parameters into *pParams (empty when absent), each when
    // given.
    B514Q::ByteString& getSubjectPublicKeyAlgorithm(B514Q::ByteString* pOid, B514Q::ByteString* pParams);
    B514Q::ByteString& getSubjectPublicKeyInfo();
    B514Q::ByteString& getSubject();
    B514Q::ByteString& getIssuer();
    B514Q::ByteString& getSubjectDN();
    B514Q::ByteString& getIssuerDN();
    B514Q::ByteString& getValidity();
    // OID text of the TBSCertificate's signature field.
    B514Q::ByteString& getSignature();
    // The serialNumber content octets; without bKeepSign a leading 0x00 is
    // dropped when there are at least two octets (a leading 0xFF stays).
    B514Q::ByteString& getSerialNumber(bool bKeepSign);
    // OID text of the outer signatureAlgorithm; its display name into *pName
    // (may be null).
    B514Q::ByteString& getCertSignatureAlgorithmValue(B514Q::ByteString* pName);
    B514Q::ByteString& getCertSignatureValue();
    // The TBSCertificate element exactly as received.
    B514Q::ByteString& getCertToBeSigned();
    // OID text of the hash that belongs to the signature algorithm; the digest
    // of the TBSCertificate as received into bsDigest, the hash name
    // ("SHA256", ...) into bsHashName.
    B514Q::ByteString& getCertTBSCertificateHash(B514Q::ByteString& bsDigest, B514Q::ByteString& bsHashName);

    // ---- extensions by position (from 0, certificate order) -----------------
    B514Q::ByteString& getExtensionValue(int nPos);
    B514Q::ByteString& getExtensionID(int nPos);
    int getExtensionCritical(int nPos, bool* pCritical);
    // DER of the whole Extension element.
    B514Q::ByteString& getExtension(int nPos);
    // DER of the extensions field, its [3] tag included.
    B514Q::ByteString& getExtensions();

    // DN text of a DER Name; uses no certificate. 0, 1 (no Name), 2 (no text).
    int getDN(B514Q::ByteString& bsName, B514Q::ByteString* pText);

    // ---- plain values -------------------------------------------------------
    // 0 version 1, 1 version 2, 2 version 3; -1 without a certificate.
    int getVersion();
    // notAfter / notBefore as time_t (UTC); 0 without a certificate.
    long getValidityAfter();
    long getValidityBefore();
    int getExtensionCnt() const { return m_nExtensionCnt; }
    int getExtraExtensionCnt() const { return m_nExtraExtensionCnt; }
    // Position of the i-th extension of no known type; -1 for i outside
    // 0 .. getExtraExtensionCnt() - 1.
    int getExtIndex(int i) const;

private:
    struct KnownExtension;
    static const KnownExtension* knownExtensions();
    static int knownExtensionCount();

    void resetIndex();
    // The value of known extension `row` into m_bsOutput (see the getters):
    // 0, 4096 absent, 1 the fetch failed; the code is also stored.
    int knownValue(const char* func, int row, const char* absentMessage = nullptr);
    // The extension at nPos decoded into *pExt (its bytes stay in m_bsCert):
    // 0, 1 no such element (label "m_pExtensions"), 2 it does not decode
    // ("ext"), or 1 without a certificate ("m_pTBSCert").
    int fetchExtension(int nPos, RExtension* pExt, const unsigned char** pTlv, int* pTlvLen);
    // The TBSCertificate, or null with code 1 "The m_pTBSCert is NULL.".
    RTBSCertificate* tbsOrFail();
    // The certificate record of a successful parse, or null with code 1
    // "First, use parseCertificate".
    RCertificate* certOrFail();
    B514Q::ByteString& nameDer(RRDNSequence* pName, const char* label);
    B514Q::ByteString& nameText(RRDNSequence* pName);
    int privateKeyUsageTime(const char* func, bool bAfter, long* pTime);
    // Attribute i of subjectDirectoryAttributes decoded into *pAttribute: 0,
    // or the code (also stored) with the result empty.
    int subjectDirAttribute(const char* func, int i, RAttribute* pAttribute);

    B514Q::ByteString m_bsCert;
    RCertificate* m_pCert;
    RTBSCertificate* m_pTBSCert;
    int m_nExtensionCnt;
    RExtensions* m_pExtensions;
    int m_nAuthorityKeyIdentifier;
    int m_nSubjectKeyIdentifier;
    int m_nKeyUsage;
    int m_nPrivateKeyUsagePeriod;
    int m_nCertificatePolicies;
    int m_nPolicyMappings;
    int m_nIssuerAlterNames;
    int m_nSubjectAlternativeNames;
    int m_nSubjectDirectoryAttributes;
    int m_nBasicConstraints;
    int m_nNameConstraints;
    int m_nPolicyConstraints;
    int m_nExtendedKeyUsage;
    int m_nCRLDistributionPoints;
    int m_nAuthorityInformationAccess;
    int m_nProcuration;
    int m_nDomainInformation;
    int m_nInhibitAnyPolicy;
    int m_nFreshestCRL;
    int m_nSubjectInfoAccess;
    int m_nQCStatements;
    int m_nSubjectAnnexedInfo;
    std::vector<int> m_nExtraExtIndex;
    int m_nExtraExtensionCnt;
    int m_nBiometricInfo;
};
