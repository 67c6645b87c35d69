#include "KestrovanProcessInterface.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "GenKey.h"
#include "LibFile.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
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
      m_bEncCertLogin(false),
      m_tCacheTime(0),
      m_nKeyCacheMinutes(5) {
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
        ToolkitBytes random(m_hToolkit);
        int rc = CRYPTGenRandom(m_hToolkit, 32, random.get());
        if (rc != 0 || random.length() != 32) return m_nStatus = 1028;
        random.CopyTo(m_binGuardRandom);
    }
    return m_nStatus;
}

void CKestrovanProcessInterface::UnInitalize() {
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
    };
    for (CBinary* b : buffers) b->zeroEmpty();
    secureWipe(&m_sessionInfo, sizeof m_sessionInfo);
    m_tCacheTime = 0;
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
    m_nStatus = (s.nKeyALen > 0 && s.nIvALen > 0 && s.nKeyBLen == 0 && s.nIvBLen == 0) ? 0 : 137;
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
        const time_t now = time(nullptr);
        const bool expired = m_nKeyCacheMinutes <= 0 || now < m_tCacheTime ||
                             now - m_tCacheTime >= static_cast<time_t>(m_nKeyCacheMinutes) * 60;
        if (m_tCacheTime != 0 && expired) DropCachedKey();
        return 0;
    }
    if (!origin || !*origin) return m_nStatus = 105;
    const bool cacheMatches = SameText(m_binCacheOrigin, origin) &&
                              (!sessionID || SameText(m_binCacheSessionID, sessionID));
    if (cacheMatches) DropCachedKey();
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
}
