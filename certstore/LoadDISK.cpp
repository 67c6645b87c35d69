#include "LoadDISK.h"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dirent.h>

#include "CertNameList.h"
#include "CertParser.h"
#include "CertStoreEnv.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

void copyBytes(unsigned char* dst, int& dstLen, const unsigned char* src, int srcLen, int room) {
    if (srcLen > 0 && srcLen <= room) {
        std::memcpy(dst, src, static_cast<size_t>(srcLen));
        dstLen = srcLen;
    }
}

template <size_t N>
void copyField(char (&dst)[N], const char (&src)[N]) {
    size_t n = strnlen(src, N - 1);
    if (n) std::memcpy(dst, src, n);
}

}  // namespace

CLoadDISK::CLoadDISK() : CLoadDISK(0, nullptr) {}

CLoadDISK::CLoadDISK(int language, char* dir)
    : m_nBackendType(0),
      m_nMediaType(CERTLIST_MEDIA_HOME),
      m_hBinding(nullptr),
      m_nPolicyIDCount(0),
      m_nIssuerCount(0),
      m_nPolicyNameCount(0),
      m_nGPKIDirCount(0),
      m_nNPKIDirCount(0),
      m_nMPKIDirCount(0),
      m_nPrivateDirCount(0),
      m_nCertCount(0),
      m_pPolicyIDs(nullptr),
      m_pIssuerNames(nullptr),
      m_pPolicyNames(nullptr),
      m_pGPKIDirs(nullptr),
      m_pNPKIDirs(nullptr),
      m_pMPKIDirs(nullptr),
      m_pPrivateDirs(nullptr),
      m_pCertList(nullptr) {
    std::memset(m_szPolicyFile, 0, sizeof m_szPolicyFile);
    std::memset(m_szIssuerFile, 0, sizeof m_szIssuerFile);
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
    std::memset(m_szRemovablePath, 0, sizeof m_szRemovablePath);
    std::memset(&m_LoadOpt, 0, sizeof m_LoadOpt);
    CCertNameList::ComposePaths(language, dir, m_szPolicyFile, m_szIssuerFile, m_szLanguageFile);
}

CLoadDISK::~CLoadDISK() {
    ClearCertList();
    delete[] m_pPolicyIDs;
    delete[] m_pIssuerNames;
    delete[] m_pPolicyNames;
    delete[] m_pGPKIDirs;
    delete[] m_pNPKIDirs;
    delete[] m_pMPKIDirs;
    delete[] m_pPrivateDirs;
}

void CLoadDISK::ClearCertInfo(tagCERTINFO* info) {
    if (info) secureWipe(info, sizeof *info);
}

void CLoadDISK::ClearCertList() {
    if (m_pCertList) {
        secureWipe(m_pCertList, sizeof(tagCERTINFO) * static_cast<size_t>(m_nCertCount > 0 ? m_nCertCount : 0));
        delete[] m_pCertList;
    }
    m_pCertList = nullptr;
    m_nCertCount = 0;
}

bool CLoadDISK::AllocCertList(int count) {
    ClearCertList();
    if (count < 1 || static_cast<size_t>(count) > SIZE_MAX / sizeof(tagCERTINFO)) return false;
    m_pCertList = new (std::nothrow) tagCERTINFO[static_cast<size_t>(count)]();
    if (!m_pCertList) return false;
    m_nCertCount = count;
    return true;
}

void CLoadDISK::CopyCertInfo(int index, tagCERTINFO* info) {
    if (!info || !m_pCertList || index < 0 || index >= m_nCertCount) return;
    tagCERTINFO& t = m_pCertList[index];
    if (&t == info) return;
    // Every field below is copied, so the whole entry is cleared first.
    ClearCertInfo(&t);
    CopyFields(t, info);
}

