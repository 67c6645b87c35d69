/*
 * Exposes the process context as C functions on an opaque handle. KVP_InitQT creates the context,
 * KVP_Init gives it algorithms and install path, and KVP_UnInit deletes it. Commands go through
 * Command, which clears the last result first, while setters and simple queries use OnContext and
 * skip that step. KVP_GetReturnData copies the context's return buffer into a block that the
 * caller gives back through KVP_MemFree. Success is 1 where a result passes through R1 and
 * otherwise whatever the operation returns, so the convention must be checked per entry.
 */
#include "KestrovanProcessAPI.h"

#include <cstring>
#include <new>
#include <string>

#include "Binary.h"
#include "CallerArg.h"
#include "ContextText.h"
#include "HandedBlocks.h"
#include "KestrovanProcessInterface.h"
#include "ProcessCodes.h"

using namespace ProcessCode;

namespace {

using Ctx = CKestrovanProcessInterface;

// An unchecked cast: the handle must come from KVP_InitQT and not yet have gone to KVP_UnInit.
Ctx* Obj(void* h) { return static_cast<Ctx*>(h); }

// R1: 0 becomes 1, every other result passes.
int R1(int rc) { return rc == 0 ? 1 : rc; }

// The one check of a handle: a null handle is refused with
// kNotInitialised before anything runs; otherwise op runs on its context.
template <typename Op>
int OnContext(void* h, Op op) {
    if (!h) return kNotInitialised;
    return op(*Obj(h));
}

// A command: the same, with the status cleared and the return buffer wiped
// before op runs.
template <typename Op>
int Command(void* h, Op op) {
    return OnContext(h, [&](Ctx& c) {
        // Since this drops the previous result, a caller has to fetch it with KVP_GetReturnData
        // before the next command.
        c.BeginOperation();
        return op(c);
    });
}

// Only operations with exactly two CBinary arguments fit this type. Entries with a mode, a flag or
// a third buffer spell out their own Command body.
typedef int (Ctx::*PairOp)(CBinary&, CBinary&);

// A command over two byte arguments: copies both, runs the operation, wipes
// the copies; 0 becomes 1.
int CallPair(void* h, PairOp op, char* a, int aLen, char* b, int bLen) {
    return Command(h, [&](Ctx& c) {
        CallerArg first(a, aLen), second(b, bLen);
        return R1((c.*op)(first.bin, second.bin));
    });
}

// A certificate field handed out as a new block (nothing for an empty one).
void HandField(CBinary& value, char** out, int* outLen) {
    // The length tells the outcome: an empty value or a failed allocation sets it to 0 and leaves
    // *out as it was. With a null out or outLen nothing is written.
    if (!outLen) return;
    if (!value.m_pData || value.m_nLength <= 0) {
        *outLen = 0;
        return;
    }
    if (!out) return;
    char* block = HandedBlocks::Hand(value.m_pData, value.m_nLength);
    if (!block) {
        *outLen = 0;
        return;
    }
    *out = block;
    *outLen = value.m_nLength;
}

// Erases the signature so that differing functions fit one table. A caller must cast the slot back
// to the function's real type before calling it.
template <typename F>
KVP_ENTRY Entry(F f) {
    return reinterpret_cast<KVP_ENTRY>(f);
}

}  // namespace

