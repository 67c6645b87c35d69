#include "CryptoProcAPI.h"

#include <new>

#include "Binary.h"
#include "CallerArg.h"
#include "CryptoProcInterface.h"
#include "HandedBlocks.h"
#include "ToolkitBytes.h"

namespace {

CCryptoProcInterface* Obj(void* h) { return static_cast<CCryptoProcInterface*>(h); }

// Hands out a non-empty result; 1000 when no block can be had.
int HandOut(CBinary& result, char** out, int* outLen) {
    int rc = 0;
    if (result.m_pData && result.m_nLength > 0) {
        char* block = HandedBlocks::Hand(result.m_pData, result.m_nLength);
        if (!block) {
            rc = 1000;
        } else {
            *out = block;
            *outLen = result.m_nLength;
        }
    }
    result.zeroEmpty();
    return rc;
}

template <typename F>
CTP_ENTRY Entry(F f) {
    return reinterpret_cast<CTP_ENTRY>(f);
}

}  // namespace

extern "C" {

int CTP_Initalize(void** phHandle, void*, int nBindingType, char* pszInstallPath) {
    if (!pszInstallPath || !phHandle) return 1001;
    if (!*phHandle) {
        CCryptoProcInterface* obj = new (std::nothrow) CCryptoProcInterface();
        if (!obj) return 1000;
        *phHandle = obj;
    }
    return Obj(*phHandle)->Initalize(nBindingType, pszInstallPath);
}

void CTP_UnInitalize(void* hHandle) { delete Obj(hHandle); }

int CTP_MemFree(char** ppBuffer) {
    if (!ppBuffer || !*ppBuffer) return 1001;
    if (!HandedBlocks::Release(*ppBuffer)) return 1001;
    *ppBuffer = nullptr;
    return 0;
}

void CTP_SetSymAlg(void* hHandle, unsigned long nSymAlg) {
    if (hHandle) Obj(hHandle)->m_nSymAlg = nSymAlg;
}

int CTP_SetMediaType(void* hHandle, int nMediaType) {
    if (!hHandle) return 1008;
    if (nMediaType == 3 || nMediaType == 4 || nMediaType == 7) return 1005;
    Obj(hHandle)->m_nMediaType = nMediaType;
    return 0;
}

int CTP_SetPINNumber(void* hHandle, char*) { return hHandle ? 0 : 1008; }

int CTP_SetPKCS11Type(void* hHandle, char*, void*, char*, int) { return hHandle ? 0 : 1008; }

int CTP_SetSeverCert(void* hHandle, bool bBase64, char* pCert, int nCertLen) {
    if (!hHandle) return 1008;
    CallerArg cert(pCert, nCertLen);
    return Obj(hHandle)->SetServerCert(bBase64, cert.bin);
}

int CTP_SetKeyNIV(void* hHandle, char* pKey, int nKeyLen, char* pIV, int nIVLen) {
    if (!hHandle) return 1008;
    if (!pKey || nKeyLen < 1 || !pIV || nIVLen <= 0) return 1001;
    CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen);
    return Obj(hHandle)->SetKeyNIV(key.bin, iv.bin);
}

int CTP_GetKeyNIV(void* hHandle, char** ppKey, int* pnKeyLen, char** ppIV, int* pnIVLen) {
    if (!hHandle) return 1008;
    if (!ppKey || !pnKeyLen || !ppIV || !pnIVLen) return 1001;
    CBinary key, iv;
    int rc = Obj(hHandle)->GetKeyNIV(key, iv);
    if (rc != 0) return rc;
    char* k = nullptr;
    int kl = 0;
    rc = HandOut(key, &k, &kl);
    if (rc == 0) rc = HandOut(iv, ppIV, pnIVLen);
    if (rc != 0) {
        HandedBlocks::Release(k);
        iv.zeroEmpty();
        return rc;
    }
    if (k) {
        *ppKey = k;
        *pnKeyLen = kl;
    }
    return 0;
}