void CLoadDISK::CopyFields(tagCERTINFO& t, const tagCERTINFO* info) {

    copyBytes(t.bySignCert, t.nSignCertLen, info->bySignCert, info->nSignCertLen, sizeof t.bySignCert);
    copyBytes(t.bySignPriKey, t.nSignPriKeyLen, info->bySignPriKey, info->nSignPriKeyLen, sizeof t.bySignPriKey);
    copyBytes(t.byKmCert, t.nKmCertLen, info->byKmCert, info->nKmCertLen, sizeof t.byKmCert);
    copyBytes(t.byKmPriKey, t.nKmPriKeyLen, info->byKmPriKey, info->nKmPriKeyLen, sizeof t.byKmPriKey);
    copyBytes(t.byEncSignPriKey, t.nEncSignPriKeyLen, info->byEncSignPriKey, info->nEncSignPriKeyLen,
              sizeof t.byEncSignPriKey);
    copyBytes(t.byEncKmPriKey, t.nEncKmPriKeyLen, info->byEncKmPriKey, info->nEncKmPriKeyLen,
              sizeof t.byEncKmPriKey);

    copyField(t.szVersion, info->szVersion);
    copyField(t.szSerialNumber, info->szSerialNumber);
    copyField(t.szSignatureAlgorithm, info->szSignatureAlgorithm);
    copyField(t.szSubjectDN, info->szSubjectDN);
    copyField(t.szUID, info->szUID);
    copyField(t.szPublicKey, info->szPublicKey);
    copyField(t.szPublicKeyAlgorithm, info->szPublicKeyAlgorithm);
    copyField(t.szPublicKeyLength, info->szPublicKeyLength);
    copyField(t.szKeyUsage, info->szKeyUsage);
    copyField(t.szCRLDP, info->szCRLDP);
    copyField(t.szCertPolicy, info->szCertPolicy);
    copyField(t.szPolicyID, info->szPolicyID);
    copyField(t.szIssuerDN, info->szIssuerDN);
    copyField(t.szIssuerName, info->szIssuerName);
    copyField(t.szIssuerCN, info->szIssuerCN);
    copyField(t.szPolicyName, info->szPolicyName);
    copyField(t.szSignCertPath, info->szSignCertPath);
    copyField(t.szSignPriKeyPath, info->szSignPriKeyPath);
    copyField(t.szKmCertPath, info->szKmCertPath);
    copyField(t.szKmPriKeyPath, info->szKmPriKeyPath);
    copyField(t.szValidFrom, info->szValidFrom);
    copyField(t.szValidTo, info->szValidTo);
    copyField(t.szValidFromDate, info->szValidFromDate);
    copyField(t.szValidToDate, info->szValidToDate);
    copyField(t.szSubjectAltName, info->szSubjectAltName);
    copyField(t.szAuthKeyID, info->szAuthKeyID);
    copyField(t.szSubjectKeyID, info->szSubjectKeyID);
    copyField(t.szAIA, info->szAIA);
    copyField(t.szMediumText1, info->szMediumText1);
    copyField(t.szMediumText2, info->szMediumText2);
    copyField(t.szMediumText3, info->szMediumText3);
    copyField(t.szPassword, info->szPassword);

    copyBytes(t.byRandom, t.nRandomLen, info->byRandom, info->nRandomLen, sizeof t.byRandom);

    t.nRemainDays = info->nRemainDays;
    t.nCertStatus = info->nCertStatus;
    t.nValidityState = info->nValidityState;
    t.nExpired = info->nExpired;
    t.nMediaType = info->nMediaType;
    t.nPKIType = info->nPKIType;
}

// ---- errors and name lists ----

namespace {

const char* const kNPKIIssuers[] = {"yessign", "SignKorea", "TradeSign", "CrossCert", "SignGate", "KICA", "NCASign"};

// A path composed into a 260-byte field, cut at 259 characters.
__attribute__((format(printf, 3, 4))) void compose(char* out, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(out, size, fmt, args);
    va_end(args);
}

bool readable(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

void CLoadDISK::GetErrInfo(CBinary* out) {
    if (!out) return;
    char buf[2048];
    std::memset(buf, 0, sizeof buf);
    if (QX_GetErrInfo(m_hBinding, sizeof buf, buf) == 0) {
        buf[sizeof buf - 1] = 0;
        *out = buf;
    }
}

int CLoadDISK::SetInitalize() {
    int rc = SetPolicyIDNameList();
    if (rc != 0) return rc;
    return SetIssuerNameList();
}

int CLoadDISK::SetPolicyIDNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadDISK::SetPolicyIDNameList()",
                                 "CLoadDISK::SetIssuerNameList()", false};
    return CCertNameList::ReadPolicyNames(m_szPolicyFile, log, m_pPolicyNames, m_nPolicyNameCount);
}

void CLoadDISK::PolicyParingData(CBinary content) {
    CCertNameList::ParsePolicyNames(m_util, content, m_pPolicyNames, m_nPolicyNameCount);
}

int CLoadDISK::SetIssuerNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadDISK::SetPolicyIDNameList()",
                                 "CLoadDISK::SetIssuerNameList()", false};
    return CCertNameList::ReadIssuerNames(m_szIssuerFile, log, &m_binErrInfo, m_pIssuerNames, m_nIssuerCount);
}

