#include "KestrovanInterface.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KestrovanProcessAPI.h"
#include "SecureWipe.h"

namespace {

const char kCertCNSuffix[] = ",ou=TW_PKI,o=Tarnwick,c=KR";

// A buffer's content as the library's text argument: never null.
char* Text(CBinary& b) { return b.m_pData ? b.m_pData : const_cast<char*>(""); }

// The names SetProperty passes on as numbers and as texts.
const char* const kNumberProperties[] = {"Focus", "PasswordLockCount", "USIMServerPort", "PhoneSignOrgView",
                                         "USIMRAONSiteCode"};
const char* const kTextProperties[] = {"PrivateCertO",   "TokenInstallURL",   "IssuerDN",       "SubjectDN",
                                       "USIMServerIP",   "USIMSiteDomainURL", "USIMInstallURL", "SetExtraPrivatePath"};

int DecimalOf(const char* text) {
    if (!text) return 0;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno != 0 || v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

}  // namespace

CKestrovanInterface::CKestrovanInterface()
    : m_nArgc(0),
      m_ppArgv(nullptr),
      m_pProcessContext(nullptr),
      m_pfnShowCert(nullptr),
      m_pShowCertUser(nullptr),
      m_nLanguageType(0),
      m_nLibraryLanguage(0) {}

CKestrovanInterface::~CKestrovanInterface() {
    m_binyReturnData.zeroEmpty();
    m_binySessionID.zeroEmpty();
}

// ---- Scope and result -------------------------------------------------------

void CKestrovanInterface::SetRequestScope(const std::string& origin, const std::string& sessionID) {
    m_strOrigin = origin;
    m_strSessionID = sessionID;
}

int CKestrovanInterface::enterScope() {
    // Without a context the command itself answers the library's code for it.
    if (!m_pProcessContext) return 0;
    return KVP_SetRequestScope(m_pProcessContext, const_cast<char*>(m_strOrigin.c_str()),
                               const_cast<char*>(m_strSessionID.c_str()));
}

int CKestrovanInterface::EndScope(const std::string& origin, const std::string& sessionID) {
    if (!m_pProcessContext) return 0;
    if (origin.empty() && sessionID.empty()) return KVP_EndScope(m_pProcessContext, nullptr, nullptr);
    return KVP_EndScope(m_pProcessContext, const_cast<char*>(origin.c_str()), const_cast<char*>(sessionID.c_str()));
}

void* CKestrovanInterface::BeginServerCertCheck(CBinary& pem) {
    if (!m_pProcessContext || enterScope() != 0) return nullptr;
    void* check = nullptr;
    if (KVP_ServerCertCheckBegin(m_pProcessContext, pem.m_nLength > 0 ? pem.m_pData : nullptr, pem.m_nLength,
                                 &check) != 0)
        return nullptr;
    return check;
}

void CKestrovanInterface::RunServerCertCheck(void* check) {
    if (check) KVP_ServerCertCheckRun(check);
}

void CKestrovanInterface::HoldServerCertCheck(void* check) {
    if (m_pProcessContext)
        KVP_ServerCertCheckHold(m_pProcessContext, check);
    else
        DropServerCertCheck(check);
}

void CKestrovanInterface::DropServerCertCheck(void* check) {
    if (check) KVP_ServerCertCheckHold(nullptr, check);
}

void CKestrovanInterface::fetchReturnData() {
    m_binyReturnData.zeroEmpty();
    char* out = nullptr;
    int len = 0;
    if (KVP_GetReturnData(m_pProcessContext, &out, &len) == 0 && out) {
        if (len > 0) m_binyReturnData.set(out, len);
    }
    if (out) KVP_MemFree(m_pProcessContext, reinterpret_cast<void**>(&out));
}

void CKestrovanInterface::UnInit() {
    if (m_pProcessContext) KVP_UnInit(m_pProcessContext);
    m_pProcessContext = nullptr;
    m_binyReturnData.zeroEmpty();
}

void CKestrovanInterface::SetShowCertStandIn(ShowCertStandIn fn, void* user) {
    m_pfnShowCert = fn;
    m_pShowCertUser = user;
}

// ---- Lifecycle and dialog -------------------------------------------------------

int CKestrovanInterface::ShowCertFor(void* owner, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                                     void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    if (!owner) return 1001;
    return static_cast<CKestrovanInterface*>(owner)->ShowCert(memoryCert, init, load, reserved, extra, out);
}

int CKestrovanInterface::InitQT() {
    KVP_InitQT(&m_pProcessContext, m_nArgc, m_ppArgv);
    return 0;
}

int CKestrovanInterface::ShowCert(bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                                  tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    tagREQUESTORIGIN origin;
    memset(&origin, 0, sizeof origin);
    if (!reserved) {
        // The dialog tells the user which page asks.
        origin.nSize = static_cast<int>(sizeof origin);
        strncpy(origin.szOrigin, m_strOrigin.c_str(), sizeof origin.szOrigin - 1);
        reserved = &origin;
    }
    // The page's windows share one language, whoever opens them.
    if (init) init->nLanguage = m_nLanguageType;
    if (m_pfnShowCert) return m_pfnShowCert(m_pShowCertUser, memoryCert, init, load, reserved, extra, out);
    int rc = enterScope();
    if (rc != 0) return rc;
    // The library is (re)initialised for the dialog; its answer is not needed.
    KVP_Init(m_pProcessContext, kSymAlgSeed, kHashSha256, Text(m_binyInstallPath));
    return KVP_ShowCert(m_pProcessContext, memoryCert, init, load, reserved, extra, out);
}

int CKestrovanInterface::initCommon(CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                                    int keyStroke) {
    int rc = enterScope();
    if (rc != 0) return rc;
    rc = KVP_Init(m_pProcessContext, a, kHashSha256, Text(m_binyInstallPath));
    if (rc == 0) rc = KVP_SetServerCert(m_pProcessContext, serverCert.m_pData, serverCert.m_nLength);
    if (rc == 0) rc = KVP_SetPropertyN(m_pProcessContext, const_cast<char*>("LoadCAType"), caType);
    if (rc == 0) rc = KVP_SetPropertyS(m_pProcessContext, const_cast<char*>("ValidOID"), Text(oid));
    if (rc == 0) rc = KVP_SetPropertyN(m_pProcessContext, const_cast<char*>("LoadType"), loadType);
    if (rc == 0) rc = KVP_SetPropertyN(m_pProcessContext, const_cast<char*>("KeyStroke"), keyStroke);
    return rc;
}

int CKestrovanInterface::Init(CBinary&, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                              int keyStroke, CBinary& logo) {
    int rc = initCommon(serverCert, a, caType, oid, loadType, keyStroke);
    if (rc == 0) rc = KVP_SetPropertyS(m_pProcessContext, const_cast<char*>("LogoURL"), Text(logo));
    return rc;
}

int CKestrovanInterface::InitAdd(CBinary&, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                                 int keyStroke, int phoneType) {
    int rc = initCommon(serverCert, a, caType, oid, loadType, keyStroke);
    if (rc == 0) rc = KVP_SetPropertyN(m_pProcessContext, const_cast<char*>("PhoneType"), phoneType);
    return rc;
}

// ---- Bridge calls of one shape -----------------------------------------------

#define QX_PL(b) (b).m_pData, (b).m_nLength
#define QX_UNPACK(...) __VA_ARGS__
#define QX_BRIDGE_DEFINE(method, fn, params, args)        \
    int CKestrovanInterface::method params {              \
        int rc = enterScope();                            \
        if (rc == 0) rc = fn(m_pProcessContext, QX_UNPACK args); \
        fetchReturnData();                                \
        return rc;                                        \
    }
QX_BRIDGE_CALLS(QX_BRIDGE_DEFINE)
#undef QX_BRIDGE_DEFINE
#undef QX_UNPACK
#undef QX_PL

// ---- Direct calls -------------------------------------------------------------

int CKestrovanInterface::SetSessionID(CBinary& sid) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_SetSessionID(m_pProcessContext, sid.m_pData, sid.m_nLength);
}

