#include "KestrovanProcessInterface.h"

#include <dlfcn.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "CryptoProcAPI.h"
#include "CryptoProcInterface.h"
#include "GenContent.h"
#include "GenKey.h"
#include "LibFile.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "SelectCertRecords.h"
#include "ServerCertCheck.h"
#include "ToolkitBytes.h"

namespace {

void CopyPath(char* dst, size_t size, const char* src) {
    memset(dst, 0, size);
    if (src && *src) memcpy(dst, src, strnlen(src, size - 1));
}

void Store(CBinary& field, const char* text) {
    field.zeroEmpty();
    if (text && *text) field.set(const_cast<char*>(text), static_cast<int>(strlen(text)));
}

bool Same(const CBinary& a, const CBinary& b) {
    const int la = a.m_pData ? a.m_nLength : 0;
    const int lb = b.m_pData ? b.m_nLength : 0;
    return la == lb && (la == 0 || memcmp(a.m_pData, b.m_pData, static_cast<size_t>(la)) == 0);
}

bool SameText(const CBinary& a, const char* text) {
    const int la = a.m_pData ? a.m_nLength : 0;
    const size_t lt = text ? strlen(text) : 0;
    return static_cast<size_t>(la) == lt && (la == 0 || memcmp(a.m_pData, text, lt) == 0);
}

// Exactly 16 bytes written as 32 hex digits.
bool ParseHex16(const char* text, CBinary& out) {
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
            v = v * 16 + d;
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    out.set(reinterpret_cast<char*>(bytes), 16);
    secureWipe(bytes, sizeof bytes);
    return true;
}

using Ctx = CKestrovanProcessInterface;

struct NumProp {
    const char* name;
    void (*set)(Ctx&, int);
};

const NumProp kNumProps[] = {
    {"LoadType", [](Ctx& c, int v) { c.m_nLoadType = v; }},
    {"LoadCAType", [](Ctx& c, int v) { c.m_nLoadCAType = v == 0 ? 15 : v; }},
    {"ExpiredHide", [](Ctx& c, int v) { c.m_nExpiredHide = v; }},
    {"LogoType", [](Ctx& c, int v) { c.m_nLogoType = v; }},
    {"LanguageType", [](Ctx& c, int v) { c.m_nLanguageType = v; }},
    {"KeyStroke", [](Ctx& c, int v) { c.m_nKeyStroke = v; }},
    {"ToolTip", [](Ctx& c, int v) { c.m_bToolTip = v != 0; }},
    {"TokenType", [](Ctx& c, int v) { c.m_nTokenType = v; }},
    {"PhoneType", [](Ctx& c, int v) { c.m_nPhoneType = v; }},
    {"PhoneMenuImageView", [](Ctx& c, int v) { c.m_bPhoneMenuImageView = v != 0; }},
    {"EnableMediaType", [](Ctx& c, int v) { c.m_nEnableMediaType = v; }},
    {"TokenUSIMEnabe", [](Ctx& c, int v) { c.m_bTokenUSIMEnable = v != 0; }},
    {"USIMServerPort", [](Ctx& c, int v) { c.m_nUSIMServerPort = v; }},
    {"USIMRAONSiteCode", [](Ctx& c, int v) { c.m_nUSIMRAONSiteCode = static_cast<long long>(v); }},
    {"PhoneSignOrgView", [](Ctx&, int) {}},
    {"Focus", [](Ctx& c, int v) { c.m_bFocus = v != 0; }},
    {"PasswordLockCount", [](Ctx& c, int v) { c.m_nPasswordLockCount = v; }},
    {"UbiKeyVersion", [](Ctx& c, int v) { c.m_nUbiKeyVersion = v; }},
    {"CMSOption", [](Ctx& c, int v) { c.m_nCMSOption = v; }},
};

struct TextProp {
    const char* name;
    CBinary Ctx::*field;  // null: accepted and ignored, or handled apart
};

const TextProp kTextProps[] = {
    {"LoadOType", &Ctx::m_binLoadOType},
    {"ValidOID", &Ctx::m_binValidOID},
    {"SubjectDN", &Ctx::m_binSubjectDN},
    {"IssuerDN", &Ctx::m_binIssuerDN},
    {"LogoURL", &Ctx::m_binLogoURL},
    {"LogoData", &Ctx::m_binLogoData},
    {"TokenInstallURL", &Ctx::m_binTokenInstallURL},
    {"VirtualKeyPadURL", &Ctx::m_binVirtualKeyPadURL},
    {"ServerCert", nullptr},
    {"USIMServerIP", &Ctx::m_binUSIMServerIP},
    {"USIMSiteDomainURL", &Ctx::m_binUSIMSiteDomainURL},
    {"USIMInstallURL", &Ctx::m_binUSIMInstallURL},
    {"USIMCertList", nullptr},
    {"PrivateCertO", &Ctx::m_binPrivateCertO},
    {"UbiKeyPopupURL", &Ctx::m_binUbiKeyPopupURL},
    {"UbiKeyChannelURL", &Ctx::m_binUbiKeyChannelURL},
    {"UbiKeyKeyboard", &Ctx::m_binUbiKeyKeyboard},
    {"MobileKeyURL", &Ctx::m_binMobileKeyURL},
    {"PCROURL", &Ctx::m_binPCROURL},
    {"ReplaceIssuerName", &Ctx::m_binReplaceIssuerName},
    {"SetExtraPrivatePath", &Ctx::m_binExtraPrivatePath},
};

struct Message {
    int code;
    const char* text;
};

const Message kMessages[] = {
    {100, "클라이언트 보안모듈 초기화에 실패했습니다."},
    {102, "웹서버로부터 다운받은 서버인증서를 처리하는데 실패했습니다."},
    {105, "입력받은 데이터가 올바르지 않습니다."},
    {106, "인증서 선택을 취소하였습니다."},
    {107, "서버로 전송할 암호메세지 생성에 실패했습니다."},
    {108, "서버로부터 전송받은 메세지가 올바르지 않습니다."},
    {109, "서버와 암복호화할 키 생성에 실패했습니다."},
    {112, "세션ID 생성에 실패했습니다.(세션ID가 존재하지않습니다.)"},
    {113, "메세지 암호화에 실패했습니다."},
    {114, "메세지 복호화에 실패했습니다."},
    {115, "데이터의 해쉬값 생성에 실패했습니다."},
    {116, "데이터 무결성 오류(해쉬값이 일치하지 않습니다)"},
    {119, "세션정보를 획득하는데 실패했습니다. 로그인후에 다시 이용하십시오."},
    {121, "사용자 본인확인(VID) 검증에 실패했습니다."},
    {123, "데이터를 서명하는데 실패했습니다."},
    {124, "데이터의 인코딩 처리에 실패했습니다."},
    {133, "base64 디코딩에 실패했습니다."},
    {149, "암/복호화할 키가 존재하지 않습니다."},
    {151, "메모리 할당에 실패하였습니다."},
    {208, "개인키 랜덤정보를 얻는데 실패하였습니다."},
};

}  // namespace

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
      m_pfnClock(nullptr),
      m_pfnGuardRandom(nullptr) {
    CopyPath(m_szInstallPath, sizeof m_szInstallPath, path);
}

CKestrovanProcessInterface::~CKestrovanProcessInterface() {
    UnInitalize();
    Clear();
}

int CKestrovanProcessInterface::InitQT() {
    typedef int (*ShowUserCertInitFn)(int, char**);
    ShowUserCertInitFn fn = reinterpret_cast<ShowUserCertInitFn>(dlsym(RTLD_DEFAULT, "ShowUserCertInit"));
    if (!fn) return m_nStatus = 1003;
    m_nStatus = fn(m_nArgc, m_ppArgv);
    return 0;
}

int CKestrovanProcessInterface::Initalize(const char* path) {
    m_nStatus = 0;
    if (m_nSymAlg == 0 || m_nHashAlg == 0) return m_nStatus = 1022;
    char* dir = const_cast<char*>(path ? path : "");
    if (!m_hToolkit) {
        int rc = QX_Initalize(&m_hToolkit, m_nBindingType, dir);
        if (rc != 0) {
            if (m_hToolkit) QX_Finish(m_hToolkit);
            m_hToolkit = nullptr;
            return m_nStatus = (rc == 1023 || rc == 1024) ? 1010 : 1007;
        }
    }
    if (!m_hCrypto) {
        if (CTP_Initalize(&m_hCrypto, nullptr, m_nBindingType, dir) != 0) {
            CTP_UnInitalize(m_hCrypto);
            m_hCrypto = nullptr;
            return m_nStatus = 1007;
        }
    }
    if (!m_pGenKey) {
        CGenKey* key = new (std::nothrow) CGenKey(m_nBindingType, m_nSymAlg, m_nHashAlg, dir);
        if (!key) return m_nStatus = 1007;
        int rc = key->Init();
        if (rc != 0) {
            delete key;
            return m_nStatus = rc;
        }
        m_pGenKey = key;
    }
    if (!m_pGenContent) {
        CGenContent* content = new (std::nothrow) CGenContent(m_nBindingType, m_nSymAlg, m_nHashAlg, dir);
        if (!content) return m_nStatus = 1007;
        int rc = content->Init();
        if (rc != 0) {
            delete content;
            return m_nStatus = rc;
        }
        m_pGenContent = content;
    }
    CTP_SetSymAlg(m_hCrypto, static_cast<unsigned long>(m_nSymAlg));
    if (!m_binGuardRandom.m_pData || m_binGuardRandom.m_nLength <= 0) {
        // Drawn again while it starts with a zero byte: the protection key's
        // password is the random read as text, and would be empty.
        bool drawn = false;
        for (int attempt = 0; attempt < 16 && !drawn; ++attempt) {
            unsigned char bytes[32];
            int rc;
            if (m_pfnGuardRandom) {
                rc = m_pfnGuardRandom(bytes, 32);
            } else {
                ToolkitBytes random(m_hToolkit);
                rc = CRYPTGenRandom(m_hToolkit, 32, random.get());
                if (rc == 0 && random.length() == 32) memcpy(bytes, random.data(), 32);
                else if (rc == 0) rc = 1028;
            }
            if (rc == 0 && bytes[0] != 0) {
                m_binGuardRandom.set(reinterpret_cast<char*>(bytes), 32);
                drawn = true;
            }
            secureWipe(bytes, sizeof bytes);
            if (rc != 0) break;
        }
        if (!drawn) return m_nStatus = 1028;
    }
    return m_nStatus;
}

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

void CKestrovanProcessInterface::Clear() {
    secureWipe(m_szInstallPath, sizeof m_szInstallPath);
    m_nStatus = 0;
    m_nSymAlg = m_nHashAlg = m_nMediaType = m_nLanguageType = 0;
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
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    secureWipe(&m_selCertDetail, sizeof m_selCertDetail);
    m_tCacheTime = m_tMemTime = m_tSelTime = 0;
    secureWipe(m_protKeyIV, sizeof m_protKeyIV);
    m_bProtKeyReady = false;
}