int CLoadDISK::SetPolicyIDS() {
    m_LoadOpt.szPolicyOIDs[sizeof m_LoadOpt.szPolicyOIDs - 1] = 0;
    return CCertNameList::BuildPolicyFilter(m_LoadOpt.szPolicyOIDs, m_pPolicyIDs, m_nPolicyIDCount);
}

int CLoadDISK::ParsingPolicyIDS(char* text, bool store) {
    if (store) return CCertNameList::ParsePolicyIDs(text, m_pPolicyIDs, m_nPolicyIDCount);
    return CCertNameList::ParsePolicyIDs(text, nullptr, 0);
}

// ---- directory slots ----

int CLoadDISK::GetDirectoryCount(int domain) {
    switch (domain) {
    case CERTLIST_PKI_GPKI:
        return 2;
    case CERTLIST_PKI_NPKI:
        return 7;
    case CERTLIST_PKI_MPKI:
        return 1;
    case CERTLIST_PKI_PRIVATE:
        return m_nMediaType == CERTLIST_MEDIA_REMOVABLE ? 0 : 4;
    default:
        return 0;
    }
}

char (**CLoadDISK::DomainDirs(int domain))[260] {
    switch (domain) {
    case CERTLIST_PKI_GPKI:
        return &m_pGPKIDirs;
    case CERTLIST_PKI_NPKI:
        return &m_pNPKIDirs;
    case CERTLIST_PKI_MPKI:
        return &m_pMPKIDirs;
    case CERTLIST_PKI_PRIVATE:
        return &m_pPrivateDirs;
    default:
        return nullptr;
    }
}

int* CLoadDISK::DomainDirCount(int domain) {
    switch (domain) {
    case CERTLIST_PKI_GPKI:
        return &m_nGPKIDirCount;
    case CERTLIST_PKI_NPKI:
        return &m_nNPKIDirCount;
    case CERTLIST_PKI_MPKI:
        return &m_nMPKIDirCount;
    case CERTLIST_PKI_PRIVATE:
        return &m_nPrivateDirCount;
    default:
        return nullptr;
    }
}

void CLoadDISK::MediumRoot(char* home, char* out) {
    out[0] = 0;
    if (m_nMediaType == CERTLIST_MEDIA_HOME && home)
        compose(out, 260, "%s", home);
    else if (m_nMediaType == CERTLIST_MEDIA_REMOVABLE)
        compose(out, 260, "%.259s", m_szRemovablePath);
}

int CLoadDISK::GetCertDirectory(int domain, int /*count*/) {
    char home[260];
    if (!CCertStoreEnv::HomeDirectory(home, sizeof home)) home[0] = 0;
    int written = 0;
    int rc = 0;
    switch (domain) {
    case CERTLIST_PKI_GPKI:
        rc = GetGPKICertDirectory(home, &written);
        break;
    case CERTLIST_PKI_NPKI:
        rc = GetNPKICertDirectory(domain, m_nNPKIDirCount, home, m_szRemovablePath, nullptr, &written);
        break;
    case CERTLIST_PKI_MPKI:
        rc = GetMPKICertDirectory(domain, m_nMPKIDirCount, home, m_szRemovablePath, nullptr, &written);
        break;
    case CERTLIST_PKI_PRIVATE:
        rc = GetPPKICertDirectory(domain, m_nPrivateDirCount, home, m_szRemovablePath, nullptr, &written);
        break;
    default:
        return 0;
    }
    return rc != 0 ? 1111 : 0;
}

