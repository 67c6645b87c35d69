// Builds a CMS SignedData (or its PKCS #7 v1.5 form) as DER: content or a
// precomputed hash, signers that sign as they are added (or an outside signer
// in two steps), signed attributes in DER order, certificates and CRLs.
#pragma once
#include <ctime>

#include "ByteString.h"
#include "ProcessBase.h"

class RAttribute;
class RAttributes;
class RCertificate;
class RCertificateRevocationLists;
class RCertificateSet;
class RDigestAlgorithmIdentifiers;
class RSignerInfos;

class PSignedData : public ProcessBase {
public:
    // Option bits of addOption.
    enum : unsigned char {
        OPT_PKCS7 = 0x01,         // PKCS #7 v1.5 form
        OPT_DETACHED = 0x02,      // the content is not written
        OPT_CONTENT_INFO = 0x04,  // the result is wrapped in a ContentInfo
        OPT_RSA_PSS = 0x08,       // RSA signers sign with RSASSA-PSS
    };

    PSignedData();
    ~PSignedData() override;
    PSignedData(const PSignedData&) = delete;
    PSignedData& operator=(const PSignedData&) = delete;

    void addOption(unsigned char ucOption) { m_ucOption |= ucOption; }
    // 1 issuerAndSerialNumber, 2 subjectKeyIdentifier; 1 for any other value.
    int setSignerIdentifierMethod(int nMethod);
    int setTobeSignedData(B514Q::ByteString& bsContent, const char* pszContentType);
    int setTobeSignedData_Hash(B514Q::ByteString& bsHash, int nHashAlg, const char* pszContentType);
    // Requests signingTime; a non-null pointer fixes its value.
    void setSignedTime(const time_t* pTime);
    // Requests the ESS signingCertificate attribute.
    void setSigningCertificate();
    void setSignerInfoSignedAttrs();
    // Value type 0: a DER value; 1: OID text (OBJECT IDENTIFIER); 2: octets (OCTET STRING).
    int addSignedAttribute(const char* pszOid, B514Q::ByteString& bsValue, int nType);

    int addSignerCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey, int nHashAlg);
    int addSignerCerts(B514Q::ByteString& bsCerts, B514Q::ByteString& bsPrivateKey, int nHashAlg);
    int addCert(B514Q::ByteString& bsCert, bool bAttributeCert);
    int addCaPubs(B514Q::ByteString& bsCaPubs);
    int addCRL(B514Q::ByteString& bsCRL);

    int getTBSData(B514Q::ByteString& bsCert, B514Q::ByteString* pTBSData, int nHashAlg);
    int composeSignedData(B514Q::ByteString& bsSignature, B514Q::ByteString* pSignedData);

    int makeSignedData(B514Q::ByteString* pSignedData);

private:
    int addSignerInfo(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey, B514Q::ByteString& bsDigestOid);
    int addSignerInfo(RCertificate* pCert, B514Q::ByteString& bsSignature);
    int makeSignedAttrs(B514Q::ByteString& bsDigest, B514Q::ByteString* pAttrs);
    int makeSigningCertAttr(RAttribute* pAttr);
    int BER2DER(RAttributes* pAttrBER, RAttributes* pAttrDER);
    int addAlgToDigestAlgorithmIdentifiers(B514Q::ByteString& bsDigestOid);
    int makeAttribute(const char* pszOid, B514Q::ByteString& bsValue, int nType, RAttribute* pAttr);
    int appendCertificate(B514Q::ByteString& bsCertTlv, int nCodeAlloc, int nCodeAdd);
    bool isData() const;

    RCertificateSet* m_pCertSet;
    RDigestAlgorithmIdentifiers* m_pDigestAlgID;
    RSignerInfos* m_pSignerInfos;
    RAttributes* m_pSignedAttrs;
    RAttributes* m_pUnsignedAttrs;
    RCertificateRevocationLists* m_pCRLs;
    // The caller's signed attributes, kept apart from the complete list of the
    // last signer so that each signer carries the standard ones plus these.
    RAttributes* m_pCallerSignedAttrs;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsContent;
    B514Q::ByteString m_bsSignerCert;
    unsigned char m_ucContentFlags;
    unsigned char m_ucSignedAttrFlags;
    unsigned char m_ucOption;
    int m_nSignerIdentifierMethod;
    int m_nHashAlg;
    time_t m_tSigningTime;
};