extern "C" {

int KVP_InitQT(void** phHandle, int argc, char** argv) {
    if (!phHandle) return kInvalidArgument;
    // A handle that is already set is reused, so a repeated call renews the arguments of the same
    // context instead of making a second one.
    if (!*phHandle) {
        Ctx* ctx = new (std::nothrow) Ctx(0, 48, 2, nullptr);
        if (!ctx) return kAllocFailed;
        *phHandle = ctx;
    }
    // Checked after the context has been stored. A call with a null argv therefore returns an
    // error yet can leave a new context in *phHandle, which still has to go to KVP_UnInit.
    if (!argv || argc < 1) return kInvalidArgument;
    Ctx* ctx = Obj(*phHandle);
    ctx->m_nArgc = argc;
    // The pointer is kept, not the strings, so the caller's array must stay valid while the
    // context may use it.
    ctx->m_ppArgv = argv;
    return ctx->InitQT();
}

int KVP_Init(void* hHandle, int nSymAlg, int nHashAlg, char* pszInstallPath) {
    // A null handle gives kInitFailed here, not the kNotInitialised of entries that go through
    // OnContext.
    if (!hHandle) return kInitFailed;
    if (!pszInstallPath) return kInvalidArgument;
    Ctx* ctx = Obj(hHandle);
    ctx->BeginOperation();
    memset(ctx->m_szInstallPath, 0, sizeof ctx->m_szInstallPath);
    // Copies at most one byte less than the field, so the memset above supplies the terminator and
    // a longer path is cut.
    memcpy(ctx->m_szInstallPath, pszInstallPath, strnlen(pszInstallPath, sizeof ctx->m_szInstallPath - 1));
    ctx->m_nSymAlg = nSymAlg;
    ctx->m_nHashAlg = nHashAlg;
    int rc = ctx->Initalize(ctx->m_szInstallPath);
    // Settings are read only once the context has initialised; success is reported as a plain 0.
    if (rc == 0) ctx->ReadSettings(ctx->m_szInstallPath);
    return rc;
}

void KVP_UnInit(void* hHandle) {
    if (!hHandle) return;
    // Blocks handed out earlier belong to the HandedBlocks registry, not to the context, so they
    // outlive it and still need releasing.
    delete Obj(hHandle);
}

int KVP_GetReturnData(void* hHandle, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1;
    CBinary& ret = Obj(hHandle)->m_binReturn;
    // An empty buffer also returns 0, with the outputs untouched. Callers should preset them to
    // null and 0 to tell this from a result. The buffer is not cleared, so the call can be
    // repeated.
    if (!ret.m_pData || ret.m_nLength < 1) return 0;
    if (!ppOut || !pnOutLen) return kBadInput;
    char* block = HandedBlocks::Hand(ret.m_pData, ret.m_nLength);
    if (!block) return kNoMemory;
    *ppOut = block;
    *pnOutLen = ret.m_nLength;
    return 0;
}

int KVP_MemFree(void* hHandle, void** ppBuffer) {
    return OnContext(hHandle, [&](Ctx&) {
        // The registry decides, not the context: a block may be freed through another live handle
        // than the one that produced it. The caller's pointer is nulled only on success, and a
        // pointer already released is refused with kBadInput.
        if (!ppBuffer || !*ppBuffer || !HandedBlocks::Release(*ppBuffer)) return kBadInput;
        *ppBuffer = nullptr;
        return 0;
    });
}

int KVP_GetFunctionList(KVP_FUNCTION_LIST* pTable) {
    if (!pTable) return kInvalidArgument;
    // The positions are the contract with callers, who index by number, so new entries must not
    // shift existing ones. Slots 5, 17, 21 and 22 are not written and keep what the caller's table
    // held.
    KVP_ENTRY* s = pTable->slot;
    s[0] = Entry(&KVP_InitQT);
    s[1] = Entry(&KVP_Init);
    s[2] = Entry(&KVP_UnInit);
    s[3] = Entry(&KVP_MemFree);
    s[4] = Entry(&KVP_GetReturnData);
    s[6] = Entry(&KVP_SetPropertyS);
    s[7] = Entry(&KVP_SetPropertyN);
    s[8] = Entry(&KVP_SetProperty2);
    s[9] = Entry(&KVP_SetSessionID);
    s[10] = Entry(&KVP_SetGlobalSessionID);
    s[11] = Entry(&KVP_InitSessionURL);
    s[12] = Entry(&KVP_CheckCreateSession);
    s[13] = Entry(&KVP_SetServerCert);
    s[14] = Entry(&KVP_Login);
    s[15] = Entry(&KVP_LoginWithEncCert);
    s[16] = Entry(&KVP_SignData);
    s[18] = Entry(&KVP_SetCertAndPrikey);
    s[19] = Entry(&KVP_SignedData_PKCS7);
    s[20] = Entry(&KVP_SignedData_CertAndKeyOption);
    s[23] = Entry(&KVP_EncryptedSignData);
    s[24] = Entry(&KVP_EnvelopData);
    s[25] = Entry(&KVP_EncryptData);
    s[26] = Entry(&KVP_DecryptData);
    s[27] = Entry(&KVP_EncryptData2);
    s[28] = Entry(&KVP_DecryptData2);
    s[29] = Entry(&KVP_isVerifyVID);
    s[30] = Entry(&KVP_GetSelectCertInfo);
    s[31] = Entry(&KVP_GetCertKeyRandom);
    s[32] = Entry(&KVP_GetCertInfo);
    s[33] = Entry(&KVP_GetCertDN);
    s[34] = Entry(&KVP_GetMediaType);
    s[35] = Entry(&KVP_NS_SignedData);
    s[36] = Entry(&KVP_NS_EnvelopData);
    s[37] = Entry(&KVP_NS_Encrypt);
    s[38] = Entry(&KVP_NS_Decrypt);
    s[39] = Entry(&KVP_NS_GetCertSerialNum);
    return 0;
}

void KVP_GetMediaType(void* hHandle, int* pnOut) {
    // With a null handle *pnOut keeps its old value, so the caller should preset it.
    if (hHandle && pnOut) *pnOut = Obj(hHandle)->m_nMediaType;
}

int KVP_SetPropertyN(void* hHandle, char* pszName, int nValue) {
    // The property setters do not go through Command, so this layer does not discard a waiting
    // result when one is called.
    return OnContext(hHandle, [&](Ctx& c) { return c.SetPropertyN(pszName, nValue); });
}

int KVP_SetPropertyS(void* hHandle, char* pszName, char* pszValue) {
    return OnContext(hHandle, [&](Ctx& c) { return c.SetPropertyS(pszName, pszValue); });
}

int KVP_SetProperty2(void* hHandle, char* pszName, char* pszValue1, char* pszValue2) {
    return OnContext(hHandle, [&](Ctx& c) { return c.SetProperty2(pszName, pszValue1, pszValue2); });
}

int KVP_SetServerCert(void* hHandle, char* pCert, int nLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg cert(pCert, nLen);
        return c.SetServerCert(false, cert.bin);
    });
}