int CLoadDISK::FillSlots(int domain, char* home, int* written) {
    if (written) *written = 0;
    if (m_nMediaType != CERTLIST_MEDIA_HOME && m_nMediaType != CERTLIST_MEDIA_REMOVABLE) return 0;
    if (domain == CERTLIST_PKI_PRIVATE && m_nMediaType != CERTLIST_MEDIA_HOME) return 0;
    char root[260];
    MediumRoot(home, root);
    if (domain != CERTLIST_PKI_GPKI && !root[0]) return 1001;
    char (*dirs)[260] = *DomainDirs(domain);
    int slots = *DomainDirCount(domain);
    for (int i = 0; dirs && i < slots; ++i) {
        std::memset(dirs[i], 0, sizeof dirs[i]);
        switch (domain) {
        case CERTLIST_PKI_GPKI:
            if (i < 2) compose(dirs[i], sizeof dirs[i], "%s/GPKI/Certificate/%s/", root, i == 0 ? "class1" : "class2");
            break;
        case CERTLIST_PKI_NPKI:
            if (i < 7) compose(dirs[i], sizeof dirs[i], "%s/NPKI/%s/USER/", root, kNPKIIssuers[i]);
            break;
        case CERTLIST_PKI_MPKI:
            if (i == 0) compose(dirs[i], sizeof dirs[i], "%s/MPKI/USER/", root);
            break;
        default:
            // Of the four private-store slots two are filled.
            if (i == 0) compose(dirs[i], sizeof dirs[i], "%s/VorelSecurity/VULTCERT/VULT/", root);
            if (i == 1) compose(dirs[i], sizeof dirs[i], "%s/NPKI/VULT/User/", root);
            break;
        }
        if (dirs[i][0] && written) ++*written;
    }
    return 0;
}

int CLoadDISK::GetGPKICertDirectory(char* home, int* written) {
    if (!home) return 1001;
    return FillSlots(CERTLIST_PKI_GPKI, home, written);
}

int CLoadDISK::GetNPKICertDirectory(int, int, char* home, char* removable, char*, int* written) {
    if (!home || !home[0] || !removable) return 1001;
    return FillSlots(CERTLIST_PKI_NPKI, home, written);
}

int CLoadDISK::GetMPKICertDirectory(int, int, char* home, char* removable, char*, int* written) {
    if (!home || !home[0] || !removable) return 1001;
    return FillSlots(CERTLIST_PKI_MPKI, home, written);
}

int CLoadDISK::GetPPKICertDirectory(int, int, char* home, char* removable, char*, int* written) {
    if (!home || !home[0] || !removable) return 1001;
    return FillSlots(CERTLIST_PKI_PRIVATE, home, written);
}

// ---- scan ----

bool CLoadDISK::ComposeEntry(int domain, const char* dir, const char* name, tagCERTINFO* rec) {
    char path[260];
    compose(path, sizeof path, "%s%s", dir, name);
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    bool isDir = S_ISDIR(st.st_mode);
    if (domain == CERTLIST_PKI_GPKI) {
        if (isDir || !std::strstr(name, "_sig.cer")) return false;
    } else if (!isDir) {
        return false;
    }
    if (strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0) return false;

    switch (domain) {
    case CERTLIST_PKI_GPKI: {
        size_t n = std::strlen(path);
        compose(rec->szSignCertPath, sizeof rec->szSignCertPath, "%s", path);
        compose(rec->szSignPriKeyPath, sizeof rec->szSignPriKeyPath, "%.*s.key", static_cast<int>(n - 4), path);
        compose(rec->szKmCertPath, sizeof rec->szKmCertPath, "%.*s_env.cer", static_cast<int>(n - 8), path);
        compose(rec->szKmPriKeyPath, sizeof rec->szKmPriKeyPath, "%.*s_env.key", static_cast<int>(n - 8), path);
        break;
    }
    case CERTLIST_PKI_NPKI:
    case CERTLIST_PKI_MPKI: {
        // MPKI puts a second slash between the directory and the entry.
        const char* sep = domain == CERTLIST_PKI_NPKI ? "" : "/";
        compose(rec->szSignCertPath, sizeof rec->szSignCertPath, "%s%s%s/signCert.der", dir, sep, name);
        compose(rec->szSignPriKeyPath, sizeof rec->szSignPriKeyPath, "%s%s%s/signPri.key", dir, sep, name);
        char km[260];
        compose(km, sizeof km, "%s%s%s/kmCert.der", dir, sep, name);
        if (readable(km)) std::memcpy(rec->szKmCertPath, km, sizeof km);
        compose(km, sizeof km, "%s%s%s/kmPri.key", dir, sep, name);
        if (readable(km)) std::memcpy(rec->szKmPriKeyPath, km, sizeof km);
        break;
    }
    default:
        compose(rec->szSignCertPath, sizeof rec->szSignCertPath, "%s/%s/%s", dir, name, "signCert.der");
        compose(rec->szSignPriKeyPath, sizeof rec->szSignPriKeyPath, "%s/%s/%s", dir, name, "signPri.key");
        compose(rec->szKmCertPath, sizeof rec->szKmCertPath, "%s/%s/%s", dir, name, "kmCert.der");
        compose(rec->szKmPriKeyPath, sizeof rec->szKmPriKeyPath, "%s/%s/%s", dir, name, "kmPri.key");
        break;
    }
    return true;
}

