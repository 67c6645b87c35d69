/*
 * Passes the commands of many pages to the KVP_ library over one process context. SetRequestScope
 * notes which page is calling, and enterScope names that page to the library before a command's
 * own call. The bridge commands, generated from a table, leave the library's output in
 * m_binyReturnData, while the direct calls answer with a code or fill the caller's buffer.
 * Property setters go through setN and setS. When the library refuses a text, noteKept words the
 * refusal and TakeRefusal hands it over once.
 */
#include "KestrovanInterface.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AgentLog.h"
#include "KV4NPSession.h"
#include "KestrovanProcessAPI.h"
#include "SecureWipe.h"

namespace {

// Completes the DN that SetCertCN builds from a bare name.
const char kCertCNSuffix[] = ",ou=TW_PKI,o=Tarnwick,c=KR";

// The longest reason the log takes from the library.
const size_t kMaxReason = 1024;

// Text for one log line: control characters become blanks, at most max bytes.
std::string OneLine(const char* text, size_t length, size_t max) {
    std::string line(text, length < max ? length : max);
    // The cast keeps bytes from 0x80 up as they are; where char is signed they would compare below
    // 0x20, and UTF-8 text would turn into blanks.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

// A buffer's content as the library's text argument: never null.
char* Text(CBinary& b) { return b.m_pData ? b.m_pData : const_cast<char*>(""); }

// A negative length counts as 0 here, because converting it to size_t would give a huge size.
size_t Bytes(const CBinary& b) { return b.m_pData && b.m_nLength > 0 ? static_cast<size_t>(b.m_nLength) : 0; }

// The names SetProperty passes on as numbers and as texts.
const char* const kNumberProperties[] = {"Focus", "PasswordLockCount", "USIMServerPort", "PhoneSignOrgView",
                                         "USIMRAONSiteCode"};
const char* const kTextProperties[] = {"PrivateCertO",   "TokenInstallURL",   "IssuerDN",       "SubjectDN",
                                       "USIMServerIP",   "USIMSiteDomainURL", "USIMInstallURL", "SetExtraPrivatePath"};

// Reads leading digits and gives 0 for null, for text without digits and for values outside int:
// "12abc" gives 12, "2147483648" gives 0. errno is cleared first because strtol sets it on
// overflow but does not reset it on success.
int DecimalOf(const char* text) {
    if (!text) return 0;
    errno = 0;
    long v = strtol(text, nullptr, 10);
    if (errno != 0 || v > INT_MAX || v < INT_MIN) return 0;
    return static_cast<int>(v);
}

}  // namespace

// Both language fields start at 0, so a first SetPageLanguage(0) finds nothing to change and makes
// no library call. The context stays null until InitQT.
CKestrovanInterface::CKestrovanInterface()
    : m_nArgc(0),
      m_ppArgv(nullptr),
      m_pProcessContext(nullptr),
      m_bPageLoggedOut(false),
      m_pfnShowCert(nullptr),
      m_pShowCertUser(nullptr),
      m_nLanguageType(0),
      m_nLibraryLanguage(0) {}

// Wipes the two buffers only; the process context is released by UnInit, which has to be called
// separately.
CKestrovanInterface::~CKestrovanInterface() {
    m_binyReturnData.zeroEmpty();
    m_binySessionID.zeroEmpty();
}

// ---- Scope and result -------------------------------------------------------

void CKestrovanInterface::SetRequestScope(const std::string& origin, const std::string& sessionID) {
    // Only notes the page; the library hears of it at the next enterScope. The logged-out flag is
    // looked up afresh for each page, so one page's Logout does not mark another.
    m_strOrigin = origin;
    m_strSessionID = sessionID;
    m_bPageLoggedOut = m_loggedOut.Contains(origin, sessionID);
}

// Called before each command's own library call, since the context is shared and may still be set
// to another page. A nonzero code ends the command before that call.
int CKestrovanInterface::enterScope() {
    // Without a context the command itself answers the library's code for it.
    if (!context()) return 0;
    return KVP_SetRequestScope(context(), const_cast<char*>(m_strOrigin.c_str()),
                               const_cast<char*>(m_strSessionID.c_str()));
}

// Two empty names go to the library as null pointers. If only one is empty, both go as texts, so a
// page with an origin but no session ID is still named by its origin.
int CKestrovanInterface::EndScope(const std::string& origin, const std::string& sessionID) {
    if (!m_pProcessContext) return 0;
    if (origin.empty() && sessionID.empty()) return KVP_EndScope(m_pProcessContext, nullptr, nullptr);
    return KVP_EndScope(m_pProcessContext, const_cast<char*>(origin.c_str()), const_cast<char*>(sessionID.c_str()));
}

// First step of a check made ahead of its command: Begin creates it in the page's scope,
// RunServerCertCheck carries it out, and HoldServerCertCheck hands it to the library for the
// command that follows. Null means there is no check to run, because the context is absent or the
// scope or the library's begin call failed. A check that was begun must end in Hold or Drop.
void* CKestrovanInterface::BeginServerCertCheck(CBinary& pem) {
    if (!context() || enterScope() != 0) return nullptr;
    void* check = nullptr;
    if (KVP_ServerCertCheckBegin(context(), pem.m_nLength > 0 ? pem.m_pData : nullptr, pem.m_nLength,
                                 &check) != 0)
        return nullptr;
    return check;
}

// Uses the check alone, with no scope, context or member of this object, unlike Begin and Hold.
void CKestrovanInterface::RunServerCertCheck(void* check) {
    if (check) KVP_ServerCertCheckRun(check);
}

// Takes the check over on both paths: without a context it is dropped, so the caller must not use
// it afterwards.
void CKestrovanInterface::HoldServerCertCheck(void* check) {
    if (context())
        KVP_ServerCertCheckHold(context(), check);
    else
        DropServerCertCheck(check);
}

// The library's Hold call with a null context is what lets a check go.
void CKestrovanInterface::DropServerCertCheck(void* check) {
    if (check) KVP_ServerCertCheckHold(nullptr, check);
}

// The old data is wiped first, so when the library has nothing to give, the output of an earlier
// command, perhaps another page's, does not remain. rc serves only the log line.
void CKestrovanInterface::fetchReturnData(int rc) {
    m_binyReturnData.zeroEmpty();
    char* out = nullptr;
    int len = 0;
    if (KVP_GetReturnData(context(), &out, &len) == 0 && out) {
        if (len > 0) m_binyReturnData.set(out, len);
    }
    // Tested apart from the result and the length, so a block handed out with a failure or with
    // length 0 is released too.
    if (out) KVP_MemFree(context(), reinterpret_cast<void**>(&out));
    logReason(rc);
}

// What the library knows beyond its message (why a server certificate was
// refused, say) goes to the log with the page's origin, never to the page.
void CKestrovanInterface::logReason(int rc) {
    // Origin and reason both pass through OneLine, so a line break in either cannot start a log
    // line of its own.
    char* out = nullptr;
    int len = 0;
    if (KVP_TakeReason(context(), &out, &len) == 0 && out && len > 0) {
        const std::string origin = OneLine(m_strOrigin.data(), m_strOrigin.size(), kMaxReason);
        const std::string reason = OneLine(out, static_cast<size_t>(len), kMaxReason);
        KV_LOG("ERROR", "page %s, code %d: %s", origin.c_str(), rc, reason.c_str());
    }
    if (out) KVP_MemFree(context(), reinterpret_cast<void**>(&out));
}

// The pointer is cleared after the release, which makes a second UnInit or a later EndScope do
// nothing with the library.
void CKestrovanInterface::UnInit() {
    if (m_pProcessContext) KVP_UnInit(m_pProcessContext);
    m_pProcessContext = nullptr;
    m_binyReturnData.zeroEmpty();
}

// While a function is set here, ShowCert calls it in place of the library's window and neither
// enters the scope nor initialises the library.
void CKestrovanInterface::SetShowCertStandIn(ShowCertStandIn fn, void* user) {
    m_pfnShowCert = fn;
    m_pShowCertUser = user;
}

// ---- Lifecycle and dialog -------------------------------------------------------

int CKestrovanInterface::ShowCertFor(void* owner, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                                     void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    // Has the shape of the adapters' ShowCertCall. The owner must be a CKestrovanInterface passed
    // as void*, since the cast cannot check it.
    if (!owner) return 1001;
    return static_cast<CKestrovanInterface*>(owner)->ShowCert(memoryCert, init, load, reserved, extra, out);
}

// Fills m_pProcessContext. The library's result is not passed on: the answer is 0 in every case.
int CKestrovanInterface::InitQT() {
    KVP_InitQT(&m_pProcessContext, m_nArgc, m_ppArgv);
    return 0;
}

int CKestrovanInterface::ShowCert(bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                                  tagEXTRAOPTION* extra, tagSELCERTINFO* out) {
    // Lives in this call's frame and is passed on by address, so the pointer is valid only until
    // ShowCert returns. A block the caller supplies is passed on untouched instead.
    tagREQUESTORIGIN origin;
    memset(&origin, 0, sizeof origin);
    if (!reserved) {
        // The dialog tells the user which page asks.
        origin.nSize = static_cast<int>(sizeof origin);
        // The record was zeroed and one byte is left out of the copy, so an origin that fills the
        // field still ends in a zero byte.
        strncpy(origin.szOrigin, m_strOrigin.c_str(), sizeof origin.szOrigin - 1);
        reserved = &origin;
    }
    // The window comes up in the language its caller asked for (the PKI and
    // XML adapters ask for Korean); the page's own language is the library's
    // "LanguageType", which its own windows read.
    if (m_pfnShowCert) return m_pfnShowCert(m_pShowCertUser, memoryCert, init, load, reserved, extra, out);
    int rc = enterScope();
    if (rc != 0) return rc;
    // The library is (re)initialised for the dialog; its answer is not needed.
    KVP_Init(context(), kSymAlgSeed, kHashMd5, Text(m_binyInstallPath));
    return KVP_ShowCert(context(), memoryCert, init, load, reserved, extra, out);
}

// The steps Init and InitAdd share. The logged-out mark goes first, then the scope is entered,
// then the certificate's size is tested, and only then is the library initialised and given the
// settings.
int CKestrovanInterface::initCommon(CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                                    int keyStroke) {
    // The page's fresh start, also after its Logout.
    m_loggedOut.Remove(m_strOrigin, m_strSessionID);
    // Cleared before anything that can fail, so the page no longer counts as logged out even when
    // the rest of Init fails.
    m_bPageLoggedOut = false;
    int rc = enterScope();
    if (rc != 0) return rc;
    // A certificate text over its bound changes nothing of the page, not
    // even its algorithm.
    if (Bytes(serverCert) > KVP_MAX_SERVER_CERT)
        return noteKept(kRefused, "ServerCert", Bytes(serverCert), KVP_MAX_SERVER_CERT);
    // From here each step runs only if all before it succeeded. The first failing code is
    // returned, and nothing here undoes the steps already taken.
    rc = KVP_Init(context(), a, kHashMd5, Text(m_binyInstallPath));
    if (rc == 0)
        rc = noteKept(KVP_SetServerCert(context(), serverCert.m_pData, serverCert.m_nLength), "ServerCert",
                      Bytes(serverCert), KVP_MAX_SERVER_CERT);
    if (rc == 0) rc = KVP_SetPropertyN(context(), const_cast<char*>("LoadCAType"), caType);
    if (rc == 0) rc = setS("ValidOID", Text(oid));
    if (rc == 0) rc = KVP_SetPropertyN(context(), const_cast<char*>("LoadType"), loadType);
    if (rc == 0) rc = KVP_SetPropertyN(context(), const_cast<char*>("KeyStroke"), keyStroke);
    return rc;
}

// Differs from InitAdd only in its last step, a logo URL instead of a phone type. The unnamed
// first argument is not read.
int CKestrovanInterface::Init(CBinary&, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                              int keyStroke, CBinary& logo) {
    int rc = initCommon(serverCert, a, caType, oid, loadType, keyStroke);
    if (rc == 0) rc = setS("LogoURL", Text(logo));
    return rc;
}

int CKestrovanInterface::InitAdd(CBinary&, CBinary& serverCert, int a, int caType, CBinary& oid, int loadType,
                                 int keyStroke, int phoneType) {
    int rc = initCommon(serverCert, a, caType, oid, loadType, keyStroke);
    if (rc == 0) rc = KVP_SetPropertyN(context(), const_cast<char*>("PhoneType"), phoneType);
    return rc;
}

// ---- Bridge calls of one shape -----------------------------------------------

#define QX_PL(b) (b).m_pData, (b).m_nLength
// Strips the parentheses from a table row's argument list so that it can follow context(): args of
// (QX_PL(a), n) become (a).m_pData, (a).m_nLength, n.
#define QX_UNPACK(...) __VA_ARGS__
// The return data is fetched on failure too, even when the scope was refused and fn never ran. So
// m_binyReturnData is renewed by each bridge command and does not carry over from the one before.
#define QX_BRIDGE_DEFINE(method, fn, params, args)        \
    int CKestrovanInterface::method params {              \
        int rc = enterScope();                            \
        if (rc == 0) rc = fn(context(), QX_UNPACK args); \
        fetchReturnData(rc);                              \
        return rc;                                        \
    }
QX_BRIDGE_CALLS(QX_BRIDGE_DEFINE)
#undef QX_BRIDGE_DEFINE
#undef QX_UNPACK
#undef QX_PL

// ---- Direct calls -------------------------------------------------------------

int CKestrovanInterface::SetSessionID(CBinary& sid) {
    int rc = enterScope();
    return rc != 0 ? rc
                   : noteKept(KVP_SetSessionID(context(), sid.m_pData, sid.m_nLength), "SessionID", Bytes(sid),
                              KVP_MAX_KEPT_TEXT);
}

int CKestrovanInterface::CheckCreateSession(CBinary& sid) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_CheckCreateSession(context(), sid.m_pData, sid.m_nLength);
}

