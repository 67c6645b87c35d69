// The toolkit's exported function API: every QXTK_ function is exported
// under exactly its name with C linkage, returns 0 or a result code, and
// (unless it says otherwise) takes the caller's context handle first.
#pragma once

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

// Directory retrieval. Data types of an "ldap://" address: 1 CA
// certificate, 2 signing and 3 encryption user certificate, 5 ARL, 6 CRL,
// 7 delta CRL, 8 certificate trust list; an "http://" address is fetched
// whatever the type.
unsigned int QXTK_QXAP_GetDataByURL(void* hCtx, int nDataType, char* pszURL, BINSTR* pData);
unsigned int QXTK_QXAP_GetCRLByCert(void* hCtx, BINSTR* pCert, BINSTR* pCRL);

}  // extern "C"