int CKestrovanProcessInterface::CheckInitState() {
    m_nStatus = 0;
    if (m_szInstallPath[0] == '\0' || m_nSymAlg == 0 || m_nLoadType < 0 || m_nLoadCAType < 0 || !m_pGenKey ||
        !m_pGenContent)
        return m_nStatus = 1008;
    return 0;
}

void CKestrovanProcessInterface::BeginOperation() {
    m_nStatus = 0;
    m_binReturn.zeroEmpty();
    DropExpired();
}

const char* CKestrovanProcessInterface::MessageText(int code) {
    for (const Message& m : kMessages)
        if (m.code == code) return m.text;
    return nullptr;
}

int CKestrovanProcessInterface::SetMessage(int code) {
    const char* text = MessageText(code);
    m_binReturn.zeroEmpty();
    if (text) m_binReturn = const_cast<char*>(text);
    return m_nStatus = code;
}

int CKestrovanProcessInterface::SetPropertyN(const char* name, int value) {
    if (!name) return 0;
    for (const NumProp& p : kNumProps) {
        if (strcasecmp(p.name, name) == 0) {
            p.set(*this, value);
            break;
        }
    }
    return 0;
}

int CKestrovanProcessInterface::SetPropertyS(const char* name, const char* value) {
    if (!name) return 0;
    if (!value) value = "";
    for (const TextProp& p : kTextProps) {
        if (strcasecmp(p.name, name) != 0) continue;
        if (p.field) {
            Store(this->*p.field, value);
        } else if (strcasecmp(name, "ServerCert") == 0 && *value) {
            CBinary cert(const_cast<char*>(value), static_cast<int>(strlen(value)));
            SetServerCert(false, cert);
        }
        break;
    }
    return 0;
}

int CKestrovanProcessInterface::SetProperty2(const char* name, const char* value1, const char* value2) {
    if (!name) return 0;
    if (strcasecmp(name, "SetPCertOIDName") == 0) {
        Store(m_binPCertOIDName, value2);
    } else if (strcasecmp(name, "SetPCertCNName") == 0) {
        Store(m_binPCertCNName, value1);
        Store(m_binPCertCNValue, value2);
    }
    return 0;
}

int CKestrovanProcessInterface::SetServerCert(bool isBase64, CBinary& cert) {
    m_nStatus = 0;
    if (!cert.m_pData || cert.m_nLength <= 0) return m_nStatus = 1001;
    if (isBase64) {
        ToolkitBytes in(m_hToolkit), out(m_hToolkit);
        int rc = m_hToolkit ? in.Set(cert) : 1008;
        if (rc == 0) rc = Base64Decode(m_hToolkit, in.get(), out.get());
        if (rc != 0) return m_nStatus = rc;
        if (!out.empty()) out.CopyTo(m_binServerCert);
    } else {
        m_binServerCert = cert;
    }
    return m_nStatus = CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength);
}

int CKestrovanProcessInterface::SetSessionID(CBinary& sid) {
    m_nStatus = 0;
    m_binSessionID = sid;
    if (m_binSessionID.m_pData && m_binSessionID.m_nLength >= 20) return 0;
    ToolkitBytes random(m_hToolkit), text(m_hToolkit);
    int rc = m_hToolkit ? CRYPTGenRandom(m_hToolkit, 20, random.get()) : 1008;
    if (rc == 0) rc = Base64Encode(m_hToolkit, random.get(), text.get());
    if (rc != 0 || text.empty()) return m_nStatus = 112;
    text.CopyTo(m_binSessionID);
    return 0;
}

int CKestrovanProcessInterface::CheckCreateSession() {
    const tagSESSIONINFO& s = m_sessionInfo;
    m_nStatus = (s.nKeyALen > 0 && s.nIvALen > 0 && s.nKeyBLen == 0 && s.nIvBLen == 0 && SessionInScope()) ? 0 : 137;
    return m_nStatus;
}

int CKestrovanProcessInterface::SetRequestScope(const char* origin, const char* sessionID) {
    BeginOperation();
    if (!origin || !*origin) return m_nStatus = 105;
    Store(m_binScopeOrigin, origin);
    Store(m_binScopeSessionID, sessionID);
    return 0;
}

int CKestrovanProcessInterface::EndScope(const char* origin, const char* sessionID) {
    m_nStatus = 0;
    if (!origin && !sessionID) {
        // Drop what has outlived its lifetime.
        DropExpired();
        return 0;
    }
    if (!origin || !*origin) return m_nStatus = 105;
    const bool cacheMatches = SameText(m_binCacheOrigin, origin) &&
                              (!sessionID || SameText(m_binCacheSessionID, sessionID));
    if (cacheMatches) DropCachedKey();
    if (SameText(m_binMemOrigin, origin) && (!sessionID || SameText(m_binMemScopeID, sessionID))) DropMemoryCert();
    if (SameText(m_binSelOrigin, origin) && (!sessionID || SameText(m_binSelScopeID, sessionID))) DropSelection();
    // The session record and the NS key and IV go with the scope that made
    // them.
    if (SameText(m_binSessionOrigin, origin) && (!sessionID || SameText(m_binSessionScopeID, sessionID))) DropSession();
    if (SameText(m_binNSOrigin, origin) && (!sessionID || SameText(m_binNSScopeID, sessionID))) DropNSKey();
    if (SameText(m_binScopeOrigin, origin) && (!sessionID || SameText(m_binScopeSessionID, sessionID))) {
        m_binScopeOrigin.zeroEmpty();
        m_binScopeSessionID.zeroEmpty();
        m_binReturn.zeroEmpty();
    }
    return 0;
}

bool CKestrovanProcessInterface::CachedKeyUsable(time_t now) const {
    if (m_nKeyCacheMinutes <= 0 || m_tCacheTime == 0) return false;
    if (!m_binScopeOrigin.m_pData || m_binScopeOrigin.m_nLength <= 0) return false;
    if (!Same(m_binCacheOrigin, m_binScopeOrigin) || !Same(m_binCacheSessionID, m_binScopeSessionID)) return false;
    return now >= m_tCacheTime && now - m_tCacheTime < static_cast<time_t>(m_nKeyCacheMinutes) * 60;
}

void CKestrovanProcessInterface::NoteCachedKey(time_t now) {
    m_binCacheOrigin = m_binScopeOrigin;
    m_binCacheSessionID = m_binScopeSessionID;
    m_tCacheTime = now;
}

void CKestrovanProcessInterface::DropCachedKey() {
    secureWipe(m_sessionInfo.szCachedSubjectDN, sizeof m_sessionInfo.szCachedSubjectDN);
    secureWipe(m_sessionInfo.cachedCert, sizeof m_sessionInfo.cachedCert);
    secureWipe(m_sessionInfo.cachedPriKey, sizeof m_sessionInfo.cachedPriKey);
    m_sessionInfo.nCachedCertLen = 0;
    m_sessionInfo.nCachedPriKeyLen = 0;
    m_binCacheOrigin.zeroEmpty();
    m_binCacheSessionID.zeroEmpty();
    m_tCacheTime = 0;
}

void CKestrovanProcessInterface::ReadSettings(const char* installPath) {
    if (!installPath) return;
    std::string file = std::string(installPath) + "/Kestrovan4NP.ini";
    char* section = const_cast<char*>("Process");
    char value[128];
    m_nKeyCacheMinutes = 5;
    memset(value, 0, sizeof value);
    if (FileGetPrivateProfileString(section, const_cast<char*>("KeyCacheMinutes"), const_cast<char*>(""), value,
                                    static_cast<int>(sizeof value), const_cast<char*>(file.c_str())) > 0) {
        char* end = nullptr;
        long minutes = strtol(value, &end, 10);
        if (end && *end == '\0' && minutes >= 0 && minutes <= 24 * 60) m_nKeyCacheMinutes = static_cast<int>(minutes);
    }
    memset(value, 0, sizeof value);
    FileGetPrivateProfileString(section, const_cast<char*>("ChallengeKey"), const_cast<char*>(""), value,
                                static_cast<int>(sizeof value), const_cast<char*>(file.c_str()));
    ParseHex16(value, m_binChallengeKey);
    secureWipe(value, sizeof value);
    FileGetPrivateProfileString(section, const_cast<char*>("ChallengeIV"), const_cast<char*>(""), value,
                                static_cast<int>(sizeof value), const_cast<char*>(file.c_str()));
    ParseHex16(value, m_binChallengeIV);
    secureWipe(value, sizeof value);
    memset(value, 0, sizeof value);
    FileGetPrivateProfileString(section, const_cast<char*>("BindServerCertToOrigin"), const_cast<char*>(""), value,
                                static_cast<int>(sizeof value), const_cast<char*>(file.c_str()));
    m_bBindServerCertToOrigin = strcasecmp(value, "1") == 0 || strcasecmp(value, "true") == 0 ||
                                strcasecmp(value, "yes") == 0 || strcasecmp(value, "on") == 0;
}

// ---------------------------------------------------------------------------
// Session record and scope

