/*
 * Turns flat C calls on an opaque handle into method calls on the CCryptoProcInterface behind it.
 * Most calls go through OnFacade, which refuses a null handle, and those with a result then go
 * through Producing, which checks the out pointers and hands the bytes to the caller as a block
 * from HandedBlocks. Inputs are mostly copied into CallerArg objects that are wiped when the call
 * ends. CTP_Initalize must come first to make the handle, CTP_UnInitalize ends it, and blocks
 * handed out go back through CTP_MemFree. Settings such as the media type and the Base64 flag stay
 * on the object between calls.
 */
#include "CryptoProcAPI.h"

#include <new>

#include "Binary.h"
#include "CallerArg.h"
#include "CryptoProcInterface.h"
#include "HandedBlocks.h"
#include "ProcessCodes.h"
#include "ToolkitBytes.h"

using namespace ProcessCode;

namespace {

// The cast is unchecked, so the handle must be one that CTP_Initalize stored.
CCryptoProcInterface* Obj(void* h) { return static_cast<CCryptoProcInterface*>(h); }

// Hands out a non-empty result; 1000 when no block can be had.
int HandOut(CBinary& result, char** out, int* outLen) {
    // An empty result still returns 0 and leaves both out parameters untouched, so a caller who
    // wants to notice this must set them beforehand.
    int rc = 0;
    if (result.m_pData && result.m_nLength > 0) {
        char* block = HandedBlocks::Hand(result.m_pData, result.m_nLength);
        if (!block) {
            rc = kAllocFailed;
        } else {
            *out = block;
            *outLen = result.m_nLength;
        }
    }
    // Runs on success and on failed allocation alike, so the internal copy of the result is wiped
    // either way.
    result.zeroEmpty();
    return rc;
}

using Facade = CCryptoProcInterface;

// The one check of a handle: a null handle is refused with kNoContext
// before anything runs; otherwise op runs on its object.
template <typename Op>
int OnFacade(void* h, Op op) {
    // Template code shared by the exports: op must return int and take the object by reference.
    if (!h) return kNoContext;
    return op(*Obj(h));
}

// An operation with a result to hand out: the out pointers checked
// (kInvalidArgument), op fills the result, which is handed out when op
// succeeds.
template <typename Op>
int Producing(char** ppOut, int* pnOutLen, Op op) {
    // Checked before op runs, so no cryptographic work is done for a result that could not be
    // delivered.
    if (!ppOut || !pnOutLen) return kInvalidArgument;
    CBinary out;
    int rc = op(out);
    return rc != 0 ? rc : HandOut(out, ppOut, pnOutLen);
}

// Casts to the table's common pointer type. A caller has to cast the entry back to the function's
// real signature before calling it.
template <typename F>
CTP_ENTRY Entry(F f) {
    return reinterpret_cast<CTP_ENTRY>(f);
}

}  // namespace

extern "C" {

// Makes an object only when *phHandle is null, otherwise initialises the existing one again. The
// variable must therefore be set to null before the first call, as a leftover value would be taken
// for an object.
int CTP_Initalize(void** phHandle, void*, int nBindingType, char* pszInstallPath) {
    if (!pszInstallPath || !phHandle) return kInvalidArgument;
    if (!*phHandle) {
        CCryptoProcInterface* obj = new (std::nothrow) CCryptoProcInterface();
        if (!obj) return kAllocFailed;
        *phHandle = obj;
    }
    // The handle is already stored here, so when this step fails the caller still owns an object
    // to give to CTP_UnInitalize.
    return Obj(*phHandle)->Initalize(nBindingType, pszInstallPath);
}

// A null handle does nothing, as delete accepts null. The caller's variable keeps its old value
// and must not be used again.
void CTP_UnInitalize(void* hHandle) { delete Obj(hHandle); }

int CTP_MemFree(char** ppBuffer) {
    if (!ppBuffer || !*ppBuffer) return kInvalidArgument;
    // A pointer that HandedBlocks does not accept is refused and left as it was. After a release
    // the caller's pointer is nulled, so a second call on the same variable returns
    // kInvalidArgument.
    if (!HandedBlocks::Release(*ppBuffer)) return kInvalidArgument;
    *ppBuffer = nullptr;
    return 0;
}

void CTP_SetSymAlg(void* hHandle, unsigned long nSymAlg) {
    // With no return value to report it, a null handle is silently ignored.
    if (hHandle) Obj(hHandle)->m_nSymAlg = nSymAlg;
}

int CTP_SetMediaType(void* hHandle, int nMediaType) {
    return OnFacade(hHandle, [&](Facade& f) {
        // These three types are refused before the assignment, so the earlier media type stays in
        // force.
        if (nMediaType == 3 || nMediaType == 4 || nMediaType == 7) return kMediaUnsupported;
        f.m_nMediaType = nMediaType;
        return 0;
    });
}

// Accepts the call for any non-null handle, but the PIN is neither read nor stored.
int CTP_SetPINNumber(void* hHandle, char*) {
    return OnFacade(hHandle, [](Facade&) { return 0; });
}

// Like the PIN call, this succeeds without using its arguments.
int CTP_SetPKCS11Type(void* hHandle, char*, void*, char*, int) {
    return OnFacade(hHandle, [](Facade&) { return 0; });
}

int CTP_SetSeverCert(void* hHandle, bool bBase64, char* pCert, int nCertLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        // The copy lives only until the lambda returns, when it is wiped.
        CallerArg cert(pCert, nCertLen);
        return f.SetServerCert(bBase64, cert.bin);
    });
}