int CKestrovanInterface::CheckCreateSession(CBinary& sid) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_CheckCreateSession(m_pProcessContext, sid.m_pData, sid.m_nLength);
}

int CKestrovanInterface::isValidCertVID(CBinary& idn) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_isVerifyVID(m_pProcessContext, Text(idn));
}

int CKestrovanInterface::SetCertAndPriekey(CBinary& cert, CBinary& key) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_SetCertAndPrikey(m_pProcessContext, cert.m_pData, cert.m_nLength, key.m_pData,
                                               key.m_nLength);
}

int CKestrovanInterface::GetSelectCertInfo() {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_GetSelectCertInfo(m_pProcessContext);
}

int CKestrovanInterface::GetCertRandom(CBinary& cert, CBinary& out) {
    int rc = enterScope();
    if (rc != 0) return rc;
    char* block = nullptr;
    int len = 0;
    rc = KVP_GetCertKeyRandom(m_pProcessContext, cert.m_pData, cert.m_nLength, &block, &len);
    if (rc == 0 && block && len > 0) out.set(block, len);
    if (block) KVP_MemFree(m_pProcessContext, reinterpret_cast<void**>(&block));
    return rc;
}

void CKestrovanInterface::GetCertInfo(CBinary& name, CBinary& out) {
    if (enterScope() != 0) return;
    char* block = nullptr;
    int len = 0;
    KVP_GetCertInfo(m_pProcessContext, Text(name), &block, &len);
    if (block && len > 0) out.set(block, len);
    if (block) KVP_MemFree(m_pProcessContext, reinterpret_cast<void**>(&block));
}

int CKestrovanInterface::NS_GetCertSerialNum() {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_NS_GetCertSerialNum(m_pProcessContext);
}

// ---- Property setters ---------------------------------------------------------

int CKestrovanInterface::setN(const char* name, int value) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_SetPropertyN(m_pProcessContext, const_cast<char*>(name), value);
}

