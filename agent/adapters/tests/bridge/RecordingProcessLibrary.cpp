// The recording stand-in process library (see RecordingProcessLibrary.h). It
// answers a null handle as the real library does (100; 1007 for KVP_Init)
// and hands its return data out in blocks that KVP_MemFree must release.
#include "RecordingProcessLibrary.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KestrovanProcessAPI.h"
#include "SelectCertRecords.h"

namespace {

// Plays the process library from one shared state. Most commands write a line to calls, check that
// the handle is live, then take their result code and return data from the front of script.
// KVP_InitQT makes the handle live and must come first; KVP_UnInit or REC_Reset ends that. Return
// data goes out as heap copies listed in blocks, and KVP_MemFree takes them off that list again.
struct State {
    std::vector<std::string> calls;
    // Queued answers, oldest first: a result code and the return data it leaves.
    std::deque<std::pair<int, std::string>> script;
    std::string returnData;
    std::set<void*> blocks;
    // Its address serves as the handle; the value is not used.
    int handle = 0;
    bool live = false;
};

// A function-local static, so the state is built on first use and the handle's address stays the
// same for the life of the process.
State& St() {
    static State s;
    return s;
}

// Text by pointer and length: zero bytes inside it survive and no terminator is needed, so ("abc",
// 2) gives "s:ab". A null pointer or a negative length is written with its length, as in
// "s:<null>[5]", so a test can tell it from an empty text, "s:".
std::string T(const char* p, int len) {
    if (!p) return "s:<null>[" + std::to_string(len) + "]";
    if (len < 0) return "s:<bad>[" + std::to_string(len) + "]";
    return "s:" + std::string(p, static_cast<size_t>(len));
}
std::string Z(const char* p) { return p ? "s:" + std::string(p) : "s:<null>"; }
std::string I(int v) { return "i:" + std::to_string(v); }
std::string B(bool v) { return v ? "b:1" : "b:0"; }

void Record(const char* fn, std::initializer_list<std::string> args) {
    std::string line = fn;
    for (const std::string& a : args) line += "|" + a;
    St().calls.push_back(line);
}

// The address must match as well as the flag, so a foreign pointer is refused even while the
// context is live.
bool Live(void* h) { return h && h == &St().handle && St().live; }

// A command's answer: the script's next entry, else 0 with the function's
// name as return data.
int Answer(const char* fn) {
    State& s = St();
    if (s.script.empty()) {
        s.returnData = std::string("ret:") + fn;
        return 0;
    }
    std::pair<int, std::string> a = s.script.front();
    // Each command that gets this far uses up one entry, so a test must queue answers in the order
    // the commands will ask.
    s.script.pop_front();
    // Replaced on failure too, so a text queued with an error code can be read as that error's
    // return data.
    s.returnData = a.second;
    return a.first;
}

// Copies the bytes, so a later answer cannot change a block already handed out. The added zero
// ends the text for C callers and is not counted in the reported length.
char* Hand(const std::string& bytes) {
    char* b = static_cast<char*>(malloc(bytes.size() + 1));
    if (!b) return nullptr;
    memcpy(b, bytes.data(), bytes.size());
    b[bytes.size()] = 0;
    St().blocks.insert(b);
    return b;
}

// Records the call; false when the handle is not a live one.
bool Rec(const char* fn, void* h, std::initializer_list<std::string> args) {
    // Recorded before the handle is tested, so a refused call still shows up in the list while the
    // script stays untouched.
    Record(fn, args);
    return Live(h);
}

}  // namespace

namespace rec {
// A reference to the growing list: later calls appear in it, and its iterators do not survive
// them.
const std::vector<std::string>& Calls() { return St().calls; }
}  // namespace rec

