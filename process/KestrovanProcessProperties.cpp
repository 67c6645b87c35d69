// The dialog options set as properties (KVP_SetPropertyN/S/2): one row a
// name, matched without case; unknown names change nothing.
#include "KestrovanProcessInterface.h"

#include <strings.h>

#include <cstring>

#include "ContextText.h"
#include "KestrovanProcessAPI.h"
#include "ProcessCodes.h"

using namespace kvp;
using ProcessCode::kInvalidArgument;

namespace {

using Ctx = CKestrovanProcessInterface;

// One row of the numeric table. The setter is a plain function pointer, which lambdas without
// captures convert to, so each row can convert its value before storing it.
struct NumProp {
    const char* name;
    void (*set)(Ctx&, int);
};

// Flag rows store v != 0, so -1 counts as on. LoadCAType turns 0 into 15 and keeps other values,
// and PhoneSignOrgView is accepted without effect.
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

// One row of the text table; the member pointer lets SetPropertyS check and store the fields
// through one path.
struct TextProp {
    const char* name;
    CBinary Ctx::*field;  // null: accepted and ignored, or handled apart
};

// A plain text option needs only a row here. Of the two null rows, ServerCert has its own branch
// in SetPropertyS, while USIMCertList is matched and ignored.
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

}  // namespace

// Returns 0 whether or not the name is known, so callers can't tell an unknown option from one
// that was set.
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
    // A null value is handled as empty text, which strlen and the *value test below can read.
    if (!value) value = "";
    const size_t n = strlen(value);
    for (const TextProp& p : kTextProps) {
        if (strcasecmp(p.name, name) != 0) continue;
        if (p.field) {
            // Logo data has a limit of its own; the other text fields share KVP_MAX_KEPT_TEXT. The
            // check comes before Store, so a refused value is never written.
            const size_t bound = p.field == &Ctx::m_binLogoData ? KVP_MAX_LOGO_DATA : KVP_MAX_KEPT_TEXT;
            if (CheckRoom(this->*p.field, n, bound) != 0) return kInvalidArgument;
            Store(this->*p.field, value);
        } else if (strcasecmp(name, "ServerCert") == 0 && *value) {
            // Reached only with a non-empty value, so an empty ServerCert leaves the present
            // certificate alone. The result of SetServerCert isn't passed on: only a failed room
            // check gives kInvalidArgument.
            if (CheckRoom(m_binServerCert, n, KVP_MAX_SERVER_CERT) != 0) return kInvalidArgument;
            CBinary cert(const_cast<char*>(value), static_cast<int>(n));
            SetServerCert(false, cert);
        }
        break;
    }
    return 0;
}

// Handles the two options that don't fit the one-value table. SetPCertOIDName uses only value2;
// SetPCertCNName stores value1 as the name and value2 as its value.
int CKestrovanProcessInterface::SetProperty2(const char* name, const char* value1, const char* value2) {
    if (!name) return 0;
    // Null counts as length 0, so it passes the size checks.
    const size_t n1 = value1 ? strlen(value1) : 0, n2 = value2 ? strlen(value2) : 0;
    if (strcasecmp(name, "SetPCertOIDName") == 0) {
        if (CheckRoom(m_binPCertOIDName, n2, KVP_MAX_KEPT_TEXT) != 0) return kInvalidArgument;
        Store(m_binPCertOIDName, value2);
    } else if (strcasecmp(name, "SetPCertCNName") == 0) {
        // Both lengths are checked before either field changes, so a refusal can't leave a new
        // name beside an old value.
        if (n1 > KVP_MAX_KEPT_TEXT || n2 > KVP_MAX_KEPT_TEXT) return Fail(kInvalidArgument);
        // Room is made once for the pair: with 10 and 20 bytes held and 15 and 25 arriving, the
        // call gets 30 and 40.
        MakeOriginRoom(BinBytes(m_binPCertCNName) + BinBytes(m_binPCertCNValue), n1 + n2);
        Store(m_binPCertCNName, value1);
        Store(m_binPCertCNValue, value2);
    }
    return 0;
}