int CKestrovanInterface::isValidCertVID(CBinary& idn) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_isVerifyVID(context(), Text(idn));
}

int CKestrovanInterface::SetCertAndPriekey(CBinary& cert, CBinary& key) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_SetCertAndPrikey(context(), cert.m_pData, cert.m_nLength, key.m_pData,
                                               key.m_nLength);
}

int CKestrovanInterface::GetSelectCertInfo() {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_GetSelectCertInfo(context());
}

// out is written only on success with a block that is not empty; otherwise it keeps what it held.
// The library's block is released either way.
int CKestrovanInterface::GetCertRandom(CBinary& cert, CBinary& out) {
    int rc = enterScope();
    if (rc != 0) return rc;
    char* block = nullptr;
    int len = 0;
    rc = KVP_GetCertKeyRandom(context(), cert.m_pData, cert.m_nLength, &block, &len);
    if (rc == 0 && block && len > 0) out.set(block, len);
    if (block) KVP_MemFree(context(), reinterpret_cast<void**>(&block));
    return rc;
}

// With no code to return, the caller can judge only by out, which stays as it was when the scope
// fails or no data comes. The library's own code is not looked at; the block and its length
// decide.
void CKestrovanInterface::GetCertInfo(CBinary& name, CBinary& out) {
    if (enterScope() != 0) return;
    char* block = nullptr;
    int len = 0;
    KVP_GetCertInfo(context(), Text(name), &block, &len);
    if (block && len > 0) out.set(block, len);
    if (block) KVP_MemFree(context(), reinterpret_cast<void**>(&block));
}