namespace {

const char kTagOpen[] = "<Kestrovan:ENCRYTPED_DATA>";
const char kTagClose[] = "</Kestrovan:ENCRYTPED_DATA>";
const int kTrailer = 32;

// SHA-256 of no bytes.
const unsigned char kEmptySha256[32] = {
    0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0x6f, 0xb9, 0x24,
    0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b, 0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55,
};

bool EmptyBin(const CBinary& b) { return !b.m_pData || b.m_nLength <= 0; }

bool SameSecret(const unsigned char* a, const unsigned char* b, size_t n) {
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// A heap buffer for plain text, wiped when it goes.
class PlainBuffer {
public:
    explicit PlainBuffer(size_t n) : p_(new (std::nothrow) unsigned char[n ? n : 1]), n_(n) {}
    ~PlainBuffer() {
        if (p_) secureWipe(p_, n_);
        delete[] p_;
    }
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    unsigned char* get() { return p_; }
    size_t size() const { return n_; }

private:
    unsigned char* p_;
    size_t n_;
};

// A block of the frame object, released (wiped) with it.
class FrameBlock {
public:
    explicit FrameBlock(CGenContent* owner) : owner_(owner) {}
    ~FrameBlock() {
        if (p) owner_->MemFree(&p);
    }
    FrameBlock(const FrameBlock&) = delete;
    FrameBlock& operator=(const FrameBlock&) = delete;
    char* p = nullptr;
    int n = 0;

private:
    CGenContent* owner_;
};

}  // namespace

bool CKestrovanProcessInterface::SessionInScope() const {
    return Same(m_binSessionOrigin, m_binScopeOrigin) && Same(m_binSessionScopeID, m_binScopeSessionID);
}

bool CKestrovanProcessInterface::NSKeyInScope() const {
    return Same(m_binNSOrigin, m_binScopeOrigin) && Same(m_binNSScopeID, m_binScopeSessionID);
}

void CKestrovanProcessInterface::ResetSession(const char* sid, int sidLen) {
    DropCachedKey();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    if (sid && sidLen > 0) {
        const size_t n = strnlen(sid, static_cast<size_t>(sidLen) < sizeof m_sessionInfo.sid - 1
                                           ? static_cast<size_t>(sidLen)
                                           : sizeof m_sessionInfo.sid - 1);
        memcpy(m_sessionInfo.sid, sid, n);
    }
    m_binSessionOrigin = m_binScopeOrigin;
    m_binSessionScopeID = m_binScopeSessionID;
}

void CKestrovanProcessInterface::DropSession() {
    DropCachedKey();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    m_binSessionOrigin.zeroEmpty();
    m_binSessionScopeID.zeroEmpty();
}

void CKestrovanProcessInterface::DropNSKey() {
    m_binNSKey.zeroEmpty();
    m_binNSIV.zeroEmpty();
    m_binNSOrigin.zeroEmpty();
    m_binNSScopeID.zeroEmpty();
}

int CKestrovanProcessInterface::Sha256(const char* data, int length, unsigned char digest[32]) {
    if (!data || length <= 0) {
        memcpy(digest, kEmptySha256, sizeof kEmptySha256);
        return 0;
    }
    ToolkitBytes out(m_hToolkit);
    BINSTR in{reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length};
    int rc = m_hToolkit ? CRYPTHash(m_hToolkit, 4, &in, out.get()) : 1008;
    if (rc != 0 || out.length() != 32) return 115;
    memcpy(digest, out.data(), 32);
    return 0;
}

int CKestrovanProcessInterface::ReturnFrame(int type, const char* data, int length) {
    FrameBlock frame(m_pGenContent);
    if (m_pGenContent->MakeContentInfo(type, data, length, &frame.p, &frame.n) != 0 || !frame.p) return 107;
    m_binReturn.set(frame.p, frame.n);
    return 0;
}

int CKestrovanProcessInterface::CheckServerCert() {
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    if (!crypto || EmptyBin(crypto->m_binServerCert)) return SetMessage(102);
    ServerCertCheck check(m_nBindingType, m_szInstallPath);
    const char* origin = EmptyBin(m_binScopeOrigin) ? nullptr : m_binScopeOrigin.m_pData;
    if (check.Verify(crypto->m_binServerCert, origin, m_bBindServerCertToOrigin) != 0) return SetMessage(102);
    m_nStatus = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Session key derivation

int CKestrovanProcessInterface::MakeKeyIV(CBinary& random, tagSESSIONINFO& session) {
    m_nStatus = 0;
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    if (!crypto) return m_nStatus = 1008;
    CBinary key, iv;
    int rc = crypto->GetKeyNIV(key, iv);
    if (rc != 0) {
        key.zeroEmpty();
        iv.zeroEmpty();
        return m_nStatus = rc;
    }
    CBinary block;
    rc = m_pGenKey ? m_pGenKey->MakeKDF(m_nSymAlg, random, key, iv, block) : 1008;
    if (rc == 0) rc = m_pGenKey->GetSessionKey(m_nSymAlg, block, session);
    block.zeroEmpty();
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0) return SetMessage(109);
    return 0;
}

// ---------------------------------------------------------------------------
// Session encryption

int CKestrovanProcessInterface::EnvelopData(CBinary& sid, CBinary& data) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid) || EmptyBin(data)) return SetMessage(105);
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);

    CBinary content;
    {
        unsigned char h[32];
        if (Sha256(data.m_pData, data.m_nLength, h) != 0) return SetMessage(115);
        content.set(data.m_pData, data.m_nLength);
        CBinary digest(reinterpret_cast<char*>(h), 32);
        content += digest;
        secureWipe(h, sizeof h);
    }
    if (CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength) != 0) {
        content.zeroEmpty();
        return SetMessage(102);
    }
    if (CheckServerCert() != 0) {
        content.zeroEmpty();
        return m_nStatus;
    }
    CBinary envelope;
    crypto->m_bBase64Input = false;
    int rc = crypto->EnvelopedData(0, content, envelope);
    content.zeroEmpty();
    if (rc != 0 || EmptyBin(envelope)) return SetMessage(113);
    FrameBlock frame(m_pGenContent);
    if (m_pGenContent->MakeContentInfo(21, envelope.m_pData, envelope.m_nLength, &frame.p, &frame.n) != 0)
        return SetMessage(107);
    ResetSession(sid.m_pData, sid.m_nLength);
    if (MakeKeyIV(envelope, m_sessionInfo) != 0) return m_nStatus;
    m_binReturn.set(frame.p, frame.n);
    return 0;
}

int CKestrovanProcessInterface::EncryptBytes(bool second, const char* sid, int sidLen, const char* data,
                                             int dataLen) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if (!sid || sidLen <= 0 || !data || dataLen <= 0) return second ? (m_nStatus = 105) : SetMessage(105);
    if (dataLen > 0x7FFFFFFF - 64) return SetMessage(151);
    const size_t n = static_cast<size_t>(dataLen);
    PlainBuffer plain(n + kTrailer);
    if (!plain.get()) return SetMessage(151);
    memcpy(plain.get(), data, n);
    if (Sha256(data, dataLen, plain.get() + n) != 0) return SetMessage(115);

    const tagSESSIONINFO& s = m_sessionInfo;
    const bool present = second ? (s.nKeyBLen > 0 && s.nIvBLen > 0) : (s.nKeyALen > 0 && s.nIvALen > 0);
    if (!present || !SessionInScope()) return SetMessage(119);

    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    CBinary key(reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyA)), s.nKeyALen);
    CBinary iv(reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivA)), s.nIvALen);
    ToolkitBytes cipher(crypto->m_hToolkit);
    crypto->m_bBase64Input = false;
    int rc = crypto->CryptInto(false, 64, key, iv, reinterpret_cast<char*>(plain.get()),
                               static_cast<int>(plain.size()), cipher);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0 || cipher.empty()) return SetMessage(113);
    if (ReturnFrame(second ? 21 : 0, reinterpret_cast<const char*>(cipher.data()), cipher.length()) != 0)
        return SetMessage(107);
    return 0;
}

int CKestrovanProcessInterface::DecryptBytes(const char* sid, int sidLen, const char* text, int textLen) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if (!sid || sidLen <= 0 || !text || textLen <= 0) return SetMessage(105);
    FrameBlock payload(m_pGenContent);
    int type = -1;
    if (m_pGenContent->ParseContentInfo(text, textLen, &type, &payload.p, &payload.n) != 0) return SetMessage(108);

    const tagSESSIONINFO& s = m_sessionInfo;
    if (!(s.nKeyALen > 0 && s.nIvALen > 0) || !SessionInScope()) return SetMessage(119);

    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    CBinary key(reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyB)), s.nKeyBLen);
    CBinary iv(reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivB)), s.nIvBLen);
    ToolkitBytes plain(crypto->m_hToolkit);
    crypto->m_bBase64Input = false;
    int rc = crypto->CryptInto(true, 64, key, iv, payload.p, payload.n, plain);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0) return SetMessage(114);
    // A result shorter than its trailer is refused before anything is read.
    if (plain.length() < kTrailer) return SetMessage(116);
    const int pLen = plain.length() - kTrailer;
    const char* p = reinterpret_cast<const char*>(plain.data());
    unsigned char h[32];
    if (Sha256(p, pLen, h) != 0) return SetMessage(115);
    const bool ok = SameSecret(h, plain.data() + pLen, kTrailer);
    secureWipe(h, sizeof h);
    if (!ok) return SetMessage(116);
    if (pLen > 0) m_binReturn.set(const_cast<char*>(p), pLen);
    return 0;
}

int CKestrovanProcessInterface::EncryptData(CBinary& sid, CBinary& data) {
    return EncryptBytes(false, sid.m_pData, sid.m_nLength, data.m_pData, data.m_nLength);
}

int CKestrovanProcessInterface::EncryptData2(CBinary& sid, CBinary& data) {
    return EncryptBytes(true, sid.m_pData, sid.m_nLength, data.m_pData, data.m_nLength);
}

int CKestrovanProcessInterface::DecryptData(CBinary& sid, CBinary& text) {
    return DecryptBytes(sid.m_pData, sid.m_nLength, text.m_pData, text.m_nLength);
}

int CKestrovanProcessInterface::DecryptData2(CBinary& sid, CBinary& text) {
    return DecryptBytes(sid.m_pData, sid.m_nLength, text.m_pData, text.m_nLength);
}

int CKestrovanProcessInterface::NS_EnvelopData(CBinary& sid, CBinary& data) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid) || EmptyBin(data)) return SetMessage(105);
    if (CheckServerCert() != 0) return m_nStatus;
    // The toolkit reads the DER certificate: the facade's decoded copy.
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    ToolkitBytes cert(m_hToolkit), in(m_hToolkit), envelope(m_hToolkit), key(m_hToolkit), iv(m_hToolkit),
        text(m_hToolkit);
    int rc = cert.Set(crypto->m_binServerCert);
    if (rc == 0) rc = in.Set(data);
    if (rc == 0) rc = CMSMakeEnvelopedData(m_hToolkit, 0, cert.get(), in.get(), m_nSymAlg, envelope.get());
    if (rc != 0 || envelope.empty()) return SetMessage(113);
    int alg = 0;
    rc = CRYPTGetKeyAndIV(m_hToolkit, &alg, key.get(), iv.get());
    if (rc != 0) return m_nStatus = rc;
    m_nSymAlg = alg;
    DropNSKey();
    key.CopyTo(m_binNSKey);
    iv.CopyTo(m_binNSIV);
    m_binNSOrigin = m_binScopeOrigin;
    m_binNSScopeID = m_binScopeSessionID;
    if (Base64Encode(m_hToolkit, envelope.get(), text.get()) != 0 || text.empty()) return SetMessage(124);
    text.CopyTo(m_binReturn);
    return 0;
}