int KVP_SetSessionID(void* hHandle, char* pSid, int nSidLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen);
        // Success reads 1 here, while KVP_SetGlobalSessionID returns 0 for it.
        return R1(c.SetSessionID(sid.bin));
    });
}

int KVP_SetGlobalSessionID(void* hHandle, char* pSid, int nSidLen) {
    return OnContext(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen);
        // The room check comes before the assignment, so a refused ID leaves the stored one in
        // place.
        if (c.CheckRoom(c.m_binSessionID, kvp::BinBytes(sid.bin), KVP_MAX_KEPT_TEXT) != 0) return kInvalidArgument;
        c.m_binSessionID = sid.bin;
        return 0;
    });
}

int KVP_InitSessionURL(void* hHandle, char* pszURL) {
    return OnContext(hHandle, [&](Ctx& c) {
        // Must precede the strlen below. As with the session ID, a URL that does not fit is
        // refused before the stored one is touched.
        if (!pszURL) return kBadInput;
        if (c.CheckRoom(c.m_binSessionURL, strlen(pszURL), KVP_MAX_KEPT_TEXT) != 0) return kInvalidArgument;
        c.m_binSessionURL = pszURL;
        return 0;
    });
}

// The two trailing arguments are accepted but ignored.
int KVP_CheckCreateSession(void* hHandle, char*, int) {
    return Command(hHandle, [](Ctx& c) { return c.CheckCreateSession(); });
}

int KVP_SetRequestScope(void* hHandle, char* pszOrigin, char* pszSessionID) {
    return OnContext(hHandle, [&](Ctx& c) { return c.SetRequestScope(pszOrigin, pszSessionID); });
}

int KVP_EndScope(void* hHandle, char* pszOrigin, char* pszSessionID) {
    return OnContext(hHandle, [&](Ctx& c) { return c.EndScope(pszOrigin, pszSessionID); });
}

int KVP_TakeReason(void* hHandle, char** ppOut, int* pnOutLen) {
    if (!hHandle) return 1;
    std::string& reason = Obj(hHandle)->m_strReason;
    // Having no reason returns 0 with the outputs untouched, like an empty buffer in
    // KVP_GetReturnData.
    if (reason.empty()) return 0;
    if (!ppOut || !pnOutLen) return kBadInput;
    char* block = HandedBlocks::Hand(&reason[0], static_cast<int>(reason.size()));
    if (!block) return kNoMemory;
    *ppOut = block;
    *pnOutLen = static_cast<int>(reason.size());
    // Cleared only once the block exists, so a call that failed on null outputs or lack of memory
    // can be repeated. After a success the next call finds nothing.
    reason.clear();
    return 0;
}

