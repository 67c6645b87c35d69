// Builds a CMS SignedData (or its PKCS #7 v1.5 form) as DER: content or a
// precomputed hash, signers that sign as they are added (or an outside signer
// in two steps), signed attributes in DER order, certificates and CRLs.
// Also re-opens an existing SignedData (setSignedData) so that signers,
// certificates, CRLs and unsigned attributes go into it and makeSignedData
// writes it again, and puts chains of counter-signatures on its first signer.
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
class RSignedData;
class RSignerInfos;

namespace qx {
struct CounterSignJob;
}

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

    // Re-opens a bare SignedData or a ContentInfo around one (option 0x04 is
    // then set); the content argument (may be null) is the content of a
    // detached SignedData and is ignored when the SignedData carries one.
    int setSignedData(B514Q::ByteString& bsSignedData, B514Q::ByteString* pContent);
    // Queues an unsigned attribute for every SignerInfo built afterwards and
    // for the one SignerInfo of a re-opened SignedData (value types as
    // addSignedAttribute).
    int addUnsignedAttribute(const char* pszOid, B514Q::ByteString& bsValue, int nType);
    // Appends an unsigned attribute to the SignerInfo of the re-opened
    // SignedData that names this certificate; no match changes nothing.
    int addUnsignedAttribute(B514Q::ByteString& bsCert, const char* pszOid, B514Q::ByteString& bsValue, int nType);

    // Counter-signs the first signer of a bare SignedData, below the deepest
    // counter-signature already there. Method 1 names the counter-signer by
    // issuerAndSerialNumber, any other by its subjectKeyIdentifier extension;
    // attribute flags 0 sign the countersigned signature itself, any other
    // value signs a messageDigest of it (0x02: with signingTime, the time
    // fixed by setSignedTime or else the current time). The result, a bare
    // SignedData, is the returned byte string; the outcome is getErrorCode().
    B514Q::ByteString& addCounterSignature(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey,
                                           B514Q::ByteString& bsSignedData, int nHashAlg,
                                           int nSignerIdentifierMethod, unsigned char ucAttrFlags);
    // The signature value of the deepest counter-signature of the chain that
    // starts with this one (DER SignerInfo) and the number of levels.
    int getLastCounterSignature(B514Q::ByteString& bsCounterSignature, B514Q::ByteString* pSignature, int* pDepth);
    // Puts the counterSignature attribute below the deepest of nDepth levels
    // starting with this counter-signature; returns the rebuilt counterSignature
    // attribute of the top level (error code set on failure).
    B514Q::ByteString& insertCounterSignature(B514Q::ByteString& bsCounterSignature, B514Q::ByteString& bsNewAttr,
                                              int nDepth);

private:
    int addSignerInfo(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey, B514Q::ByteString& bsDigestOid);
    int addSignerInfo(RCertificate* pCert, B514Q::ByteString& bsSignature);
    int makeSignedAttrs(B514Q::ByteString& bsDigest, B514Q::ByteString* pAttrs);
    int makeSigningCertAttr(RAttribute* pAttr);
    int makeSigningTimeAttr(time_t tTime, RAttribute* pAttr, int nCodeTime, int nCodeAttr);
    int BER2DER(RAttributes* pAttrBER, RAttributes* pAttrDER);
    int addAlgToDigestAlgorithmIdentifiers(B514Q::ByteString& bsDigestOid);
    int makeAttribute(const char* pszOid, B514Q::ByteString& bsValue, int nType, RAttribute* pAttr);
    int appendCertificate(B514Q::ByteString& bsCertTlv, int nCodeAlloc, int nCodeAdd);
    bool isData() const;
    int makeReopenedSignedData(B514Q::ByteString* pSignedData);
    int wrapInContentInfo(B514Q::ByteString& bsSignedData, B514Q::ByteString* pOut);
    RCertificateSet* certSet();
    RDigestAlgorithmIdentifiers* digestAlgs();
    RSignerInfos* signerInfos();
    RCertificateRevocationLists* crls();
    int counterSign(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey, B514Q::ByteString& bsSignedData,
                    int nHashAlg, int nSignerIdentifierMethod, unsigned char ucAttrFlags);
    // The steps of counterSign, each recording under the operation's name.
    // Hidden: they are no part of the library's interface.
    [[gnu::visibility("hidden")]] int readCounterSignTarget(B514Q::ByteString& bsSignedData, qx::CounterSignJob& job);
    [[gnu::visibility("hidden")]] int findCountersigned(qx::CounterSignJob& job);
    [[gnu::visibility("hidden")]] int readCounterSigner(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey,
                                                        qx::CounterSignJob& job);
    [[gnu::visibility("hidden")]] int setCounterSignerId(int nSignerIdentifierMethod, qx::CounterSignJob& job);
    [[gnu::visibility("hidden")]] int signCounterSignature(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey,
                                                           int nHashAlg, unsigned char ucAttrFlags,
                                                           qx::CounterSignJob& job, B514Q::ByteString* pAttrDer);
    [[gnu::visibility("hidden")]] int makeCounterSignedAttrs(unsigned char ucAttrFlags, qx::CounterSignJob& job,
                                                             B514Q::ByteString* pTbs);
    [[gnu::visibility("hidden")]] int placeCounterSignature(B514Q::ByteString& newAttrDer, qx::CounterSignJob& job);
    [[gnu::visibility("hidden")]] int writeCounterSigned(qx::CounterSignJob& job);

    RCertificateSet* m_pCertSet;
    RDigestAlgorithmIdentifiers* m_pDigestAlgID;
    RSignerInfos* m_pSignerInfos;
    RAttributes* m_pSignedAttrs;
    RAttributes* m_pUnsignedAttrs;
    RSignedData* m_pSignedData;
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
