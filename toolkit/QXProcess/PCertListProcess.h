// One certificate revocation list (an X.509 v2 CRL, also an authority
// revocation list) judged for one certificate: parseCertList decodes it and
// checks it against the certificate of its issuer (name, signature over the
// TBSCertList as received, cRLSign, key identifiers) and against the
// certificate whose status is wanted (distribution points, indirect CRLs,
// the scope of an issuing distribution point). The parsed list then answers
// the revocation look-up, the details of one entry and its CRL extensions.
//
// The look-up compares serial numbers as signed INTEGERs: the caller gives
// the INTEGER content octets with their sign octet. The first look-up walks
// the entries once (checking their extensions) and keeps a sorted index, so
// that each further look-up is a binary search. In an indirect CRL an entry
// counts only for the issuer its certificateIssuer names; an entry extension
// marked critical that this class does not know makes the CRL unusable.
#pragma once
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RCRLDistPointsSyntax;
class RExtension;
class RGeneralNames;
class RRDNSequence;
class RCertificateList;
class RTBSCertList;
class RTBSCertificate;

enum CRLReason {
    CRLREASON_UNSPECIFIED = 0,
    CRLREASON_KEYCOMPROMISE = 1,
    CRLREASON_CACOMPROMISE = 2,
    CRLREASON_AFFILIATIONCHANGED = 3,
    CRLREASON_SUPERSEDED = 4,
    CRLREASON_CESSATIONOFOPERATION = 5,
    CRLREASON_CERTIFICATEHOLD = 6,
    CRLREASON_VALUE7 = 7,
    CRLREASON_REMOVEFROMCRL = 8,
    CRLREASON_PRIVILEGEWITHDRAWN = 9,
    CRLREASON_AACOMPROMISE = 10
};

enum OrderedListSyntax { ORDEREDLIST_ASCSERIALNUM = 0, ORDEREDLIST_ASCREVDATE = 1 };

class PCertListProcess : public ProcessBase {
public:
    enum { CRL_EXTENSION_MAX_CNT = 15 };
    enum { ERR_CRL_DECODE = 0x100e, ERR_ABSENT = 0x1000 };

    PCertListProcess();
    ~PCertListProcess() override;
    PCertListProcess(const PCertListProcess&) = delete;
    PCertListProcess& operator=(const PCertListProcess&) = delete;

    // The mandatory checks of the profile, for the next parse and the look-ups.
    void checkMandatory(bool bMandatory = true) { m_bMandatory = bMandatory; }

    // pIssuerCert: DER certificate of the CRL's issuer (required: the
    // signature is always checked); pSubjectCert: DER certificate whose
    // status is wanted, or null. 0 or the number of the failed check.
    int parseCertList(B514Q::ByteString& bsCertList, B514Q::ByteString* pIssuerCert, B514Q::ByteString* pSubjectCert);

    // Steps of the parse.
    int setExtension(int nSlot, B514Q::ByteString& bsValue);
    int checkAuthorityKeyIdentifier(bool bCritical, B514Q::ByteString& bsValue, B514Q::ByteString& bsIssuerKeyId,
                                    RRDNSequence* pIssuerIssuer, B514Q::ByteString& bsIssuerSerial);
    int existMatchName(RGeneralNames* pNames1, RGeneralNames* pNames2, bool* pbMatch);

    // ---- look-ups (after a successful parse) ----------------------------------
    // bsSerial: the INTEGER content octets of the serial number, sign octet
    // included (00 FF is 255, FF is -1).
    int isRevoked(B514Q::ByteString& bsSerial, bool* pbRevoked, int* pIndex);
    int getRevokedCertificate(int nIndex, B514Q::ByteString* pSerial, long* pRevocationDate, CRLReason* pReason,
                              B514Q::ByteString* pHoldInstruction, long* pInvalidityDate,
                              B514Q::ByteString* pCertIssuer);
    int getRevokedCertificateCount();
    void getThisUpdate(long* pTime) const;
    void getNextUpdate(long* pTime) const;
    int getVersion() const { return m_nVersion; }
    void getIssuer(B514Q::ByteString* pIssuer);
    void getSignature(B514Q::ByteString* pAlgorithm, B514Q::ByteString* pSignature);
    int getExtension(int nSlot, B514Q::ByteString* pValue);
    int getAuthorityKeyIdentifier(B514Q::ByteString* pKeyId, B514Q::ByteString* pCertIssuer,
                                  B514Q::ByteString* pCertSerial);
    int getIssuerAltName(B514Q::ByteString* pValue);
    int getIssuingDistributionPoint(B514Q::ByteString* pValue);
    int getIssuingDistributionPoint(B514Q::ByteString* pDPName, bool* pbOnlyUser, bool* pbOnlyCA,
                                    B514Q::ByteString* pOnlySomeReasons, bool* pbIndirect, bool* pbOnlyAttribute);
    int getFreshestCRL(B514Q::ByteString* pValue);
    int getAuthorityInformationAccess(B514Q::ByteString* pValue);
    int getCRLNumber(B514Q::ByteString* pNumber);
    int getDeltaCRLIndicator(B514Q::ByteString* pNumber);
    // Extensions kept but not interpreted: these always fail.
    int getBaseUpdate(long* pTime);
    int getDeltaInformation(B514Q::ByteString* pLocation, long* pTime);
    int getOrderedList(OrderedListSyntax* pOrder);
    int getCRLStreamIdentifier(B514Q::ByteString* pValue);
    int getStatusReferral(B514Q::ByteString* pValue);
    int getCRLScope(B514Q::ByteString* pValue);

private:
    // One entry of the look-up index: the serial's minimal content octets
    // inside the TBSCertList record's data, the entry's position and the
    // issuer group it belongs to (-1: the CRL's own issuer).
    struct RevokedKey {
        const unsigned char* serial;
        int length;
        int index;
        int issuer;
        unsigned long long head;  // the first (up to) 8 octets, big-endian: a quick first comparison
    };