int CKestrovanProcessInterface::NS_Encrypt(CBinary&, CBinary& data) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if ((EmptyBin(m_binNSKey) && EmptyBin(m_binNSIV)) || !NSKeyInScope()) return SetMessage(149);
    if (EmptyBin(data)) return SetMessage(105);
    ToolkitBytes key(m_hToolkit), iv(m_hToolkit), cipher(m_hToolkit), text(m_hToolkit);
    int rc = key.Set(m_binNSKey);
    if (rc == 0) rc = iv.Set(m_binNSIV);
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, m_nSymAlg, key.get(), iv.get());
    if (rc != 0) return SetMessage(113);
    BINSTR in{reinterpret_cast<unsigned char*>(data.m_pData), data.m_nLength};
    if (CRYPTEncrypt(m_hToolkit, &in, cipher.get()) != 0 || cipher.empty()) return SetMessage(113);
    if (Base64Encode(m_hToolkit, cipher.get(), text.get()) != 0 || text.empty()) return SetMessage(124);
    text.CopyTo(m_binReturn);
    return 0;
}

int CKestrovanProcessInterface::NS_Decrypt(CBinary&, CBinary& text) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if ((EmptyBin(m_binNSKey) && EmptyBin(m_binNSIV)) || !NSKeyInScope()) return SetMessage(149);
    if (EmptyBin(text)) return SetMessage(105);
    ToolkitBytes cipher(m_hToolkit), key(m_hToolkit), iv(m_hToolkit), plain(m_hToolkit);
    BINSTR in{reinterpret_cast<unsigned char*>(text.m_pData), text.m_nLength};
    if (Base64Decode(m_hToolkit, &in, cipher.get()) != 0 || cipher.empty()) return SetMessage(133);
    int rc = key.Set(m_binNSKey);
    if (rc == 0) rc = iv.Set(m_binNSIV);
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, m_nSymAlg, key.get(), iv.get());
    if (rc != 0) return SetMessage(114);
    if (CRYPTDecrypt(m_hToolkit, cipher.get(), plain.get()) != 0) return SetMessage(114);
    plain.CopyTo(m_binReturn);
    return 0;
}

int CKestrovanProcessInterface::NS_GetSerialnum() {
    m_nStatus = 0;
    m_binReturn.zeroEmpty();
    if (!EmptyBin(m_binNSSerialNum)) m_binReturn = m_binNSSerialNum;
    return 0;
}

void CKestrovanProcessInterface::GetCertInfo(const char* key, CBinary& out) {
    out.zeroEmpty();
    DropExpired();
    // The selection belongs to the scope that confirmed it.
    if (!key || !SelectionInScope()) return;
    struct Field {
        const char* key;
        const char* value;
        size_t width;
    };
    const tagSELCERTDETAIL& d = m_selCertDetail;
    const Field fields[] = {
        {"serial_no", d.szSerialNo, sizeof d.szSerialNo},
        {"issuer_dn", d.szIssuerDN, sizeof d.szIssuerDN},
        {"subject_dn", d.szSubjectDN, sizeof d.szSubjectDN},
        {"policy_oid", d.szPolicyOID, sizeof d.szPolicyOID},
        {"date_not_before", d.szNotBefore, sizeof d.szNotBefore},
        {"date_not_after", d.szNotAfter, sizeof d.szNotAfter},
        {"enc_cert", d.szEncCertB64, sizeof d.szEncCertB64},
    };
    for (const Field& f : fields) {
        if (strcasecmp(f.key, key) != 0) continue;
        const size_t n = strnlen(f.value, f.width);
        if (n) out.set(const_cast<char*>(f.value), static_cast<int>(n));
        return;
    }
}

int CKestrovanProcessInterface::SetVerifyRootCert() {
    m_nStatus = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Session key exchange

int CKestrovanProcessInterface::qURLencode(const char* text, int outSize, char* out) {
    if (!text || !out || outSize <= 0) return 0;
    const size_t len = strlen(text);
    if (len > (static_cast<size_t>(outSize) - 1) / 3) return 0;
    memset(out, 0, static_cast<size_t>(outSize));
    static const char kHex[] = "0123456789abcdef";
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isalnum(c) || c == '.' || c == '@' || c == '\\' || c == '/' || c == '_' || c == '-' || c == ':') {
            out[o++] = static_cast<char>(c);
        } else {
            out[o++] = '%';
            out[o++] = kHex[c >> 4];
            out[o++] = kHex[c & 15];
        }
    }
    return static_cast<int>(o);
}

int CKestrovanProcessInterface::parsingURL(const char* url, CBinary& host, CBinary& port, CBinary& path) {
    if (!url) return -1;
    host.zeroEmpty();
    port.zeroEmpty();
    path.zeroEmpty();
    const size_t len = strlen(url);
    if (len <= 7) return 0;
    const char* h = url + 7;
    const char* colon = strchr(h, ':');
    if (!colon) {
        host.set(const_cast<char*>(h), static_cast<int>(strlen(h)));
        return 0;
    }
    host.set(const_cast<char*>(h), static_cast<int>(colon - h));
    const char* slash = strchr(colon + 1, '/');
    if (!slash) {
        port.set(const_cast<char*>(colon + 1), static_cast<int>(strlen(colon + 1)));
        return 0;
    }
    port.set(const_cast<char*>(colon + 1), static_cast<int>(slash - colon - 1));
    path.set(const_cast<char*>(slash), static_cast<int>(strlen(slash)));
    return 0;
}

int CKestrovanProcessInterface::SendURLDownload(const char*, const char*, int, const char*, int, char*, int*) {
    return 1003;
}

int CKestrovanProcessInterface::GetChallengeSession(CBinary& url, CBinary& page) {
    page.zeroEmpty();
    if (EmptyBin(url)) return 100;
    CBinary host, port, path;
    parsingURL(url.m_pData, host, port, path);
    char h[1024] = {0}, p[1024] = {0}, pt[10] = {0};
    if (!EmptyBin(host)) memcpy(h, host.m_pData, strnlen(host.m_pData, sizeof h - 1));
    if (!EmptyBin(path)) memcpy(p, path.m_pData, strnlen(path.m_pData, sizeof p - 1));
    if (!EmptyBin(port)) memcpy(pt, port.m_pData, strnlen(port.m_pData, sizeof pt - 1));
    char out[16] = {0};
    int outLen = 0;
    SendURLDownload(url.m_pData, h, atoi(pt), p, static_cast<int>(sizeof out), out, &outLen);
    return 100;
}

int CKestrovanProcessInterface::GetJSessionIDURL(CBinary& url, CBinary&, CBinary&) {
    CBinary page;
    GetChallengeSession(url, page);
    return 139;
}

int CKestrovanProcessInterface::GetParsingJSessionID(CBinary& message, CBinary& serverSid, CBinary& challenge) {
    static const char kChallenge[] = "challenge=";
    static const char kSid[] = "sid=";
    const size_t kChallengeLen = sizeof kChallenge - 1;
    char* out = nullptr;
    int outLen = 0;
    int rc;
    {
        // The key and IV are held only for the decryption.
        CBinary key(m_binChallengeKey), iv(m_binChallengeIV);
        rc = CTP_DecryptData(m_hCrypto, 64, true, key.m_pData, key.m_nLength, iv.m_pData, iv.m_nLength,
                             message.m_pData, message.m_nLength, &out, &outLen);
        key.zeroEmpty();
        iv.zeroEmpty();
        // The facade's toolkit context kept the challenge key: overwrite it.
        CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
        unsigned char zero[16] = {0};
        BINSTR z1{zero, 16}, z2{zero, 16};
        if (crypto && crypto->m_hToolkit)
            CRYPTSetKeyAndIV(crypto->m_hToolkit, static_cast<int>(crypto->m_nSymAlg), &z1, &z2);
    }
    if (rc != 0) {
        if (out) CTP_MemFree(&out);
        return rc;
    }
    CBinary plain;
    if (out && outLen > 0) plain.set(out, outLen);
    if (out) CTP_MemFree(&out);
    const char* p = plain.m_pData;
    const size_t n = EmptyBin(plain) ? 0 : static_cast<size_t>(plain.m_nLength);
    // "challenge=" must open the text; the challenge runs to the first '&'.
    if (n < kChallengeLen || memcmp(p, kChallenge, kChallengeLen) != 0) {
        plain.zeroEmpty();
        return 139;
    }
    const char* amp = static_cast<const char*>(memchr(p + kChallengeLen, '&', n - kChallengeLen));
    const char* sidAt = nullptr;
    if (amp) {
        const size_t rest = n - static_cast<size_t>(amp - p);
        for (size_t i = 0; i + (sizeof kSid - 1) <= rest; ++i) {
            if (memcmp(amp + i, kSid, sizeof kSid - 1) == 0) {
                sidAt = amp + i + (sizeof kSid - 1);
                break;
            }
        }
    }
    const size_t challengeLen = amp ? static_cast<size_t>(amp - p) - kChallengeLen : 0;
    const size_t sidLen = sidAt ? n - static_cast<size_t>(sidAt - p) : 0;
    if (!amp || !sidAt || sidLen == 0 || sidLen >= 1024 || challengeLen == 0) {
        plain.zeroEmpty();
        return 139;
    }
    size_t keep = sidLen;
    if (memchr(sidAt, '.', sidLen)) --keep;
    serverSid.zeroEmpty();
    challenge.zeroEmpty();
    serverSid.set(const_cast<char*>(sidAt), static_cast<int>(keep));
    challenge.set(const_cast<char*>(p + kChallengeLen), static_cast<int>(challengeLen));
    plain.zeroEmpty();
    return 0;
}

int CKestrovanProcessInterface::SetSessionKeyExchange(CBinary& sid, CBinary& message, CBinary&) {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid) || EmptyBin(message)) return SetMessage(105);
    CBinary serverSid, challenge;
    int rc = GetParsingJSessionID(message, serverSid, challenge);
    if (rc != 0) return m_nStatus = rc;

    // Content key: SHA-1 of the server's session id, bytes 0-15; IV: bytes
    // 0-15 of the SHA-1 of its bytes 16-19.
    CBinary digest, digest2;
    rc = m_pGenKey->Hash(1, serverSid.m_pData, serverSid.m_nLength, digest);
    if (rc == 0 && digest.m_nLength == 20) rc = m_pGenKey->Hash(1, digest.m_pData + 16, 4, digest2);
    if (rc != 0 || digest.m_nLength != 20 || digest2.m_nLength != 20) {
        challenge.zeroEmpty();
        return SetMessage(115);
    }
    CBinary key(digest.m_pData, 16), iv(digest2.m_pData, 16);
    digest.zeroEmpty();
    digest2.zeroEmpty();

    unsigned char h[32];
    if (Sha256(challenge.m_pData, challenge.m_nLength, h) != 0) {
        challenge.zeroEmpty();
        return SetMessage(115);
    }
    CBinary content(challenge);
    CBinary trailer(reinterpret_cast<char*>(h), 32);
    content += trailer;
    secureWipe(h, sizeof h);
    challenge.zeroEmpty();

    if (CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength) != 0) {
        content.zeroEmpty();
        return SetMessage(102);
    }
    if (CheckServerCert() != 0) {
        content.zeroEmpty();
        return m_nStatus;
    }
    CCryptoProcInterface* crypto = static_cast<CCryptoProcInterface*>(m_hCrypto);
    rc = crypto->SetKeyNIV(key, iv);
    key.zeroEmpty();
    iv.zeroEmpty();
    if (rc != 0) {
        content.zeroEmpty();
        return SetMessage(113);
    }
    CBinary envelope;
    crypto->m_bBase64Input = false;
    rc = crypto->EnvelopedData(64, content, envelope);
    content.zeroEmpty();
    if (rc != 0 || EmptyBin(envelope)) return SetMessage(113);
    FrameBlock frame(m_pGenContent);
    if (m_pGenContent->MakeContentInfo(21, envelope.m_pData, envelope.m_nLength, &frame.p, &frame.n) != 0)
        return SetMessage(107);
    ResetSession(sid.m_pData, sid.m_nLength);
    if (MakeKeyIV(envelope, m_sessionInfo) != 0) return m_nStatus;

    const size_t size = static_cast<size_t>(frame.n) * 3 + 1;
    char* encoded = new (std::nothrow) char[size];
    if (!encoded) return SetMessage(151);
    const int encodedLen = qURLencode(frame.p, static_cast<int>(size), encoded);
    m_binReturn = const_cast<char*>("encryptedData=");
    m_binReturn += const_cast<char*>(kTagOpen);
    CBinary body(encoded, encodedLen);
    m_binReturn += body;
    m_binReturn += const_cast<char*>(kTagClose);
    secureWipe(encoded, size);
    delete[] encoded;
    return 0;
}