int CKestrovanInterface::NS_GetCertSerialNum() {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_NS_GetCertSerialNum(context());
}

// ---- Property setters ---------------------------------------------------------

int CKestrovanInterface::setN(const char* name, int value) {
    int rc = enterScope();
    return rc != 0 ? rc : KVP_SetPropertyN(context(), const_cast<char*>(name), value);
}

// A null value is sent as an empty text. The bound chosen here neither cuts nor tests the value:
// the library decides, and the bound only goes into the message if it refuses.
int CKestrovanInterface::setS(const char* name, const char* value) {
    int rc = enterScope();
    if (rc != 0) return rc;
    if (!value) value = "";
    const size_t bound = strcasecmp(name, "LogoData") == 0 ? KVP_MAX_LOGO_DATA : KVP_MAX_KEPT_TEXT;
    return noteKept(KVP_SetPropertyS(context(), const_cast<char*>(name), const_cast<char*>(value)), name,
                    strlen(value), bound);
}

// Returns rc unchanged, so it can wrap a call in place. An empty text cannot be over a bound, so
// kRefused with n of 0 leaves no message. A newer refusal replaces one not yet taken.
int CKestrovanInterface::noteKept(int rc, const char* what, size_t n, size_t bound) {
    if (rc == kRefused && n > 0) {
        m_strRefusal = _tKV4NPSESSION::refusal(what, n, bound, KVP_MAX_ORIGIN_KEPT);
        KV_LOG("ERROR", "%s of %zu bytes not kept (bound %zu)", what, n, bound);
    }
    return rc;
}

