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

// Virtual ID: whether a certificate belongs to an identity number (IDN),
// from the IDN and the holder's random value R, or (no IDN) from the once
// hashed value QXTK_VID_HashOfIDN_R gives; and R out of a PrivateKeyInfo.
unsigned int QXTK_VID_Verify(void* hCtx, BINSTR* pCert, BINSTR* pRandom, char* pszIDN);
unsigned int QXTK_VID_HashOfIDN_R(void* hCtx, BINSTR* pCert, BINSTR* pRandom, char* pszIDN, BINSTR* pHash);
unsigned int QXTK_VID_GetRandomFromPriKey(void* hCtx, BINSTR* pPriKey, BINSTR* pRandom);
// The same question put to the identity-verification server (settings from
// the configuration file, section IVS), unless a given R decides it locally.
unsigned int QXTK_VID_VerifyByIVS(void* hCtx, char* pszConfPath, BINSTR* pCert, BINSTR* pRandom, char* pszIDN,
                                  BINSTR* pMyCert);

// Verification settings of a context. Range bits 0x02 and 0x04, an OCSP
// address and caller-given CRLs or ARLs are refused with 1013 (what the call
// stored before the refusal stays). A time is "YYYYMMDDhhmmss" local time or
// "YYYYMMDDhhmmssZ" UTC and cannot be reset. A preset CA set replaces every
// CA path lookup of the context until it is freed.
unsigned int QXTK_CERT_AddTrustedCert(void* hCtx, BINSTR* pCert);
unsigned int QXTK_CERT_SetVerifyEnv1(void* hCtx, int nRange, int nCheckFlag, bool bUseCache, char* pszOCSPUrl);
unsigned int QXTK_CERT_SetVerifyEnv2(void* hCtx, char* pszTime, BINSTR* pARL, BINSTR* pCRL);
unsigned int QXTK_CERT_SetCaPubs(void* hCtx, BINSTR* pCaPubs);
unsigned int QXTK_CERT_FreeCaPubs(void* hCtx);
// The identity-verification server judges pCert for the requester pMyCert.
unsigned int QXTK_CERT_VerifyByIVS(void* hCtx, char* pszConfPath, BINSTR* pCert, BINSTR* pMyCert);
// Not offered: 1013.
unsigned int QXTK_CERT_Verify2(void* hCtx, ...);
unsigned int QXTK_CERT_SimpleVerify(void* hCtx, int nCertType, BINSTR* pCert);

// Utilities. An object set is a DER SEQUENCE OF OCTET STRING, items from 0;
// an empty set record is extended as an empty set.
unsigned int QXTK_UTIL_IsTrustCert(void* hCtx, BINSTR* pTrustCert, BINSTR* pRootCert, bool* pIsTrust);
unsigned int QXTK_UTIL_GetRootCert(void* hCtx, BINSTR* pCert, BINSTR* pRootCert);
unsigned int QXTK_UTIL_GetCertPath(void* hCtx, BINSTR* pCert, BINSTR* pPath);
unsigned int QXTK_UTIL_CompareDN(void* hCtx, char* pszDN1, char* pszDN2);
unsigned int QXTK_UTIL_GetObjectCount(void* hCtx, BINSTR* pObjs, int* pCnt);
unsigned int QXTK_UTIL_GetObject(void* hCtx, BINSTR* pObjs, int nIndex, BINSTR* pObj);
unsigned int QXTK_UTIL_AddObject(void* hCtx, BINSTR* pObj, BINSTR* pObjs);

// Not offered: 1013 whatever the further arguments.
unsigned int QXTK_UNI_VerifySignData(void* hCtx, BINSTR* p1, BINSTR* p2, BINSTR* p3);
unsigned int QXTK_UNI_DecryptEnvData(void* hCtx, BINSTR* p1, BINSTR* p2, BINSTR* p3, BINSTR* p4);
unsigned int QXTK_WPKI_VerifyCert(void* hCtx, BINSTR* p1);
unsigned int QXTK_WPKI_SignData(void* hCtx, BINSTR* p1, BINSTR* p2, BINSTR* p3, BINSTR* p4);
unsigned int QXTK_WPKI_VerifyData(void* hCtx, BINSTR* p1, BINSTR* p2, BINSTR* p3);
unsigned int QXTK_WPKI_EncryptData(void* hCtx, BINSTR* p1, BINSTR* p2, int n, BINSTR* p3, BINSTR* p4, BINSTR* p5);
unsigned int QXTK_WPKI_DecryptData(void* hCtx, BINSTR* p1, BINSTR* p2, BINSTR* p3, BINSTR* p4);

