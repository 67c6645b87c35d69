/*
 * Turns a page's name and value pair into a field of the load-option record, and sets what a
 * selection window is opened with. Set logs the pair, passes it to Apply and wipes both buffers;
 * Apply finds the name in kRows and stores the value as the row's effect says. PrepareDialog then
 * writes its own CA type and load type over what Apply stored: a "CertType" of "3" gives nLoadType
 * 3, which becomes 1 once PrepareDialog runs.
 */
#include "CertLoadOption.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "AgentLog.h"
#include "SingletonUtil.h"

namespace {

// kNone marks a name that is recognised but stores nothing; Apply answers false for it, as for an
// unknown name.
enum Effect { kNone, kLogo, kPolicy, kSubject, kCAType, kLoadOpt, kLoadType, kToolTip };

struct Row {
    const char* name;
    Effect effect;
};

// In the order the names are tested.
const Row kRows[] = {
    {"LogoURL", kLogo},
    {"VerifyImage", kNone},
    {"ValidCertOidInfo", kPolicy},
    {"CertDN", kSubject},
    {"LoadCertType", kCAType},
    {"LoadCertOpt", kLoadOpt},
    {"CertType", kLoadType},
    {"PrivateCertO", kNone},
    {"Tooltip", kToolTip},
};

int number(const char* value) { return static_cast<int>(strtol(value, nullptr, 10)); }

}  // namespace

bool CertLoadOption::Apply(const char* name, const char* value, tagLOADSELECTCERTOPTION* opt) {
    if (!name || !value || !opt) return false;
    for (const Row& r : kRows) {
        if (strcasecmp(name, r.name) != 0) continue;
        switch (r.effect) {
        case kNone:
            return false;
        case kLogo:
            SingletonUtil::ST_sprintf(opt->szLogoName, sizeof opt->szLogoName, "%s", value);
            return true;
        case kPolicy:
            SingletonUtil::ST_sprintf(opt->szPolicyOIDs, sizeof opt->szPolicyOIDs, "%s", value);
            return true;
        case kSubject:
            SingletonUtil::ST_sprintf(opt->szSubjectDN, sizeof opt->szSubjectDN, "%s", value);
            return true;
        case kCAType:
            opt->nLoadCAType = number(value);
            return true;
        case kLoadOpt:
            opt->nLoadOption = number(value);
            return true;
        case kLoadType:
            opt->nLoadType = number(value);
            return true;
        case kToolTip:
            opt->nToolTip = number(value);
            return true;
        }
    }
    // Every other name, the accepted ones included, changes nothing.
    return false;
}

int CertLoadOption::Set(CBinary& name, CBinary& value, tagLOADSELECTCERTOPTION* opt) {
    if (name.isEmpty()) {
        KV_LOG("ERROR", "binyOptional data is null");
    } else if (value.isEmpty()) {
        KV_LOG("ERROR", "binyValue data is null");
    } else {
        KV_LOG("GINFO", "binyOptional > %s", name.toString());
        KV_LOG("GINFO", "binyValue > %s", value.toString());
        Apply(name.toString(), value.toString(), opt);
    }
    // The wipe has to follow Apply and the log lines, which still read both buffers.
    name.zeroEmpty();
    value.zeroEmpty();
    return 0;
}

void CertLoadOption::PrepareDialog(tagINITOPT* init, tagLOADSELECTCERTOPTION* load) {
    // Only init is cleared whole. The load record keeps its other fields, so a logo, policy OIDs,
    // subject DN or tooltip stored by Apply reach the window.
    memset(init, 0, sizeof *init);
    char* path = CDebugViewWin32::Instance()->GetCurrentPath();
    SingletonUtil::ST_sprintf(init->szInstallPath, sizeof init->szInstallPath, "%s/", path ? path : "");
    init->nLanguage = 1;
    load->nLoadCAType = 15;
    load->nLoadType = 1;
}