// ---------------------------------------------------------------------------
// Certificate selection and protected texts

namespace {

typedef int (*ShowUserCertFn)(int, char**, tagINITOPT*, tagLOADSELECTCERTOPTION*, void*, tagEXTRAOPTION*,
                              tagSELCERTINFO*);

// Copies at most width - 1 bytes of the text and terminates it.
void CopyText(char* dst, size_t width, const char* src, size_t srcWidth) {
    memset(dst, 0, width);
    if (!src) return;
    memcpy(dst, src, strnlen(src, std::min(srcWidth, width - 1)));
}

void CopyBin(char* dst, size_t width, const CBinary& src) {
    memset(dst, 0, width);
    if (EmptyBin(src)) return;
    memcpy(dst, src.m_pData, std::min(static_cast<size_t>(src.m_nLength), width - 1));
}

// A block of the facade (CTP_ output) released with its wipe.
struct FacadeBlock {
    char* p = nullptr;
    int n = 0;
    ~FacadeBlock() {
        if (p) CTP_MemFree(&p);
    }
};

// The largest certificate or key the dialog's record carries.
const int kMaxMemoryBytes = 4096;

}  // namespace

time_t CKestrovanProcessInterface::Now() const { return m_pfnClock ? m_pfnClock() : time(nullptr); }

bool CKestrovanProcessInterface::WithinLifetime(time_t t) const {
    if (m_nKeyCacheMinutes <= 0 || t == 0) return false;
    const time_t now = Now();
    return now >= t && now - t < static_cast<time_t>(m_nKeyCacheMinutes) * 60;
}

bool CKestrovanProcessInterface::MemoryCertUsable() const {
    if (EmptyBin(m_binMemPriKey) || EmptyBin(m_binMemCert)) return false;
    return Same(m_binMemOrigin, m_binScopeOrigin) && Same(m_binMemScopeID, m_binScopeSessionID) &&
           WithinLifetime(m_tMemTime);
}

bool CKestrovanProcessInterface::SelectionInScope() const {
    return Same(m_binSelOrigin, m_binScopeOrigin) && Same(m_binSelScopeID, m_binScopeSessionID);
}

bool CKestrovanProcessInterface::VIDRandomUsable() const {
    return m_selCertDetail.nProtVIDRandomLen > 0 && SelectionInScope() && WithinLifetime(m_tSelTime);
}

void CKestrovanProcessInterface::DropMemoryCert() {
    m_binMemCert.zeroEmpty();
    m_binMemPriKey.zeroEmpty();
    m_binMemOrigin.zeroEmpty();
    m_binMemScopeID.zeroEmpty();
    m_tMemTime = 0;
}

void CKestrovanProcessInterface::DropSelection() {
    secureWipe(&m_selCertDetail, sizeof m_selCertDetail);
    m_binSelOrigin.zeroEmpty();
    m_binSelScopeID.zeroEmpty();
    m_tSelTime = 0;
}

void CKestrovanProcessInterface::DropExpired() {
    if (m_tCacheTime != 0 && !WithinLifetime(m_tCacheTime)) DropCachedKey();
    if (m_tMemTime != 0 && !WithinLifetime(m_tMemTime)) DropMemoryCert();
    if (m_tSelTime != 0 && !WithinLifetime(m_tSelTime)) {
        secureWipe(m_selCertDetail.szProtVIDRandom, sizeof m_selCertDetail.szProtVIDRandom);
        m_selCertDetail.nProtVIDRandomLen = 0;
    }
}

bool CKestrovanProcessInterface::ProtectionKey() {
    if (m_bProtKeyReady) return true;
    if (!m_hCrypto || EmptyBin(m_binGuardRandom) || m_binGuardRandom.m_nLength != 32) return false;
    // The password is the guard random read as text: its bytes up to the
    // first zero byte.
    char password[33];
    memcpy(password, m_binGuardRandom.m_pData, 32);
    password[32] = '\0';
    int rc = CTP_PBKDF2(m_hCrypto, reinterpret_cast<unsigned char*>(m_binGuardRandom.m_pData), 32, 1024, password,
                        m_protKeyIV, 32);
    secureWipe(password, sizeof password);
    if (rc != 0) {
        secureWipe(m_protKeyIV, sizeof m_protKeyIV);
        return false;
    }
    m_bProtKeyReady = true;
    return true;
}

int CKestrovanProcessInterface::EncryptSessionKey(CBinary& plain, CBinary* prot) {
    if (!prot || EmptyBin(plain) || !ProtectionKey()) return 112;
    char* key = reinterpret_cast<char*>(m_protKeyIV);
    FacadeBlock cipher, text;
    if (CTP_EncryptData(m_hCrypto, 64, false, key, 16, key + 16, 16, plain.m_pData, plain.m_nLength, &cipher.p,
                        &cipher.n) != 0 ||
        !cipher.p)
        return 112;
    if (CTP_Base64Encode(m_hCrypto, cipher.p, cipher.n, &text.p, &text.n) != 0 || !text.p || text.n <= 0) return 112;
    prot->zeroEmpty();
    prot->set(text.p, text.n);
    return 0;
}

int CKestrovanProcessInterface::DecryptSessionKey(CBinary& prot, CBinary* plain) {
    if (!plain || EmptyBin(prot) || !ProtectionKey()) return 112;
    char* key = reinterpret_cast<char*>(m_protKeyIV);
    FacadeBlock cipher, clear;
    if (CTP_Base64Decode(m_hCrypto, prot.m_pData, prot.m_nLength, &cipher.p, &cipher.n) != 0 || !cipher.p) return 112;
    if (CTP_DecryptData(m_hCrypto, 64, false, key, 16, key + 16, 16, cipher.p, cipher.n, &clear.p, &clear.n) != 0 ||
        !clear.p || clear.n <= 0)
        return 112;
    plain->zeroEmpty();
    plain->set(clear.p, clear.n);
    return 0;
}

int CKestrovanProcessInterface::RunDialog(void* initOpt, void* loadOpt, void* reserved, void* extraOpt,
                                          void* selInfo) {
    ShowUserCertFn fn = reinterpret_cast<ShowUserCertFn>(dlsym(RTLD_DEFAULT, "ShowUserCert"));
    if (!fn) return 1003;
    return fn(m_nArgc, m_ppArgv, static_cast<tagINITOPT*>(initOpt), static_cast<tagLOADSELECTCERTOPTION*>(loadOpt),
              reserved, static_cast<tagEXTRAOPTION*>(extraOpt), static_cast<tagSELCERTINFO*>(selInfo));
}

int CKestrovanProcessInterface::PutMemoryCert(void* loadOpt) {
    tagLOADSELECTCERTOPTION* opt = static_cast<tagLOADSELECTCERTOPTION*>(loadOpt);
    if (!MemoryCertUsable()) return 119;
    CBinary key;
    if (DecryptSessionKey(m_binMemPriKey, &key) != 0 || key.m_nLength > kMaxMemoryBytes ||
        m_binMemCert.m_nLength > kMaxMemoryBytes) {
        key.zeroEmpty();
        return 119;
    }
    opt->bMemoryCert = 1;
    memcpy(opt->szMemCert, m_binMemCert.m_pData, static_cast<size_t>(m_binMemCert.m_nLength));
    opt->nMemCertLen = m_binMemCert.m_nLength;
    memcpy(opt->szMemPriKey, key.m_pData, static_cast<size_t>(key.m_nLength));
    opt->nMemPriKeyLen = key.m_nLength;
    key.zeroEmpty();
    return 0;
}