// Whatever *text held is discarded, and the stored message is gone afterwards: a second call gives
// false and an empty text. text must not be null.
bool CKestrovanInterface::TakeRefusal(std::string* text) {
    text->swap(m_strRefusal);
    m_strRefusal.clear();
    return !text->empty();
}

// Returns nothing, so a URL refused for its size shows only through TakeRefusal.
void CKestrovanInterface::InitSessionURL(CBinary& url) {
    if (enterScope() == 0)
        noteKept(KVP_InitSessionURL(context(), Text(url)), "SessionURL", strlen(Text(url)), KVP_MAX_KEPT_TEXT);
}

// The second option is sent only if the library accepted the first.
void CKestrovanInterface::SetInitOption(int toolTip, int expiredHide) {
    if (setN("ToolTip", toolTip) == 0) setN("ExpiredHide", expiredHide);
}

void CKestrovanInterface::SetPhoneCertOpt(int n) { setN("PhoneType", n); }

void CKestrovanInterface::SetMobileKeyURL(CBinary& url) { setS("MobileKeyURL", Text(url)); }

// Drops blanks, commas and dots and reads the remaining digits as one number: "1, 2, 0, 15" gives
// 12015. Any other character gives 0, a zero byte within len included, so len must not count the
// terminator. The limit of 39 leaves room for the terminator in digits, and a number too large for
// int ends as 0 in DecimalOf.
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

