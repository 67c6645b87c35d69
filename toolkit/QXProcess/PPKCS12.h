// PKCS #12 (PFX) files: up to ten private keys paired with their
// certificates, further certificates and CRLs under one password. Building
// encrypts every key into a shrouded key bag, the certificates together into
// one EncryptedData and closes the whole with an HMAC; reading checks that
// HMAC first, then decrypts and files the bags. The PKCS #12 password form and
// key derivation live here too; the PKCS #8 schemes that need them call
// keyGenAsc on a local object.
//
// One object serves one export or one import, on one thread. Every byte string
// held here (password, keys, derived material) is wiped when released.
#pragma once
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class RAuthenticatedSafe;
class REncryptedData;
class RPFX;
class RSafeContents;

struct PKCS12KeyEntry {
    B514Q::ByteString bsId;    // DER OCTET STRING of the localKeyId value
    B514Q::ByteString bsKey;   // PrivateKeyInfo (or EncryptedPrivateKeyInfo with the option bit)
    B514Q::ByteString bsCert;  // DER X.509 or a WTLS certificate
};

class PPKCS12 : public ProcessBase {
public:
    // The pair array always holds this many entries.
    static const int kMaxKeys = 10;
    // Iteration counts read from a file must lie in 1 .. kMaxIterations, so
    // that a crafted file cannot hold the caller for long.
    static const int kMaxIterations = 1000000;

    PPKCS12();
    ~PPKCS12() override;
    PPKCS12(const PPKCS12&) = delete;
    PPKCS12& operator=(const PPKCS12&) = delete;

    void init();
    void setPassword(B514Q::ByteString& bsPassword);
    void setPassword(const char* pszPassword);
    void setPKCS8ShroudedKeyDirectly();
    // Counts below 1 are stored as 1, above kMaxIterations as kMaxIterations.
    void setIterationCount(int nCount);
    void setMacIterationCount(int nCount);
    int setPkcs8KeyBagEncOID(const char* pszOID);
    int setCertBagEncOID(const char* pszOID);

    // ---- building ----
    int setKeyAndCert(B514Q::ByteString& bsKey, B514Q::ByteString& bsCert);
    int setOtherCertificate(B514Q::ByteString& bsCert);
    int setCRL(B514Q::ByteString& bsCrl);
    int makePKCS12Data(B514Q::ByteString* pOut);

    // Cipher code, mode and key length of a PKCS #12 PBE OID; 7 when unknown.
    int getAlgorithm(B514Q::ByteString& bsAlgorithm, int* pCipher, int* pMode, int* pKeyLength);

    // ---- password form and key derivation (SHA-1) ----
    int asc2uniWithByteString(B514Q::ByteString& bsPassword, B514Q::ByteString* pOut);
    int keyGenUni(B514Q::ByteString& bsUniPassword, B514Q::ByteString& bsSalt, int nId, int nIteration, int nLength,
                  B514Q::ByteString* pOut);
    int keyGenAsc(B514Q::ByteString& bsPassword, B514Q::ByteString& bsSalt, int nId, int nIteration, int nLength,
                  B514Q::ByteString* pOut);

    // Bag encryption under a fresh random 8-byte salt (returned in pSalt).
    int encrypt(B514Q::ByteString& bsAlgorithm, B514Q::ByteString& bsPassword, int nIteration,
                B514Q::ByteString& bsData, B514Q::ByteString* pCipher, B514Q::ByteString* pSalt);
    // HMAC-SHA-1 under a fresh random 20-byte MAC salt (returned in pSalt).
    int makeMac(B514Q::ByteString& bsPassword, int nIteration, B514Q::ByteString& bsData, B514Q::ByteString* pMac,
                B514Q::ByteString* pSalt);

    // ---- reading ----
    // 0, or the number of the failed check; on failure the object holds what
    // it held before the call.
    int setPKCS12Data(B514Q::ByteString& bsPFX);
    int getKeyCount() const { return m_nKeyCount; }
    int getKeyAndCert(int nIndex, B514Q::ByteString* pKey, B514Q::ByteString* pCert);
    int getOtherCertCount() const { return static_cast<int>(m_vOtherCert.size()); }
    B514Q::ByteString& getOtherCertificate(int nIndex);
    int getCrlCount() const { return static_cast<int>(m_vCrl.size()); }
    B514Q::ByteString& getCrl(int nIndex);