// The loaded certificate of the context and its fields. Text getters take the
// buffer size and the buffer, need the text's length + 1 bytes and leave the
// buffer untouched on failure: 1501 none loaded, 1004 null buffer, 1502
// extension absent, 1500 unreadable, 1005 too small. DN texts run from the
// last RDN to the first ("cn=...,ou=...,c=KR") in code page 949.
unsigned int QXTK_CERT_Load(void* hCtx, BINSTR* pCert);
unsigned int QXTK_CERT_Unload(void* hCtx);
unsigned int QXTK_CERT_GetVersion(void* hCtx, int* pVersion);
unsigned int QXTK_CERT_GetSerialNum(void* hCtx, int bufLen, char* pszSerialNum);
unsigned int QXTK_CERT_GetSerialNum2(void* hCtx, BINSTR* pSerialNum);
unsigned int QXTK_CERT_GetSignatureAlgorithm(void* hCtx, int bufLen, char* pszSignAlg);
unsigned int QXTK_CERT_GetIssuerName(void* hCtx, int bufLen, char* pszIssuerName);
unsigned int QXTK_CERT_GetSubjectName(void* hCtx, int bufLen, char* pszSubjectName);
unsigned int QXTK_CERT_GetSubjectName_DERFormat(void* hCtx, BINSTR* pSubjectName);
unsigned int QXTK_CERT_GetUID(void* hCtx, int bufLen, char* pszUID);
// Two texts "YYYY-MM-DD hh:mm:ss" in local time, 20 bytes each at least.
unsigned int QXTK_CERT_GetValidity(void* hCtx, char* notBefore, char* notAfter);
unsigned int QXTK_CERT_GetValidity2(void* hCtx, time_t* notBefore, time_t* notAfter);
// Days (rounded up) until the given certificate expires, written over the
// threshold *pRemainDays; 1518 when below the threshold, 1540 when expired.
unsigned int QXTK_CERT_GetRemainDays(void* hCtx, BINSTR* pCert, int* pRemainDays);
unsigned int QXTK_CERT_GetSignature(void* hCtx, int bufLen, char* pszSignature);
unsigned int QXTK_CERT_GetSignature2(void* hCtx, BINSTR* pSignature);
// alg takes 50 bytes, bits 20. GetPubKey2 reads the SubjectPublicKeyInfo in
// pPubKeyInfo instead of the loaded certificate's when alg holds
// "GET_PUBKEY_INFO".
unsigned int QXTK_CERT_GetPubKey(void* hCtx, int bufLen, char* alg, char* pszPubKey);
unsigned int QXTK_CERT_GetPubKey2(void* hCtx, char* alg, char* bits, BINSTR* pPubKeyInfo);
unsigned int QXTK_CERT_GetAIA(void* hCtx, int bufLen, char* pszAIA);
unsigned int QXTK_CERT_GetCRLDP(void* hCtx, int bufLen, char* pszCRLDP);
unsigned int QXTK_CERT_GetCRLDP_URL(void* hCtx, int bufLen, char* pszCRLDPUrl);
unsigned int QXTK_CERT_GetSubKeyID(void* hCtx, int bufLen, char* pszSKI);
unsigned int QXTK_CERT_GetAuthKeyID(void* hCtx, int bufLen, char* pszAKI);
unsigned int QXTK_CERT_GetSubjectAltName(void* hCtx, int bufLen, char* pszSubAltName);
unsigned int QXTK_CERT_GetIssuerAltName(void* hCtx, int bufLen, char* pszIssAltName);
unsigned int QXTK_CERT_GetExtKeyUsage(void* hCtx, int bufLen, char* pszExtKeyUsage);
unsigned int QXTK_CERT_GetCertPolicy_PolicyID(void* hCtx, int bufLen, char* pszPolicyID);
// A one-character text in the buffer on entry separates the identifiers'
// arcs; otherwise '.' does.
unsigned int QXTK_CERT_GetCertPolicy(void* hCtx, int bufLen, char* pszCertPolicy);
unsigned int QXTK_CERT_GetPolicyConstraints(void* hCtx, int bufLen, char* pszPolicyConstraints);
unsigned int QXTK_CERT_GetBasicConstraints(void* hCtx, int bufLen, char* pszBasicConstraints);
unsigned int QXTK_CERT_GetKeyUsage(void* hCtx, int bufLen, char* pszKeyUsage);

// PKCS#12 files. Object sets are DER SEQUENCE OF OCTET STRING lists (key i
// belongs to certificate i); CA sets are DER SEQUENCE OF Certificate. Option
// bits: 16 keys are EncryptedPrivateKeyInfo, kept as they are; 8 (exports)
// CA certificates go into the file.
unsigned int QXTK_PFX_Import(void* hCtx, char* pszPasswd, BINSTR* pPFX, BINSTR* pCert, BINSTR* pPriKey,
                             BINSTR* pCaPubs);
unsigned int QXTK_PFX_ImportMultiPair(void* hCtx, char* pszPasswd, BINSTR* pPFX, BINSTR* pCerts, BINSTR* pPriKeys,
                                      BINSTR* pCaPubs);
unsigned int QXTK_PFX_ImportMultiPair2(void* hCtx, int nOption, char* pszPasswd, BINSTR* pPFX, BINSTR* pCerts,
                                       BINSTR* pPriKeys, BINSTR* pCaPubs);
