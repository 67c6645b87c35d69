// Opens a CMS SignedData or a PKCS #7 v1.5 SignedData (BER accepted), keeps
// what it carries and verifies every signer: signature, contentType and
// messageDigest attributes, the ESS signing-certificate hash and any chain of
// counter-signatures. A signer whose signature or digest fails does not stop
// the run: the first failure is reported at the end as 0x1010, with all
// signers, certificates and the content still readable.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RAlgorithmIdentifier;
class RAttributes;
class RCertificateSet;
class RContentInfo;
class REncapsulatedContentInfo;
class RDigestAlgorithmIdentifiers;
class RSignerIdentifier;
class RSignerInfo;
class RSignerInfos;

// Holds one SignedData and answers questions about it. Before or beside the message itself the
// caller can hand in certificates, the content or its hash; parseSignedData then takes the
// encoding, and the getters report on content, signers, certificates and CRLs. Most of them return
// an int and write the answer through a pointer, so the result code should be looked at before the
// output is used.
class PSignedDataProcess : public ProcessBase {
public:
    enum {
        SIGNATURE_FAILED = 0x1010,  // a signature or message digest did not verify
        NO_SIGNER_CERT = 0x1011,    // a signer's certificate is neither embedded nor added
    };

    PSignedDataProcess();
    ~PSignedDataProcess() override;
    // The class keeps raw pointers among its fields. A member-wise copy would leave two objects
    // pointing at the same lists, so copying and assignment are ruled out; pass the object by
    // reference or pointer.
    PSignedDataProcess(const PSignedDataProcess&) = delete;
    PSignedDataProcess& operator=(const PSignedDataProcess&) = delete;

    // The argument is a non-const reference, as in the setters below: a temporary or a const
    // ByteString does not bind to it and has to go into a variable first.
    int addSignerCert(B514Q::ByteString& bsCert);
    void setContent(B514Q::ByteString& bsContent);
    void setContent_Hash(B514Q::ByteString& bsHash);
    int parseSignedData(B514Q::ByteString& bsSignedData, bool bVerify);

    int getSignerCertCnt();
    int getSignerInfoCnt();
    int getSignerInfo(int nIndex, B514Q::ByteString* pSignerInfo);
    // Hands out a reference instead of filling an output argument, so there is no int result to
    // carry an error. Copy the value if it must outlive this object.
    B514Q::ByteString& getSignerCert(int nIndex);
    int getCaPubs(B514Q::ByteString* pCaPubs);
    int getSignerAttribute(bool bSigned, int nSignerIndex, int nAttrIndex, int* pCount, B514Q::ByteString* pType,
                           B514Q::ByteString* pValue);
    int getSigningTime(int nIndex, long* pTime);
    int getTobeSignedData(B514Q::ByteString* pContent);
    int getEContentType(B514Q::ByteString* pContentType);
    // Reads the stored field without any check or error code, so before a parse it gives whatever
    // the field holds at that moment.
    int getSignedDataVersion() const { return m_nVersion; }

    // Per-signer fields.
    int getSignerInfo_Version(int nIndex, int* pVersion);
    // A CMS signer identifier is a choice: issuer and serial number, or subject key identifier.
    // Ask for the type first, since a signer has only one of the two for the next getters to read.
    int getSignerInfo_SID(int nIndex, int* pType);
    int getSignerInfo_SID_IssAndSerialNum(int nIndex, B514Q::ByteString* pIssuer, B514Q::ByteString* pSerial);
    int getSignerInfo_SID_SubjectKeyID(int nIndex, B514Q::ByteString* pKeyId);
    int getSignerInfo_DigestAlg(int nIndex, B514Q::ByteString* pOid);
    int getSignerInfo_SignAlg(int nIndex, B514Q::ByteString* pOid);
    int getSignerInfo_Signature(int nIndex, B514Q::ByteString* pSignature);
    int getSignerInfo_SignedAttributes(int nIndex, B514Q::ByteString* pAttrs);
    int getSignerInfo_SignedAttributeCnt(int nIndex, int* pCount);
    int getSignerInfo_SignedAttribute(int nIndex, int nAttrIndex, B514Q::ByteString* pType,
                                      B514Q::ByteString* pValue);
    // Unsigned attributes lie outside the signer's signature by the CMS definition. They can be
    // put in after signing, as PSignedData::addUnsignedAttribute does, and the signature still
    // verifies.
    int getSignerInfo_UnSignedAttributeCnt(int nIndex, int* pCount);
    int getSignerInfo_UnSignedAttribute(int nIndex, int nAttrIndex, B514Q::ByteString* pType,
                                        B514Q::ByteString* pValue);