// First of three steps: Begin creates the check from the context, Run works on the check alone,
// and Hold gives it to the context. *ppCheck is nulled first, so it is defined even when the
// handle is null.
int KVP_ServerCertCheckBegin(void* hHandle, char* pPem, int nPemLen, void** ppCheck) {
    if (!ppCheck) return kBadInput;
    *ppCheck = nullptr;
    return OnContext(hHandle, [&](Ctx& c) {
        // A null pointer forces the length to 0, whatever nPemLen says.
        CallerArg pem(pPem, pPem ? nPemLen : 0);
        ServerCertVerdict* check = nullptr;
        const int rc = c.BeginServerCertVerdict(pem.bin, &check);
        *ppCheck = check;
        return rc;
    });
}

int KVP_ServerCertCheckRun(void* pCheck) {
    if (!pCheck) return kBadInput;
    // The 0 returned below says only that the check ran; its outcome stays in the object.
    static_cast<ServerCertVerdict*>(pCheck)->Run();
    return 0;
}

// Takes the check over in both branches: without a handle it is deleted here, otherwise it passes
// to the context. The caller must not use the pointer afterwards.
int KVP_ServerCertCheckHold(void* hHandle, void* pCheck) {
    ServerCertVerdict* check = static_cast<ServerCertVerdict*>(pCheck);
    if (!hHandle) {
        delete check;
        return kNotInitialised;
    }
    Obj(hHandle)->HoldServerCertVerdict(check);
    return 0;
}

int KVP_SetSessionKeyExchange(void* hHandle, char* pSid, int nSidLen, char* pChallenge, int nChallengeLen,
                              char* pExtra, int nExtraLen) {
    // The extra data is optional: a negative length is treated as 0. The context's code is
    // returned unchanged, not mapped through R1.
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), challenge(pChallenge, nChallengeLen),
            extra(pExtra, nExtraLen > 0 ? nExtraLen : 0);
        return c.SetSessionKeyExchange(sid.bin, challenge.bin, extra.bin);
    });
}

int KVP_EnvelopData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::EnvelopData, pSid, nSidLen, pData, nDataLen);
}

// The data operations read the caller's bytes in place: the session
// encryption copies them once, next to their trailer.
int KVP_EncryptData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return Command(hHandle, [&](Ctx& c) { return R1(c.EncryptBytes(false, pSid, nSidLen, pData, nDataLen)); });
}

int KVP_DecryptData(void* hHandle, char* pSid, int nSidLen, char* pFrame, int nFrameLen) {
    return Command(hHandle, [&](Ctx& c) { return R1(c.DecryptBytes(pSid, nSidLen, pFrame, nFrameLen)); });
}

int KVP_EncryptData2(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return Command(hHandle, [&](Ctx& c) { return R1(c.EncryptBytes(true, pSid, nSidLen, pData, nDataLen)); });
}

int KVP_DecryptData2(void* hHandle, char* pSid, int nSidLen, char* pFrame, int nFrameLen) {
    // The flag that separates the two encrypt entries has no counterpart here, so both decrypt
    // entries make the same call.
    return Command(hHandle, [&](Ctx& c) { return R1(c.DecryptBytes(pSid, nSidLen, pFrame, nFrameLen)); });
}

int KVP_NS_EnvelopData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::NS_EnvelopData, pSid, nSidLen, pData, nDataLen);
}

int KVP_NS_Encrypt(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::NS_Encrypt, pSid, nSidLen, pData, nDataLen);
}

int KVP_NS_Decrypt(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::NS_Decrypt, pSid, nSidLen, pData, nDataLen);
}

int KVP_NS_GetCertSerialNum(void* hHandle) {
    // Neither clears the last result first nor maps 0 to 1; the context's value is returned as it
    // is.
    return OnContext(hHandle, [](Ctx& c) { return c.NS_GetSerialnum(); });
}

// Has no return code: the caller learns of a missing field from a length of 0. With a null handle
// nothing is written at all, so the length should be preset.
void KVP_GetCertInfo(void* hHandle, char* pszKey, char** ppOut, int* pnOutLen) {
    if (!hHandle) return;
    CBinary value;
    Obj(hHandle)->GetCertInfo(pszKey, value);
    HandField(value, ppOut, pnOutLen);
    value.zeroEmpty();
}

