/*
 * Turns a certificate and key pair handed over in memory into the one record m_pCertInfo.
 * LoadCertList() checks the sizes, fills a temporary record, has ParsingCert() parse and filter
 * it, and copies it over only when it passes. The name lists, m_LoadOpt, the policy filter and
 * m_hBinding are read during that parse, so they must be set up before it. GetPrikeyRandom() works
 * on the finished record and therefore comes last. Records hold plain keys, so they are wiped
 * before their memory is released.
 */
#include "LoadMemory.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "CertNameList.h"
#include "CertParser.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

// Upper bound for each of the four inputs of LoadCertList(), which are copied with memcpy into
// fixed fields; it must not exceed the size of any of those fields.
const int kFieldSize = 4096;

}  // namespace

CLoadMemory::CLoadMemory(int language, char* dir)
    : m_nBackendType(0),
      m_nMediaType(0),
      m_hBinding(nullptr),
      m_nPolicyIDCount(0),
      m_nIssuerCount(0),
      m_nPolicyNameCount(0),
      m_nCertCount(0),
      m_pPolicyIDs(nullptr),
      m_pIssuerNames(nullptr),
      m_pPolicyNames(nullptr),
      m_pCertInfo(nullptr) {
    std::memset(m_szPolicyFile, 0, sizeof m_szPolicyFile);
    std::memset(m_szIssuerFile, 0, sizeof m_szIssuerFile);
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
    std::memset(&m_LoadOpt, 0, sizeof m_LoadOpt);
    CCertNameList::ComposePaths(language, dir, m_szPolicyFile, m_szIssuerFile, m_szLanguageFile);
}

CLoadMemory::~CLoadMemory() {
    ReleaseCertInfo();
    // The options are wiped as well, not just the record, so their contents do not outlive the
    // object.
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    delete[] m_pPolicyIDs;
    delete[] m_pIssuerNames;
    delete[] m_pPolicyNames;
}

// Wipes before deleting, since freed memory keeps its contents. The pointer and count are reset
// together, so a repeated call is harmless and m_nCertCount never refers to a deleted record.
void CLoadMemory::ReleaseCertInfo() {
    if (m_pCertInfo) {
        ClearCertInfo(m_pCertInfo);
        delete m_pCertInfo;
    }
    m_pCertInfo = nullptr;
    m_nCertCount = 0;
}

int CLoadMemory::SetInitalize() {
    int rc = SetPolicyIDNameList();
    if (rc != 0) return rc;
    return SetIssuerNameList();
}

int CLoadMemory::SetPolicyIDNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadMemory::SetPolicyIDNameList()",
                                 "CLoadMemory::SetIssuerNameList()", true};
    return CCertNameList::ReadPolicyNames(m_szPolicyFile, log, m_pPolicyNames, m_nPolicyNameCount);
}

// Takes the policy names from content already in memory, where SetPolicyIDNameList() reads them
// from m_szPolicyFile.
void CLoadMemory::PolicyParingData(CBinary content) {
    CCertNameList::ParsePolicyNames(m_util, content, m_pPolicyNames, m_nPolicyNameCount);
}

int CLoadMemory::SetIssuerNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadMemory::SetPolicyIDNameList()",
                                 "CLoadMemory::SetIssuerNameList()", true};
    return CCertNameList::ReadIssuerNames(m_szIssuerFile, log, &m_binErrInfo, m_pIssuerNames, m_nIssuerCount);
}

int CLoadMemory::SetPolicyIDS() {
    // The option record is filled from outside, so the last byte is forced to 0 before the field
    // is read as a string.
    m_LoadOpt.szPolicyOIDs[sizeof m_LoadOpt.szPolicyOIDs - 1] = 0;
    return CCertNameList::BuildPolicyFilter(m_LoadOpt.szPolicyOIDs, m_pPolicyIDs, m_nPolicyIDCount);
}

// With store false a null array and a count of 0 are passed, so m_pPolicyIDs is left alone and
// only the return value matters.
int CLoadMemory::ParsingPolicyIDS(char* text, bool store) {
    if (store) return CCertNameList::ParsePolicyIDs(text, m_pPolicyIDs, m_nPolicyIDCount);
    return CCertNameList::ParsePolicyIDs(text, nullptr, 0);
}

int CLoadMemory::LoadCertList(char* signCert, int signCertLen, char* signKey, int signKeyLen, char* kmCert,
                              int kmCertLen, char* kmKey, int kmKeyLen) {
    const char* fn = "CLoadMemory::LoadCertList()";
    // Every input must fit its field of the record.
    if (!signCert || !signKey || signCertLen < 1 || signKeyLen < 1 || signCertLen > kFieldSize ||
        signKeyLen > kFieldSize || (kmCert && kmCertLen > kFieldSize) || (kmKey && kmKeyLen > kFieldSize)) {
        m_util.SetLogInfo(m_szLogPath, txt(fn), txt("ERR_INVALIDINPUT"), txt(""), 1001, txt(""));
        return 1001;
    }
    // Done only after the input check, so a call refused with 1001 leaves the previous record in
    // place.
    ReleaseCertInfo();
    m_pCertInfo = new (std::nothrow) tagCERTINFO();
    if (!m_pCertInfo) return 1000;
    // Parsing happens in a separate record, so a rejected certificate leaves m_pCertInfo zeroed
    // instead of half filled.
    tagCERTINFO* work = new (std::nothrow) tagCERTINFO();
    if (!work) return 1000;

    std::memcpy(work->bySignCert, signCert, static_cast<size_t>(signCertLen));
    work->nSignCertLen = signCertLen;
    std::memcpy(work->bySignPriKey, signKey, static_cast<size_t>(signKeyLen));
    work->nSignPriKeyLen = signKeyLen;
    bool kmPair = kmCert && kmKey && kmCertLen > 0 && kmKeyLen > 0;
    int rc = 0;
    // Load type 2 demands both halves of the key-management pair. For other types a single half is
    // stored if it is there, and a missing one keeps its zero length.
    if (m_LoadOpt.nLoadType == 2 && !kmPair) {
        m_util.SetLogInfo(m_szLogPath, txt(fn), txt("ERR_NOTEXISTKMCERT"), txt(""), 1117, txt(""));
        rc = 1117;
    } else {
        if (kmCert && kmCertLen > 0) {
            std::memcpy(work->byKmCert, kmCert, static_cast<size_t>(kmCertLen));
            work->nKmCertLen = kmCertLen;
        }
        if (kmKey && kmKeyLen > 0) {
            std::memcpy(work->byKmPriKey, kmKey, static_cast<size_t>(kmKeyLen));
            work->nKmPriKeyLen = kmKeyLen;
        }
        // A rejection is not reported as an error: rc stays 0, so the caller has to look at
        // m_nCertCount to learn whether a record exists.
        if (ParsingCert(work) == 0) {
            CopyCertInfo(work);
            m_nCertCount = 1;
        }
    }
    // Reached after a parse and after 1117 alike, because the sign key was already copied into the
    // work record in both cases.
    ClearCertInfo(work);
    delete work;
    return rc;
}