    // Whole sets and lists.
    int getSignerInfos(B514Q::ByteString* pSignerInfos);
    int getDigestAlgorithmCnt();
    // An AlgorithmIdentifier is an OID with optional parameters; use this one when the parameters
    // matter and getDigestAlgorithm when the OID is enough.
    int getDigestAlgorithmIdentifier(int nIndex, B514Q::ByteString* pAlgId);
    int getDigestAlgorithm(int nIndex, B514Q::ByteString* pOid);
    int getCRLs(B514Q::ByteString* pCRLs);
    int getCRLCnt();
    int getCRL(int nIndex, B514Q::ByteString* pCRL);
    int getCertSet(B514Q::ByteString* pCertSet);
    int getCerts(int nIndex, B514Q::ByteString* pCertChoice);
    int getCert(int nIndex, B514Q::ByteString* pCert);

    // Look-ups by identifier.
    int getIssuerAndSerialNumSignerInfo(B514Q::ByteString& bsIssuer, B514Q::ByteString& bsSerial,
                                        B514Q::ByteString* pSignerInfo);
    int getSubKeyIdentSignerInfo(B514Q::ByteString& bsKeyId, B514Q::ByteString* pSignerInfo);
    int getCertsByIssueandSerialNumber(B514Q::ByteString& bsIssuer, B514Q::ByteString& bsSerial,
                                       B514Q::ByteString* pCert);
    int getCertsBySubjectkey(B514Q::ByteString& bsKeyId, B514Q::ByteString* pCert);

private:
    // PKCS #7 v1.5 carries its content in a ContentInfo, where it can be of any type, while CMS
    // uses an EncapsulatedContentInfo with an OCTET STRING. The two forms therefore need a reader
    // each.
    int processContentInfo(RContentInfo* pContentInfo);
    int processEncapContentInfo(REncapsulatedContentInfo* pEncapContentInfo);
    int processCertificateSet(RCertificateSet* pCertSet);
    int processSignerInfos();
    // The steps of processSignerInfos (kept out of the exported symbols); the
    // scope handed in names the operation again after a nested one.
    struct [[gnu::visibility("hidden")]] SignerCheck;
    [[gnu::visibility("hidden")]] int processSignerInfo(int nIndex, B514Q::ByteString* pFailText);
    [[gnu::visibility("hidden")]] int readSigner(SignerCheck& check, const B514Q::FuncNameScope& funcScope);
    [[gnu::visibility("hidden")]] bool verifyKeepingFailure(SignerCheck& check, B514Q::ByteString& bsCovered,
                                                            B514Q::ByteString* pFailText);
    [[gnu::visibility("hidden")]] int checkSignedAttrs(SignerCheck& check, B514Q::ByteString& bsData,
                                                       B514Q::ByteString* pFailText, bool* pGoOn);
    // Whether the messageDigest attribute is missing can be told only after the last attribute,
    // not from a single one, so pSawDigest carries the finding out of the per-attribute call.
    [[gnu::visibility("hidden")]] int checkSignedAttr(SignerCheck& check, RAttributes* pSignedAttrs, int nIndex,
                                                      B514Q::ByteString& bsDigest, B514Q::ByteString* pFailText,
                                                      bool* pSawDigest);
    [[gnu::visibility("hidden")]] int processUnsignedAttrs(SignerCheck& check, const B514Q::FuncNameScope& funcScope);
    int haveValidSignerIdentifier(RSignerIdentifier* pSignerId, int* pPosition, B514Q::ByteString* pPubKeyInfo);
    // A counter-signature signs the signature value of the SignerInfo it hangs on, not the
    // content, which is why bsSignature is passed along with it.
    int processCounterSignature(B514Q::ByteString& bsCounterSignature, B514Q::ByteString& bsSignature);
    int nextCounterSignature(RSignerInfo* pCounterSignature, B514Q::ByteString* pNext);
    // The two ESS attribute forms differ in their hash: the first is fixed to SHA-1, the V2 form
    // names its algorithm and means SHA-256 when it leaves it out.
    int checkSigningCertificate(B514Q::ByteString& bsValue, bool bV2, int nPosition);
    int pssFlagOf(RSignerInfo* pSignerInfo, int nHashAlg, int* pPSS, int* pSaltLength);
    int readSignerInfo(int nIndex, RSignerInfo* pSignerInfo);
    int algorithmOid(RAlgorithmIdentifier* pAlg, const char* label, B514Q::ByteString* pOid);
    int readCandidate(int nPosition, B514Q::ByteString* pCert, int nCodeCerts, int nCodeAdded);
    B514Q::ByteString& signedAttrsAsReceived(B514Q::ByteString& bsSignerInfo, B514Q::ByteString* pOut);

    unsigned char m_bPKCS7;
    int m_nVersion;
    unsigned char m_ucContentOption;
    B514Q::ByteString m_bsEContentType;
    B514Q::ByteString m_bsContent;
    int m_nCertCnt;
    int m_nAddedCertCnt;
    ASN1Sequence* m_pCerts;
    ASN1Sequence* m_pAddedCerts;
    B514Q::ByteString m_bsCertSet;
    ASN1Sequence* m_pCRLs;
    B514Q::ByteString m_bsCRLs;
    unsigned char* m_pIsSigner;
    RSignerInfos* m_pSignerInfos;
    RDigestAlgorithmIdentifiers* m_pDigestAlgorithmIds;
};