unsigned int QXTK_PFX_Export(void* hCtx, int nOption, char* pszPasswd, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pPFX);
unsigned int QXTK_PFX_Export2(void* hCtx, char* pszPasswd, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pCaPubs,
                              BINSTR* pPFX);
unsigned int QXTK_PFX_ExportMultiPair(void* hCtx, int nOption, char* pszPasswd, BINSTR* pCerts, BINSTR* pPriKeys,
                                      BINSTR* pPFX);
unsigned int QXTK_PFX_ExportMultiPair2(void* hCtx, char* pszPasswd, BINSTR* pCerts, BINSTR* pPriKeys,
                                       BINSTR* pCaPubs, BINSTR* pPFX);

// A DER certificate as display text in code page 949 (titles in brackets,
// one value a line); 1013 for a WTLS certificate, 7000 for an unknown kind.
unsigned int QXTK_UNI_ViewCert(void* hCtx, BINSTR* pCert, int bufLen, char* pszDisplay);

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

// Certificate verification: path from the preset set, the caches or the
// directories, trust by the added roots or their trust lists, validation at
// the set time with the caller's policies (';' or '|' separated), then
// revocation by ARL, CRL or OCSP as the check flags ask. 0 when valid. With
// nFlag set the OCSP requests are signed with pMyCert and pMyPriKey.
unsigned int QXTK_CERT_Verify(void* hCtx, BINSTR* pCert, int nCertType, char* pszCertPolicies, int nFlag,
                              BINSTR* pMyCert, BINSTR* pMyPriKey);
// The certificate's status in the CRL its distribution points name: 0 with
// *pRevReason -1 when not listed, else 0 with the reason (2 keyCompromise,
// 6 certificateHold, 99 other ...) and the local revocation time
// "YYYY-MM-DD hh:mm:ss" in pszRevDate (20 bytes).
unsigned int QXTK_CERT_CheckStatByCRL(void* hCtx, BINSTR* pCert, char* pszRevDate, int* pRevReason);
// Not offered: 1013.
unsigned int QXTK_OCSP_VerifyResMsg(void* hCtx, ...);
unsigned int QXTK_OCSP_SendAndRecv(void* hCtx, ...);
unsigned int QXTK_OCSP_MakeOCSPReq(void* hCtx, ...);
unsigned int QXTK_OCSP_CheckCertStatus(void* hCtx, ...);


// CMP with a certificate authority over TCP. Settings: the protocol (1 TCP,
// 2 HTTP, with which every transaction fails) and the CA code 1-5. The
// operations issue, update, revoke and recover certificates; the list forms
// ("2") pass types, certificates and private keys as DER SEQUENCE OF OCTET
// STRING. Private keys leave as plain DER PrivateKeyInfo.
unsigned int QXTK_CMP_SetProtocol(void* hCtx, int nProtocol);
unsigned int QXTK_CMP_SetCA(void* hCtx, int nCA);
unsigned int QXTK_CMP_CertRequest(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                  char* pszIDN, char* pszCaCertLocation, BINSTR* pSignCert, BINSTR* pSignPriKey,
                                  BINSTR* pKMCert, BINSTR* pKMPriKey, BINSTR* pCaPubs);
unsigned int QXTK_CMP_CertRequest2(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                   char* pszIDN, char* pszCaCertLocation, BINSTR* pTypes, BINSTR* pCerts,
                                   BINSTR* pPriKeys, BINSTR* pCaPubs);
unsigned int QXTK_CMP_CertUpdate(void* hCtx, char* pszCAIP, int nPort, bool bKeyUpdate, char* pszIDN,
                                 char* pszCaCertLocation, BINSTR* pSignCert, BINSTR* pSignPriKey, BINSTR* pKMCert,
                                 BINSTR* pKMPriKey, BINSTR* pCaPubs);
unsigned int QXTK_CMP_CertUpdate2(void* hCtx, char* pszCAIP, int nPort, bool bKeyUpdate, char* pszIDN,
                                  char* pszCaCertLocation, BINSTR* pTypes, BINSTR* pCerts, BINSTR* pPriKeys,
                                  BINSTR* pCaPubs);
unsigned int QXTK_CMP_CertRevoke(void* hCtx, char* pszCAIP, int nPort, int nReasonCode, BINSTR* pSignCert,
                                 BINSTR* pSignPriKey, BINSTR* pKMCert, BINSTR* pKMPriKey);
unsigned int QXTK_CMP_CertRevoke2(void* hCtx, char* pszCAIP, int nPort, int nReasonCode, BINSTR* pTypes,
                                  BINSTR* pCerts, BINSTR* pPriKeys);
unsigned int QXTK_CMP_CertRecovery(void* hCtx, char* pszCAIP, int nPort, char* pszRefNum, char* pszAuthCode,
                                   BINSTR* pSignCert, BINSTR* pSignPriKey, BINSTR* pKMCert, BINSTR* pKMPriKey);
}  // extern "C"