extern "C" {

// Leaves blocks alone, so the count of outstanding blocks carries over a reset. The handle is dead
// afterwards until KVP_InitQT runs again.
__attribute__((visibility("default"))) void REC_Reset() {
    State& s = St();
    s.calls.clear();
    s.script.clear();
    s.returnData.clear();
    s.live = false;
}

__attribute__((visibility("default"))) void REC_Answer(int rc, const char* text, int len) {
    // Copies len bytes; with a null text, len is ignored and the return data is empty.
    St().script.emplace_back(rc, text ? std::string(text, static_cast<size_t>(len)) : std::string());
}

__attribute__((visibility("default"))) int REC_Outstanding() { return static_cast<int>(St().blocks.size()); }

__attribute__((visibility("default"))) void* REC_Handle() { return &St().handle; }

int KVP_InitQT(void** phHandle, int argc, char** argv) {
    Record("KVP_InitQT", {I(argc), Z(argc > 0 && argv ? argv[0] : nullptr)});
    // The call is already recorded here, but the context stays as it was.
    if (!phHandle) return 1001;
    *phHandle = &St().handle;
    St().live = true;
    return 0;
}

int KVP_Init(void* h, int nSymAlg, int nHashAlg, char* pszInstallPath) {
    Record("KVP_Init", {I(nSymAlg), I(nHashAlg), Z(pszInstallPath)});
    if (!Live(h)) return 1007;
    return Answer("KVP_Init");
}

void KVP_UnInit(void* h) {
    Record("KVP_UnInit", {});
    if (Live(h)) St().live = false;
}

// The return data is not used up: a second call hands out a second block, and each needs its own
// release.
int KVP_GetReturnData(void* h, char** ppOut, int* pnOutLen) {
    Record("KVP_GetReturnData", {});
    if (!Live(h)) return 1;
    // Success with nothing to hand out; the caller's pointer and length are left as they were.
    if (St().returnData.empty()) return 0;
    *ppOut = Hand(St().returnData);
    *pnOutLen = static_cast<int>(St().returnData.size());
    return 0;
}

int KVP_MemFree(void* h, void** ppBuffer) {
    Record("KVP_MemFree", {});
    if (!Live(h)) return 100;
    // The block is struck off before it is freed, so a pointer not handed out here, or one already
    // released, gets 105 and does not reach free.
    if (!ppBuffer || !*ppBuffer || St().blocks.erase(*ppBuffer) == 0) return 105;
    free(*ppBuffer);
    *ppBuffer = nullptr;
    return 0;
}

int KVP_GetFunctionList(KVP_FUNCTION_LIST* pTable) { return pTable ? 0 : 1001; }

void KVP_GetMediaType(void* h, int* pnOut) {
    Record("KVP_GetMediaType", {});
    if (Live(h) && pnOut) *pnOut = 1;
}

int KVP_SetPropertyN(void* h, char* pszName, int nValue) {
    if (!Rec("KVP_SetPropertyN", h, {Z(pszName), I(nValue)})) return 100;
    return Answer("KVP_SetPropertyN");
}
int KVP_SetPropertyS(void* h, char* pszName, char* pszValue) {
    if (!Rec("KVP_SetPropertyS", h, {Z(pszName), Z(pszValue)})) return 100;
    return Answer("KVP_SetPropertyS");
}
int KVP_SetProperty2(void* h, char* pszName, char* a, char* b) {
    if (!Rec("KVP_SetProperty2", h, {Z(pszName), Z(a), Z(b)})) return 100;
    return Answer("KVP_SetProperty2");
}
int KVP_SetServerCert(void* h, char* p, int n) {
    if (!Rec("KVP_SetServerCert", h, {T(p, n)})) return 100;
    return Answer("KVP_SetServerCert");
}
int KVP_SetSessionID(void* h, char* p, int n) {
    if (!Rec("KVP_SetSessionID", h, {T(p, n)})) return 100;
    return Answer("KVP_SetSessionID");
}
int KVP_SetGlobalSessionID(void* h, char* p, int n) {
    if (!Rec("KVP_SetGlobalSessionID", h, {T(p, n)})) return 100;
    return Answer("KVP_SetGlobalSessionID");
}
int KVP_InitSessionURL(void* h, char* url) {
    if (!Rec("KVP_InitSessionURL", h, {Z(url)})) return 100;
    return Answer("KVP_InitSessionURL");
}
int KVP_CheckCreateSession(void* h, char* p, int n) {
    if (!Rec("KVP_CheckCreateSession", h, {T(p, n)})) return 100;
    return Answer("KVP_CheckCreateSession");
}
int KVP_SetRequestScope(void* h, char* origin, char* sid) {
    if (!Rec("KVP_SetRequestScope", h, {Z(origin), Z(sid)})) return 100;
    // Answers without the script, so entries queued for the commands that follow a scope naming
    // stay in place.
    return origin && *origin ? 0 : 105;
}
int KVP_EndScope(void* h, char* origin, char* sid) {
    if (!Rec("KVP_EndScope", h, {Z(origin), Z(sid)})) return 100;
    return 0;
}
// The stand-in knows no reasons (and records nothing for the question).
int KVP_TakeReason(void* h, char**, int*) { return h ? 0 : 1; }
// The check made ahead of a command: this library has none to make.
int KVP_ServerCertCheckBegin(void* h, char* pem, int pemLen, void** check) {
    if (check) *check = nullptr;
    if (!Rec("KVP_ServerCertCheckBegin", h, {T(pem, pemLen)})) return 100;
    // The same code as for a dead handle, with the check left null: the caller has no check to run
    // or hold.
    return 100;
}
int KVP_ServerCertCheckRun(void*) { return 105; }
int KVP_ServerCertCheckHold(void*, void*) { return 0; }

// #name turns the function's own name into the recorded text and the default return data, so each
// function made here reports itself, as in "KVP_Login|s:ab|s:cd".
#define REC_TWO(name)                                                     \
    int name(void* h, char* a, int an, char* b, int bn) {                 \
        if (!Rec(#name, h, {T(a, an), T(b, bn)})) return 100;                               \
        return Answer(#name);                                             \
    }
REC_TWO(KVP_EnvelopData)
REC_TWO(KVP_EncryptData)
REC_TWO(KVP_DecryptData)
REC_TWO(KVP_EncryptData2)
REC_TWO(KVP_DecryptData2)
REC_TWO(KVP_NS_EnvelopData)
REC_TWO(KVP_NS_Encrypt)
REC_TWO(KVP_NS_Decrypt)
REC_TWO(KVP_EnvelopedSignData)
REC_TWO(KVP_Login)
REC_TWO(KVP_LoginWithEncCert)
REC_TWO(KVP_SetCertAndPrikey)
#undef REC_TWO

#define REC_MODE(name)                                                    \
    int name(void* h, char* a, int an, int mode, char* b, int bn) {       \
        if (!Rec(#name, h, {T(a, an), I(mode), T(b, bn)})) return 100;                      \
        return Answer(#name);                                             \
    }
REC_MODE(KVP_SignData)
REC_MODE(KVP_SignedData_CertAndKeyOption)
REC_MODE(KVP_EncryptedSignData)
#undef REC_MODE

int KVP_SetSessionKeyExchange(void* h, char* a, int an, char* b, int bn, char* c, int cn) {
    if (!Rec("KVP_SetSessionKeyExchange", h, {T(a, an), T(b, bn), T(c, cn)})) return 100;
    return Answer("KVP_SetSessionKeyExchange");
}
int KVP_SignData2(void* h, char* a, int an, char* b, int bn, char* c, int cn) {
    if (!Rec("KVP_SignData2", h, {T(a, an), T(b, bn), T(c, cn)})) return 100;
    return Answer("KVP_SignData2");
}
int KVP_NS_SignedData(void* h, char* a, int an, char* b, int bn, bool flag) {
    if (!Rec("KVP_NS_SignedData", h, {T(a, an), T(b, bn), B(flag)})) return 100;
    return Answer("KVP_NS_SignedData");
}
int KVP_SignedData_PKCS7(void* h, bool m, bool f, char* a, int an) {
    if (!Rec("KVP_SignedData_PKCS7", h, {B(m), B(f), T(a, an)})) return 100;
    return Answer("KVP_SignedData_PKCS7");
}
int KVP_NS_GetCertSerialNum(void* h) {
    if (!Rec("KVP_NS_GetCertSerialNum", h, {})) return 100;
    return Answer("KVP_NS_GetCertSerialNum");
}
int KVP_GetSelectCertInfo(void* h) {
    if (!Rec("KVP_GetSelectCertInfo", h, {})) return 100;
    return Answer("KVP_GetSelectCertInfo");
}
int KVP_isVerifyVID(void* h, char* idn) {
    if (!Rec("KVP_isVerifyVID", h, {Z(idn)})) return 100;
    return Answer("KVP_isVerifyVID");
}
int KVP_ShowCert(void* h, bool mem, void* init, void* load, void* reserved, void* extra, void* sel) {
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    std::string origin = o && o->nSize == static_cast<int>(sizeof *o) ? std::string(o->szOrigin) : "<none>";
    const tagLOADSELECTCERTOPTION* lo = static_cast<const tagLOADSELECTCERTOPTION*>(load);
    // CA type, then load type: 15 and 1 give "load:15/1".
    std::string loadText =
        lo ? "load:" + std::to_string(lo->nLoadCAType) + "/" + std::to_string(lo->nLoadType) : std::string("<null>");
    const tagINITOPT* io = static_cast<const tagINITOPT*>(init);
    std::string initText = io ? "init:" + std::to_string(io->nLanguage) : std::string("<null>");
    // For the last two records only their presence is written, not their content.
    if (!Rec("KVP_ShowCert", h, {B(mem), initText, loadText, "origin:" + origin,
             extra ? "extra" : "<null>", sel ? "sel" : "<null>"})) return 100;
    return Answer("KVP_ShowCert");
}

void KVP_GetCertInfo(void* h, char* key, char** ppOut, int* pnOutLen) {
    Record("KVP_GetCertInfo", {Z(key)});
    if (!Live(h)) return;
    // The function returns nothing, so the scripted code is dropped and only the text counts.
    Answer("KVP_GetCertInfo");
    // Tested before Hand, so no block is made that the caller could not receive and release.
    if (St().returnData.empty() || !ppOut || !pnOutLen) return;
    *ppOut = Hand(St().returnData);
    *pnOutLen = static_cast<int>(St().returnData.size());
}
void KVP_GetCertDN(void* h, char** ppOut, int* pnOutLen) {
    // Records the call only: no script entry is used and the outputs stay untouched.
    Record("KVP_GetCertDN", {});
    (void)h;
    (void)ppOut;
    (void)pnOutLen;
}
int KVP_GetCertKeyRandom(void* h, char* p, int n, char** ppOut, int* pnOutLen) {
    if (!Rec("KVP_GetCertKeyRandom", h, {T(p, n)})) return 100;
    int rc = Answer("KVP_GetCertKeyRandom");
    // On an error code no block is handed out; the text can still be fetched through
    // KVP_GetReturnData.
    if (rc == 0 && !St().returnData.empty() && ppOut && pnOutLen) {
        *ppOut = Hand(St().returnData);
        *pnOutLen = static_cast<int>(St().returnData.size());
    }
    return rc;
}

}  // extern "C"