int CTP_Base64Encode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg in(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->Base64Encode(in.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_Base64Decode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg in(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->Base64Decode(in.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

static int CryptCall(bool decrypt, void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV,
                     int nIVLen, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    if (nMode == 64 && (!pKey || nKeyLen < 1 || !pIV || nIVLen < 1)) return 1001;
    CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen);
    CCryptoProcInterface* obj = Obj(hHandle);
    ToolkitBytes res(obj->m_hToolkit);
    int rc = obj->CryptInto(decrypt, nMode, key.bin, iv.bin, pData, pData ? nLen : 0, res);
    if (rc != 0) return rc;
    if (res.empty()) return 0;
    char* block = HandedBlocks::Hand(res.data(), res.length());
    if (!block) return 1000;
    *ppOut = block;
    *pnOutLen = res.length();
    return 0;
}

int CTP_EncryptData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                    char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return CryptCall(false, hHandle, nMode, bBase64, pKey, nKeyLen, pIV, nIVLen, pData, nLen, ppOut, pnOutLen);
}

int CTP_DecryptData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                    char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return CryptCall(true, hHandle, nMode, bBase64, pKey, nKeyLen, pIV, nIVLen, pData, nLen, ppOut, pnOutLen);
}

int CTP_EnvelopedData(void* hHandle, int nMode, bool bBase64, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->EnvelopedData(nMode, data.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_SignedData(void* hHandle, int nOption, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                   char* pData, int nLen, char** ppOut, int* pnOutLen, char**, int*) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->SignedData(nOption, cert.bin, key.bin, data.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_Signature(void* hHandle, int nHashAlg, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                  char* pData, int nLen, char** ppOut, int* pnOutLen, char**, int*) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->Signature(nHashAlg, cert.bin, key.bin, data.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_EnvelopSignedData(void* hHandle, int nMode, bool bBase64, char* pCert, int nCertLen, char* pPriKey,
                          int nKeyLen, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->EnvelopSignedData(nMode, cert.bin, key.bin, data.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_EncryptSignedData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                          char* pCert, int nCertLen, char* pPriKey, int nPriKeyLen, char* pData, int nLen,
                          char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    Obj(hHandle)->m_bBase64Input = bBase64;
    if (!ppOut || !pnOutLen) return 1001;
    if (nMode == 64 && (!pKey || nKeyLen < 1 || !pIV || nIVLen < 1)) return 1001;
    CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen), cert(pCert, nCertLen), pri(pPriKey, nPriKeyLen), data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->EncryptSignedData(nMode, key.bin, iv.bin, cert.bin, pri.bin, data.bin, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_SignedDataPersnalInfo(void* hHandle, char* pCert, int nCertLen, char* pPriKey, int nKeyLen, char* pData,
                              int nLen, bool b1, bool b2, bool b3, bool b4, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1008;
    if (!ppOut || !pnOutLen) return 1001;
    CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
    CBinary out;
    int rc = Obj(hHandle)->SignedDataPersnalInfo(cert.bin, key.bin, data.bin, b1, b2, b3, b4, out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

int CTP_VerifyVID(void* hHandle, char* pCert, int nCertLen, char* pRandom, int nRandomLen, char* pszIDN) {
    if (!hHandle) return 1008;
    CallerArg cert(pCert, nCertLen), random(pRandom, nRandomLen);
    return Obj(hHandle)->VertifyVID(cert.bin, random.bin, pszIDN);
}

int CTP_PBKDF2(void* hHandle, unsigned char* pSalt, int nSaltLen, int nIterations, char* pszPassword,
               unsigned char* pOut, int nOutLen) {
    if (!hHandle) return 1008;
    return Obj(hHandle)->PBKDF2(pSalt, nSaltLen, nIterations, pszPassword, pOut, nOutLen);
}

int CTP_GetFunctionList(CRYPTO_FUNCTION_LIST* pTable) {
    if (!pTable) return 1001;
    CTP_ENTRY* s = pTable->slot;
    s[0] = Entry(&CTP_Initalize);
    s[1] = Entry(&CTP_UnInitalize);
    s[2] = Entry(&CTP_MemFree);
    s[3] = Entry(&CTP_SetSymAlg);
    s[4] = Entry(&CTP_SetSeverCert);
    s[5] = Entry(&CTP_Base64Encode);
    s[6] = Entry(&CTP_Base64Decode);
    s[7] = Entry(&CTP_SetMediaType);
    s[10] = Entry(&CTP_SetKeyNIV);
    s[11] = Entry(&CTP_GetKeyNIV);
    s[12] = Entry(&CTP_EncryptData);
    s[13] = Entry(&CTP_DecryptData);
    s[15] = Entry(&CTP_SignedData);
    s[16] = Entry(&CTP_EnvelopedData);
    s[17] = Entry(&CTP_EnvelopSignedData);
    s[18] = Entry(&CTP_SignedDataPersnalInfo);
    s[19] = Entry(&CTP_EncryptSignedData);
    s[21] = Entry(&CTP_VerifyVID);
    return 0;
}
}
