// The context's life: construction, binding the toolkit, the facade and
// the frame and key objects, wiping, the status with its messages, and the
// settings file. Its commands are in the KestrovanProcess*.cpp files by
// concern (see the header).
#include "KestrovanProcessInterface.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "GenKey.h"
#include "LibFile.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "ToolkitBytes.h"
#include "Util.h"

using namespace kvp;
using namespace ProcessCode;

namespace {

// The buffer is zeroed first and at most size - 1 bytes are copied, so the result is terminated
// even when src is too long: the 260-byte install path keeps at most 259 bytes. A null or empty
// src leaves all zeros.
void CopyPath(char* dst, size_t size, const char* src) {
    memset(dst, 0, size);
    if (src && *src) memcpy(dst, src, strnlen(src, size - 1));
}

// Exactly 16 bytes written as 32 hex digits.
bool ParseHex16(const char* text, CBinary& out) {
    // Emptied before any check, so a false return leaves no earlier key behind in out.
    out.zeroEmpty();
    if (!text || strlen(text) != 32) return false;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = text[2 * i + j];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) {
                secureWipe(bytes, sizeof bytes);
                return false;
            }
            // The high digit comes first: "3A" gives 3, then 3 * 16 + 10 = 58. A character that is
            // not a hex digit ends the parse, and the bytes decoded so far are wiped because they
            // may be part of a secret.
            v = v * 16 + d;
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    out.set(reinterpret_cast<char*>(bytes), 16);
    secureWipe(bytes, sizeof bytes);
    return true;
}

// Makes and starts one of the context's objects unless it exists: 0,
// kInitFailed when it cannot be had, or its Init's code.
template <class T>
int StartObject(T*& slot, int binding, int symAlg, int hashAlg, const char* dir) {
    // An object already started is kept, which lets BindObjects run again after a partial failure.
    // The slot is set only once Init has returned 0, so a non-null slot means a started object.
    if (slot) return 0;
    T* obj = new (std::nothrow) T(binding, symAlg, hashAlg, dir);
    if (!obj) return kInitFailed;
    int rc = obj->Init();
    if (rc != 0) {
        delete obj;
        return rc;
    }
    slot = obj;
    return 0;
}

struct Message {
    int code;
    const char* text;
};