int CTP_SetKeyNIV(void* hHandle, char* pKey, int nKeyLen, char* pIV, int nIVLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        // Key and IV are both required, so neither can be replaced alone through this call.
        if (!pKey || nKeyLen < 1 || !pIV || nIVLen <= 0) return kInvalidArgument;
        CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen);
        return f.SetKeyNIV(key.bin, iv.bin);
    });
}

int CTP_GetKeyNIV(void* hHandle, char** ppKey, int* pnKeyLen, char** ppIV, int* pnIVLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        if (!ppKey || !pnKeyLen || !ppIV || !pnIVLen) return kInvalidArgument;
        CBinary key, iv;
        int rc = f.GetKeyNIV(key, iv);
        if (rc != 0) return rc;
        // The key block is kept in locals until the IV has been handed out too, so a failure never
        // leaves the caller with a key and no IV.
        char* k = nullptr;
        int kl = 0;
        rc = HandOut(key, &k, &kl);
        if (rc == 0) rc = HandOut(iv, ppIV, pnIVLen);
        if (rc != 0) {
            HandedBlocks::Release(k);
            // If handing out the key failed, the IV never went through HandOut and has not been
            // wiped yet.
            iv.zeroEmpty();
            return rc;
        }
        // An empty key leaves the caller's key parameters as they were, even though the IV may
        // have been set.
        if (k) {
            *ppKey = k;
            *pnKeyLen = kl;
        }
        return 0;
    });
}

int CTP_Base64Encode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg in(pData, nLen);
            return f.Base64Encode(in.bin, out);
        });
    });
}

int CTP_Base64Decode(void* hHandle, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg in(pData, nLen);
            return f.Base64Decode(in.bin, out);
        });
    });
}

// Shared body of encryption and decryption, with decrypt choosing the direction. It does not use
// Producing, because the result arrives in a ToolkitBytes tied to the toolkit handle and is handed
// out from there directly.
static int CryptCall(bool decrypt, void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV,
                     int nIVLen, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        // Set before the arguments are checked, so even a refused call changes the flag on the
        // object.
        f.m_bBase64Input = bBase64;
        if (!ppOut || !pnOutLen) return kInvalidArgument;
        // Mode 64 needs a key and an IV from the caller. In other modes missing ones go on to the
        // facade as empty buffers.
        if (nMode == 64 && (!pKey || nKeyLen < 1 || !pIV || nIVLen < 1)) return kInvalidArgument;
        CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen);
        ToolkitBytes res(f.m_hToolkit);
        // The data is passed on in place, without a CallerArg copy, and a null pointer counts as
        // length 0 whatever nLen says.
        int rc = f.CryptInto(decrypt, nMode, key.bin, iv.bin, pData, pData ? nLen : 0, res);
        if (rc != 0) return rc;
        // An empty result is a success that leaves the out parameters unwritten, as in HandOut.
        if (res.empty()) return 0;
        char* block = HandedBlocks::Hand(res.data(), res.length());
        if (!block) return kAllocFailed;
        *ppOut = block;
        *pnOutLen = res.length();
        return 0;
    });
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
    return OnFacade(hHandle, [&](Facade& f) {
        f.m_bBase64Input = bBase64;
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg data(pData, nLen);
            return f.EnvelopedData(nMode, data.bin, out);
        });
    });
}

