// Builds a CMS EnvelopedData ("1 2 840 113549 1 7 3"): the content is
// encrypted once under a content-encryption key, and the key travels to each
// recipient by RSA key transport to its certificate (PKCS#1 v1.5 or
// RSAES-OAEP, recipient named by issuerAndSerialNumber or by the SHA-1 of its
// public-key bits) or wrapped under a shared key-encryption key (the CMS
// triple-DES or RC2 key wrap). Key agreement is refused.
//
// Order of use: configuration setters, setSymmetrickey if the caller brings
// its own key and IV, addRecipient once per recipient (the first one fixes
// the key: generated when none was given), makeEnvelopedData, then
// getSymmetricKey. Every int operation returns 0 or its check number with
// one error-info entry; the key, IV and content are wiped with the object.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAttributes;
class ROriginatorInfo;
class RRecipientInfos;
class RTBSCertificate;

class PEnvelopedData : public ProcessBase {
public:
    enum { ISSUERANDSERIALNUMBER = 1, SUBJECT_KEY_IDENTIFIER = 2 };
    enum { KEY_TRANS_RECIPIENT_INFO = 1, KEY_AGREE_RECIPIENT_INFO = 2, KEK_RECIPIENT_INFO = 3 };
    enum { ISSUER_ANDSERIAL_NUMBER = 1, ORIGINATOR_PUBLIC_KEY = 3 };

    PEnvelopedData();
    ~PEnvelopedData() override;
    PEnvelopedData(const PEnvelopedData&) = delete;
    PEnvelopedData& operator=(const PEnvelopedData&) = delete;

    // Content cipher code and mode (0 means CBC); checked when used.
    void setAlgorithm(int nAlgorithm, int nMode);
    // 0x01 RSAES-OAEP key transport, 0x02 the result inside a ContentInfo,
    // 0x04 no encryptedContent.
    void addOption(unsigned char ucOption);
    void setOAEPParam(int nHashAlg, int nUnused, B514Q::ByteString* pUnused);
    int choiceRecipientType(int nType);
    int choiceRecipientIdentifier(int nIdentifier);
    int choiceOriginatorIdentifierorKey(int nIdentifier);
    void setOriginatorInfo(B514Q::ByteString& bsFirst, B514Q::ByteString& bsSecond);
    // A DER CertificateSet / SET OF CertificateList for originatorInfo.
    int setOriginatorCertset(B514Q::ByteString& bsCertSet);
    int setOriginatorCrls(B514Q::ByteString& bsCrls);
    int addUnProtectedAttr(const char* pszType, B514Q::ByteString& bsValue);
    int addUnProtectedAttr(B514Q::ByteString& bsAttribute);
    void setSymmetrickey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIv);
    void getSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv);
    void setEncryptedContent(B514Q::ByteString& bsContent);
    void setEncryptedContentType(const char* pszOid);

    // A DER certificate (key transport) or, for KEK_RECIPIENT_INFO, the key
    // identifier with its key-encryption key, which must not be empty.
    int addRecipient(B514Q::ByteString& bsRecipient, B514Q::ByteString* pKeyEncryptionKey);
    int addRecipientByCert(B514Q::ByteString& bsCert);
    int makeEnvelopedData(B514Q::ByteString* pOut);

    int makeSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv, int nAlgorithm);
    int recipientInfoIsKTRI(RTBSCertificate* pTBSCert, B514Q::ByteString* pOut);
    int recipientInfoIsKEKRI(B514Q::ByteString& bsKeyId, B514Q::ByteString& bsKEK, B514Q::ByteString* pOut);
    int recipientInfoIsKARI(RTBSCertificate* pTBSCert, B514Q::ByteString* pOut);

private:
    unsigned char m_ucFlags;
    unsigned char m_ucOption;
    int m_nOAEPHashAlg;
    int m_nRecIdentifier;
    int m_nRecipientType;
    int m_nOriginatorIdentifierorKey;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIv;
    int m_nSymmetricAlgorithmId;
    int m_nMode;
    RRecipientInfos* m_pRecipientInfos;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsOriginatorFirst;
    B514Q::ByteString m_bsOriginatorSecond;
    B514Q::ByteString m_bsContent;
    ROriginatorInfo* m_pOriginatorInfo;
    RAttributes* m_pUnprotectedAttrs;
};
