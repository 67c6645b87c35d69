// The toolkit's exported function API: every QXTK_ function is exported
// under exactly its name with C linkage, returns 0 or a result code, and
// (unless it says otherwise) takes the caller's context handle first.
#pragma once
#include <time.h>

extern "C" {

// The byte string of the API. Records filled by the toolkit hold a buffer of
// length + 1 bytes whose last byte is zero; an empty record has null data and
// length 0. The caller owns the record and releases it with QXTK_BINSTR_Delete.
typedef struct BINSTR {
    unsigned char* data;
    int length;
} BINSTR;

// Context and lifecycle.
unsigned int QXTK_API_Init(void** phCtx, char* pszWorkDir);
unsigned int QXTK_API_Finish(void** phCtx);
unsigned int QXTK_API_Exit(void);
unsigned int QXTK_API_GetInfo(void* hCtx, char* pszVersion, char* pszInfo);
unsigned int QXTK_API_SetConfFile(void* hCtx, char* pszConfFile);
unsigned int QXTK_API_SetAPIMode(void* hCtx, int nMode);
unsigned int QXTK_API_SetHashAlgo(void* hCtx, int nHashAlgo);
unsigned int QXTK_API_GetErrInfo(void* hCtx, int nLength, char* pszErrMsg);

// Byte strings (no context, no log).
unsigned int QXTK_BINSTR_Create(BINSTR* pBinStr);
unsigned int QXTK_BINSTR_SetData(unsigned char* pData, int nLength, BINSTR* pBinStr);
unsigned int QXTK_BINSTR_Delete(BINSTR* pBinStr);

// PEM and Base64. PEM types: 0 bare Base64 lines, 1 CERTIFICATE,
// 2 WTLS CERTIFICATE, 3 X509 CRL, 4 and 5 PKCS7.
unsigned int QXTK_PEM_Decode(void* hCtx, BINSTR* pPemData, BINSTR* pData);
unsigned int QXTK_PEM_Encode(void* hCtx, int nType, BINSTR* pData, BINSTR* pEncData);
unsigned int QXTK_BASE64_Decode(void* hCtx, BINSTR* pB64Encoded, BINSTR* pData);
unsigned int QXTK_BASE64_Encode(void* hCtx, BINSTR* pData, BINSTR* pEncData);

// The symmetric session cipher of the context (CBC). API codes: 16 DES,
// 32 3DES, 48 SEED, 64/65/66 ARIA-128/192/256, 80/81/82 AES-128/192/256,
// 128 RC4 and 224 NEAT (keys accepted, no cipher). Padding types: 1 PKCS#7,
// 2 count - 1, 3 none.
unsigned int QXTK_CRYPT_SetKeyAndIV(void* hCtx, int nSymAlg, BINSTR* pKey, BINSTR* pIV);
unsigned int QXTK_CRYPT_GenKeyAndIV(void* hCtx, int nSymAlg);
unsigned int QXTK_CRYPT_GetKeyAndIV(void* hCtx, int* pSymAlg, BINSTR* pKey, BINSTR* pIV);
unsigned int QXTK_CRYPT_ClearKeyAndIV(void* hCtx);
unsigned int QXTK_CRYPT_SetEnvChangeIV(void* hCtx);
unsigned int QXTK_CRYPT_SetPaddingType(void* hCtx, int nType);
unsigned int QXTK_CRYPT_SetChangedKeyAndIV(void* hCtx, int nSymAlg, BINSTR* pKey, BINSTR* pIV);
unsigned int QXTK_CRYPT_GetChangedKeyAndIV(void* hCtx, BINSTR* pKey, BINSTR* pIV);
unsigned int QXTK_CRYPT_Encrypt(void* hCtx, BINSTR* pPlainText, BINSTR* pCipherText);
unsigned int QXTK_CRYPT_Decrypt(void* hCtx, BINSTR* pCipherText, BINSTR* pPlainText);

// Digests (1 SHA-1, 2 MD5, 3 HAS-160, 4 SHA-256, 5 SHA-512), MACs (1
// HMAC-SHA1, 2 HMAC-MD5, 3 DES-CBC-MAC, 4 HMAC-SHA256) keyed by a password
// text or by key bytes, and random bytes.
unsigned int QXTK_CRYPT_Hash(void* hCtx, int nHashAlg, BINSTR* pData, BINSTR* pDigest);
unsigned int QXTK_CRYPT_GenMAC(void* hCtx, int nMacAlg, char* pszPasswd, BINSTR* pData, BINSTR* pMAC);
unsigned int QXTK_CRYPT_GenMAC2(void* hCtx, int nMacAlg, BINSTR* pKey, BINSTR* pData, BINSTR* pMAC);
unsigned int QXTK_CRYPT_VerifyMAC(void* hCtx, int nMacAlg, char* pszPasswd, BINSTR* pData, BINSTR* pMAC);
unsigned int QXTK_CRYPT_VerifyMAC2(void* hCtx, int nMacAlg, BINSTR* pKey, BINSTR* pData, BINSTR* pMAC);
unsigned int QXTK_CRYPT_GenRandom(void* hCtx, int nLength, BINSTR* pRandom);

// Private keys (DER PrivateKeyInfo, or EncryptedPrivateKeyInfo when
// protected). The symAlg of QXTK_PRIKEY_Encrypt holds the cipher code in its
// low 8 bits and the PBKDF2 PRF above them (0 or 1 HMAC-SHA1, 4
// HMAC-SHA256); the storage exports take the cipher code alone.
unsigned int QXTK_PRIKEY_Decrypt(void* hCtx, char* pszPasswd, BINSTR* pEncPriKey, BINSTR* pPriKey);
unsigned int QXTK_PRIKEY_Encrypt(void* hCtx, int nSymAlg, char* pszPasswd, BINSTR* pPriKey, BINSTR* pEncPriKey);
unsigned int QXTK_PRIKEY_ChangePasswd(void* hCtx, char* pszOldPasswd, char* pszNewPasswd, BINSTR* pEncPriKey,
                                      BINSTR* pNewPriKey);
unsigned int QXTK_PRIKEY_CheckKeyPair(void* hCtx, BINSTR* pCert, BINSTR* pPriKey);
// pszAlg takes 128 bytes, pszKeyLen 20.
unsigned int QXTK_PRIKEY_GetPriKeyInfo(void* hCtx, BINSTR* pPriKey, char* pszAlg, char* pszKeyLen);

// Certificates, keys and files on disk, each at the path given.
unsigned int QXTK_MEDIA_DISK_ReadFile(void* hCtx, char* pszPath, BINSTR* pData);
unsigned int QXTK_MEDIA_DISK_ReadCert(void* hCtx, char* pszPath, BINSTR* pCert);
unsigned int QXTK_MEDIA_DISK_ReadPriKey(void* hCtx, char* pszPath, char* pszPasswd, BINSTR* pPriKey);
unsigned int QXTK_MEDIA_DISK_WriteFile(void* hCtx, char* pszPath, BINSTR* pData);
unsigned int QXTK_MEDIA_DISK_WriteCert(void* hCtx, char* pszPath, BINSTR* pCert);
unsigned int QXTK_MEDIA_DISK_WritePriKey(void* hCtx, int nSymAlg, char* pszPath, char* pszPasswd, BINSTR* pPriKey);
unsigned int QXTK_MEDIA_DISK_DeleteCert(void* hCtx, char* pszPath);
unsigned int QXTK_MEDIA_DISK_DeletePriKey(void* hCtx, char* pszPasswd, char* pszPath);

// Smart-card storage through a card storage library loaded by path, which
// exports PKI_STORAGE_Read, PKI_STORAGE_Write and PKI_STORAGE_Delete. The
// type's low 8 bits (1, 2, 16, 32) choose the object, 0x1000 .. 0xB000 the slot.
unsigned int QXTK_MEDIA_Load(void* hCtx, char* pszLibPath);
unsigned int QXTK_MEDIA_Unload(void* hCtx);
unsigned int QXTK_MEDIA_CARD_WriteCert(void* hCtx, int nType, char* pszPin, BINSTR* pCert);
unsigned int QXTK_MEDIA_CARD_ReadCert(void* hCtx, int nType, char* pszPin, BINSTR* pCert);
unsigned int QXTK_MEDIA_CARD_DeleteCert(void* hCtx, int nType, char* pszPin);
unsigned int QXTK_MEDIA_CARD_WritePriKey(void* hCtx, int nType, int nSymAlg, char* pszPin, char* pszPasswd,
                                         BINSTR* pPriKey);
unsigned int QXTK_MEDIA_CARD_ReadPriKey(void* hCtx, int nType, char* pszPin, char* pszPasswd, BINSTR* pPriKey);
unsigned int QXTK_MEDIA_CARD_DeletePriKey(void* hCtx, int nType, char* pszPin, char* pszPasswd);

// Another storage medium's exports: each answers 1013 (not supported).
unsigned int QXTK_MEDIA_WINS_WriteCertAndPriKey(void* hCtx, int nIndex, char* pszPasswd, BINSTR* pData);
unsigned int QXTK_MEDIA_WINS_WriteCert(void* hCtx, BINSTR* pCert);
unsigned int QXTK_MEDIA_WINS_GetCertCnt(void* hCtx, char* pszFilter, int* pCount);
unsigned int QXTK_MEDIA_WINS_GetCertDN(void* hCtx, int nIndex, int nKind, int* pLength, char* pszSubject,
                                       char* pszIssuer);
unsigned int QXTK_MEDIA_WINS_ReadCert(void* hCtx, int nIndex, BINSTR* pCert);
unsigned int QXTK_MEDIA_WINS_ReadPriKey(void* hCtx, int nIndex, BINSTR* pPriKey);
unsigned int QXTK_MEDIA_WINS_ReadCaPubs(void* hCtx, int nIndex, BINSTR* pCaPubs);
// Public-key operations. Keys are DER: private keys as plain PrivateKeyInfo,
// public keys as SubjectPublicKeyInfo or inside a certificate. Hash codes as
// above, 0 none; bit 0x100000 selects the raw PKCS#1 form (the content is
// the hash value, or with hash 0 the block itself). Key types: 1 private,
// 2 public key or certificate. Key pairs: 16 RSA-1024, 64 RSA-2048, 32 and
// 80 KCDSA over the built-in 1024- and 2048-bit parameters. RSA version bits:
// 1 PKCS#1 v1.5 / 2 OAEP encryption, 4 PKCS#1 v1.5 / 8 PSS signatures.
unsigned int QXTK_CRYPT_Sign(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, int nHashAlg, BINSTR* pContent,
                             BINSTR* pSignature);
unsigned int QXTK_CRYPT_Verify(void* hCtx, BINSTR* pCert, int nHashAlg, BINSTR* pContent, BINSTR* pSignature);
unsigned int QXTK_CRYPT_AsymEncrypt(void* hCtx, int nKeyType, BINSTR* pKey, BINSTR* pData, BINSTR* pEncData);
unsigned int QXTK_CRYPT_AsymDecrypt(void* hCtx, int nKeyType, BINSTR* pKey, BINSTR* pEncData, BINSTR* pData);
unsigned int QXTK_CRYPT_GenKeyPair(void* hCtx, int nAlgorithm, BINSTR* pPriKey, BINSTR* pPubKey);
unsigned int QXTK_CRYPT_SetRSAVersion(void* hCtx, int nVersion);
// Not offered: each answers 1013 after its own argument checks.
unsigned int QXTK_CRYPT_GenSharedKey(void* hCtx, int nAlgorithm, BINSTR* pPriKey, BINSTR* pPubKey,
                                     BINSTR* pSharedKey);
unsigned int QXTK_CRYPT_EncryptFile(void* hCtx, char* pszInFilePath, char* pszOutFilePath);
unsigned int QXTK_CRYPT_DecryptFile(void* hCtx, char* pszInFilePath, char* pszOutFilePath);
unsigned int QXTK_CRYPT_HashFile(void* hCtx, int nHashAlg, char* pszFilePath, BINSTR* pDigest);
unsigned int QXTK_CRYPT_GenMACFile(void* hCtx, int nMacAlg, char* pszPasswd, char* pszFilePath, BINSTR* pMAC);
unsigned int QXTK_CRYPT_VerifyMACFile(void* hCtx, int nMacAlg, char* pszPasswd, char* pszFilePath, BINSTR* pMAC);
unsigned int QXTK_CRYPT_SignFile(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, int nHashAlg, char* pszFilePath,
                                 char* pszSignatureFilePath);
unsigned int QXTK_CRYPT_SignFile2(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, int nHashAlg, char* pszFilePath,
                                  BINSTR* pSignature);
unsigned int QXTK_CRYPT_VerifyFile(void* hCtx, BINSTR* pCert, int nHashAlg, char* pszFilePath,
                                   char* pszSignatureFilePath);
unsigned int QXTK_CRYPT_VerifyFile2(void* hCtx, BINSTR* pCert, int nHashAlg, char* pszFilePath, BINSTR* pSignature);
// Directory retrieval. Data types of an "ldap://" address: 1 CA
// certificate, 2 signing and 3 encryption user certificate, 5 ARL, 6 CRL,
// 7 delta CRL, 8 certificate trust list; an "http://" address is fetched
// whatever the type.
unsigned int QXTK_QXAP_GetDataByURL(void* hCtx, int nDataType, char* pszURL, BINSTR* pData);
unsigned int QXTK_QXAP_GetCRLByCert(void* hCtx, BINSTR* pCert, BINSTR* pCRL);

// Time-stamping. Hash codes 1 SHA-1, 2 MD5, 3 HAS-160, 4 SHA-256, 5 SHA-512
// in the low 16 bits; bit 20 says that the data already is the hash value.
// A policy is an OID with blanks between its arcs. Tokens are accepted only
// when their TSA certificate validates to a trusted certificate of the context.
unsigned int QXTK_TSP_MakeReqMsg(void* hCtx, BINSTR* pData, int nHashAlg, char* pszPolicy, bool bSign, BINSTR* pCert,
                                 BINSTR* pPriKey, BINSTR* pReqMsg);
unsigned int QXTK_TSP_SendAndRecv(void* hCtx, char* pszIP, int nPort, BINSTR* pReqMsg, BINSTR* pResMsg);
unsigned int QXTK_TSP_VerifyResMsg(void* hCtx, BINSTR* pResMsg, void* pReserved, BINSTR* pToken);
unsigned int QXTK_TSP_TimeStampData(void* hCtx, char* pszIP, int nPort, int nHashAlg, char* pszPolicy, BINSTR* pData,
                                    bool bSign, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pTimeStampToken);
unsigned int QXTK_TSP_VerifyToken(void* hCtx, BINSTR* pData, BINSTR* pToken);
// Not offered: 1013 whatever the further arguments.
unsigned int QXTK_TSP_VerifyToken2(void* hCtx, ...);
unsigned int QXTK_TSP_TimeStampFile(void* hCtx, ...);
// Token fields: six texts of nAllocLen bytes each (policy with dots, hash
// name, lower-case hex of hash, serial and nonce, local generation time),
// or names as texts and the rest as bytes and numbers (GetTokenInfo2).
unsigned int QXTK_TSP_GetTokenInfo(void* hCtx, BINSTR* pToken, int nAllocLen, char* pszPolicy, char* pszHashAlg,
                                   char* pszHashValue, char* pszSerialNum, char* pszGenTime, char* pszNonce,
                                   BINSTR* pTSACert);
unsigned int QXTK_TSP_GetTokenInfo2(void* hCtx, BINSTR* pToken, int nAllocLen, char* pszPolicy, char* pszHashAlg,
                                    BINSTR* pHashValue, BINSTR* pSerialNum, time_t* pGenTime, long* pGenTimeMicro,
                                    BINSTR* pNonce, BINSTR* pTSACert);


// Messages (CMS and PKCS#7). Option words and codes are those of the
// message exports' own documentation; older names call the newer ones.
unsigned int QXTK_CMS_MakeSignedData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                     BINSTR* pContent, char* pszSignTime, BINSTR* pSignedData);
unsigned int QXTK_CMS_SignData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey, BINSTR* pContent,
                               char* pszSignTime, BINSTR* pSignedData);