void KVP_GetCertDN(void* hHandle, char** ppOut, int* pnOutLen) {
    // The cast only satisfies the char* parameter.
    KVP_GetCertInfo(hHandle, const_cast<char*>("subject_dn"), ppOut, pnOutLen);
}

int KVP_GetSelectCertInfo(void* hHandle) {
    return Command(hHandle, [](Ctx& c) { return R1(c.GetSelectCertInfo()); });
}

int KVP_ShowCert(void* hHandle, bool bMemoryCert, void* pInitOpt, void* pLoadOpt, void* pReserved, void* pExtraOpt,
                 void* pSelInfo) {
    return Command(hHandle, [&](Ctx& c) {
        return c.ShowCert(bMemoryCert, pInitOpt, pLoadOpt, pReserved, pExtraOpt, pSelInfo);
    });
}

int KVP_SetCertAndPrikey(void* hHandle, char* pCert, int nCertLen, char* pKey, int nKeyLen) {
    return CallPair(hHandle, &Ctx::SetCertAndPriekey, pCert, nCertLen, pKey, nKeyLen);
}

// A null handle is refused here too, though callers always pass a live one.
int KVP_GetCertKeyRandom(void* hHandle, char* pCert, int nLen, char** ppOut, int* pnOutLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg cert(pCert, nLen);
        CBinary out;
        int rc = c.GetCertKeyRandomData(cert.bin, &out);
        // The outputs are touched only on success. Even then the length needs checking, because
        // HandField reports 0 when the block cannot be allocated, while rc stays 0.
        if (rc == 0) HandField(out, ppOut, pnOutLen);
        return rc;
    });
}

int KVP_isVerifyVID(void* hHandle, char* pszIDN) {
    return Command(hHandle, [&](Ctx& c) { return c.isValidCertVID(pszIDN); });
}

int KVP_SignData(void* hHandle, char* pSid, int nSidLen, int nMode, char* pData, int nDataLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), data(pData, nDataLen);
        return R1(c.SignedData(sid.bin, nMode, data.bin));
    });
}

int KVP_NS_SignedData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen, bool bBase64) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), data(pData, nDataLen);
        return R1(c.NS_SignedData(sid.bin, data.bin, bBase64));
    });
}

int KVP_SignedData_CertAndKeyOption(void* hHandle, char* pSid, int nSidLen, int nOption, char* pData,
                                    int nDataLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), data(pData, nDataLen);
        return R1(c.SignedData_CertAndKeyOption(sid.bin, nOption, data.bin));
    });
}

int KVP_SignedData_PKCS7(void* hHandle, bool bMemoryCert, bool bFlag2, char* pData, int nDataLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg data(pData, nDataLen);
        // The only signing entry here without a session ID; both flags go to the context
        // unchanged.
        return R1(c.SignedData_PKCS7(bMemoryCert, bFlag2, data.bin));
    });
}

int KVP_SignData2(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen, char* pExtra, int nExtraLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), data(pData, nDataLen), extra(pExtra, nExtraLen);
        return R1(c.SignedData2(sid.bin, data.bin, extra.bin));
    });
}

int KVP_EncryptedSignData(void* hHandle, char* pSid, int nSidLen, int nMode, char* pData, int nDataLen) {
    return Command(hHandle, [&](Ctx& c) {
        CallerArg sid(pSid, nSidLen), data(pData, nDataLen);
        return R1(c.EncryptedSignData(sid.bin, nMode, data.bin));
    });
}

int KVP_EnvelopedSignData(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::EnvelopedSignData, pSid, nSidLen, pData, nDataLen);
}

int KVP_Login(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    // As with the other CallPair entries, success reads 1. A caller testing for 0 would take a
    // completed login for a failure.
    return CallPair(hHandle, &Ctx::Login, pSid, nSidLen, pData, nDataLen);
}

int KVP_LoginWithEncCert(void* hHandle, char* pSid, int nSidLen, char* pData, int nDataLen) {
    return CallPair(hHandle, &Ctx::LoginWithEncCert, pSid, nSidLen, pData, nDataLen);
}
}
