// Reads a CMS EncryptedData, bare or inside a ContentInfo of type
// "1 2 840 113549 1 7 6", takes the cipher, mode and IV from its content-
// encryption algorithm and decrypts with the caller's key (PKCS#5 padding
// removed). parseEncryptedData returns 0 or its check number with one
// error-info entry; the key and plaintext are wiped with the object.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class PEncryptedDataProcess : public ProcessBase {
public:
    PEncryptedDataProcess();
    ~PEncryptedDataProcess() override;
    PEncryptedDataProcess(const PEncryptedDataProcess&) = delete;
    PEncryptedDataProcess& operator=(const PEncryptedDataProcess&) = delete;

    // The IV given here is replaced by the one read from the message.
    void setSessionKey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIV);
    // A ContentInfo given here is replaced by its inner EncryptedData.
    int parseEncryptedData(B514Q::ByteString& bsEncryptedData);
    B514Q::ByteString& getContent() { return m_bsContent; }
    B514Q::ByteString& getContentType() { return m_bsContentType; }
    void getSessionKey(int* pAlgorithm, int* pMode, B514Q::ByteString* pKey, B514Q::ByteString* pIV);

private:
    int m_nSymmetricAlg;
    int m_nMode;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIV;
    B514Q::ByteString m_bsContentType;
    B514Q::ByteString m_bsContent;
};