// The four settings go in order and stop at the first failure, so the later ones are then not
// sent.
void CKestrovanInterface::UbiKeyInit(CBinary& version, CBinary& popup, CBinary& channel, CBinary& keyboard) {
    if (setN("UbiKeyVersion", VersionNumber(version.m_pData, version.m_nLength)) != 0) return;
    if (setS("UbiKeyPopupURL", Text(popup)) != 0) return;
    if (setS("UbiKeyChannelURL", Text(channel)) != 0) return;
    setS("UbiKeyKeyboard", Text(keyboard));
}

// Maps a page's language number to the library's: 0 and 2 give 1, 1 gives 2, -1 gives 0, and
// others, such as 3, stay. It must be applied once only, since a second pass would turn 0 into 1
// and then into 2.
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

// Takes the page's number and sends the mapped type each time. If that fails, the library's
// language is noted as unknown, so SetPageLanguage does not rely on a value that was not accepted.
void CKestrovanInterface::SetLanguageOption(int n) {
    m_nLanguageType = LanguageType(n);
    m_nLibraryLanguage = setN("LanguageType", m_nLanguageType) == 0 ? m_nLanguageType : kLanguageUnknown;
}

// Takes a type already mapped by LanguageType, and calls the library only when its last known
// language differs.
void CKestrovanInterface::SetPageLanguage(int type) {
    m_nLanguageType = type;
    if (type == m_nLibraryLanguage) return;
    m_nLibraryLanguage = setN("LanguageType", type) == 0 ? type : kLanguageUnknown;
}