unsigned int QXTK_CMS_MakeSignedDataWithAddSigner(void* hCtx, int nOption, BINSTR* pSignerCert,
                                                  BINSTR* pSignerPriKey, BINSTR* pContent, char* pszSignTime,
                                                  BINSTR* pSignedData);
unsigned int QXTK_CMS_AddSigner(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                BINSTR* pContent, char* pszSignTime, BINSTR* pSignedData);
unsigned int QXTK_CMS_SetOption(void* hCtx, int nOption);
unsigned int QXTK_CMS_MakeEnvelopedData(void* hCtx, int nOption, BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                        BINSTR* pEnvelopedData);
unsigned int QXTK_CMS_EncryptData(void* hCtx, int nOption, BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                  BINSTR* pEnvelopedData);
unsigned int QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(void* hCtx, int nOption, BINSTR* pRecipCerts,
                                                           BINSTR* pContent, int nSymAlg, BINSTR* pEnvelopedData);
unsigned int QXTK_CMS_EncryptDataWithMultiReps(void* hCtx, int nOption, BINSTR* pRecipCerts, BINSTR* pContent,
                                               int nSymAlg, BINSTR* pEnvelopedData);
unsigned int QXTK_CMS_MakeSignedAndEnvData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                           BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                           BINSTR* pSignedAndEnvlopedData);
unsigned int QXTK_CMS_SignAndEncData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pSignerPriKey,
                                     BINSTR* pRecipCert, BINSTR* pContent, int nSymAlg,
                                     BINSTR* pSignedAndEnvlopedData);
