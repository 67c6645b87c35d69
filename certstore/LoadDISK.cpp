/*
 * Builds the certificate list from folders on disk. LoadCertList lays out the directory slots of
 * each requested domain, collects the candidate entries in them, allocates one record per
 * candidate and runs each through ParsingCert, keeping those that give 0. SetInitalize and
 * SetPolicyIDS fill the name tables and the policy filter that ParsingCert passes on, so they
 * belong before the load. Records can carry private keys, which is why the scratch record and the
 * list are wiped before they are freed.
 */
#include "LoadDISK.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dirent.h>
#include <unistd.h>

#include "CertNameList.h"
#include "CertParser.h"
#include "CertStoreEnv.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

// A length outside 1 to room copies nothing and leaves dstLen alone, which is 0 in the cleared
// records this is used on.
void copyBytes(unsigned char* dst, int& dstLen, const unsigned char* src, int srcLen, int room) {
    if (srcLen > 0 && srcLen <= room) {
        std::memcpy(dst, src, static_cast<size_t>(srcLen));
        dstLen = srcLen;
    }
}

// A list of a thousand entries is some 57 MB, written once soon after it is
// allocated: the kernel is advised to back its whole 2 MiB stretches with
// huge pages, one fault per 2 MiB in place of one per 4 KiB (faults are dear
// on a virtual machine). Advice only: refused, the block stays as it is.
void adviseHugePages(void* block, size_t bytes) {
    const uintptr_t huge = uintptr_t{2} << 20;
    // From 4 MiB up, a block holds at least one whole aligned 2 MiB stretch wherever it starts.
    if (bytes < 2 * huge) return;
    // The start rounds up and the end down, so that no memory outside the block is advised. A 5
    // MiB block at 0x300000 ends at 0x800000 and gives 0x400000 to 0x800000, which is two huge
    // pages.
    uintptr_t from = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(huge - 1);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// A text into a zero-filled field, at most the field size less one.
template <size_t N>
void copyText(char (&dst)[N], const char* src) {
    size_t n = strnlen(src, N - 1);
    if (n) std::memcpy(dst, src, n);
}

// The text fields of a record by place and size: what CopyFields copies and
// ClearUsed overwrites.
struct TextField {
    size_t offset;
    size_t size;
};

// Offset and size come from the same member, so they cannot drift apart. A text field left out of
// the table below would be neither copied into the list nor cleared between two candidates.
#define QX_TEXT_FIELD(f) {offsetof(tagCERTINFO, f), sizeof(tagCERTINFO::f)}
const TextField kTextFields[] = {
    QX_TEXT_FIELD(szVersion),        QX_TEXT_FIELD(szSerialNumber),   QX_TEXT_FIELD(szSignatureAlgorithm),
    QX_TEXT_FIELD(szSubjectDN),      QX_TEXT_FIELD(szUID),            QX_TEXT_FIELD(szPublicKey),
    QX_TEXT_FIELD(szPublicKeyAlgorithm), QX_TEXT_FIELD(szPublicKeyLength), QX_TEXT_FIELD(szKeyUsage),
    QX_TEXT_FIELD(szCRLDP),          QX_TEXT_FIELD(szCertPolicy),     QX_TEXT_FIELD(szPolicyID),
    QX_TEXT_FIELD(szIssuerDN),       QX_TEXT_FIELD(szIssuerName),     QX_TEXT_FIELD(szIssuerCN),
    QX_TEXT_FIELD(szPolicyName),     QX_TEXT_FIELD(szSignCertPath),   QX_TEXT_FIELD(szSignPriKeyPath),
    QX_TEXT_FIELD(szKmCertPath),     QX_TEXT_FIELD(szKmPriKeyPath),   QX_TEXT_FIELD(szValidFrom),
    QX_TEXT_FIELD(szValidTo),        QX_TEXT_FIELD(szValidFromDate),  QX_TEXT_FIELD(szValidToDate),
    QX_TEXT_FIELD(szSubjectAltName), QX_TEXT_FIELD(szAuthKeyID),      QX_TEXT_FIELD(szSubjectKeyID),
    QX_TEXT_FIELD(szAIA),            QX_TEXT_FIELD(szMediumText1),    QX_TEXT_FIELD(szMediumText2),
    QX_TEXT_FIELD(szMediumText3),    QX_TEXT_FIELD(szPassword),
};
#undef QX_TEXT_FIELD

// The byte fields with the length beside each.
struct ByteField {
    // An accessor function rather than a pointer to member: the arrays may differ in size and so
    // in type, while captureless lambdas all convert to this one pointer type.
    unsigned char* (*data)(tagCERTINFO&);
    int tagCERTINFO::*length;
    size_t size;
};

// The size serves twice: as the room limit in CopyFields and as the amount clearUsed wipes when a
// length is out of range.
const ByteField kByteFields[] = {
    {[](tagCERTINFO& r) { return r.bySignCert; }, &tagCERTINFO::nSignCertLen, sizeof(tagCERTINFO::bySignCert)},
    {[](tagCERTINFO& r) { return r.bySignPriKey; }, &tagCERTINFO::nSignPriKeyLen, sizeof(tagCERTINFO::bySignPriKey)},
    {[](tagCERTINFO& r) { return r.byKmCert; }, &tagCERTINFO::nKmCertLen, sizeof(tagCERTINFO::byKmCert)},
    {[](tagCERTINFO& r) { return r.byKmPriKey; }, &tagCERTINFO::nKmPriKeyLen, sizeof(tagCERTINFO::byKmPriKey)},
    {[](tagCERTINFO& r) { return r.byEncSignPriKey; }, &tagCERTINFO::nEncSignPriKeyLen,
     sizeof(tagCERTINFO::byEncSignPriKey)},
    {[](tagCERTINFO& r) { return r.byEncKmPriKey; }, &tagCERTINFO::nEncKmPriKeyLen,
     sizeof(tagCERTINFO::byEncKmPriKey)},
    {[](tagCERTINFO& r) { return r.byRandom; }, &tagCERTINFO::nRandomLen, sizeof(tagCERTINFO::byRandom)},
};

// The plain numbers of a record besides the lengths.
int tagCERTINFO::* const kNumbers[] = {&tagCERTINFO::nPKIType,       &tagCERTINFO::nCertStatus,
                                        &tagCERTINFO::nValidityState, &tagCERTINFO::nRemainDays,
                                        &tagCERTINFO::nExpired,       &tagCERTINFO::nMediaType};

char* textAt(tagCERTINFO& r, const TextField& f) { return reinterpret_cast<char*>(&r) + f.offset; }
const char* textAt(const tagCERTINFO& r, const TextField& f) {
    return reinterpret_cast<const char*>(&r) + f.offset;
}

// Overwrites what a parse wrote into a record that was clear before it:
// each byte field to its length (all of it when the length is out of range),
// each text with its terminator, and the numbers. Bytes an overwritten longer
// text left after a terminator stay; no text reaches past its terminator, so
// the next parse and CopyFields never see them, and the record is wiped
// whole when it is released.
void clearUsed(tagCERTINFO& r) {
    for (const ByteField& f : kByteFields) {
        int& length = r.*f.length;
        size_t n = (length >= 0 && static_cast<size_t>(length) <= f.size) ? static_cast<size_t>(length) : f.size;
        if (n) secureWipe(f.data(r), n);
        length = 0;
    }
    for (const TextField& f : kTextFields) {
        char* text = textAt(r, f);
        // A text of 3 characters has 4 bytes wiped. One without a terminator has its whole field
        // wiped and nothing behind it, because strnlen stops at the field's end.
        size_t n = strnlen(text, f.size);
        secureWipe(text, n < f.size ? n + 1 : f.size);
    }
    for (int tagCERTINFO::*n : kNumbers) r.*n = 0;
}

}  // namespace

