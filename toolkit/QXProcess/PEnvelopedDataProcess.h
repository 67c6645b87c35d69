// Opens a CMS EnvelopedData (bare or inside a ContentInfo): finds the
// caller's own RecipientInfo, gets the content-encryption key back (RSA
// PKCS#1 v1.5 or RSAES-OAEP key transport, or the CMS triple-DES or RC2 key
// unwrap under a shared key-encryption key), reads the content cipher and IV
// and decrypts the content on request. Also lists the recipients of a
// message without decrypting anything, and hands out the unprotected
// attributes.
//
// Recipient search: entries this class cannot open (key agreement, password,
// other or unknown kinds, key-transport or KEK entries it cannot read or that
// name someone else) are passed over; only a failure of the caller's own
// entry ends the search with its code (0x100b the RSA decryption failed,
// 0x100c the private key does not decode); no own entry gives 0x100a.
//
// A private key held elsewhere: give an empty one, parse (the own entry's
// encryptedKey is kept, nothing is decrypted), take getEncryptedKey, decrypt
// it outside, give the key with setDecryptedKey and call getContent.
// Every int operation returns 0 or its check number with one error-info
// entry; keys and contents are wiped with the object.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAttributes;
class RCertificateSet;
class RRecipientInfos;

class PEnvelopedDataProcess : public ProcessBase {
public:
    static const int kNotInRecipientInfos = 0x100a;

    PEnvelopedDataProcess();
    ~PEnvelopedDataProcess() override;
    PEnvelopedDataProcess(const PEnvelopedDataProcess&) = delete;
    PEnvelopedDataProcess& operator=(const PEnvelopedDataProcess&) = delete;

    // The own certificate (issuer Name, serial number, SHA-1 of the public
    // key bits) and the own DER PrivateKeyInfo.
    int setRecipientIdentifier(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey);
    // The issuer as DN text and the serial octets: subjectKeyIdentifier
    // entries then match nothing.
    int setRecipientIdentifier(B514Q::ByteString& bsIssuerDN, B514Q::ByteString& bsSerialNumber,
                               B514Q::ByteString& bsPrivateKey);
    void setKEKInfo(B514Q::ByteString& bsKEKId, B514Q::ByteString& bsKEK);

    int parseEnvelopedData(B514Q::ByteString& bsEnvelopedData);
    int getContent(B514Q::ByteString* pContent);
    int getContentType(B514Q::ByteString* pContentType);
    void getSymmetricKey(int* pAlgorithm, int* pMode, B514Q::ByteString* pKey, B514Q::ByteString* pIv);
    void getSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv);
    void getEncryptedKey(B514Q::ByteString* pEncryptedKey);
    void setDecryptedKey(B514Q::ByteString& bsKey);

    int getUnprotectedAttributeCnt(int* pCount);
    int getUnprotectedAttribute(int nIndex, B514Q::ByteString* pType, B514Q::ByteString* pValue);

    // Listing: getRecipientCnt first, then per index the type (1
    // issuerAndSerialNumber, 2 subjectKeyIdentifier key transport) and the
    // identifier.
    int getRecipientCnt(B514Q::ByteString& bsEnvelopedData, int* pCount);
    int getRecipientInfoType(int nIndex, int* pType);
    int getRecipientInfo_ktri_IssAndSerialNum(int nIndex, B514Q::ByteString* pIssuerDN,
                                              B514Q::ByteString* pSerialNumber, bool bKeepSign);
    int getRecipientInfo_ktri_SubjectKeyID(int nIndex, B514Q::ByteString* pKeyId);
    int getRecipientInfo(int nIndex, int* pType, B514Q::ByteString* pFirst, B514Q::ByteString* pSecond,
                         bool bKeepSign);

    // The bare EnvelopedData of a message that may be inside a ContentInfo.
    int getPureEnvData(B514Q::ByteString& bsIn, B514Q::ByteString* pOut);
    int findMyRecipientInfo(RRecipientInfos* pRecipientInfos);
    // Each sets *pFound once the entry is known to be the caller's own, also
    // when its key cannot then be obtained.
    int findInKeyTransRecipientInfo(unsigned char* pData, int nLength, bool* pFound);
    int findInKEKRecipientInfo(unsigned char* pData, int nLength, bool* pFound);
    int findInKeyAgreeRecipientInfo(unsigned char* pData, int nLength, bool* pFound);
    // The public key of an originator certificate named by issuerAndSerial-
    // Number (1: its SubjectPublicKeyInfo) or key identifier (2: its key bits).
    int findOriginaterPubKey(int nKind, B514Q::ByteString& bsIdentifier, B514Q::ByteString* pOut);

private:
    // The bare EnvelopedData inside bsIn (the input itself, or the content of
    // its ContentInfo), without a copy; the checks and codes of getPureEnvData.
    int pureEnvData(B514Q::ByteString& bsIn, const unsigned char** pData, long* pLength);
    int copyUnprotectedAttrs(RAttributes* pAttributes);

    B514Q::ByteString m_bsKeyId;
    B514Q::ByteString m_bsIssuerDN;
    B514Q::ByteString m_bsIssuerName;  // DER issuer Name of the own certificate; empty for the text form
    B514Q::ByteString m_bsSerialNumber;
    B514Q::ByteString m_bsKEKId;
    B514Q::ByteString m_bsKEK;
    B514Q::ByteString m_bsPrivateKey;
    B514Q::ByteString m_bsEncryptedKey;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIv;
    int m_nAlgorithm;
    int m_nMode;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsEncryptedContent;
    RCertificateSet* m_pCertSet;
    RRecipientInfos* m_pRecInfos;
    RAttributes* m_pUnprotectedAttrs;
};