unsigned int QXTK_CMS_MakeEncryptedData(void* hCtx, int nOption, BINSTR* pContent, BINSTR* pEncryptedData);
unsigned int QXTK_CMS_ProcessEncryptedData(void* hCtx, BINSTR* pKey, BINSTR* pEncryptedData, BINSTR* pData);
unsigned int QXTK_CMS_ProcessSignedData(void* hCtx, int nOption, BINSTR* pSignedData, BINSTR* pData,
                                        int* pSignerCertCnt);
unsigned int QXTK_CMS_VerifyData(void* hCtx, int nOption, BINSTR* pSignedData, BINSTR* pData, int* pSignerCertCnt);
unsigned int QXTK_CMS_GetSignerCert(void* hCtx, int nIndex, BINSTR* pSignerCert, char* szSignTime);
unsigned int QXTK_CMS_GetSignerCert1(void* hCtx, int nIndex, BINSTR* pSignerCert, long* pSignTime);
unsigned int QXTK_CMS_ProcessEnvelopedData(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pEnvelopedData,
                                           BINSTR* pData);
unsigned int QXTK_CMS_DecryptData(void* hCtx, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pEnvelopedData, BINSTR* pData);
unsigned int QXTK_CMS_ProcessSignedAndEnvData(void* hCtx, int nOption, BINSTR* pCert, BINSTR* pPriKey,
                                              BINSTR* pSignedAndEnvData, BINSTR* pData, BINSTR* pSignerCert);