CLoadDISK::CLoadDISK() : CLoadDISK(0, nullptr) {}

// Starts with empty tables and the home medium. The null pointers matter, since the destructor and
// LoadCertList call delete[] on whatever these members hold.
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

// The certificate list goes through ClearCertList because its records must be wiped, not just
// freed. The binding handle is not closed here.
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

// Only the first m_nCertCount entries are wiped, so the count must cover each entry that was
// written. Count and pointer are reset together, which makes a second call harmless.
void CLoadDISK::ClearCertList() {
    if (m_pCertList) {
        secureWipe(m_pCertList, sizeof(tagCERTINFO) * static_cast<size_t>(m_nCertCount > 0 ? m_nCertCount : 0));
        delete[] m_pCertList;
    }
    m_pCertList = nullptr;
    m_nCertCount = 0;
}

// An earlier list is wiped and freed first, even when the new count is then refused. The division
// by the record size keeps the byte count from wrapping around.
bool CLoadDISK::AllocCertList(int count) {
    ClearCertList();
    if (count < 1 || static_cast<size_t>(count) > SIZE_MAX / sizeof(tagCERTINFO)) return false;
    // Zero-filled below, after the advice, not by the allocation.
    m_pCertList = new (std::nothrow) tagCERTINFO[static_cast<size_t>(count)];
    if (!m_pCertList) return false;
    const size_t bytes = sizeof(tagCERTINFO) * static_cast<size_t>(count);
    // The advice has to come before the memset: the first write is what brings the pages in, and
    // by then small ones would already be in place.
    adviseHugePages(m_pCertList, bytes);
    std::memset(m_pCertList, 0, bytes);
    m_nCertCount = count;
    return true;
}