// The last two parameters are unnamed and never written, so callers must not expect a second
// output.
int CTP_SignedData(void* hHandle, int nOption, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                   char* pData, int nLen, char** ppOut, int* pnOutLen, char**, int*) {
    return OnFacade(hHandle, [&](Facade& f) {
        f.m_bBase64Input = bBase64;
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
            return f.SignedData(nOption, cert.bin, key.bin, data.bin, out);
        });
    });
}

int CTP_Signature(void* hHandle, int nHashAlg, bool bBase64, char* pCert, int nCertLen, char* pPriKey, int nKeyLen,
                  char* pData, int nLen, char** ppOut, int* pnOutLen, char**, int*) {
    return OnFacade(hHandle, [&](Facade& f) {
        f.m_bBase64Input = bBase64;
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
            return f.Signature(nHashAlg, cert.bin, key.bin, data.bin, out);
        });
    });
}

int CTP_EnvelopSignedData(void* hHandle, int nMode, bool bBase64, char* pCert, int nCertLen, char* pPriKey,
                          int nKeyLen, char* pData, int nLen, char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        f.m_bBase64Input = bBase64;
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
            return f.EnvelopSignedData(nMode, cert.bin, key.bin, data.bin, out);
        });
    });
}

int CTP_EncryptSignedData(void* hHandle, int nMode, bool bBase64, char* pKey, int nKeyLen, char* pIV, int nIVLen,
                          char* pCert, int nCertLen, char* pPriKey, int nPriKeyLen, char* pData, int nLen,
                          char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        f.m_bBase64Input = bBase64;
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            // Same rule for mode 64 as in CryptCall, but tested inside Producing, after the out
            // pointers.
            if (nMode == 64 && (!pKey || nKeyLen < 1 || !pIV || nIVLen < 1)) return kInvalidArgument;
            CallerArg key(pKey, nKeyLen), iv(pIV, nIVLen), cert(pCert, nCertLen), pri(pPriKey, nPriKeyLen),
                data(pData, nLen);
            return f.EncryptSignedData(nMode, key.bin, iv.bin, cert.bin, pri.bin, data.bin, out);
        });
    });
}

int CTP_SignedDataPersnalInfo(void* hHandle, char* pCert, int nCertLen, char* pPriKey, int nKeyLen, char* pData,
                              int nLen, bool b1, bool b2, bool b3, bool b4, char** ppOut, int* pnOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        return Producing(ppOut, pnOutLen, [&](CBinary& out) {
            CallerArg cert(pCert, nCertLen), key(pPriKey, nKeyLen), data(pData, nLen);
            return f.SignedDataPersnalInfo(cert.bin, key.bin, data.bin, b1, b2, b3, b4, out);
        });
    });
}

// There is no output block: the facade's return code is the whole answer.
int CTP_VerifyVID(void* hHandle, char* pCert, int nCertLen, char* pRandom, int nRandomLen, char* pszIDN) {
    return OnFacade(hHandle, [&](Facade& f) {
        CallerArg cert(pCert, nCertLen), random(pRandom, nRandomLen);
        return f.VertifyVID(cert.bin, random.bin, pszIDN);
    });
}

// Writes into the caller's own buffer, so there is nothing to give to CTP_MemFree. The pointers
// and lengths reach the facade unchecked.
int CTP_PBKDF2(void* hHandle, unsigned char* pSalt, int nSaltLen, int nIterations, char* pszPassword,
               unsigned char* pOut, int nOutLen) {
    return OnFacade(hHandle, [&](Facade& f) {
        return f.PBKDF2(pSalt, nSaltLen, nIterations, pszPassword, pOut, nOutLen);
    });
}

// Slot numbers are a contract with callers who index the table, so an entry must keep its place.
// The PIN, PKCS#11, CTP_Signature and CTP_PBKDF2 exports have no slot and are reached by name
// only.
int CTP_GetFunctionList(CRYPTO_FUNCTION_LIST* pTable) {
    if (!pTable) return kInvalidArgument;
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