unsigned int QXTK_CMS_VerifyAndDecData(void* hCtx, int nOption, BINSTR* pCert, BINSTR* pPriKey,
                                       BINSTR* pSignedAndEnvData, BINSTR* pData, BINSTR* pSignerCert);
unsigned int QXTK_CMS_GetEnvDataRecipCnt(void* hCtx, BINSTR* pEnvelopedData, int* pCnt);
unsigned int QXTK_CMS_GetEnvDataRecipInfo(void* hCtx, int nIndex, int nBufLen, char* pszIssuerName,
                                          char* pszSerialNum, char* pszSubjectKeyID);
unsigned int QXTK_CMS_MakeTBSData(void* hCtx, int nOption, BINSTR* pSignerCert, BINSTR* pContent,
                                  char* pszSignTime, BINSTR* pTBSData);
unsigned int QXTK_CMS_ComposeSignedData(void* hCtx, BINSTR* pSignature, BINSTR* pSignedData);
unsigned int QXTK_CMS_AddUnsignedAttr(void* hCtx, char* pszOid, BINSTR* pValue, BINSTR* pSignedData);
// Not offered: 1013 whatever the further arguments.
unsigned int QXTK_CMS_MakeSignedData_File(void* hCtx, ...);
unsigned int QXTK_CMS_SignFile(void* hCtx, ...);
unsigned int QXTK_CMS_MakeSignedData_WithContent_File(void* hCtx, ...);
unsigned int QXTK_CMS_SignFile_WithContent(void* hCtx, ...);
unsigned int QXTK_CMS_ProcessSignedData_File(void* hCtx, ...);
unsigned int QXTK_CMS_VerifyFile(void* hCtx, ...);
unsigned int QXTK_CMS_ProcessSignedData_File2(void* hCtx, ...);
unsigned int QXTK_CMS_ProcessSignedData_WithContent_File(void* hCtx, ...);
unsigned int QXTK_CMS_VerifyFile_WithContent(void* hCtx, ...);
unsigned int QXTK_CMS_VerifyFile_WithContent2(void* hCtx, ...);
unsigned int QXTK_CMS_MakeEnvelopedData_File(void* hCtx, ...);
unsigned int QXTK_CMS_EncryptFile(void* hCtx, ...);
unsigned int QXTK_CMS_MakeEnvelopedData_WithContent_File(void* hCtx, ...);
unsigned int QXTK_CMS_EncryptFile_WithContent(void* hCtx, ...);
unsigned int QXTK_CMS_ProcessEnvelopedData_File(void* hCtx, ...);
unsigned int QXTK_CMS_DecryptFile(void* hCtx, ...);
unsigned int QXTK_CMS_ProcessEnvelopedData_WithContent_File(void* hCtx, ...);
unsigned int QXTK_CMS_DecryptFile_WithContent(void* hCtx, ...);

}  // extern "C"
