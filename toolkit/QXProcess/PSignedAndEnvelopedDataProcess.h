// Opens a PKCS #7 signedAndEnvelopedData (bare or inside a ContentInfo) for
// one receiver: finds the receiver's key-transport RecipientInfo (issuer and
// serial number), decrypts the content-encryption key (RSA PKCS #1 v1.5 or
// RSAES-OAEP) and the content, decrypts each signer's encrypted digest with
// the same key and verifies the signature over the content with the signer's
// certificate from the message. A successful parse means every signer
// verified; a message without signers is refused.
//
// Also: a decode-only parse for the field getters, and two-step opening
// (getEncryptedKey, the key decrypted elsewhere, parseSignAndEnvDataByKey).
// Every int operation returns 0 or its check number with one error-info
// entry; keys, the private key and the content are wiped with the object.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class ASN1Sequence;
class RSignedAndEnvelopedData;
class RSignerInfo;

class PSignedAndEnvelopedDataProcess : public ProcessBase {
public:
    enum { NO_SIGNER = 27 };  // the message carries no SignerInfo

    PSignedAndEnvelopedDataProcess();
    ~PSignedAndEnvelopedDataProcess() override;
    PSignedAndEnvelopedDataProcess(const PSignedAndEnvelopedDataProcess&) = delete;
    PSignedAndEnvelopedDataProcess& operator=(const PSignedAndEnvelopedDataProcess&) = delete;

    int setReceiverInfo(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey);
    int parseSignedAndEnvelopedData(B514Q::ByteString& bsMessage, bool bDecodeOnly);
    void getContent(B514Q::ByteString* pContentType, B514Q::ByteString* pContent);
    // The content handed over without a copy, for a caller done with the
    // object: it keeps none afterwards.
    __attribute__((visibility("hidden"))) void takeContent(B514Q::ByteString* pContent);
    void getSymmetricKey(int* pAlgorithm, int* pMode, B514Q::ByteString* pKey, B514Q::ByteString* pIV);
    int getSignerCertCnt();
    int getSignerCert(int nIndex, B514Q::ByteString* pCert);
    int getCaPubs(B514Q::ByteString* pCaPubs);

    int getVersion(int* pVersion);
    int getDigestAlgCnt();
    int getDigestAlg(int nIndex, B514Q::ByteString* pOid);
    int getSignerInfoCnt(int* pCount);
    int getSignerInfo_Version(int nIndex, int* pVersion);
    int getSignerInfo_DigestAlg(int nIndex, B514Q::ByteString* pOid);
    int getSignerInfo_SignAlg(int nIndex, B514Q::ByteString* pOid);
    int getSignerInfo_IssAndSerialNum(int nIndex, B514Q::ByteString* pIssuerDN, B514Q::ByteString* pSerial);
    int getEncContentType(B514Q::ByteString* pOid);
    int getCrlCnt(int* pCount);
    int getCRL(int nIndex, B514Q::ByteString* pCRL);

    // Decodes the message and gives the receiver's encryptedKey (the last one
    // when several RecipientInfos name the certificate); nothing is decrypted.
    int getEncryptedKey(B514Q::ByteString& bsMessage, B514Q::ByteString& bsCert, B514Q::ByteString* pEncryptedKey);
    // Opens the message decoded before with a content-encryption key.
    int parseSignAndEnvDataByKey(B514Q::ByteString& bsKey);

private:
    int decode(B514Q::ByteString& bsMessage);
    int processRecipientInfos(B514Q::ByteString* pEncryptedKey);
    int processEncryptedContent();
    int processCertificates();
    int processSignerInfos();
    int verifySigner(RSignerInfo* pSignerInfo);
    int readSignerInfo(int nIndex, RSignerInfo* pSignerInfo);
    int signerInfoAlgorithm(int nIndex, bool bDigest, B514Q::ByteString* pOid);
    int openWithKey(const char* pszVersionLabel, int nCodeVersion, int nCodeContent, int nCodeCertsMissing,
                    int nCodeCerts, int nCodeSigners);

    B514Q::ByteString m_bsMessage;  // the bare message the record reads in place
    RSignedAndEnvelopedData* m_pSignedAndEnvData;
    B514Q::ByteString m_bsCert;
    B514Q::ByteString m_bsPrivateKey;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsContent;
    int m_nSymmetricAlg;
    int m_nMode;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIV;
    ASN1Sequence* m_pCerts;
    unsigned char* m_pIsSigner;
};
