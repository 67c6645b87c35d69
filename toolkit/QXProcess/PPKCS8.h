// Password protection of private keys: a DER PrivateKeyInfo encrypted into an
// EncryptedPrivateKeyInfo and back, under one of the password-based schemes of
// the table in PPKCS8.cpp (PBES1, the national SEED/ARIA/NEAT schemes, the
// PKCS #12 triple-DES schemes and PBES2 with PBKDF2). Decryption takes the
// scheme from the input.
//
// One object serves one operation on one thread. Password, key, IV and
// plaintext live in byte strings that wipe themselves when released; the key
// is also wiped right after each cipher call.
#pragma once
#include "ByteString.h"
#include "ProcessBase.h"

class RAlgorithmIdentifier;

// Scheme numbers 1 to 31 (the row of the scheme table).
typedef int PKCS8_ALGORITHM;

class PPKCS8 : public ProcessBase {
public:
    // The fixed IV of scheme 8, which that scheme's file format requires.
    static const char kFixedIV[];

    PPKCS8();
    ~PPKCS8() override;
    PPKCS8(const PPKCS8&) = delete;
    PPKCS8& operator=(const PPKCS8&) = delete;

    // PRF 5030 (HMAC-SHA-1) or 5040 (HMAC-SHA-256) for schemes 14-31. A
    // number outside the table leaves no scheme selected: getPKCS8Data then
    // refuses to write.
    void setAlgorithm(PKCS8_ALGORITHM nAlgorithm);
    void setAlgorithm(PKCS8_ALGORITHM nAlgorithm, int nPRF);
    // Counts below 1 are stored as 1.
    void setIterationCount(int nCount);
    void setPassword(const char* pszPassword);
    void setPassword(B514Q::ByteString& bsPassword);
    int setPrivateKeyInfo(B514Q::ByteString& bsPriKeyInfo);
    int setData(B514Q::ByteString& bsData);

    int getPKCS8Data(B514Q::ByteString* pOut);
    // 4103 when the password is wrong.
    int getPrivateKeyInfo(B514Q::ByteString& bsEncPriKeyInfo, B514Q::ByteString* pOut);
    int getData(B514Q::ByteString& bsEncPriKeyInfo, B514Q::ByteString* pOut);

    // The steps.
    int GetAlgorithm(B514Q::ByteString& bsOID, PKCS8_ALGORITHM* pAlgorithm);
    int parseKeyDerivationFunc(RAlgorithmIdentifier* pKDF);
    int parseEncryptionScheme(RAlgorithmIdentifier* pES);
    int makeKeyDerivationFunc(RAlgorithmIdentifier* pKDF);
    int makeEncryptionScheme(RAlgorithmIdentifier* pES);
    int PBE_Initialize(B514Q::ByteString& bsTrigger);
    int PBKDF1();
    int PBKDF2();
    int PBKDF2_F(int nBlock, B514Q::ByteString* pBlock);
    int Encrypt(B514Q::ByteString& bsIn, B514Q::ByteString* pOut);
    int Decrypt(B514Q::ByteString& bsIn, B514Q::ByteString* pOut);

protected:
    // Key bytes of the selected scheme.
    int keyLength() const;

    // The fields are protected so that the key derivations can be checked
    // against published vectors on their own.

    unsigned char m_ucSetFlag;
    int m_nAlgorithm;
    int m_nHashAlg;
    int m_nEncAlg;
    int m_nDKLength;
    int m_nIVLength;
    int m_nHashLength;
    int m_nKeyInfo;
    int m_nKeyLength;
    B514Q::ByteString m_bsPassword;
    B514Q::ByteString m_bsData;
    B514Q::ByteString m_bsAlgOID;
    B514Q::ByteString m_bsSalt;
    int m_nIterationCount;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIV;
    int m_nFixedIV;
    bool m_bPKCS12KDF;
};