int CKestrovanProcessInterface::SelectCert(bool memoryCert, CBinary* signCert, CBinary* signKey, CBinary* kmCert,
                                           CBinary* kmKey, CBinary* vidRandom) {
    m_nStatus = 0;
    DropExpired();
    // The records are large (the logo alone is 200,000 bytes): on the heap,
    // zeroed, and wiped before release since they carry keys.
    std::unique_ptr<tagINITOPT> init(new (std::nothrow) tagINITOPT());
    std::unique_ptr<tagLOADSELECTCERTOPTION> load(new (std::nothrow) tagLOADSELECTCERTOPTION());
    std::unique_ptr<tagEXTRAOPTION> extra(new (std::nothrow) tagEXTRAOPTION());
    std::unique_ptr<tagSELCERTINFO> info(new (std::nothrow) tagSELCERTINFO());
    std::unique_ptr<tagREQUESTORIGIN> origin(new (std::nothrow) tagREQUESTORIGIN());
    if (!init || !load || !extra || !info || !origin) return m_nStatus = 1000;
    struct Wipe {
        tagLOADSELECTCERTOPTION* load;
        tagSELCERTINFO* info;
        ~Wipe() {
            secureWipe(load, sizeof *load);
            secureWipe(info, sizeof *info);
        }
    } wipe{load.get(), info.get()};

    CopyText(init->szInstallPath, sizeof init->szInstallPath, m_szInstallPath, sizeof m_szInstallPath);
    init->nLanguage = m_nLanguageType;
    load->nLoadCAType = m_nLoadCAType;
    load->nLoadType = m_bEncCertLogin ? 2 : m_nLoadType;
    load->nLoadOption = m_nExpiredHide;
    CopyBin(load->szSubjectDN, sizeof load->szSubjectDN, m_binSubjectDN);
    CopyBin(load->szPolicyOIDs, sizeof load->szPolicyOIDs, m_binValidOID);
    if (!EmptyBin(m_binLogoData)) {
        CopyText(load->szLogoName, sizeof load->szLogoName, "LOAD_DATA", 10);
        CopyBin(extra->szLogoData, sizeof extra->szLogoData, m_binLogoData);
    } else {
        CopyBin(load->szLogoName, sizeof load->szLogoName, m_binLogoURL);
    }
    origin->nSize = static_cast<int>(sizeof(tagREQUESTORIGIN));
    CopyBin(origin->szOrigin, sizeof origin->szOrigin, m_binScopeOrigin);

    if (memoryCert) {
        int rc = PutMemoryCert(load.get());
        if (rc != 0) return m_nStatus = rc;
    }
    int rc = RunDialog(init.get(), load.get(), origin.get(), extra.get(), info.get());
    if (rc != 0) return m_nStatus = rc;

    struct Out {
        CBinary* target;
        const unsigned char* data;
        int length;
        int width;
    };
    const Out outs[] = {
        {signCert, info->szSignCert, info->nSignCertLen, static_cast<int>(sizeof info->szSignCert)},
        {signKey, info->szSignPriKey, info->nSignPriKeyLen, static_cast<int>(sizeof info->szSignPriKey)},
        {kmCert, info->szKmCert, info->nKmCertLen, static_cast<int>(sizeof info->szKmCert)},
        {kmKey, info->szKmPriKey, info->nKmPriKeyLen, static_cast<int>(sizeof info->szKmPriKey)},
        {vidRandom, info->szVIDRandom, info->nVIDRandomLen, static_cast<int>(sizeof info->szVIDRandom)},
    };
    for (const Out& o : outs) {
        if (!o.target || o.length <= 0) continue;
        o.target->zeroEmpty();
        o.target->set(reinterpret_cast<char*>(const_cast<unsigned char*>(o.data)), std::min(o.length, o.width));
    }
    return CopySelectCertDetailInfo(info.get());
}

int CKestrovanProcessInterface::CopySelectCertDetailInfo(void* selInfo) {
    const tagSELCERTINFO* info = static_cast<const tagSELCERTINFO*>(selInfo);
    if (!info) return m_nStatus;
    tagSELCERTDETAIL& d = m_selCertDetail;
    // A selection made for another scope is not carried over into this one.
    if (!SelectionInScope()) DropSelection();
    m_binSelOrigin = m_binScopeOrigin;
    m_binSelScopeID = m_binScopeSessionID;
    m_tSelTime = Now();

    m_nMediaType = d.nMediaType = info->nMediaType;
    struct Cert {
        const unsigned char* src;
        int length;
        unsigned char* der;
        int* derLength;
        char* b64;
    };
    const Cert certs[] = {
        {info->szSignCert, info->nSignCertLen, d.szSignCert, &d.nSignCertLen, d.szSignCertB64},
        {info->szKmCert, info->nKmCertLen, d.szKmCert, &d.nKmCertLen, d.szEncCertB64},
    };
    for (const Cert& c : certs) {
        if (c.length <= 0) continue;
        const int n = std::min(c.length, 4096);
        memset(c.der, 0, 4096);
        memcpy(c.der, c.src, static_cast<size_t>(n));
        *c.derLength = n;
        ToolkitBytes der(m_hToolkit), text(m_hToolkit);
        if (m_hToolkit && der.Set(c.src, n) == 0 && Base64Encode(m_hToolkit, der.get(), text.get()) == 0 &&
            !text.empty()) {
            memset(c.b64, 0, 4096);
            memcpy(c.b64, text.data(), std::min(static_cast<size_t>(text.length()), static_cast<size_t>(4095)));
        }
    }
    if (info->nVIDRandomLen > 0) {
        CBinary random(reinterpret_cast<char*>(const_cast<unsigned char*>(info->szVIDRandom)),
                       std::min(info->nVIDRandomLen, static_cast<int>(sizeof info->szVIDRandom)));
        CBinary prot;
        // The protected text must fit its field whole; nothing is cut.
        if (EncryptSessionKey(random, &prot) != 0 || prot.m_nLength > static_cast<int>(sizeof d.szProtVIDRandom) - 1) {
            m_nStatus = 112;
        } else {
            memset(d.szProtVIDRandom, 0, sizeof d.szProtVIDRandom);
            memcpy(d.szProtVIDRandom, prot.m_pData, static_cast<size_t>(prot.m_nLength));
            d.nProtVIDRandomLen = prot.m_nLength;
        }
        random.zeroEmpty();
        prot.zeroEmpty();
    } else {
        // A selection without a VID random leaves none of an earlier one.
        secureWipe(d.szProtVIDRandom, sizeof d.szProtVIDRandom);
        d.nProtVIDRandomLen = 0;
    }
    CopyText(d.szSubjectDN, sizeof d.szSubjectDN, info->szSubjectDN, sizeof info->szSubjectDN);
    CopyText(d.szSubjectCN, sizeof d.szSubjectCN, info->szSubjectCN, sizeof info->szSubjectCN);
    CopyText(d.szSerialNo, sizeof d.szSerialNo, info->szSerialNumber, sizeof info->szSerialNumber);
    CopyText(d.szIssuerDN, sizeof d.szIssuerDN, info->szIssuerDN, sizeof info->szIssuerDN);
    CopyText(d.szIssuerCN, sizeof d.szIssuerCN, info->szIssuerCN, sizeof info->szIssuerCN);
    CopyText(d.szPolicyOID, sizeof d.szPolicyOID, info->szPolicyOID, sizeof info->szPolicyOID);
    CopyText(d.szNotBefore, sizeof d.szNotBefore, info->szValidFrom, sizeof info->szValidFrom);
    CopyText(d.szNotAfter, sizeof d.szNotAfter, info->szValidTo, sizeof info->szValidTo);
    if (info->nMediaType == 1 || info->nMediaType == 2) {
        CopyText(d.szSignCertPath, sizeof d.szSignCertPath, info->szSignCertPath, sizeof info->szSignCertPath);
        CopyText(d.szSignPriKeyPath, sizeof d.szSignPriKeyPath, info->szSignPriKeyPath, sizeof info->szSignPriKeyPath);
        CopyText(d.szKmCertPath, sizeof d.szKmCertPath, info->szKmCertPath, sizeof info->szKmCertPath);
        CopyText(d.szKmPriKeyPath, sizeof d.szKmPriKeyPath, info->szKmPriKeyPath, sizeof info->szKmPriKeyPath);
    }
    return m_nStatus;
}

int CKestrovanProcessInterface::ShowCert(bool memoryCert, void* initOpt, void* loadOpt, void* reserved,
                                         void* extraOpt, void* selInfo) {
    m_nStatus = 0;
    DropExpired();
    if (!initOpt || !loadOpt || !extraOpt || !selInfo) return m_nStatus = 1001;
    tagLOADSELECTCERTOPTION* load = static_cast<tagLOADSELECTCERTOPTION*>(loadOpt);
    if (memoryCert) {
        int rc = PutMemoryCert(load);
        if (rc != 0) return m_nStatus = rc;
    }
    // The caller's origin record goes on; without one the scope's.
    tagREQUESTORIGIN own{};
    void* origin = reserved;
    if (!reserved || static_cast<const tagREQUESTORIGIN*>(reserved)->nSize != static_cast<int>(sizeof own)) {
        own.nSize = static_cast<int>(sizeof own);
        CopyBin(own.szOrigin, sizeof own.szOrigin, m_binScopeOrigin);
        origin = &own;
    }
    int rc = RunDialog(initOpt, loadOpt, origin, extraOpt, selInfo);
    if (memoryCert) {
        // The clear key leaves the caller's record with the dialog.
        secureWipe(load->szMemPriKey, sizeof load->szMemPriKey);
        load->nMemPriKeyLen = 0;
    }
    return m_nStatus = rc;
}

int CKestrovanProcessInterface::GetSelectCertInfo() {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(100);
    CBinary signCert, signKey, kmCert, kmKey, vid;
    int rc = SelectCert(false, &signCert, &signKey, &kmCert, &kmKey, &vid);
    CBinary* locals[] = {&signCert, &signKey, &kmCert, &kmKey, &vid};
    for (CBinary* b : locals) b->zeroEmpty();
    if (rc != 0) return SetMessage(106);
    return m_nStatus = 0;
}

int CKestrovanProcessInterface::SetCertAndPriekey(CBinary& certB64, CBinary& keyB64) {
    m_nStatus = 0;
    DropExpired();
    if (EmptyBin(certB64) || EmptyBin(keyB64)) return m_nStatus = 105;
    if (!m_hToolkit) return SetMessage(100);
    ToolkitBytes certText(m_hToolkit), keyText(m_hToolkit), cert(m_hToolkit), key(m_hToolkit);
    if (certText.Set(certB64) != 0 || keyText.Set(keyB64) != 0 ||
        Base64Decode(m_hToolkit, certText.get(), cert.get()) != 0 || cert.empty() ||
        Base64Decode(m_hToolkit, keyText.get(), key.get()) != 0 || key.empty())
        return SetMessage(133);
    // The dialog's record carries at most 4096 bytes of each; nothing is cut.
    if (cert.length() > kMaxMemoryBytes || key.length() > kMaxMemoryBytes) return SetMessage(105);
    CBinary clearKey, prot;
    key.CopyTo(clearKey);
    int rc = EncryptSessionKey(clearKey, &prot);
    clearKey.zeroEmpty();
    if (rc != 0) return SetMessage(112);
    DropMemoryCert();
    cert.CopyTo(m_binMemCert);
    m_binMemPriKey = prot;
    prot.zeroEmpty();
    m_binMemOrigin = m_binScopeOrigin;
    m_binMemScopeID = m_binScopeSessionID;
    m_tMemTime = Now();
    CBinary signCert, signKey, kmCert, kmKey, vid;
    rc = SelectCert(true, &signCert, &signKey, &kmCert, &kmKey, &vid);
    CBinary* locals[] = {&signCert, &signKey, &kmCert, &kmKey, &vid};
    for (CBinary* b : locals) b->zeroEmpty();
    if (rc != 0) return SetMessage(106);
    return m_nStatus = 0;
}

int CKestrovanProcessInterface::SetMemoryCert(CBinary& cert, CBinary& key) {
    m_nStatus = 0;
    DropExpired();
    if (EmptyBin(cert) || EmptyBin(key)) return m_nStatus = 1001;
    if (cert.m_nLength > kMaxMemoryBytes || key.m_nLength > kMaxMemoryBytes) return m_nStatus = 105;
    CBinary prot;
    if (EncryptSessionKey(key, &prot) != 0) return m_nStatus = 119;
    DropMemoryCert();
    m_binMemCert = cert;
    m_binMemPriKey = prot;
    prot.zeroEmpty();
    m_binMemOrigin = m_binScopeOrigin;
    m_binMemScopeID = m_binScopeSessionID;
    m_tMemTime = Now();
    return 0;
}