void CLoadDISK::CopyCertInfo(int index, tagCERTINFO* info) {
    if (!info || !m_pCertList || index < 0 || index >= m_nCertCount) return;
    tagCERTINFO& t = m_pCertList[index];
    // Copying an entry onto itself has to stop here, or the clearing below would wipe the source.
    if (&t == info) return;
    // Every field below is copied, so the whole entry is cleared first.
    ClearCertInfo(&t);
    CopyFields(t, info);
}

// The target must be clear beforehand. Empty byte fields are skipped and texts are copied without
// their terminator, so "abc" written over "vwxyz" would read "abcyz".
void CLoadDISK::CopyFields(tagCERTINFO& t, const tagCERTINFO* info) {
    // The accessors of kByteFields take a non-const record; from is only read.
    tagCERTINFO& from = const_cast<tagCERTINFO&>(*info);
    for (const ByteField& f : kByteFields)
        copyBytes(f.data(t), t.*f.length, f.data(from), from.*f.length, static_cast<int>(f.size));
    for (const TextField& f : kTextFields) {
        size_t n = strnlen(textAt(*info, f), f.size - 1);
        if (n) std::memcpy(textAt(t, f), textAt(*info, f), n);
    }
    for (int tagCERTINFO::*n : kNumbers) t.*n = info->*n;
}

// ---- errors and name lists ----