void CKestrovanInterface::SetEnableMediaType(int n) { setN("EnableMediaType", n); }

// With enable false nothing is sent, so this does not clear a URL set before.
void CKestrovanInterface::SetVirtualKeyPad(bool enable, CBinary& url) {
    if (enable) setS("VirtualKeyPadURL", Text(url));
}

void CKestrovanInterface::SetTokenOption(int n) { setN("TokenType", n); }

// Notes a refusal under the same name and bound as SetSessionID, but has no code to return.
void CKestrovanInterface::SetGlobalSessionID(CBinary& sid) {
    if (enterScope() == 0)
        noteKept(KVP_SetGlobalSessionID(context(), sid.m_pData, sid.m_nLength), "SessionID", Bytes(sid),
                 KVP_MAX_KEPT_TEXT);
}

// Lets through only the names listed, compared without regard to case; any other name is ignored
// without a message. The library receives the list's spelling, not the page's: "focus" with "12"
// becomes "Focus" with 12.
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
    // The one name that is translated: pages send the first spelling, the library is given the
    // second.
    if (strcasecmp(n, "ReplaceIsserName") == 0) setS("ReplaceIssuerName", Text(value));
}

// The first argument is not read; both texts always go under the one fixed property name.
void CKestrovanInterface::SetProperty2(CBinary&, CBinary& a, CBinary& b) {
    if (enterScope() == 0)
        KVP_SetProperty2(context(), const_cast<char*>("PrivateCertCNName"), Text(a), Text(b));
}

void CKestrovanInterface::SetCertCN(CBinary& cn) {
    if (!cn.m_pData || cn.m_nLength <= 0 || !*cn.m_pData) return;
    // A text containing "cn=" is taken as a DN already and passed on whole; the test is for lower
    // case.
    if (strstr(cn.m_pData, "cn=")) {
        setS("SubjectDN", cn.m_pData);
        return;
    }
    // A bare name "abc" becomes "cn=abc,ou=TW_PKI,o=Tarnwick,c=KR". The whole DN, suffix included,
    // is held to kMaxCertCN characters.
    char dn[kMaxCertCN + 1];
    snprintf(dn, sizeof dn, "cn=%s%s", cn.m_pData, kCertCNSuffix);
    setS("SubjectDN", dn);
}

void CKestrovanInterface::SetCertManageOption(int, int) {}

void CKestrovanInterface::SetCharset(int) {}

// ---- Logout and the operations that do nothing --------------------------------

void CKestrovanInterface::Logout(CBinary&) {
    // Only the calling page's state goes; the context serves the others.
    if (!m_strOrigin.empty()) {
        // The library is told only if there is a context, but the page is marked as logged out
        // either way. The mark is what SetRequestScope finds on the page's later requests, until
        // initCommon removes it. A page without an origin gets only its return data wiped.
        if (m_pProcessContext) EndScope(m_strOrigin, m_strSessionID);
        m_loggedOut.Add(m_strOrigin, m_strSessionID);
        m_bPageLoggedOut = true;
    }
    m_binyReturnData.zeroEmpty();
}

// These answer 0 without entering the scope or touching m_binyReturnData, so the output of the
// command before them stays in place.
#define QX_BRIDGE_DEFINE_NOOP(method) \
    int CKestrovanInterface::method() { return 0; }
QX_BRIDGE_NOOPS(QX_BRIDGE_DEFINE_NOOP)
#undef QX_BRIDGE_DEFINE_NOOP