int CKestrovanProcessInterface::isValidCertVID(const char* idn) {
    m_nStatus = 0;
    DropExpired();
    if (!VIDRandomUsable()) return SetMessage(121);
    tagSELCERTDETAIL& d = m_selCertDetail;
    CBinary prot(d.szProtVIDRandom, d.nProtVIDRandomLen), random;
    int rc = DecryptSessionKey(prot, &random);
    prot.zeroEmpty();
    if (rc != 0) return SetMessage(121);
    rc = CTP_VerifyVID(m_hCrypto, reinterpret_cast<char*>(d.szSignCert), d.nSignCertLen, random.m_pData,
                       random.m_nLength, const_cast<char*>(idn ? idn : ""));
    random.zeroEmpty();
    if (rc != 0) return SetMessage(121);
    return 0;
}

int CKestrovanProcessInterface::GetCertKeyRandomData(CBinary& pem, CBinary* out) {
    m_nStatus = 0;
    DropExpired();
    if (!out || !m_hToolkit || EmptyBin(pem) || !VIDRandomUsable()) return SetMessage(208);
    ToolkitBytes pemText(m_hToolkit), der(m_hToolkit);
    if (pemText.Set(pem) != 0 || PEMDecode(m_hToolkit, pemText.get(), der.get()) != 0 || der.empty())
        return SetMessage(208);
    // The random is sealed only to a certificate that passes the server
    // certificate check for the page's origin.
    CBinary derCopy;
    der.CopyTo(derCopy);
    ServerCertCheck check(m_nBindingType, m_szInstallPath);
    const char* origin = EmptyBin(m_binScopeOrigin) ? nullptr : m_binScopeOrigin.m_pData;
    if (check.Verify(derCopy, origin, m_bBindServerCertToOrigin) != 0) return SetMessage(208);
    tagSELCERTDETAIL& d = m_selCertDetail;
    CBinary prot(d.szProtVIDRandom, d.nProtVIDRandomLen), random;
    int rc = DecryptSessionKey(prot, &random);
    prot.zeroEmpty();
    if (rc != 0) return SetMessage(208);
    ToolkitBytes plain(m_hToolkit), sealed(m_hToolkit), text(m_hToolkit);
    rc = plain.Set(random);
    random.zeroEmpty();
    if (rc != 0 || CRYPTAsymEncrypt(m_hToolkit, 2, der.get(), plain.get(), sealed.get()) != 0 || sealed.empty() ||
        Base64Encode(m_hToolkit, sealed.get(), text.get()) != 0 || text.empty())
        return SetMessage(208);
    out->zeroEmpty();
    text.CopyTo(*out);
    return 0;
}

// ---------------------------------------------------------------------------
// Signing commands

namespace {

// The certificates, keys and VID random a command holds while it signs;
// every copy is wiped when it goes.
struct SignInputs {
    CBinary cert, key, kmCert, kmKey, vid;
    ~SignInputs() {
        CBinary* all[] = {&cert, &key, &kmCert, &kmKey, &vid};
        for (CBinary* b : all) b->zeroEmpty();
    }
};

}  // namespace

int CKestrovanProcessInterface::SignContent(int option, CBinary& cert, CBinary& key, const char* data, int length,
                                            CBinary& out) {
    CTP_SetMediaType(m_hCrypto, m_nMediaType);
    FacadeBlock sd;
    int rc = CTP_SignedData(m_hCrypto, option, false, cert.m_pData, cert.m_nLength, key.m_pData, key.m_nLength,
                            const_cast<char*>(data), data ? length : 0, &sd.p, &sd.n, nullptr, nullptr);
    if (rc != 0 || !sd.p || sd.n <= 0) return SetMessage(123);
    out.zeroEmpty();
    out.set(sd.p, sd.n);
    return 0;
}

int CKestrovanProcessInterface::ReturnBase64(const CBinary& der) {
    ToolkitBytes in(m_hToolkit), text(m_hToolkit);
    if (EmptyBin(der) || in.Set(der) != 0 || Base64Encode(m_hToolkit, in.get(), text.get()) != 0 || text.empty())
        return SetMessage(124);
    m_binReturn.zeroEmpty();
    text.CopyTo(m_binReturn);
    return 0;
}

bool CKestrovanProcessInterface::CachedPair(CBinary& cert, CBinary& key) {
    const tagSESSIONINFO& s = m_sessionInfo;
    if (s.nCachedCertLen <= 0 || s.nCachedPriKeyLen <= 0 || !CachedKeyUsable(Now())) return false;
    CBinary prot(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedPriKey)), s.nCachedPriKeyLen);
    int rc = DecryptSessionKey(prot, &key);
    prot.zeroEmpty();
    if (rc != 0) return false;
    cert.zeroEmpty();
    cert.set(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedCert)), s.nCachedCertLen);
    return true;
}

int CKestrovanProcessInterface::CachePair(CBinary& cert, CBinary& key) {
    tagSESSIONINFO& s = m_sessionInfo;
    CBinary prot;
    if (EmptyBin(cert) || cert.m_nLength > static_cast<int>(sizeof s.cachedCert) ||
        EncryptSessionKey(key, &prot) != 0 || prot.m_nLength > static_cast<int>(sizeof s.cachedPriKey)) {
        prot.zeroEmpty();
        return 112;
    }
    secureWipe(s.cachedCert, sizeof s.cachedCert);
    secureWipe(s.cachedPriKey, sizeof s.cachedPriKey);
    memcpy(s.cachedCert, cert.m_pData, static_cast<size_t>(cert.m_nLength));
    s.nCachedCertLen = cert.m_nLength;
    memcpy(s.cachedPriKey, prot.m_pData, static_cast<size_t>(prot.m_nLength));
    s.nCachedPriKeyLen = prot.m_nLength;
    prot.zeroEmpty();
    if (s.szCachedSubjectDN[0] == '\0')
        CopyText(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN, m_selCertDetail.szSubjectDN,
                 sizeof m_selCertDetail.szSubjectDN);
    NoteCachedKey(Now());
    return 0;
}

int CKestrovanProcessInterface::BeginSigning(CBinary& sid) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(sid)) return SetMessage(105);
    return 0;
}

int CKestrovanProcessInterface::PageContent(CBinary& data, bool isBase64, CBinary& content) {
    if (EmptyBin(data) || !isBase64) {
        content = data;
        return 0;
    }
    ToolkitBytes text(m_hToolkit), bytes(m_hToolkit);
    if (text.Set(data) != 0 || Base64Decode(m_hToolkit, text.get(), bytes.get()) != 0 || bytes.empty())
        return SetMessage(133);
    bytes.CopyTo(content);
    return 0;
}

int CKestrovanProcessInterface::SignToBase64(int option, CBinary& cert, CBinary& key, const char* data, int length) {
    CBinary sd;
    int rc = SignContent(option, cert, key, data, length, sd);
    if (rc == 0) rc = ReturnBase64(sd);
    sd.zeroEmpty();
    return rc;
}

int CKestrovanProcessInterface::SignedData(CBinary& sid, int mode, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    if (mode == 0) {
        // Only a key cached for this scope within its lifetime serves.
        if (!CachedPair(in.cert, in.key)) return SetMessage(119);
    } else if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) {
        return SetMessage(106);
    }
    CBinary sd;
    int rc = SignContent(2, in.cert, in.key, data.m_pData, data.m_nLength, sd);
    if (rc != 0) return rc;
    if (mode == 1) {
        ResetSession(sid.m_pData, sid.m_nLength);
        if (CachePair(in.cert, in.key) != 0) {
            sd.zeroEmpty();
            return m_nStatus = 112;
        }
    }
    rc = ReturnFrame(20, sd.m_pData, sd.m_nLength);
    sd.zeroEmpty();
    if (rc != 0) return SetMessage(rc);
    return m_nStatus = 0;
}

int CKestrovanProcessInterface::NS_SignedData(CBinary& sid, CBinary& data, bool isBase64) {
    if (int rc = BeginSigning(sid)) return rc;
    CBinary content;
    if (int rc = PageContent(data, isBase64, content)) return rc;
    SignInputs in;
    if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) {
        content.zeroEmpty();
        return SetMessage(106);
    }
    m_binNSSerialNum.zeroEmpty();
    Store(m_binNSSerialNum, m_selCertDetail.szSerialNo);
    const int rc = SignToBase64(m_nCMSOption, in.cert, in.key, content.m_pData, content.m_nLength);
    content.zeroEmpty();
    return rc;
}

int CKestrovanProcessInterface::SignedData_CertAndKeyOption(CBinary& sid, int option, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    bool chosen = false;  // certificate and key taken without the dialog
    bool memoryDialog = false;
    if (option == 0 || option == 2) {
        const tagSESSIONINFO& s = m_sessionInfo;
        if (s.nCachedCertLen <= 0 || s.nCachedPriKeyLen <= 0 || !CachedKeyUsable(Now())) return SetMessage(119);
        if (CachedPair(in.cert, in.key)) {
            // The cached pair becomes the memory pair, within the cache's
            // scope and lifetime.
            DropMemoryCert();
            m_binMemCert.set(in.cert.m_pData, in.cert.m_nLength);
            m_binMemPriKey.set(reinterpret_cast<char*>(const_cast<unsigned char*>(s.cachedPriKey)),
                               s.nCachedPriKeyLen);
            m_binMemOrigin = m_binCacheOrigin;
            m_binMemScopeID = m_binCacheSessionID;
            m_tMemTime = m_tCacheTime;
            if (option == 2) {
                chosen = true;
            } else {
                in.cert.zeroEmpty();
                in.key.zeroEmpty();
                memoryDialog = true;
            }
        }
    } else if (option == 3) {
        memoryDialog = MemoryCertUsable();
    } else if (option == 4 && MemoryCertUsable()) {
        // The memory pair, when it serves this scope; else the dialog.
        if (DecryptSessionKey(m_binMemPriKey, &in.key) == 0) {
            in.cert.set(m_binMemCert.m_pData, m_binMemCert.m_nLength);
            chosen = true;
        }
    }
    if (!chosen && SelectCert(memoryDialog, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0)
        return SetMessage(106);
    return SignToBase64(2, in.cert, in.key, data.m_pData, data.m_nLength);
}

int CKestrovanProcessInterface::SignedData_PKCS7(bool memoryCert, bool, CBinary& data) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(data)) return SetMessage(105);
    SignInputs in;
    if (memoryCert && MemoryCertUsable()) {
        if (DecryptSessionKey(m_binMemPriKey, &in.key) != 0) return m_nStatus = 119;
        in.cert.set(m_binMemCert.m_pData, m_binMemCert.m_nLength);
    } else if (SelectCert(memoryCert, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) {
        return SetMessage(106);
    }
    return SignToBase64(2, in.cert, in.key, data.m_pData, data.m_nLength);
}