// Bundles the object's lists, options and error buffer for the shared parser; 0 means that the
// record was parsed and passed the filters.
int CLoadMemory::ParsingCert(tagCERTINFO* rec) {
    CCertParser::Context ctx{m_hBinding,     &m_util,         m_szLogPath,       "CLoadMemory::ParsingCert()",
                             &m_binErrInfo,  &m_LoadOpt,      m_nMediaType,      m_pPolicyIDs,
                             m_nPolicyIDCount, m_pIssuerNames, m_nIssuerCount,   m_pPolicyNames,
                             m_nPolicyNameCount, true};
    return CCertParser::Parse(ctx, rec);
}

void CLoadMemory::CopyCertInfo(tagCERTINFO* rec) {
    // Copying a record onto itself is skipped, because memcpy does not allow overlapping areas.
    if (!rec || !m_pCertInfo || rec == m_pCertInfo) return;
    // The record is copied whole: each text of the work record is
    // 0-terminated within its field, and each length fits its field.
    std::memcpy(m_pCertInfo, rec, sizeof *rec);
}

void CLoadMemory::ClearCertInfo(tagCERTINFO* rec) {
    if (rec) secureWipe(rec, sizeof *rec);
}

void CLoadMemory::GetErrInfo(CBinary* out) {
    if (!out) return;
    char buf[2048];
    std::memset(buf, 0, sizeof buf);
    if (QX_GetErrInfo(m_hBinding, sizeof buf, buf) == 0) {
        buf[sizeof buf - 1] = 0;
        *out = buf;
    }
}

// The buffer must have been allocated with new char[], to match the delete[] here. The caller's
// pointer is set to null, so a second call returns 1001 instead of freeing twice.
int CLoadMemory::MemFree(void** buffer) {
    if (!buffer || !*buffer) return 1001;
    delete[] static_cast<char*>(*buffer);
    *buffer = nullptr;
    return 0;
}

int CLoadMemory::GetPrikeyRandom() {
    const char* fn = "CLoadMemory::GetPrikeyRandom()";
    if (!m_pCertInfo || m_pCertInfo->nSignPriKeyLen < 1) return 1119;
    // Both start out null so that the deletions at the end can tell whether a byte string holds
    // data.
    BINSTR key{nullptr, 0};
    BINSTR random{nullptr, 0};
    QX_BINSTR_Create(m_hBinding, &key);
    QX_BINSTR_Create(m_hBinding, &random);
    int rc = QX_BINSTR_SetData(m_hBinding, m_pCertInfo->bySignPriKey, m_pCertInfo->nSignPriKeyLen, &key);
    if (rc == 0) rc = VIDGetRandomFromPriKey(m_hBinding, &key, &random);
    int result = 0;
    if (rc != 0) {
        // The error text is fetched before the byte strings are deleted, ahead of any further
        // toolkit call.
        GetErrInfo(&m_binErrInfo);
        const char* msg = m_binErrInfo.m_pData ? m_binErrInfo.m_pData : "";
        // Code 3500 is the case of a key that carries no random value and becomes 1118; other
        // codes become 1119.
        bool none = rc == 3500;
        m_util.SetLogInfo(m_szLogPath, txt(fn), txt(none ? "ERR_NOTEXISTRANDOM" : "ERR_GETRANDOM"),
                          txt("VIDGetRandomFromPriKey()"), rc, txt(msg));
        result = none ? 1118 : 1119;
    } else if (random.data && random.length > 0) {
        // At most 1024 bytes are kept: a random value of 2000 bytes is cut to its first 1024, and
        // nRandomLen then says 1024.
        int n = random.length < 1024 ? random.length : 1024;
        // Clears the old value first, so that 20 new bytes over 40 old ones do not leave the last
        // 20 behind.
        secureWipe(m_pCertInfo->byRandom, sizeof m_pCertInfo->byRandom);
        std::memcpy(m_pCertInfo->byRandom, random.data, static_cast<size_t>(n));
        m_pCertInfo->nRandomLen = n;
    }
    // The byte strings hold the key and the random: the toolkit wipes them
    // when they are deleted.
    if (key.data) QX_BINSTR_Delete(m_hBinding, &key);
    if (random.data) QX_BINSTR_Delete(m_hBinding, &random);
    return result;
}