namespace {

// The position is the slot number: FillSlots uses entry i for slot i. The number of entries has to
// agree with the 7 in GetDirectoryCount and in FillSlots.
const char* const kNPKIIssuers[] = {"yessign", "SignKorea", "TradeSign", "CrossCert", "SignGate", "KICA", "NCASign"};

// A path composed into a 260-byte field, cut at 259 characters.
__attribute__((format(printf, 3, 4))) void compose(char* out, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(out, size, fmt, args);
    va_end(args);
}

// Tries the open itself, so a file that exists but may not be read counts as absent.
bool readable(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

// On a failing call the caller's text stays as it was. The last byte is set to 0 before buf is
// read as a string.
void CLoadDISK::GetErrInfo(CBinary* out) {
    if (!out) return;
    char buf[2048];
    std::memset(buf, 0, sizeof buf);
    if (QX_GetErrInfo(m_hBinding, sizeof buf, buf) == 0) {
        buf[sizeof buf - 1] = 0;
        *out = buf;
    }
}

// The policy names come first; when they fail, their code is returned and the issuer names are not
// read.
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
    // Forces a terminator, so reading the text cannot run past the field; a completely full field
    // loses its last character.
    m_LoadOpt.szPolicyOIDs[sizeof m_LoadOpt.szPolicyOIDs - 1] = 0;
    return CCertNameList::BuildPolicyFilter(m_LoadOpt.szPolicyOIDs, m_pPolicyIDs, m_nPolicyIDCount);
}

// With store false the parser gets no array, so the filter in the members stays as it is and only
// the return value is of use.
int CLoadDISK::ParsingPolicyIDS(char* text, bool store) {
    if (store) return CCertNameList::ParsePolicyIDs(text, m_pPolicyIDs, m_nPolicyIDCount);
    return CCertNameList::ParsePolicyIDs(text, nullptr, 0);
}

// ---- directory slots ----

int CLoadDISK::GetDirectoryCount(int domain) {
    // These numbers size the slot arrays and must agree with the indexes FillSlots composes. A
    // count of 0, as for the private store on a removable medium, makes LoadCertList skip the
    // domain.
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

// Gives the address of the member, not its value, so that LoadCertList can replace the array
// through it. An unknown domain gives null, which the callers here do not test for, so they must
// pass one of the four domains.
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

// out must have room for 260 bytes. It stays empty for a null home on the home medium and for
// media other than these two.
void CLoadDISK::MediumRoot(char* home, char* out) {
    out[0] = 0;
    if (m_nMediaType == CERTLIST_MEDIA_HOME && home)
        compose(out, 260, "%s", home);
    else if (m_nMediaType == CERTLIST_MEDIA_REMOVABLE)
        compose(out, 260, "%.259s", m_szRemovablePath);
}

int CLoadDISK::GetCertDirectory(int domain, int /*count*/) {
    char home[260];
    // Without a home directory the text is empty, and the NPKI, MPKI and private getters answer
    // 1001 to that, even when the medium is the removable one.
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
    // Inner codes such as 1001 are folded into 1111, so that is the only failure a caller sees.
    return rc != 0 ? 1111 : 0;
}

// Writes into slots the caller has already allocated and counted. For a medium it does not serve
// it returns 0 and leaves the slots untouched; freshly allocated ones are then empty, and
// CollectCandidates passes over them.
int CLoadDISK::FillSlots(int domain, char* home, int* written) {
    if (written) *written = 0;
    if (m_nMediaType != CERTLIST_MEDIA_HOME && m_nMediaType != CERTLIST_MEDIA_REMOVABLE) return 0;
    if (domain == CERTLIST_PKI_PRIVATE && m_nMediaType != CERTLIST_MEDIA_HOME) return 0;
    char root[260];
    MediumRoot(home, root);
    // An empty root is refused for the other three domains; GPKI goes on with it.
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
        // Only slots that received a path are counted, so the private store reports 2 of its 4.
        if (dirs[i][0] && written) ++*written;
    }
    return 0;
}

int CLoadDISK::GetGPKICertDirectory(char* home, int* written) {
    if (!home) return 1001;
    return FillSlots(CERTLIST_PKI_GPKI, home, written);
}

// The removable path is only checked for null here. The root itself comes from MediumRoot, which
// reads the members; the two numbers and the unnamed text are not used.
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

bool CLoadDISK::IsCandidate(int domain, const char* dir, const char* name, Candidate* out) {
    char path[260];
    compose(path, sizeof path, "%s%s", dir, name);
    // lstat does not follow links. A link to a folder is therefore no directory and no candidate
    // outside GPKI, while a link with a fitting name passes the GPKI test.
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    bool isDir = S_ISDIR(st.st_mode);
    if (domain == CERTLIST_PKI_GPKI) {
        if (isDir || !std::strstr(name, "_sig.cer")) return false;
    } else if (!isDir) {
        return false;
    }
    // Directory listings contain "." and "..", which pass the directory test above and are dropped
    // here.
    if (strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0) return false;
    out->name = name;
    // The caller reuses one Candidate for the whole scan, so both flags must be reset for each
    // entry. They stay false for GPKI and the private store, whose paths ComposeEntry builds
    // without asking them.
    out->kmCert = out->kmKey = false;
    if (domain == CERTLIST_PKI_NPKI || domain == CERTLIST_PKI_MPKI) {
        // MPKI puts a second slash between the directory and the entry.
        const char* sep = domain == CERTLIST_PKI_NPKI ? "" : "/";
        compose(path, sizeof path, "%s%s%s/kmCert.der", dir, sep, name);
        out->kmCert = readable(path);
        compose(path, sizeof path, "%s%s%s/kmPri.key", dir, sep, name);
        out->kmKey = readable(path);
    }
    return true;
}

void CLoadDISK::ComposeEntry(int domain, const char* dir, const Candidate& c, CandidatePaths* paths) {
    // Cleared first, so that a path not composed below reads as an empty string.
    std::memset(paths, 0, sizeof *paths);
    const char* name = c.name.c_str();
    switch (domain) {
    case CERTLIST_PKI_GPKI: {
        char path[260];
        compose(path, sizeof path, "%s%s", dir, name);
        // The sibling names are cut from the end of the path. For "/a/x_sig.cer" n is 12: the
        // first 8 characters give "/a/x_sig.key", and the first 4 give "/a/x_env.cer" and
        // "/a/x_env.key".
        size_t n = std::strlen(path);
        compose(paths->sign, sizeof paths->sign, "%s", path);
        compose(paths->signKey, sizeof paths->signKey, "%.*s.key", static_cast<int>(n - 4), path);
        compose(paths->km, sizeof paths->km, "%.*s_env.cer", static_cast<int>(n - 8), path);
        compose(paths->kmKey, sizeof paths->kmKey, "%.*s_env.key", static_cast<int>(n - 8), path);
        break;
    }
    case CERTLIST_PKI_NPKI:
    case CERTLIST_PKI_MPKI: {
        const char* sep = domain == CERTLIST_PKI_NPKI ? "" : "/";
        compose(paths->sign, sizeof paths->sign, "%s%s%s/signCert.der", dir, sep, name);
        compose(paths->signKey, sizeof paths->signKey, "%s%s%s/signPri.key", dir, sep, name);
        // The key-management paths are set only for files IsCandidate could open; otherwise they
        // stay empty.
        if (c.kmCert) compose(paths->km, sizeof paths->km, "%s%s%s/kmCert.der", dir, sep, name);
        if (c.kmKey) compose(paths->kmKey, sizeof paths->kmKey, "%s%s%s/kmPri.key", dir, sep, name);
        break;
    }
    default:
        // The slot already ends in a slash, so the path carries two in a row, which POSIX resolves
        // like one.
        compose(paths->sign, sizeof paths->sign, "%s/%s/%s", dir, name, "signCert.der");
        compose(paths->signKey, sizeof paths->signKey, "%s/%s/%s", dir, name, "signPri.key");
        compose(paths->km, sizeof paths->km, "%s/%s/%s", dir, name, "kmCert.der");
        compose(paths->kmKey, sizeof paths->kmKey, "%s/%s/%s", dir, name, "kmPri.key");
        break;
    }
}

// A slot that is empty or cannot be opened is skipped without an error, so a missing folder just
// means no candidates. Entries keep the order in which readdir delivers them; nothing sorts them.
void CLoadDISK::CollectCandidates(int domain, std::vector<Candidate>* out) {
    char (*dirs)[260] = *DomainDirs(domain);
    int slots = *DomainDirCount(domain);
    Candidate c;
    for (int s = 0; dirs && s < slots; ++s) {
        if (!dirs[s][0]) continue;
        DIR* d = opendir(dirs[s]);
        if (!d) continue;
        // Set before the entries are read: IsCandidate fills the other members, and push_back
        // stores a copy of the whole.
        c.slot = s;
        while (dirent* e = readdir(d))
            if (IsCandidate(domain, dirs[s], e->d_name, &c)) out->push_back(c);
        closedir(d);
    }
}

// Relies on a clear record, because copyText adds no terminator of its own.
void CLoadDISK::StartRecord(int domain, const CandidatePaths& paths, tagCERTINFO* rec) {
    rec->nPKIType = domain;
    copyText(rec->szSignCertPath, paths.sign);
    copyText(rec->szSignPriKeyPath, paths.signKey);
    copyText(rec->szKmCertPath, paths.km);
    copyText(rec->szKmPriKeyPath, paths.kmKey);
}

// Works on slots laid out earlier. When the domain has no slot array it returns 0 and does not
// write *out.
int CLoadDISK::ScanDomain(int domain, bool counting, int start, int* out) {
    if (!*DomainDirs(domain)) return 0;
    std::vector<Candidate> candidates;
    CollectCandidates(domain, &candidates);
    return ScanCandidates(domain, candidates, counting, start, out);
}

// With counting, *out becomes the number of accepted candidates and the list is not touched.
// Without it, *out becomes the next free index: a start of 3 and two accepted candidates give 5.
int CLoadDISK::ScanCandidates(int domain, const std::vector<Candidate>& candidates, bool counting, int start,
                              int* out) {
    if (out) *out = counting ? 0 : start;
    if (candidates.empty()) return 0;
    // The record holds keys once parsed: it lives on the heap, what one
    // candidate wrote is overwritten before the next, and it is wiped whole
    // at the end.
    tagCERTINFO* rec = new (std::nothrow) tagCERTINFO();
    if (!rec) return 0;
    int found = 0;
    int index = start;
    bool dirty = false;  // the record holds something of an earlier candidate
    char (*dirs)[260] = *DomainDirs(domain);
    CandidatePaths paths;
    for (const Candidate& c : candidates) {
        if (dirty) clearUsed(*rec);
        dirty = true;
        ComposeEntry(domain, dirs[c.slot], c, &paths);
        StartRecord(domain, paths, rec);
        // A candidate that is rejected or cannot be read is passed over and the scan goes on, so
        // one bad entry does not spoil the list.
        if (ParsingCert(counting, rec) != 0) continue;
        if (counting) {
            // Accepted records beyond the end of the allocated list are dropped, not written.
            ++found;
        } else if (index < m_nCertCount) {
            // The list was allocated zero-filled for this pass and each
            // entry is filled once: no clearing before the copy.
            CopyFields(m_pCertList[index], rec);
            ++index;
        }
    }
    ClearCertInfo(rec);
    delete rec;
    if (out) *out = counting ? found : index;
    return 0;
}

// This and the three methods below read the domain's folders anew at each call, so two calls may
// see different entries if the folders change in between.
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
    // The order here is the order of the domains in the finished list. Each value is also tested
    // as a bit of nPKITypeMask, and index i ties a domain to candidates[i].
    static const int kDomains[] = {CERTLIST_PKI_GPKI, CERTLIST_PKI_NPKI, CERTLIST_PKI_MPKI, CERTLIST_PKI_PRIVATE};
    // The directories are listed once and every candidate's files are read
    // and parsed once: the list is allocated for all candidates and the
    // count is the number filled (the unfilled tail stays zero).
    std::vector<Candidate> candidates[4];
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        int domain = kDomains[i];
        if ((m_LoadOpt.nPKITypeMask & domain) == 0) continue;
        int slots = GetDirectoryCount(domain);
        if (slots == 0) continue;
        char (**dirs)[260] = DomainDirs(domain);
        // The count drops to 0 along with the old array and rises only once the new one exists, so
        // a failed allocation never leaves a count over a null array.
        delete[] *dirs;
        *DomainDirCount(domain) = 0;
        *dirs = new (std::nothrow) char[static_cast<size_t>(slots)][260]();
        if (!*dirs) return 1000;
        *DomainDirCount(domain) = slots;
        int rc = GetCertDirectory(domain, slots);
        // A failure in one domain ends the whole load, before any list has been allocated.
        if (rc != 0) return rc;
        CollectCandidates(domain, &candidates[i]);
        total += candidates[i].size();
    }
    if (total == 0) return 1115;
    // The limit is tested before the cast, since the list's count is an int.
    if (total > static_cast<size_t>(INT_MAX) || !AllocCertList(static_cast<int>(total))) return 1000;

    int next = 0;
    for (int i = 0; i < 4; ++i) {
        if (candidates[i].empty()) continue;
        // Each domain continues where the one before stopped: if GPKI filled entries 0 to 2, NPKI
        // starts at 3.
        int after = next;
        ScanCandidates(kDomains[i], candidates[i], false, next, &after);
        next = after;
    }
    // The count shrinks to the entries filled, say from 10 candidates to 7. The memory stays as
    // allocated, and later wipes cover just those 7, the rest never having been written after the
    // zero fill.
    m_nCertCount = next;
    // When every candidate was rejected the caller gets the same 1115 as when there was none, and
    // no list is kept.
    if (next == 0) {
        ClearCertList();
        return 1115;
    }
    return 0;
}

int CLoadDISK::ParsingCert(bool /*counting*/, tagCERTINFO* rec) {
    // The values are matched to the Context members by position, so both must keep the same order.
    // The closing false is memoryMedium: it selects the disk behaviour, in which the files named
    // by the paths from StartRecord are read. The counting flag plays no part, so a counting pass
    // parses each candidate in full as well.
    CCertParser::Context ctx{m_hBinding,     &m_util,         m_szLogPath,       "CLoadDISK::ParsingCert()",
                             &m_binErrInfo,  &m_LoadOpt,      m_nMediaType,      m_pPolicyIDs,
                             m_nPolicyIDCount, m_pIssuerNames, m_nIssuerCount,   m_pPolicyNames,
                             m_nPolicyNameCount, false};
    return CCertParser::Parse(ctx, rec);
}