// Searched from the top by MessageText, so the order carries no meaning. A code without an entry
// here still becomes the status, but SetMessage then leaves the return buffer empty.
const Message kMessages[] = {
    {kNotInitialised, "클라이언트 보안모듈 초기화에 실패했습니다."},
    {kServerCertFailed, "웹서버로부터 다운받은 서버인증서를 처리하는데 실패했습니다."},
    {kBadInput, "입력받은 데이터가 올바르지 않습니다."},
    {kSelectionCancelled, "인증서 선택을 취소하였습니다."},
    {kFrameFailed, "서버로 전송할 암호메세지 생성에 실패했습니다."},
    {kBadMessage, "서버로부터 전송받은 메세지가 올바르지 않습니다."},
    {kKeyDerivationFailed, "서버와 암복호화할 키 생성에 실패했습니다."},
    {kSessionIDFailed, "세션ID 생성에 실패했습니다.(세션ID가 존재하지않습니다.)"},
    {kEncryptFailed, "메세지 암호화에 실패했습니다."},
    {kDecryptFailed, "메세지 복호화에 실패했습니다."},
    {kHashFailed, "데이터의 해쉬값 생성에 실패했습니다."},
    {kIntegrityFailed, "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
    {kNoSession, "세션정보를 획득하는데 실패했습니다. 로그인후에 다시 이용하십시오."},
    {kVIDFailed, "사용자 본인확인(VID) 검증에 실패했습니다."},
    {kSignFailed, "데이터를 서명하는데 실패했습니다."},
    {kEncodeFailed, "데이터의 인코딩 처리에 실패했습니다."},
    {kBase64DecodeFailed, "base64 디코딩에 실패했습니다."},
    {kNoCryptKey, "암/복호화할 키가 존재하지 않습니다."},
    {kNoMemory, "메모리 할당에 실패하였습니다."},
    {kKeyRandomFailed, "개인키 랜덤정보를 얻는데 실패하였습니다."},
};

// One key of the section "Process". A host program that read its settings
// file before it let go of root (the agent) holds that section and gives it
// here, looked up by name in its process as the dialog entry points are;
// otherwise the file is read.
typedef int (*HeldSettingFn)(const char* section, const char* key, char* out, int size);

// The lookup runs once per process, and a null result is remembered too: the host's function must
// be visible before the first setting is read.
HeldSettingFn heldSettings() {
    static const HeldSettingFn held = reinterpret_cast<HeldSettingFn>(dlsym(RTLD_DEFAULT, "Kestrovan4NP_HeldSetting"));
    return held;
}

// Whether the host holds the section (it then held the secrets only from a
// file that was its owner's alone).
bool hostHoldsSettings() {
    char none[1];
    // An empty key with a one-byte buffer only probes for the section. A result of zero or more
    // means it is held, and the text written to the buffer is ignored.
    return heldSettings() && heldSettings()("Process", "", none, sizeof none) >= 0;
}

// When the host holds the section, the file is not consulted at all, not even for a key the host
// lacks. Callers zero their buffer beforehand and treat a result above 0 as a value found.
int readProcessSetting(const char* key, char* out, int size, const std::string& file) {
    if (hostHoldsSettings()) return heldSettings()("Process", key, out, size);
    return FileGetPrivateProfileString(const_cast<char*>("Process"), const_cast<char*>(key), const_cast<char*>(""),
                                       out, size, const_cast<char*>(file.c_str()));
}

// A file that other users may read or change: its secrets are not taken.
bool fileIsOwnersAlone(const std::string& file) {
    struct stat st;
    // The mask 077 covers every group and other permission bit: mode 0600 passes, 0640 fails on
    // the group's read bit. A file that cannot be examined also fails, so its secrets stay unset.
    return stat(file.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

}  // namespace

// Nothing is bound here; the toolkit, facade, key and frame pointers stay null until Initalize.
// The scalar fields need their values before CapturePage runs at the end, since that snapshot is
// what a new page starts from.
CKestrovanProcessInterface::CKestrovanProcessInterface(int bindingType, int symAlg, int hashAlg, const char* path)
    : m_nArgc(0),
      m_ppArgv(nullptr),
      m_nStatus(0),
      m_szInstallPath{},
      m_nLanguageType(0),
      m_nBindingType(bindingType),
      m_nSymAlg(symAlg),
      m_nHashAlg(hashAlg),
      m_nMediaType(0),
      m_nCMSOption(4),
      m_nLoadType(1),
      m_nLoadCAType(0),
      m_nExpiredHide(0),
      m_nLogoType(0),
      m_nKeyStroke(0),
      m_bToolTip(false),
      m_nTokenType(0),
      m_nPhoneType(0),
      m_bPhoneMenuImageView(false),
      m_nEnableMediaType(3),
      m_bTokenUSIMEnable(false),
      m_nUSIMServerPort(0),
      m_nUSIMRAONSiteCode(0),
      m_bFocus(false),
      m_nPasswordLockCount(0),
      m_nUbiKeyVersion(0),
      m_pGenKey(nullptr),
      m_pGenContent(nullptr),
      m_hCrypto(nullptr),
      m_hToolkit(nullptr),
      m_sessionInfo(),
      m_selCertDetail(),
      m_bEncCertLogin(false),
      m_tCacheTime(0),
      m_nKeyCacheMinutes(5),
      m_bBindServerCertToOrigin(false),
      m_tMemTime(0),
      m_tSelTime(0),
      m_protKeyIV{},
      m_bProtKeyReady(false),
      m_nPageMoves(0),
      m_pfnClock(nullptr),
      m_pfnGuardRandom(nullptr) {
    CopyPath(m_szInstallPath, sizeof m_szInstallPath, path);
    // A page that has no state of its own yet starts from these fields.
    m_pageDefaults = CapturePage();
}

CKestrovanProcessInterface::~CKestrovanProcessInterface() {
    UnInitalize();
    Clear();
}

// The entry point's own result goes into m_nStatus; the return value 0 says only that it was found
// and run. m_nArgc and m_ppArgv must be filled in before the call.
int CKestrovanProcessInterface::InitQT() {
    typedef int (*ShowUserCertInitFn)(int, char**);
    ShowUserCertInitFn fn = reinterpret_cast<ShowUserCertInitFn>(dlsym(RTLD_DEFAULT, "ShowUserCertInit"));
    if (!fn) return Fail(kNoEntryPoint);
    m_nStatus = fn(m_nArgc, m_ppArgv);
    return 0;
}

// May be called again: each step skips what is already in place, so a call after a partial failure
// goes on from there. After Clear the algorithms are 0 and it stops with kNoAlgorithm.
int CKestrovanProcessInterface::Initalize(const char* path) {
    m_nStatus = 0;
    if (m_nSymAlg == 0 || m_nHashAlg == 0) return Fail(kNoAlgorithm);
    if (int rc = BindObjects(path ? path : "")) return Fail(rc);
    CTP_SetSymAlg(m_hCrypto, static_cast<unsigned long>(m_nSymAlg));
    // A guard random already held is kept, because the protected texts are encrypted under a key
    // derived from it and a new one would make them unreadable. The draw comes after BindObjects
    // since it uses the toolkit handle.
    if (EmptyBin(m_binGuardRandom) && !DrawGuardRandom()) return Fail(kRandomFailed);
    return m_nStatus;
}

int CKestrovanProcessInterface::BindObjects(const char* dir) {
    char* d = const_cast<char*>(dir);
    if (!m_hToolkit) {
        int rc = QX_Initalize(&m_hToolkit, m_nBindingType, d);
        if (rc != 0) {
            // A failed start may still have set the handle. It is finished and nulled so that the
            // next call binds afresh instead of taking it for a working toolkit.
            if (m_hToolkit) QX_Finish(m_hToolkit);
            m_hToolkit = nullptr;
            return BindFailure(rc);
        }
    }
    if (!m_hCrypto && CTP_Initalize(&m_hCrypto, nullptr, m_nBindingType, d) != 0) {
        CTP_UnInitalize(m_hCrypto);
        m_hCrypto = nullptr;
        return kInitFailed;
    }
    // The frame object is started only when the key object was. If either fails, what was bound
    // before stays in place until UnInitalize or a further attempt.
    int rc = StartObject(m_pGenKey, m_nBindingType, m_nSymAlg, m_nHashAlg, dir);
    if (rc == 0) rc = StartObject(m_pGenContent, m_nBindingType, m_nSymAlg, m_nHashAlg, dir);
    return rc;
}

bool CKestrovanProcessInterface::DrawGuardRandom() {
    // Drawn again while it starts with a zero byte: the protection key's
    // password is the random read as text, and would be empty.
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[32];
        int rc;
        if (m_pfnGuardRandom) {
            rc = m_pfnGuardRandom(bytes, 32);
        } else {
            ToolkitBytes random(m_hToolkit);
            rc = CRYPTGenRandom(m_hToolkit, 32, random.get());
            // An answer of any length other than 32 counts as a failure of the source, so a partly
            // filled buffer is never used.
            if (rc == 0 && random.length() == 32) memcpy(bytes, random.data(), 32);
            else if (rc == 0) rc = kRandomFailed;
        }
        const bool drawn = rc == 0 && bytes[0] != 0;
        if (drawn) m_binGuardRandom.set(reinterpret_cast<char*>(bytes), 32);
        secureWipe(bytes, sizeof bytes);
        if (drawn) return true;
        // An error from the source ends the loop at once; only a leading zero byte leads to
        // another draw. With even random bytes that happens once in 256 draws, so 16 attempts are
        // ample.
        if (rc != 0) return false;
    }
    return false;
}

// Releases the objects before the handles, with the toolkit, bound first, finished last. Every
// pointer is nulled, so a second call does nothing more. The guard random stays until Clear, while
// the key derived from it is wiped together with its ready flag.
void CKestrovanProcessInterface::UnInitalize() {
    secureWipe(m_protKeyIV, sizeof m_protKeyIV);
    m_bProtKeyReady = false;
    delete m_pGenKey;
    m_pGenKey = nullptr;
    if (m_pGenContent) m_pGenContent->UnInit();
    delete m_pGenContent;
    m_pGenContent = nullptr;
    if (m_hCrypto) CTP_UnInitalize(m_hCrypto);
    m_hCrypto = nullptr;
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
}

// Wipes data only; the objects and handles belong to UnInitalize, which the destructor calls
// first. The zeroed install path and algorithm make CheckInitState fail from here on.
void CKestrovanProcessInterface::Clear() {
    secureWipe(m_szInstallPath, sizeof m_szInstallPath);
    m_nStatus = 0;
    m_strReason.clear();
    m_nSymAlg = m_nHashAlg = m_nMediaType = m_nLanguageType = 0;
    // This list is kept by hand: a CBinary field added to the class must be added here too, or its
    // content outlasts Clear.
    CBinary* buffers[] = {
        &m_binReturn, &m_binSessionURL, &m_binLoadOType, &m_binValidOID, &m_binSubjectDN, &m_binIssuerDN,
        &m_binLogoURL, &m_binLogoData, &m_binTokenInstallURL, &m_binVirtualKeyPadURL, &m_binUSIMServerIP,
        &m_binUSIMSiteDomainURL, &m_binUSIMInstallURL, &m_binPrivateCertO, &m_binUbiKeyPopupURL,
        &m_binUbiKeyChannelURL, &m_binUbiKeyKeyboard, &m_binMobileKeyURL, &m_binPCROURL,
        &m_binReplaceIssuerName, &m_binExtraPrivatePath, &m_binPCertOIDName, &m_binPCertCNName,
        &m_binPCertCNValue, &m_binNSSerialNum, &m_binGuardRandom, &m_binSessionID, &m_binServerCert,
        &m_binMemCert, &m_binMemPriKey, &m_binPKCS11Type, &m_binNSKey, &m_binNSIV, &m_binScopeOrigin,
        &m_binScopeSessionID, &m_binCacheOrigin, &m_binCacheSessionID, &m_binChallengeKey, &m_binChallengeIV,
        &m_binSessionOrigin, &m_binSessionScopeID, &m_binNSOrigin, &m_binNSScopeID, &m_binMemOrigin,
        &m_binMemScopeID, &m_binSelOrigin, &m_binSelScopeID,
    };
    for (CBinary* b : buffers) b->zeroEmpty();
    // These records are overwritten as raw bytes, so they must stay plain data without members
    // that own memory.
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    secureWipe(&m_selCertDetail, sizeof m_selCertDetail);
    m_tCacheTime = m_tMemTime = m_tSelTime = 0;
    secureWipe(m_protKeyIV, sizeof m_protKeyIV);
    m_bProtKeyReady = false;
    m_pages.clear();  // each page's state wipes itself
    m_pageDefaults.Wipe();
}

// Clears the status as well as testing it. A failure is recorded without a message, so the return
// buffer keeps what it had.
int CKestrovanProcessInterface::CheckInitState() {
    m_nStatus = 0;
    if (m_szInstallPath[0] == '\0' || m_nSymAlg == 0 || m_nLoadType < 0 || m_nLoadCAType < 0 || !m_pGenKey ||
        !m_pGenContent)
        return Fail(kNoContext);
    return 0;
}

void CKestrovanProcessInterface::BeginOperation() {
    m_nStatus = 0;
    m_binReturn.zeroEmpty();
    m_strReason.clear();
    // Done before the operation's own work, so that it cannot pick up a cached key or certificate
    // whose lifetime has run out.
    DropExpired();
}

// The text returned is a constant of the table; the caller must not change or free it.
const char* CKestrovanProcessInterface::MessageText(int code) {
    for (const Message& m : kMessages)
        if (m.code == code) return m.text;
    return nullptr;
}

int CKestrovanProcessInterface::Fail(int code) { return m_nStatus = code; }

// The old result is wiped even when the code has no text, so a failed operation does not hand out
// earlier data.
int CKestrovanProcessInterface::SetMessage(int code) {
    const char* text = MessageText(code);
    m_binReturn.zeroEmpty();
    if (text) m_binReturn = const_cast<char*>(text);
    return m_nStatus = code;
}

// A reason may carry the toolkit's own text, which is code page 949, while
// the messages are UTF-8: a reason beyond ASCII is converted.
int CKestrovanProcessInterface::SetMessage(int code, const std::string& reason) {
    // Message and status are set first and hold whatever becomes of the reason. If its conversion
    // fails, the reason stays empty and the caller still gets the original code.
    SetMessage(code);
    m_strReason.clear();
    if (reason.empty()) return code;
    std::string text = reason;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) {
        // Three bytes of room for each input byte, plus one: a 10-byte reason gets 31 bytes, of
        // which 30 are offered. The length goes in as the room and comes back as the bytes
        // written.
        std::vector<char> utf8(text.size() * 3 + 1);
        int length = static_cast<int>(utf8.size()) - 1;
        CUtil util;
        if (util.UTF8ToMultibyte(&text[0], utf8.data(), &length) != 0) return code;
        text.assign(utf8.data(), static_cast<size_t>(length));
    }
    m_strReason = text;
    return code;
}

