/*
 * Routes certificate operations to one of three loaders: a disk loader for the home and removable
 * media, a memory loader for material the caller passes in, and an extra loader that verifies
 * certificates and key pairs. Inialize has to run first, since it makes the loaders and gives them
 * one shared binding handle, which UnInitalize closes once they are gone. SetMediaType then picks
 * the medium, LoadCertList fills the disk list, and the calls that take an index refer to that
 * list. Many methods also keep the code they return in m_nLastError.
 */
#include "CertListProcInterface.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "HandOutBuffer.h"
#include "LibFile.h"
#include "LoadDISK.h"
#include "LoadExtra.h"
#include "LoadMemory.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

// Lets string literals go to a parameter of type char*. The callee must not write through the
// result.
char* txt(const char* s) { return const_cast<char*>(s); }

// The two media that the disk loader serves; an index into its list has a meaning only for these.
bool diskMedium(int m) { return m == CERTLIST_MEDIA_HOME || m == CERTLIST_MEDIA_REMOVABLE; }
bool empty(const char* s) { return !s || !s[0]; }

// Copies at most limit or N - 1 characters, whichever is smaller, and terminates the result. A
// null or empty source leaves dst as it was, so a caller that wants old text gone clears dst
// first.
template <size_t N>
void copyText(char (&dst)[N], const char* src, size_t limit) {
    if (!src || !src[0]) return;
    size_t n = strnlen(src, limit < N - 1 ? limit : N - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Both arrays must have the same size, which the shared N enforces at compile time. An empty
// source leaves dst unchanged.
template <size_t N>
void copyWhole(char (&dst)[N], const char (&src)[N]) {
    if (!src[0]) return;
    size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Copies all or nothing: data longer than room is not cut but skipped, with *dstLen unchanged. A
// length equal to room still fits.
void copyBytes(unsigned char* dst, int* dstLen, const unsigned char* src, int srcLen, int room) {
    if (srcLen > 0 && srcLen <= room) {
        std::memcpy(dst, src, static_cast<size_t>(srcLen));
        *dstLen = srcLen;
    }
}

// The options a loader keeps from SetLoadCertType.
void applyOptions(tagLOADCERTOPT& to, const tagLOADCERTOPT& from, bool* policyChanged) {
    // These plain values are taken over on each call, unlike the strings below, where an empty one
    // keeps the earlier filter.
    to.nPKITypeMask = from.nPKITypeMask;
    to.nLoadType = from.nLoadType;
    to.bHideExpired = from.bHideExpired;
    to.bDriveFlag = from.bDriveFlag;
    *policyChanged = false;
    // A new policy list is reported through policyChanged, because the loader then has to run
    // SetPolicyIDS on the copied text.
    if (from.szPolicyOIDs[0]) {
        // The array is cleared first so that no tail of a longer earlier text stays behind the new
        // terminator.
        std::memset(to.szPolicyOIDs, 0, sizeof to.szPolicyOIDs);
        copyText(to.szPolicyOIDs, from.szPolicyOIDs, 2047);
        *policyChanged = true;
    }
    if (from.szSerialFilter[0]) {
        std::memset(to.szSerialFilter, 0, sizeof to.szSerialFilter);
        copyText(to.szSerialFilter, from.szSerialFilter, 1023);
    }
    if (from.szSubjectDNFilter[0]) {
        std::memset(to.szSubjectDNFilter, 0, sizeof to.szSubjectDNFilter);
        copyText(to.szSubjectDNFilter, from.szSubjectDNFilter, 1023);
    }
    if (from.szLoadOType[0]) {
        std::memset(to.szLoadOType, 0, sizeof to.szLoadOType);
        copyText(to.szLoadOType, from.szLoadOType, 259);
    }
}

}  // namespace

// The null pointers let UnInitalize run on an object that was never initialised. Medium 0 makes
// LoadCertList refuse until one is chosen, and a drive room of -1 means no count has been given
// out yet.
CCertListProcInterface::CCertListProcInterface()
    : m_nLastError(0),
      m_bInitialized(0),
      m_nMediaType(0),
      m_nLanguage(0),
      m_bDriveFlag(0),
      m_pLoadDISK(nullptr),
      m_pLoadMemory(nullptr),
      m_pLoadExtra(nullptr),
      m_hBinding(nullptr),
      m_nDriveRoom(-1) {
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
}

CCertListProcInterface::~CCertListProcInterface() { UnInitalize(); }

// May be called again after a failure: loaders that exist are kept, and their setup is repeated
// until it has succeeded once. Only UnInitalize resets that.
int CCertListProcInterface::Inialize(void*, int backend) {
    m_nLastError = 0;
    char dir[259];
    std::memset(dir, 0, sizeof dir);
    // dir was zeroed and takes at most 258 characters, so it is terminated, and it stays an empty
    // string when no directory was set.
    if (m_binDir.m_pData) copyText(dir, m_binDir.m_pData, sizeof dir - 1);
    if (!m_pLoadDISK) m_pLoadDISK = new (std::nothrow) CLoadDISK(m_nLanguage, dir);
    if (!m_pLoadMemory) m_pLoadMemory = new (std::nothrow) CLoadMemory(m_nLanguage, dir);
    if (!m_pLoadExtra) m_pLoadExtra = new (std::nothrow) CLoadExtra(m_nLanguage, dir);
    // Loaders that could be made stay in their members, to be reused by the next call or deleted
    // by UnInitalize.
    if (!m_pLoadDISK || !m_pLoadMemory || !m_pLoadExtra) return m_nLastError = 1008;

    int rc = QX_Initalize(&m_hBinding, backend, dir);
    // Two of the toolkit's codes get their own answer; all its other failures become 1007.
    if (rc == 1023 || rc == 1024) return m_nLastError = 1010;
    if (rc != 0) return m_nLastError = 1007;

    char ini[300];
    // The precision bounds the result: 258 characters of directory, 14 of file name and the
    // terminator make 273 bytes, which fit into 300.
    std::snprintf(ini, sizeof ini, "%.258s/RIVAV_LOG.ini", dir);
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
    FileGetPrivateProfileString(txt("KV_Info"), txt("PATH"), txt(""), m_szLogPath, sizeof m_szLogPath, ini);
    // Ends the text in the last byte, however the reader filled the buffer.
    m_szLogPath[sizeof m_szLogPath - 1] = 0;

    // The flag is set only after all three loaders have accepted their setup. If the second one
    // fails, the next call goes through all three again.
    if (m_bInitialized == 0) {
        m_pLoadDISK->m_nBackendType = backend;
        // The backend, binding and log path go in before SetInitalize, so that they are in place
        // when it runs.
        m_pLoadDISK->m_hBinding = m_hBinding;
        // Copies the full size of this object's array, so the loader's array must be at least as
        // large. The same holds for the two loaders below.
        if (m_szLogPath[0]) std::memcpy(m_pLoadDISK->m_szLogPath, m_szLogPath, sizeof m_szLogPath);
        if ((rc = m_pLoadDISK->SetInitalize()) != 0) return m_nLastError = rc;
        m_pLoadMemory->m_nBackendType = backend;
        m_pLoadMemory->m_hBinding = m_hBinding;
        if (m_szLogPath[0]) std::memcpy(m_pLoadMemory->m_szLogPath, m_szLogPath, sizeof m_szLogPath);
        if ((rc = m_pLoadMemory->SetInitalize()) != 0) return m_nLastError = rc;
        m_pLoadExtra->m_nBackendType = backend;
        m_pLoadExtra->m_hBinding = m_hBinding;
        if (m_szLogPath[0]) std::memcpy(m_pLoadExtra->m_szLogPath, m_szLogPath, sizeof m_szLogPath);
        if ((rc = m_pLoadExtra->SetInitalize()) != 0) return m_nLastError = rc;
        m_bInitialized = 1;
    }
    return 0;
}

// Safe to call twice, since each pointer is nulled after its release; the destructor relies on
// this after an explicit call.
void CCertListProcInterface::UnInitalize() {
    delete m_pLoadDISK;
    m_pLoadDISK = nullptr;
    delete m_pLoadMemory;
    m_pLoadMemory = nullptr;
    delete m_pLoadExtra;
    m_pLoadExtra = nullptr;
    // The binding is closed last because the loaders hold the same handle.
    if (m_hBinding) QX_Finish(m_hBinding);
    m_hBinding = nullptr;
    m_bInitialized = 0;
}

int CCertListProcInterface::SetLoadCertType(tagLOADCERTOPT* options) {
    m_nLastError = 0;
    if (!options) return m_nLastError = 1001;
    // Kept here as well, because the drive queries read it without going through a loader.
    m_bDriveFlag = options->bDriveFlag;
    bool policy = false;
    // Before Inialize there are no loaders, and only the drive flag is kept. Options should
    // therefore be set after it.
    if (m_pLoadDISK) {
        applyOptions(m_pLoadDISK->m_LoadOpt, *options, &policy);
        if (policy) m_pLoadDISK->SetPolicyIDS();
    }
    if (m_pLoadMemory) {
        applyOptions(m_pLoadMemory->m_LoadOpt, *options, &policy);
        if (policy) m_pLoadMemory->SetPolicyIDS();
    }
    return 0;
}

int CCertListProcInterface::SetMediaType(int medium, char* path, int) {
    m_nLastError = 0;
    // A refused medium leaves the earlier choice in force.
    if (medium >= 3 && medium <= 5) return m_nLastError = 1001;
    m_nMediaType = medium;
    if (diskMedium(medium) && m_pLoadDISK) {
        m_pLoadDISK->m_nMediaType = medium;
        // A removable medium without a path keeps the path set before.
        if (medium == CERTLIST_MEDIA_REMOVABLE && !empty(path)) {
            std::memset(m_pLoadDISK->m_szRemovablePath, 0, sizeof m_pLoadDISK->m_szRemovablePath);
            copyText(m_pLoadDISK->m_szRemovablePath, path, 259);
        }
    } else if (medium == CERTLIST_MEDIA_MEMORY && m_pLoadMemory) {
        m_pLoadMemory->m_nMediaType = medium;
    }
    return 0;
}

int CCertListProcInterface::GetRemDriveCount(int* count) {
    m_nLastError = 0;
    if (!count) return m_nLastError = 1001;
    m_nLastError = m_util.GetRemDriveCount(m_bDriveFlag != 0, count);
    // Remembered as the room in the array the caller will allocate; a failed count leaves the
    // former value.
    if (m_nLastError == 0) m_nDriveRoom = *count;
    return m_nLastError;
}

int CCertListProcInterface::GetRemDriveList(tagDRIVEINFO* drives) {
    m_nLastError = 0;
    if (!drives) return m_nLastError = 1001;
    // The caller's array has room for the count it was last given; a drive
    // mounted since then is not written past it.
    if (m_nDriveRoom < 1) return 0;
    return m_nLastError = m_util.GetRemDriveInfo(m_bDriveFlag != 0, drives, m_nDriveRoom);
}

int CCertListProcInterface::LoadCertList() {
    m_nLastError = 0;
    if (m_nMediaType < 1) return m_nLastError = 1001;
    if (diskMedium(m_nMediaType)) {
        if (!m_pLoadDISK) return m_nLastError = 1008;
        m_pLoadDISK->m_nMediaType = m_nMediaType;
        // Entries of an earlier load are dropped first, which ends the validity of indexes and
        // pointers into the old list.
        m_pLoadDISK->ClearCertList();
        return m_nLastError = m_pLoadDISK->LoadCertList();
    }
    // Nothing is read for these media here; the memory medium gets its certificate through
    // LoadMemoryCert.
    if (m_nMediaType == CERTLIST_MEDIA_MEMORY || m_nMediaType == 7) return 0;
    return m_nLastError = 1001;
}

int CCertListProcInterface::GetCertCount() {
    // Any medium other than memory reports the count of the disk list, which is 0 before Inialize.
    if (m_nMediaType == CERTLIST_MEDIA_MEMORY) return m_pLoadMemory ? m_pLoadMemory->m_nCertCount : 0;
    return m_pLoadDISK ? m_pLoadDISK->m_nCertCount : 0;
}

// Guards direct access to the disk list: it must exist and the index must lie from 0 to
// m_nCertCount - 1. With 3 entries, 2 passes and 3 does not.
bool CCertListProcInterface::DiskIndex(int index) const {
    return m_pLoadDISK && m_pLoadDISK->m_pCertList && index >= 0 && index < m_pLoadDISK->m_nCertCount;
}

int CCertListProcInterface::GetCertInfo(int index, tagCERTINFO* info) {
    m_nLastError = 0;
    if (!info) return m_nLastError = 1001;
    const tagCERTINFO* src = nullptr;
    bool disk = diskMedium(m_nMediaType);
    if (disk) {
        if (!DiskIndex(index)) return m_nLastError = 1001;
        src = &m_pLoadDISK->m_pCertList[index];
    } else if (m_nMediaType == CERTLIST_MEDIA_MEMORY) {
        // The memory loader holds a single record, so the index is not used. With nothing loaded
        // the answer is 0 and info stays untouched.
        if (!m_pLoadMemory || !m_pLoadMemory->m_pCertInfo || m_pLoadMemory->m_nCertCount < 1) return 0;
        src = m_pLoadMemory->m_pCertInfo;
    } else {
        return 0;
    }
    // The record is copied field by field instead of by assignment, because key material of disk
    // entries has to be left out.
    tagCERTINFO& d = *info;
    d.nPKIType = src->nPKIType;
    d.nCertStatus = src->nCertStatus;
    d.nValidityState = src->nValidityState;
    d.nRemainDays = src->nRemainDays;
    d.nExpired = src->nExpired;
    d.nMediaType = src->nMediaType;
    copyBytes(d.bySignCert, &d.nSignCertLen, src->bySignCert, src->nSignCertLen, sizeof d.bySignCert);
    copyBytes(d.byKmCert, &d.nKmCertLen, src->byKmCert, src->nKmCertLen, sizeof d.byKmCert);
    copyBytes(d.byEncSignPriKey, &d.nEncSignPriKeyLen, src->byEncSignPriKey, src->nEncSignPriKeyLen,
              sizeof d.byEncSignPriKey);
    copyBytes(d.byEncKmPriKey, &d.nEncKmPriKeyLen, src->byEncKmPriKey, src->nEncKmPriKeyLen, sizeof d.byEncKmPriKey);
    // Decrypted keys and the random of a disk entry are handed out only by
    // the password operations; the memory medium returns its caller's own.
    if (!disk) {
        copyBytes(d.bySignPriKey, &d.nSignPriKeyLen, src->bySignPriKey, src->nSignPriKeyLen, sizeof d.bySignPriKey);
        copyBytes(d.byKmPriKey, &d.nKmPriKeyLen, src->byKmPriKey, src->nKmPriKeyLen, sizeof d.byKmPriKey);
        copyBytes(d.byRandom, &d.nRandomLen, src->byRandom, src->nRandomLen, sizeof d.byRandom);
    }
    // The texts are copied up to their terminator, and empty ones do not overwrite what info
    // already holds.
    copyWhole(d.szVersion, src->szVersion);
    copyWhole(d.szSerialNumber, src->szSerialNumber);
    copyWhole(d.szSignatureAlgorithm, src->szSignatureAlgorithm);
    copyWhole(d.szSubjectDN, src->szSubjectDN);
    copyWhole(d.szUID, src->szUID);
    copyWhole(d.szPublicKey, src->szPublicKey);
    copyWhole(d.szPublicKeyAlgorithm, src->szPublicKeyAlgorithm);
    copyWhole(d.szPublicKeyLength, src->szPublicKeyLength);
    copyWhole(d.szKeyUsage, src->szKeyUsage);
    copyWhole(d.szCRLDP, src->szCRLDP);
    copyWhole(d.szCertPolicy, src->szCertPolicy);
    copyWhole(d.szPolicyID, src->szPolicyID);
    copyWhole(d.szIssuerDN, src->szIssuerDN);
    copyWhole(d.szIssuerName, src->szIssuerName);
    copyWhole(d.szIssuerCN, src->szIssuerCN);
    copyWhole(d.szPolicyName, src->szPolicyName);
    copyWhole(d.szSignCertPath, src->szSignCertPath);
    copyWhole(d.szSignPriKeyPath, src->szSignPriKeyPath);
    copyWhole(d.szKmCertPath, src->szKmCertPath);
    copyWhole(d.szKmPriKeyPath, src->szKmPriKeyPath);
    copyWhole(d.szValidFrom, src->szValidFrom);
    copyWhole(d.szValidTo, src->szValidTo);
    copyWhole(d.szValidFromDate, src->szValidFromDate);
    copyWhole(d.szValidToDate, src->szValidToDate);
    copyWhole(d.szSubjectAltName, src->szSubjectAltName);
    copyWhole(d.szAuthKeyID, src->szAuthKeyID);
    copyWhole(d.szSubjectKeyID, src->szSubjectKeyID);
    copyWhole(d.szAIA, src->szAIA);
    copyWhole(d.szMediumText1, src->szMediumText1);
    copyWhole(d.szMediumText3, src->szMediumText3);
    return 0;
}

int CCertListProcInterface::MemFree(void** buffer) {
    if (!buffer || !*buffer) return 1001;
    // Release decides whether the buffer is accepted; its refusal becomes 1001. m_nLastError is
    // not changed here.
    return CHandOutBuffer::Release(buffer) ? 0 : 1001;
}

int CCertListProcInterface::LoadMemoryCert(char* signCert, int signCertLen, char* signKey, int signKeyLen,
                                           char* kmCert, int kmCertLen, char* kmKey, int kmKeyLen) {
    m_nLastError = 0;
    if (!m_pLoadMemory) return m_nLastError = 1008;
    // The loader gets the current medium before it builds its record.
    m_pLoadMemory->m_nMediaType = m_nMediaType;
    return m_nLastError =
               m_pLoadMemory->LoadCertList(signCert, signCertLen, signKey, signKeyLen, kmCert, kmCertLen, kmKey,
                                           kmKeyLen);
}

int CCertListProcInterface::ImportPFX(char* file, char* password, CBinary* signCert, CBinary* signKey,
                                      CBinary* kmCert, CBinary* kmKey) {
    m_nLastError = 0;
    if (!file) return m_nLastError = 1001;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    // Order of the slots: sign certificate, sign key, km certificate, km key.
    char* p[4] = {};
    int n[4] = {};
    int rc = m_pLoadDISK->GetPKCS12(file, password, &p[0], &n[0], &p[1], &n[1], &p[2], &n[2], &p[3], &n[3]);
    if (rc == 0) {
        // A pair is passed on only when both halves are present; a lone certificate or key is
        // dropped.
        if (p[0] && p[1] && n[0] > 0 && n[1] > 0) {
            if (signCert) signCert->set(p[0], n[0]);
            if (signKey) signKey->set(p[1], n[1]);
        }
        if (p[2] && p[3] && n[2] > 0 && n[3] > 0) {
            if (kmCert) kmCert->set(p[2], n[2]);
            if (kmKey) kmKey->set(p[3], n[3]);
        }
    }
    // Runs after a failure too, so slots that were filled before it are released. The local void*
    // gives MemFree the void** it takes without casting a char**.
    for (char*& q : p) {
        void* v = q;
        m_pLoadDISK->MemFree(&v);
    }
    return m_nLastError = rc;
}

int CCertListProcInterface::ExportPFX(int index, char* password, char* file) {
    m_nLastError = 0;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    if (!DiskIndex(index)) return m_nLastError = 1001;
    // Decrypts without outputs, only to test the password. A wrong one ends the call before an
    // image is made or the file is touched.
    int rc = m_pLoadDISK->DecryptPriKey(index, password, nullptr, nullptr);
    if (rc != 0) return m_nLastError = rc;
    char* image = nullptr;
    int length = 0;
    rc = m_pLoadDISK->MakePKCS12(index, password, &image, &length);
    if (rc == 0) {
        // A reported success without an image counts as a failure, so no empty file is written.
        if (!image || length < 1)
            rc = 1126;
        else
            rc = m_pLoadDISK->WriteFile(image, length, file);
    }
    void* v = image;
    if (v) m_pLoadDISK->MemFree(&v);
    return m_nLastError = rc;
}

int CCertListProcInterface::VerifyCert(char* cert, int length, CBinary* message) {
    m_nLastError = 0;
    if (!m_pLoadExtra) return m_nLastError = 1008;
    return m_nLastError = m_pLoadExtra->VerifyCert(cert, length, message);
}

int CCertListProcInterface::DecryptPriKey(int index, char* password, CBinary* signKey, CBinary* kmKey) {
    m_nLastError = 0;
    if (!diskMedium(m_nMediaType)) return m_nLastError = 1005;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    if (!DiskIndex(index)) return m_nLastError = 1001;
    m_pLoadDISK->m_nMediaType = m_nMediaType;
    // Locals take the result, so the caller's outputs change only on success. After a failure
    // CLP_DecryptPriKey therefore hands out an empty sign key buffer.
    CBinary s, k;
    int rc = m_pLoadDISK->DecryptPriKey(index, password, &s, &k);
    if (rc == 0) {
        if (signKey) *signKey = s;
        if (kmKey && k.m_nLength > 0) *kmKey = k;
    }
    return m_nLastError = rc;
}

int CCertListProcInterface::GetPriKeyRandom(int index, char* password, char** random, int* length) {
    m_nLastError = 0;
    // Other media have no random to offer: the answer is 0 and the outputs are not written.
    if (!diskMedium(m_nMediaType)) return 0;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    if (!DiskIndex(index)) return m_nLastError = 1001;
    // The call leaves the random in the list entry, from which it is read below.
    int rc = m_pLoadDISK->GetPrikeyRandom(index, password);
    if (rc != 0) return m_nLastError = rc;
    const tagCERTINFO& e = m_pLoadDISK->m_pCertList[index];
    // A length outside 1 to 1024 leaves the outputs alone and still gives 0, so the caller should
    // preset them.
    if (e.nRandomLen >= 1 && e.nRandomLen <= 1024 && random && length) {
        *random = CHandOutBuffer::Make(e.byRandom, e.nRandomLen);
        if (!*random) return m_nLastError = 1000;
        *length = e.nRandomLen;
    }
    return 0;
}

int CCertListProcInterface::DeleteCert(int index, char*, char* password) {
    m_nLastError = 0;
    // Medium 7 is told apart from the other media without deletion: it gives 1005, they give 1001.
    if (m_nMediaType == 7) return m_nLastError = 1005;
    if (empty(password)) return m_nLastError = 1001;
    if (!diskMedium(m_nMediaType)) return m_nLastError = 1001;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    m_pLoadDISK->m_nMediaType = m_nMediaType;
    return m_nLastError = m_pLoadDISK->DeleteCertNKey(index, password);
}

int CCertListProcInterface::CopySetSource(int medium, int index, char* password, CBinary* signCert,
                                          CBinary* signKey, CBinary* kmCert, CBinary* kmKey) {
    if (medium < 1) return 1001;
    // Answers 0 with all four outputs empty; the key pair check in CopyCertToDISK is then what
    // judges them.
    if (medium == 7) return 0;
    if (!diskMedium(medium)) return 1001;
    if (!m_pLoadDISK) return 1008;
    m_pLoadDISK->m_nMediaType = medium;
    // Tests the password before any file of the entry is read.
    int rc = m_pLoadDISK->DecryptPriKey(index, password, nullptr, nullptr);
    if (rc != 0) return rc;
    char* p[4] = {};
    int n[4] = {};
    rc = m_pLoadDISK->ReadCertNKey(0, index, &p[0], &n[0], &p[1], &n[1], &p[2], &n[2], &p[3], &n[3]);
    if (rc == 0) {
        signCert->set(p[0], n[0]);
        signKey->set(p[1], n[1]);
        // An entry without a km pair leaves both km outputs empty, and CopyCertToDISK then writes
        // only the sign pair.
        if (p[2] && p[3] && n[2] > 0 && n[3] > 0) {
            kmCert->set(p[2], n[2]);
            kmKey->set(p[3], n[3]);
        }
    }
    for (char*& q : p) {
        void* v = q;
        if (v) m_pLoadDISK->MemFree(&v);
    }
    return rc;
}

void CCertListProcInterface::CopyforSetData(char* signCert, int signCertLen, char* signKey, int signKeyLen,
                                            char* kmCert, int kmCertLen, char* kmKey, int kmKeyLen) {
    m_binSignCert.set(signCert, signCertLen);
    m_binSignPriKey.set(signKey, signKeyLen);
    // The km pair is taken only when both halves are present with a length of at least 1.
    if (kmCert && kmKey && kmCertLen >= 1 && kmKeyLen >= 1) {
        m_binKmCert.set(kmCert, kmCertLen);
        m_binKmPriKey.set(kmKey, kmKeyLen);
    }
}

// Collects the source, checks that the keys belong to the certificates, asks the disk loader for
// the target paths and then writes. Nothing is written before the first three steps have
// succeeded.
int CCertListProcInterface::CopyCertToDISK(int fromKept, int sourceMedium, int index, char* password,
                                           int targetMedium, char* targetPath) {
    m_nLastError = 0;
    if (empty(password)) return m_nLastError = 1001;
    if (targetMedium == CERTLIST_MEDIA_REMOVABLE && empty(targetPath)) return m_nLastError = 1001;
    if (!m_pLoadDISK || !m_pLoadExtra) return m_nLastError = 1008;
    CBinary signCert, signKey, kmCert, kmKey;
    int rc = 0;
    if (fromKept) {
        signCert = m_binSignCert;
        signKey = m_binSignPriKey;
        kmCert = m_binKmCert;
        kmKey = m_binKmPriKey;
    } else {
        // The source medium becomes the object's current medium and stays so for later calls.
        m_nMediaType = sourceMedium;
        rc = CopySetSource(sourceMedium, index, password, &signCert, &signKey, &kmCert, &kmKey);
        if (rc != 0) return m_nLastError = rc;
    }
    rc = m_pLoadExtra->CheckKeyPair(signCert, signKey, kmCert, kmKey);
    if (rc != 0) return m_nLastError = rc;
    m_pLoadDISK->m_nMediaType = m_nMediaType;
    // Rows in the order sign certificate, sign key, km certificate, km key. The 260 passed with
    // each row is its size and has to change with it.
    char paths[4][260] = {};
    rc = m_pLoadDISK->MakeCertPath(targetMedium, targetPath, signCert.m_pData, signCert.m_nLength, 260, paths[0],
                                   260, paths[1], 260, paths[2], 260, paths[3]);
    if (rc != 0) return m_nLastError = rc;
    // A certificate of a store that is never copied leaves the paths empty.
    if (!paths[0][0]) return 0;
    int algorithm = 0;
    // The algorithm is derived from the sign certificate and is used for writing both pairs.
    rc = m_pLoadDISK->GetPrikeyAlg(signCert.m_pData, signCert.m_nLength, &algorithm);
    if (rc != 0) return m_nLastError = rc;
    rc = m_pLoadDISK->WriteCertNKey(0, 0, password, algorithm, paths[0], paths[1], signCert.m_pData,
                                    signCert.m_nLength, signKey.m_pData, signKey.m_nLength);
    // The km pair is written only after the sign pair succeeded and only when both km halves have
    // content.
    if (rc == 0 && kmCert.m_nLength > 0 && kmKey.m_nLength > 0)
        rc = m_pLoadDISK->WriteCertNKey(0, 0, password, algorithm, paths[2], paths[3], kmCert.m_pData,
                                        kmCert.m_nLength, kmKey.m_pData, kmKey.m_nLength);
    return m_nLastError = rc;
}

int CCertListProcInterface::ChangePassword(int index, char* oldPassword, char* newPassword) {
    m_nLastError = 0;
    if (empty(oldPassword) || empty(newPassword) || index < 0) return m_nLastError = 1001;
    // Passwords can be changed only for entries of the disk list; other media give 1005.
    if (!diskMedium(m_nMediaType)) return m_nLastError = 1005;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    return m_nLastError = m_pLoadDISK->ChangePassword(index, oldPassword, newPassword);
}

int CCertListProcInterface::VerifyVID(int index, char* idn, char*, char* password) {
    m_nLastError = 0;
    if (empty(idn) || empty(password) || index < 0) return m_nLastError = 1001;
    if (!diskMedium(m_nMediaType)) return m_nLastError = 1005;
    if (!m_pLoadDISK) return m_nLastError = 1008;
    // The password is tested first, so a wrong one is reported with the code of the decryption and
    // not as a mismatch of idn.
    int rc = m_pLoadDISK->DecryptPriKey(index, password, nullptr, nullptr);
    if (rc == 0) rc = m_pLoadDISK->VerifyVID(index, idn, password);
    return m_nLastError = rc;
}

void CCertListProcInterface::GetErrInfo(CBinary* text) {
    if (!text) return;
    char buf[2048];
    std::memset(buf, 0, sizeof buf);
    // text is assigned only when the binding delivers a message; after a failure it keeps its
    // former content.
    if (QX_GetErrInfo(m_hBinding, sizeof buf, buf) == 0) {
        buf[sizeof buf - 1] = 0;
        *text = buf;
    }
}