int CLoadDISK::ScanDomain(int domain, bool counting, int start, int* out) {
    char (*dirs)[260] = *DomainDirs(domain);
    int slots = *DomainDirCount(domain);
    if (!dirs) return 0;
    if (slots < 1) {
        if (out) *out = counting ? 0 : start;
        return 0;
    }
    // The record holds keys once parsed: it lives on the heap and is wiped
    // before every candidate and at the end.
    tagCERTINFO* rec = new (std::nothrow) tagCERTINFO();
    if (!rec) {
        if (out) *out = counting ? 0 : start;
        return 0;
    }
    int found = 0;
    int index = start;
    bool dirty = false;  // the record holds something of an earlier entry
    for (int s = 0; s < slots; ++s) {
        if (!dirs[s][0]) continue;
        DIR* d = opendir(dirs[s]);
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (dirty) ClearCertInfo(rec);
            dirty = true;
            rec->nPKIType = domain;
            if (!ComposeEntry(domain, dirs[s], e->d_name, rec)) {
                // Nothing but the domain was written: the record stays clear.
                dirty = false;
                continue;
            }
            if (ParsingCert(counting, rec) != 0) continue;
            if (counting) {
                ++found;
            } else if (index < m_nCertCount) {
                // The list was allocated zero-filled for this pass and each
                // entry is filled once: no clearing before the copy.
                CopyFields(m_pCertList[index], rec);
                ++index;
            }
        }
        closedir(d);
    }
    ClearCertInfo(rec);
    delete rec;
    if (out) *out = counting ? found : index;
    return 0;
}

int CLoadDISK::GetGPKICertList(bool counting, int start, int* out) {
    return ScanDomain(CERTLIST_PKI_GPKI, counting, start, out);
}
int CLoadDISK::GetNPKICertList(bool counting, int start, int* out) {
    return ScanDomain(CERTLIST_PKI_NPKI, counting, start, out);
}
int CLoadDISK::GetMPKICertList(bool counting, int start, int* out) {
    return ScanDomain(CERTLIST_PKI_MPKI, counting, start, out);
}
int CLoadDISK::GetPPKICertList(bool counting, int start, int* out) {
    return ScanDomain(CERTLIST_PKI_PRIVATE, counting, start, out);
}

int CLoadDISK::LoadCertList() {
    static const int kDomains[] = {CERTLIST_PKI_GPKI, CERTLIST_PKI_NPKI, CERTLIST_PKI_MPKI, CERTLIST_PKI_PRIVATE};
    int counts[4] = {0, 0, 0, 0};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        int domain = kDomains[i];
        if ((m_LoadOpt.nPKITypeMask & domain) == 0) continue;
        int slots = GetDirectoryCount(domain);
        if (slots == 0) continue;
        char (**dirs)[260] = DomainDirs(domain);
        delete[] *dirs;
        *DomainDirCount(domain) = 0;
        *dirs = new (std::nothrow) char[static_cast<size_t>(slots)][260]();
        if (!*dirs) return 1000;
        *DomainDirCount(domain) = slots;
        int rc = GetCertDirectory(domain, slots);
        if (rc != 0) return rc;
        ScanDomain(domain, true, 0, &counts[i]);
        total += counts[i];
    }
    if (total == 0) return 1115;
    if (!AllocCertList(total)) return 1000;

    int next = 0;
    for (int i = 0; i < 4; ++i) {
        if (counts[i] < 1 || (m_LoadOpt.nPKITypeMask & kDomains[i]) == 0) continue;
        int after = next;
        ScanDomain(kDomains[i], false, next, &after);
        next = after;
    }
    // A candidate that failed in the fill pass leaves no empty entry: the
    // count is the number filled (the unfilled tail is still zero).
    m_nCertCount = next;
    if (next == 0) {
        ClearCertList();
        return 1115;
    }
    return 0;
}

int CLoadDISK::ParsingCert(bool /*counting*/, tagCERTINFO* rec) {
    CCertParser::Context ctx{m_hBinding,     &m_util,         m_szLogPath,       "CLoadDISK::ParsingCert()",
                             &m_binErrInfo,  &m_LoadOpt,      m_nMediaType,      m_pPolicyIDs,
                             m_nPolicyIDCount, m_pIssuerNames, m_nIssuerCount,   m_pPolicyNames,
                             m_nPolicyNameCount, false};
    return CCertParser::Parse(ctx, rec);
}