void CKestrovanProcessInterface::ReadSettings(const char* installPath) {
    // With a null path every setting keeps its current value, the challenge key and IV included.
    if (!installPath) return;
    std::string file = std::string(installPath) + "/Kestrovan4NP.ini";
    char value[128];
    const int size = static_cast<int>(sizeof value);
    // Set before reading, so a missing or malformed value gives 5 minutes even if an earlier call
    // had set another.
    m_nKeyCacheMinutes = 5;
    memset(value, 0, sizeof value);
    if (readProcessSetting("KeyCacheMinutes", value, size, file) > 0) {
        char* end = nullptr;
        long minutes = strtol(value, &end, 10);
        // The whole text must be a number from 0 to 1440: "90" is taken, while "90m" stops at the
        // m and "1441" is over a day, so both leave 5.
        if (end && *end == '\0' && minutes >= 0 && minutes <= 24 * 60) m_nKeyCacheMinutes = static_cast<int>(minutes);
    }
    memset(value, 0, sizeof value);
    // The challenge key and IV are secrets: not taken from a file that other
    // users may read or change (the agent's start says so).
    m_binChallengeKey.zeroEmpty();
    // Both are emptied before the permission test, so reading the settings again from a file that
    // no longer passes drops the values taken earlier.
    m_binChallengeIV.zeroEmpty();
    if (hostHoldsSettings() || fileIsOwnersAlone(file)) {
        readProcessSetting("ChallengeKey", value, size, file);
        ParseHex16(value, m_binChallengeKey);
        // Besides removing the secret from the stack, this keeps the key's text from being parsed
        // as the IV if the next read writes nothing.
        secureWipe(value, sizeof value);
        readProcessSetting("ChallengeIV", value, size, file);
        ParseHex16(value, m_binChallengeIV);
        secureWipe(value, sizeof value);
    }
    memset(value, 0, sizeof value);
    // Not a secret, so it is read whatever the file's permissions are. Only the four words below,
    // in any letter case, switch it on; a missing value or other text switches it off.
    readProcessSetting("BindServerCertToOrigin", value, size, file);
    m_bBindServerCertToOrigin = strcasecmp(value, "1") == 0 || strcasecmp(value, "true") == 0 ||
                                strcasecmp(value, "yes") == 0 || strcasecmp(value, "on") == 0;
}
