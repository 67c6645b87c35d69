// CMS EncryptedData ("1 2 840 113549 1 7 6"): content encrypted under a key
// both sides already hold, no recipient information. The builder encrypts
// with the caller's key and IV (PKCS#5 padding) and writes the EncryptedData
// inside a ContentInfo (option 0) or bare (any other option value); it makes
// no key. The cipher's identifier names one mode: 3DES and RC2 are written
// in CBC only, so a message always reads back as it was written.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PEncryptedData : public ProcessBase {
public:
    PEncryptedData();
    ~PEncryptedData() override;
    PEncryptedData(const PEncryptedData&) = delete;
    PEncryptedData& operator=(const PEncryptedData&) = delete;

    void setSymmetricAlg(int nAlgorithm, int nMode);
    void addOption(unsigned char ucOption);
    void setSessionKey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIV);
    void setToBeEncryptData(B514Q::ByteString bsContent);
    void setContentType(const char* pszOid);
    // The DER result; the outcome is getErrorCode() (0 when nothing failed).
    B514Q::ByteString makeEncryptedData();

private:
    int make();

    unsigned char m_ucOption;
    int m_nSymmetricAlg;
    int m_nMode;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIV;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsContent;
};