int CKestrovanProcessInterface::SignedData2(CBinary& sid, CBinary& data, CBinary& extra) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) return SetMessage(106);
    FacadeBlock text;
    if (EmptyBin(data) || CTP_Base64Encode(m_hCrypto, data.m_pData, data.m_nLength, &text.p, &text.n) != 0 ||
        !text.p || text.n <= 0)
        return SetMessage(124);
    CBinary content(text.p, text.n);
    content += const_cast<char*>("&");
    content += extra;
    const int rc = SignToBase64(2, in.cert, in.key, content.m_pData, content.m_nLength);
    content.zeroEmpty();
    return rc;
}

int CKestrovanProcessInterface::EncryptedSignData(CBinary& sid, int mode, CBinary& data) {
    if (int rc = BeginSigning(sid)) return rc;
    SignInputs in;
    const tagSESSIONINFO& s = m_sessionInfo;
    const bool cached = mode == 0 && s.nCachedCertLen > 0 && s.nCachedPriKeyLen > 0 && CachedKeyUsable(Now());
    if (cached) {
        if (!CachedPair(in.cert, in.key)) return SetMessage(119);
    } else if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) {
        return m_nStatus = 106;
    }
    CBinary sd;
    int rc = SignContent(2, in.cert, in.key, data.m_pData, data.m_nLength, sd);
    if (rc != 0) return rc;
    FrameBlock body(m_pGenContent);
    rc = m_pGenContent->MakeSignContentInfo(sd.m_pData, sd.m_nLength, in.vid.m_pData, in.vid.m_nLength, &body.p,
                                            &body.n);
    sd.zeroEmpty();
    if (rc != 0 || !body.p) return SetMessage(107);
    if (mode == 1) {
        // Cached beside the session's key pairs, which stay.
        secureWipe(m_sessionInfo.sid, sizeof m_sessionInfo.sid);
        memcpy(m_sessionInfo.sid, sid.m_pData,
               std::min(static_cast<size_t>(sid.m_nLength), sizeof m_sessionInfo.sid - 1));
        if (CachePair(in.cert, in.key) != 0) return m_nStatus = 112;
    }
    if (!SessionInScope() || s.nKeyALen <= 0 || s.nIvALen <= 0) return SetMessage(119);
    FacadeBlock cipher;
    if (CTP_EncryptData(m_hCrypto, 64, false, reinterpret_cast<char*>(const_cast<unsigned char*>(s.keyA)), s.nKeyALen,
                        reinterpret_cast<char*>(const_cast<unsigned char*>(s.ivA)), s.nIvALen, body.p, body.n,
                        &cipher.p, &cipher.n) != 0 ||
        !cipher.p)
        return SetMessage(113);
    if (ReturnFrame(1, cipher.p, cipher.n) != 0) return SetMessage(107);
    return m_nStatus = 0;
}

int CKestrovanProcessInterface::EnvelopSigned(CBinary& sid, const char* content, int length, CBinary& cert,
                                              CBinary& key, CBinary& vid, bool bodyMessage) {
    CBinary sd;
    int rc = SignContent(2, cert, key, content, length, sd);
    if (rc != 0) return rc;
    FrameBlock body(m_pGenContent);
    rc = m_pGenContent->MakeSignContentInfo(sd.m_pData, sd.m_nLength, vid.m_pData, vid.m_nLength, &body.p, &body.n);
    sd.zeroEmpty();
    if (rc != 0 || !body.p) return bodyMessage ? SetMessage(107) : (m_nStatus = 107);
    if (CTP_SetSeverCert(m_hCrypto, true, m_binServerCert.m_pData, m_binServerCert.m_nLength) != 0)
        return SetMessage(102);
    // The sign body with the VID random goes only to a server certificate
    // that passes the check for the page's origin.
    if (CheckServerCert() != 0) return m_nStatus;
    FacadeBlock envelope;
    if (CTP_EnvelopedData(m_hCrypto, 0, false, body.p, body.n, &envelope.p, &envelope.n) != 0 || !envelope.p)
        return SetMessage(113);
    ResetSession(sid.m_pData, sid.m_nLength);
    tagSESSIONINFO& s = m_sessionInfo;
    CopyText(s.szCachedSubjectDN, sizeof s.szCachedSubjectDN, m_selCertDetail.szSubjectDN,
             sizeof m_selCertDetail.szSubjectDN);
    if (!EmptyBin(cert) && cert.m_nLength <= static_cast<int>(sizeof s.cachedCert)) {
        memcpy(s.cachedCert, cert.m_pData, static_cast<size_t>(cert.m_nLength));
        s.nCachedCertLen = cert.m_nLength;
    }
    FrameBlock frame(m_pGenContent);
    if (m_pGenContent->MakeContentInfo(23, envelope.p, envelope.n, &frame.p, &frame.n) != 0 || !frame.p)
        return SetMessage(107);
    CBinary env(envelope.p, envelope.n);
    rc = MakeKeyIV(env, m_sessionInfo);
    env.empty();
    if (rc != 0) return m_nStatus;
    // A key that cannot be protected is not cached; the new record keeps
    // its sid, certificate, subject DN and pairs.
    if (!EmptyBin(key) && CachePair(cert, key) != 0) {
        secureWipe(m_sessionInfo.cachedPriKey, sizeof m_sessionInfo.cachedPriKey);
        m_sessionInfo.nCachedPriKeyLen = 0;
        return m_nStatus = 112;
    }
    m_binReturn.zeroEmpty();
    m_binReturn.set(frame.p, frame.n);
    return m_nStatus = 0;
}

int CKestrovanProcessInterface::EnvelopedSignData(CBinary& sid, CBinary& data) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid)) return SetMessage(105);
    SignInputs in;
    if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) return SetMessage(106);
    return EnvelopSigned(sid, data.m_pData, data.m_nLength, in.cert, in.key, in.vid, true);
}

int CKestrovanProcessInterface::GetMACAddress(bool dashed, int size, char* out, int* outLen) {
    if (!out || !outLen || size < 1) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    char buffer[1024];
    memset(buffer, 0, sizeof buffer);
    struct ifconf conf;
    conf.ifc_len = static_cast<int>(sizeof buffer);
    conf.ifc_buf = buffer;
    if (ioctl(fd, SIOCGIFCONF, &conf) != 0) {
        close(fd);
        return -1;
    }
    const int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    const struct ifreq* entries = reinterpret_cast<const struct ifreq*>(buffer);
    bool found = false;
    unsigned char mac[6] = {0};
    for (int i = 0; i < count && !found; ++i) {
        struct ifreq req;
        memset(&req, 0, sizeof req);
        memcpy(req.ifr_name, entries[i].ifr_name, strnlen(entries[i].ifr_name, 14));
        if (ioctl(fd, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_LOOPBACK)) continue;
        if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) continue;
        memcpy(mac, req.ifr_hwaddr.sa_data, 6);
        found = true;
    }
    close(fd);
    if (!found) return -1;
    char text[32];
    snprintf(text, sizeof text, dashed ? "%02x-%02x-%02x-%02x-%02x-%02x" : "%02x%02x%02x%02x%02x%02x", mac[0], mac[1],
             mac[2], mac[3], mac[4], mac[5]);
    const size_t n = strlen(text);
    if (n > static_cast<size_t>(size) - 1) return -1;
    memcpy(out, text, n + 1);
    *outLen = static_cast<int>(n);
    return 0;
}

int CKestrovanProcessInterface::Login(CBinary& sid, CBinary& data) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid)) return SetMessage(105);
    // The login text binds the data to the hardware address; without an
    // address the text keeps its form with an empty address, so the data
    // is still signed.
    char mac[1024];
    int macLen = 0;
    if (GetMACAddress(true, static_cast<int>(sizeof mac), mac, &macLen) != 0) macLen = 0;
    mac[macLen] = '\0';
    std::string content = "macaddr=";
    content.append(mac, static_cast<size_t>(macLen));
    content += "&";
    if (!EmptyBin(data)) content.append(data.m_pData, strnlen(data.m_pData, static_cast<size_t>(data.m_nLength)));
    SignInputs in;
    int rc = SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0 ? SetMessage(106) : 0;
    if (rc == 0)
        rc = EnvelopSigned(sid, content.data(), static_cast<int>(content.size()), in.cert, in.key, in.vid, false);
    secureWipe(&content[0], content.size());
    return rc;
}

int CKestrovanProcessInterface::LoginWithEncCert(CBinary& sid, CBinary& data) {
    m_nStatus = 0;
    DropExpired();
    if (CheckInitState() != 0) return SetMessage(100);
    if (EmptyBin(m_binServerCert)) return m_nStatus = 100;
    if (EmptyBin(sid)) return SetMessage(105);
    // The data argument is what gets signed; signing nothing would report
    // a login over no data as success.
    if (EmptyBin(data)) return SetMessage(105);
    m_bEncCertLogin = true;
    SignInputs in;
    if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) return SetMessage(106);
    return EnvelopSigned(sid, data.m_pData, data.m_nLength, in.cert, in.key, in.vid, false);
}

int CKestrovanProcessInterface::NS_SignedDataWithVIDCheck(CBinary& sid, CBinary& data, CBinary& idn, bool isBase64) {
    if (int rc = BeginSigning(sid)) return rc;
    if (EmptyBin(data)) return SetMessage(105);
    CBinary content;
    if (int rc = PageContent(data, isBase64, content)) return rc;
    SignInputs in;
    if (SelectCert(false, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid) != 0) {
        content.zeroEmpty();
        return SetMessage(106);
    }
    Store(m_binNSSerialNum, m_selCertDetail.szSerialNo);
    std::string id = EmptyBin(idn) ? std::string() : std::string(idn.m_pData, static_cast<size_t>(idn.m_nLength));
    int rc = CTP_VerifyVID(m_hCrypto, in.cert.m_pData, in.cert.m_nLength, in.vid.m_pData, in.vid.m_nLength, &id[0]);
    secureWipe(&id[0], id.size());
    if (rc != 0) {
        content.zeroEmpty();
        return SetMessage(121);
    }
    CBinary sd;
    rc = SignContent(2, in.cert, in.key, content.m_pData, content.m_nLength, sd);
    content.zeroEmpty();
    if (rc != 0) return rc;
    rc = ReturnFrame(20, sd.m_pData, sd.m_nLength);
    sd.zeroEmpty();
    if (rc != 0) return SetMessage(rc);
    return m_nStatus = 0;
}
