// The process library's flat C API: KVP_ functions over one
// CKestrovanProcessInterface per handle. Results are fetched with
// KVP_GetReturnData and released (wiped) with KVP_MemFree.
#pragma once

extern "C" {

typedef void (*KVP_ENTRY)(void);
// Function table of KVP_GetFunctionList: slots of operations this library
// does not offer are left as the caller had them.
typedef struct KVP_FUNCTION_LIST {
    KVP_ENTRY slot[40];
} KVP_FUNCTION_LIST;

int KVP_InitQT(void** phHandle, int argc, char** argv);
int KVP_Init(void* hHandle, int nSymAlg, int nHashAlg, char* pszInstallPath);
void KVP_UnInit(void* hHandle);
int KVP_GetReturnData(void* hHandle, char** ppOut, int* pnOutLen);
int KVP_MemFree(void* hHandle, void** ppBuffer);
int KVP_GetFunctionList(KVP_FUNCTION_LIST* pTable);
void KVP_GetMediaType(void* hHandle, int* pnOut);
// What the library keeps for a page between its commands is bounded: the
// server certificate text at most KVP_MAX_SERVER_CERT bytes, the logo data
// at most KVP_MAX_LOGO_DATA (what the selection window takes), every other
// text (properties, session id and URL) at most KVP_MAX_KEPT_TEXT bytes, and
// all texts kept for the pages of one origin together at most
// KVP_MAX_ORIGIN_KEPT bytes. A setter refuses a value over its bound with
// 1001 and the page keeps what it had; when the origin's total is reached,
// its least recently used other pages end to make room.
enum {
    KVP_MAX_SERVER_CERT = 64 * 1024,
    KVP_MAX_LOGO_DATA = 199999,
    KVP_MAX_KEPT_TEXT = 8 * 1024,
    KVP_MAX_ORIGIN_KEPT = 4 * 1024 * 1024,
};

int KVP_SetPropertyN(void* hHandle, char* pszName, int nValue);
int KVP_SetPropertyS(void* hHandle, char* pszName, char* pszValue);
int KVP_SetProperty2(void* hHandle, char* pszName, char* pszValue1, char* pszValue2);
int KVP_SetServerCert(void* hHandle, char* pCert, int nLen);
int KVP_SetSessionID(void* hHandle, char* pSid, int nSidLen);
int KVP_SetGlobalSessionID(void* hHandle, char* pSid, int nSidLen);
int KVP_InitSessionURL(void* hHandle, char* pszURL);
int KVP_CheckCreateSession(void* hHandle, char* pSid, int nSidLen);
// The origin and session the next command runs for; called before each
// command. 105 for an empty origin.
int KVP_SetRequestScope(void* hHandle, char* pszOrigin, char* pszSessionID);
// Ends what is bound to the origin (and session); both null drops what has
// outlived the key cache's lifetime.
int KVP_EndScope(void* hHandle, char* pszOrigin, char* pszSessionID);
// Why the last operation failed, where the library knows more than its
// message (UTF-8), handed out like KVP_GetReturnData's copy and forgotten:
// for the caller's log. 0 (outputs untouched when there is nothing); null
// handle 1.
int KVP_TakeReason(void* hHandle, char** ppOut, int* pnOutLen);
// The server certificate check of a command made ahead of it, apart from
// the context, so that what it fetches holds up no other call. Begin, in the
// page's scope: a check of the certificate given to Init (null PEM) or of
// the PEM text given; 0 with *ppCheck, or the code why there is none (the
// command then answers it). Run makes the check; it touches neither the
// context nor anything another call uses, so it runs on any thread, also
// while the context serves other calls; 105 for a null check. Hold: the
// context answers the checks of the commands that follow from the verdict
// (a certificate or page other than the checked one fails); it takes the
// check over, also with a null handle (which frees it); a null check drops
// the verdict held.
int KVP_ServerCertCheckBegin(void* hHandle, char* pPem, int nPemLen, void** ppCheck);
int KVP_ServerCertCheckRun(void* pCheck);
int KVP_ServerCertCheckHold(void* hHandle, void* pCheck);

// Session encryption and the key exchange with the web server.
int KVP_SetSessionKeyExchange(void* hHandle, char* pSid, int nSidLen, char* pChallenge, int nChallengeLen,
                              char* pExtra, int nExtraLen);
int KVP_EnvelopData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_EncryptData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_DecryptData(void* hHandle, char* pSid, int nSidLen, char* pFrame, int nFrameLen);
int KVP_EncryptData2(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_DecryptData2(void* hHandle, char* pSid, int nSidLen, char* pFrame, int nFrameLen);
int KVP_NS_EnvelopData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_NS_Encrypt(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_NS_Decrypt(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_NS_GetCertSerialNum(void* hHandle);
void KVP_GetCertInfo(void* hHandle, char* pszKey, char** ppOut, int* pnOutLen);
void KVP_GetCertDN(void* hHandle, char** ppOut, int* pnOutLen);

// Certificate selection, the certificate and key handed in memory and the
// VID random of the selected certificate.
int KVP_GetSelectCertInfo(void* hHandle);
int KVP_ShowCert(void* hHandle, bool bMemoryCert, void* pInitOpt, void* pLoadOpt, void* pReserved, void* pExtraOpt,
                 void* pSelInfo);
int KVP_SetCertAndPrikey(void* hHandle, char* pCert, int nCertLen, char* pKey, int nKeyLen);
int KVP_GetCertKeyRandom(void* hHandle, char* pCert, int nLen, char** ppOut, int* pnOutLen);
int KVP_isVerifyVID(void* hHandle, char* pszIDN);

// Signing with the user's certificate.
int KVP_SignData(void* hHandle, char* pSid, int nSidLen, int nMode, char* pData, int nDataLen);
int KVP_NS_SignedData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen, bool bBase64);
int KVP_SignedData_CertAndKeyOption(void* hHandle, char* pSid, int nSidLen, int nOption, char* pData,
                                    int nDataLen);
int KVP_SignedData_PKCS7(void* hHandle, bool bMemoryCert, bool bFlag2, char* pData, int nDataLen);
int KVP_SignData2(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen, char* pExtra, int nExtraLen);
int KVP_EncryptedSignData(void* hHandle, char* pSid, int nSidLen, int nMode, char* pData, int nDataLen);
int KVP_EnvelopedSignData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);

// Login with the user's certificate.
int KVP_Login(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
int KVP_LoginWithEncCert(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen);
}