int CKestrovanInterface::setS(const char* name, const char* value) {
    int rc = enterScope();
    return rc != 0 ? rc
                   : KVP_SetPropertyS(m_pProcessContext, const_cast<char*>(name), const_cast<char*>(value ? value : ""));
}

void CKestrovanInterface::InitSessionURL(CBinary& url) {
    if (enterScope() == 0) KVP_InitSessionURL(m_pProcessContext, Text(url));
}

void CKestrovanInterface::SetInitOption(int toolTip, int expiredHide) {
    if (setN("ToolTip", toolTip) == 0) setN("ExpiredHide", expiredHide);
}

void CKestrovanInterface::SetPhoneCertOpt(int n) { setN("PhoneType", n); }

void CKestrovanInterface::SetMobileKeyURL(CBinary& url) { setS("MobileKeyURL", Text(url)); }

int CKestrovanInterface::VersionNumber(const char* text, int len) {
    if (!text || len <= 0 || len > 39) return 0;
    char digits[40] = {0};
    int n = 0;
    for (int i = 0; i < len; ++i) {
        char c = text[i];
        if (c == ' ' || c == ',' || c == '.') continue;
        if (c < '0' || c > '9') return 0;
        digits[n++] = c;
    }
    return n == 0 ? 0 : DecimalOf(digits);
}

void CKestrovanInterface::UbiKeyInit(CBinary& version, CBinary& popup, CBinary& channel, CBinary& keyboard) {
    if (setN("UbiKeyVersion", VersionNumber(version.m_pData, version.m_nLength)) != 0) return;
    if (setS("UbiKeyPopupURL", Text(popup)) != 0) return;
    if (setS("UbiKeyChannelURL", Text(channel)) != 0) return;
    setS("UbiKeyKeyboard", Text(keyboard));
}

int CKestrovanInterface::LanguageType(int n) {
    switch (n) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 1;
    case -1:
        return 0;
    default:
        return n;
    }
}

void CKestrovanInterface::SetLanguageOption(int n) {
    m_nLanguageType = LanguageType(n);
    m_nLibraryLanguage = setN("LanguageType", m_nLanguageType) == 0 ? m_nLanguageType : kLanguageUnknown;
}

void CKestrovanInterface::SetPageLanguage(int type) {
    m_nLanguageType = type;
    if (type == m_nLibraryLanguage) return;
    m_nLibraryLanguage = setN("LanguageType", type) == 0 ? type : kLanguageUnknown;
}

void CKestrovanInterface::SetEnableMediaType(int n) { setN("EnableMediaType", n); }

void CKestrovanInterface::SetVirtualKeyPad(bool enable, CBinary& url) {
    if (enable) setS("VirtualKeyPadURL", Text(url));
}

void CKestrovanInterface::SetTokenOption(int n) { setN("TokenType", n); }

void CKestrovanInterface::SetGlobalSessionID(CBinary& sid) {
    if (enterScope() == 0) KVP_SetGlobalSessionID(m_pProcessContext, sid.m_pData, sid.m_nLength);
}

void CKestrovanInterface::SetProperty(CBinary& name, CBinary& value) {
    const char* n = Text(name);
    for (const char* p : kNumberProperties) {
        if (strcasecmp(n, p) == 0) {
            setN(p, DecimalOf(Text(value)));
            return;
        }
    }
    for (const char* p : kTextProperties) {
        if (strcasecmp(n, p) == 0) {
            setS(p, Text(value));
            return;
        }
    }
    if (strcasecmp(n, "ReplaceIsserName") == 0) setS("ReplaceIssuerName", Text(value));
}

void CKestrovanInterface::SetProperty2(CBinary&, CBinary& a, CBinary& b) {
    if (enterScope() == 0)
        KVP_SetProperty2(m_pProcessContext, const_cast<char*>("PrivateCertCNName"), Text(a), Text(b));
}

void CKestrovanInterface::SetCertCN(CBinary& cn) {
    if (!cn.m_pData || cn.m_nLength <= 0 || !*cn.m_pData) return;
    if (strstr(cn.m_pData, "cn=")) {
        setS("SubjectDN", cn.m_pData);
        return;
    }
    char dn[kMaxCertCN + 1];
    snprintf(dn, sizeof dn, "cn=%s%s", cn.m_pData, kCertCNSuffix);
    setS("SubjectDN", dn);
}

void CKestrovanInterface::SetCertManageOption(int, int) {}

void CKestrovanInterface::SetCharset(int) {}

// ---- Logout and the operations that do nothing --------------------------------

void CKestrovanInterface::Logout(CBinary&) {
    // Only the calling page's state goes; the context serves the others.
    if (m_pProcessContext && !m_strOrigin.empty()) EndScope(m_strOrigin, m_strSessionID);
    m_binyReturnData.zeroEmpty();
}

#define QX_BRIDGE_DEFINE_NOOP(method) \
    int CKestrovanInterface::method() { return 0; }
QX_BRIDGE_NOOPS(QX_BRIDGE_DEFINE_NOOP)
#undef QX_BRIDGE_DEFINE_NOOP
