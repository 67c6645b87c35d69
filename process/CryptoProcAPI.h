// The crypto process API: the CTP_ exports over one CCryptoProcInterface per
// handle. Outputs are new blocks released with CTP_MemFree, which wipes them.
#pragma once

extern "C" {

// A placeholder type: cast an entry to the matching prototype below before calling it.
typedef void (*CTP_ENTRY)(void);
// Function table of CTP_GetFunctionList: slots 8, 9, 14 and 20 are not
// written.
typedef struct CRYPTO_FUNCTION_LIST {
    // Valid indexes are 0 to 21. Zero the structure before filling it, so that the unwritten slots
    // read as null.
    CTP_ENTRY slot[22];
} CRYPTO_FUNCTION_LIST;

// Start with *phHandle null to get a new object; a non-null value is used as an existing one.
// pReserved is ignored.
int CTP_Initalize(void** phHandle, void* pReserved, int nBindingType, char* pszInstallPath);
void CTP_UnInitalize(void* hHandle);
// Takes the address of the pointer so that it can be nulled after the release.
int CTP_MemFree(char** ppBuffer);
void CTP_SetSymAlg(void* hHandle, unsigned long nSymAlg);
// Types 3, 4 and 7 are refused.
int CTP_SetMediaType(void* hHandle, int nMediaType);
int CTP_SetPINNumber(void* hHandle, char* pszPin);
int CTP_SetPKCS11Type(void* hHandle, char* pszType, void* pReserved, char* pszName, int nValue);
int CTP_SetSeverCert(void* hHandle, bool bBase64, char* pCert, int nCertLen);
int CTP_SetKeyNIV(void* hHandle, char* pKey, int nKeyLen, char* pIV, int nIVLen);
// Gives two separate blocks, each needing its own CTP_MemFree.
int CTP_GetKeyNIV(void* hHandle, char** ppKey, int* pnKeyLen, char** ppIV, int* pnIVLen);
int CTP_Base64Encode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen);
int CTP_Base64Decode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen);
// With nMode 64 both key and IV must be non-empty. An empty result returns 0 without touching the
// out parameters.
int CTP_EncryptData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                    char* pData, int nLen, char** ppOut, int* pnOutLen);
int CTP_DecryptData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                    char* pData, int nLen, char** ppOut, int* pnOutLen);
int CTP_EnvelopedData(void* hHandle, int nMode, bool bBase64, char* pData, int nLen, char** ppOut, int* pnOutLen);
// ppOut2 and pnOut2Len are ignored, here and in CTP_Signature.
int CTP_SignedData(void* hHandle, int nOption, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                   char* pData, int nLen, char** ppOut, int* pnOutLen, char** ppOut2, int* pnOut2Len);
int CTP_Signature(void* hHandle, int nHashAlg, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                  char* pData, int nLen, char** ppOut, int* pnOutLen, char** ppOut2, int* pnOut2Len);
int CTP_EnvelopSignedData(void* hHandle, int nMode, bool bBase64, char* pCert, int nCertLen, char* pPriKey,
                          int nKeyLen, char* pData, int nLen, char** ppOut, int* pnOutLen);
// The nMode 64 rule of CTP_EncryptData applies here too; pPriKey is the signing key, separate from
// pKey.
int CTP_EncryptSignedData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                          char* pCert, int nCertLen, char* pPriKey, int nPriKeyLen, char* pData, int nLen,
                          char** ppOut, int* pnOutLen);
int CTP_SignedDataPersnalInfo(void* hHandle, char* pCert, int nCertLen, char* pPriKey, int nKeyLen, char* pData,
                              int nLen, bool b1, bool b2, bool b3, bool b4, char** ppOut, int* pnOutLen);
int CTP_VerifyVID(void* hHandle, char* pCert, int nCertLen, char* pRandom, int nRandomLen, char* pszIDN);
// pOut is memory of the caller, who must provide nOutLen bytes.
int CTP_PBKDF2(void* hHandle, unsigned char* pSalt, int nSaltLen, int nIterations, char* pszPassword,
               unsigned char* pOut, int nOutLen);
// Needs no handle, so it can be called before CTP_Initalize.
int CTP_GetFunctionList(CRYPTO_FUNCTION_LIST* pTable);
}