    // The steps of parseCertList, in order (kept out of the exported symbols).
    struct [[gnu::visibility("hidden")]] ParseFacts;
    [[gnu::visibility("hidden")]] void resetParse();
    [[gnu::visibility("hidden")]] int decodeCertList(B514Q::ByteString& bsCertList);
    [[gnu::visibility("hidden")]] int readVersionAndIssuer();
    [[gnu::visibility("hidden")]] int readSubjectCert(B514Q::ByteString& bsSubjectCert, ParseFacts& facts);
    [[gnu::visibility("hidden")]] int findCrlIssuerInDPs(ParseFacts& facts);
    [[gnu::visibility("hidden")]] int checkCrlSpeaksForSubject(ParseFacts& facts);
    [[gnu::visibility("hidden")]] int checkIssuerCert(B514Q::ByteString* pIssuerCert, ParseFacts& facts);
    [[gnu::visibility("hidden")]] int verifyCrlSignature(RTBSCertificate* pIssuerTbs);
    [[gnu::visibility("hidden")]] int readIssuerExtensions(ParseFacts& facts);
    [[gnu::visibility("hidden")]] int checkCrlSignBit(RExtension& ext);
    [[gnu::visibility("hidden")]] int readTimes();
    [[gnu::visibility("hidden")]] int readCrlExtensions(ParseFacts& facts);
    [[gnu::visibility("hidden")]] int prepareExtensionTable();
    [[gnu::visibility("hidden")]] int fileCrlExtension(const unsigned char* p, int len, ParseFacts& facts);
    [[gnu::visibility("hidden")]] int checkMandatoryExtensions();

    int checkIssuingDistributionPoint(B514Q::ByteString& bsValue, bool bIndirect, bool bHaveSubject,
                                      bool bSubjectIsCA, RCRLDistPointsSyntax* pDPs);
    int slotValue(int nSlot, const char* absentMessage, B514Q::ByteString* pValue);
    int slotInteger(int nSlot, const char* absentMessage, const char* negativeMessage, B514Q::ByteString* pNumber);
    int buildIndex();
    bool issuerGroupMatches(int group);
    void resetExtensionTable();
    int notSupported(const char* func, const char* label, int code, const char* message);

    bool m_bMandatory;
    bool m_bParsed;
    RCertificateList* m_pCertList;  // the CRL last parsed, decoded once
    RTBSCertList* m_pTBSCertList;    // its TBSCertList (owned by m_pCertList)
    long m_tThisUpdate;
    long m_tNextUpdate;
    int m_nVersion;
    B514Q::ByteString m_bsSignatureAlgorithm;
    B514Q::ByteString m_bsSignature;
    B514Q::ByteString m_bsIssuerDN;
    int m_nIndex;
    int* m_pCrlExtIndex;
    ASN1Sequence* m_pCrlExtensions;

    // What the look-ups need of the parse: whether the CRL is indirect (its
    // IDP asserts indirectCRL), the DER of the CRL issuer and of the checked
    // certificate's issuer (empty when no certificate was given).
    bool m_bIndirectCRL;
    B514Q::ByteString m_bsCrlIssuerName;
    B514Q::ByteString m_bsSubjectIssuerName;

    // The look-up index, built by the first isRevoked.
    bool m_bIndexed;
    std::vector<RevokedKey> m_index;
    std::vector<B514Q::ByteString> m_issuerGroups;  // DER Names of certificateIssuer groups
    std::vector<signed char> m_groupMatch;         // -1 unknown, 0 no, 1 yes
};