    int ProcessData(B514Q::ByteString& bsBagId, B514Q::ByteString& bsValue, B514Q::ByteString& bsId);
    int decrypt(B514Q::ByteString& bsAlgorithm, B514Q::ByteString& bsPassword, B514Q::ByteString& bsSalt,
                int nIteration, B514Q::ByteString& bsCipher, B514Q::ByteString* pPlain);
    int decryptPriKey(B514Q::ByteString& bsEncPriKeyInfo, B514Q::ByteString* pPriKeyInfo);
    // HMAC-SHA-1 check.
    int verifyMac(B514Q::ByteString& bsPassword, B514Q::ByteString& bsSalt, int nIteration,
                  B514Q::ByteString& bsData, B514Q::ByteString& bsMac);

private:
    // The derivation over a chosen hash (1011 SHA-1 or 1012 SHA-256).
    int deriveUni(int nHashAlg, B514Q::ByteString& bsUniPassword, B514Q::ByteString& bsSalt, int nId,
                  int nIteration, int nLength, B514Q::ByteString* pOut);
    int deriveAsc(int nHashAlg, B514Q::ByteString& bsPassword, B514Q::ByteString& bsSalt, int nId, int nIteration,
                  int nLength, B514Q::ByteString* pOut);
    int verifyMacWith(int nHashAlg, int nMacAlg, int nMacLength, B514Q::ByteString& bsPassword,
                      B514Q::ByteString& bsSalt, int nIteration, B514Q::ByteString& bsData, B514Q::ByteString& bsMac);
    int checkMacFirst(RPFX& pfx, B514Q::ByteString& bsMacInput);
    int readSafes(B514Q::ByteString& bsAuthSafe);
    int readDataSafe(B514Q::ByteString& bsContent);
    int readEncryptedSafe(B514Q::ByteString& bsContent);
    // Result codes of the steps of reading one bag of a safe.
    struct BagCodes {
        int decode, bagId, attribute, attrType, attrValue, fileKey, fileOther;
        bool lastIdWins;
    };
    int fileBag(B514Q::ByteString& bsBag, const BagCodes& codes, B514Q::ByteString* pBagId);
    int entryFor(B514Q::ByteString& bsId, int* pIndex);
    bool ensureKeyArray();
    int buildCertBag(B514Q::ByteString& bsCert, B514Q::ByteString* pId, int nCodeBase, B514Q::ByteString* pBag);
    // The steps of makePKCS12Data, in order (kept out of the exported symbols).
    [[gnu::visibility("hidden")]] int addKeyBag(int k, bool direct, RSafeContents* pKeyContents,
                                                RSafeContents* pCertContents);
    [[gnu::visibility("hidden")]] int shroudKey(B514Q::ByteString& bsKey, B514Q::ByteString* pEpki);
    [[gnu::visibility("hidden")]] int addCertBags(bool direct, RSafeContents* pCertContents);
    [[gnu::visibility("hidden")]] int encryptCertSafe(bool direct, RSafeContents& certContents,
                                                      REncryptedData* pEncData);
    [[gnu::visibility("hidden")]] int addKeyAndCertSafes(bool direct, RSafeContents& keyContents,
                                                         REncryptedData& encData, RAuthenticatedSafe* pAuthSafe);
    [[gnu::visibility("hidden")]] int addCrlSafe(RAuthenticatedSafe* pAuthSafe);
    [[gnu::visibility("hidden")]] int sealPFX(RAuthenticatedSafe& authSafe, RPFX* pPfx);
    [[gnu::visibility("hidden")]] int addMacData(B514Q::ByteString& bsAuthSafe, RPFX* pPfx);

    unsigned char m_ucOption;
    B514Q::ByteString m_bsPassword;
    int m_nKeyCount;
    PKCS12KeyEntry* m_pPKCS12Key;
    std::vector<B514Q::ByteString> m_vOtherCert;
    std::vector<B514Q::ByteString> m_vCrl;
    B514Q::ByteString m_bsCertBagEncOID;
    B514Q::ByteString m_bsPkcs8KeyBagEncOID;
    int m_nIterationCount;
    int m_nMacIterationCount;
    B514Q::ByteString m_bsEmpty;
};
