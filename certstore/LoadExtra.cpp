/*
 * Verifies a certificate against the root CAs of the configuration file and checks that private
 * keys match their certificates. VerifyCert() walks the configured entries twice through
 * WalkRoots(), first to size its arrays and then to fill them, passes the roots other than the
 * MPKI one to TrustRoot(), and then asks the toolkit for the verdict. The toolkit is reached
 * through m_hBinding, which starts null and is borrowed, so its owner must set it first.
 * m_binErrInfo carries the error text from a failing step to Log() and has to be filled before
 * that call.
 */
#include "LoadExtra.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BindingBytes.h"
#include "CertNameList.h"
#include "HandOutBuffer.h"
#include "LibFile.h"
#include "QXAPIWrap.h"
#include "RootTrust.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

const char kMpkiRootDN[] = "cn=Root CA,ou=MPKI,o=Ministry of National Defense,c=KR";

}  // namespace

// Without dir m_szConfFile stays empty, which WalkRoots() answers with 1001 and VerifyCert() in
// turn with 1120.
CLoadExtra::CLoadExtra(int language, char* dir)
    : m_nBackendType(0),
      m_nIssuerCount(0),
      m_nPolicyNameCount(0),
      m_hBinding(nullptr),
      m_pIssuerNames(nullptr),
      m_pPolicyNames(nullptr) {
    std::memset(m_szConfFile, 0, sizeof m_szConfFile);
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
    std::memset(m_szPolicyFile, 0, sizeof m_szPolicyFile);
    std::memset(m_szIssuerFile, 0, sizeof m_szIssuerFile);
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    CCertNameList::ComposePaths(language, dir, m_szPolicyFile, m_szIssuerFile, m_szLanguageFile);
    if (dir) std::snprintf(m_szConfFile, sizeof m_szConfFile, "%s/%s", dir, "QXCToolkitV30.conf");
}

CLoadExtra::~CLoadExtra() {
    delete[] m_pIssuerNames;
    delete[] m_pPolicyNames;
}

// A failure of the policy names is returned at once, and the issuer names are then not read.
int CLoadExtra::SetInitalize() {
    int rc = SetPolicyIDNameList();
    if (rc != 0) return rc;
    return SetIssuerNameList();
}

int CLoadExtra::SetPolicyIDNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadExtra::SetPolicyIDNameList()",
                                 "CLoadExtra::SetIssuerNameList()", true};
    return CCertNameList::ReadPolicyNames(m_szPolicyFile, log, m_pPolicyNames, m_nPolicyNameCount);
}

int CLoadExtra::SetIssuerNameList() {
    CCertNameList::LogTarget log{&m_util, m_szLogPath, "CLoadExtra::SetPolicyIDNameList()",
                                 "CLoadExtra::SetIssuerNameList()", false};
    return CCertNameList::ReadIssuerNames(m_szIssuerFile, log, &m_binErrInfo, m_pIssuerNames, m_nIssuerCount);
}

// Does nothing while m_szLogPath is empty. The message text is whatever m_binErrInfo holds at that
// moment.
void CLoadExtra::Log(const char* function, const char* label, const char* call, int code) {
    if (!m_szLogPath[0]) return;
    const char* msg = m_binErrInfo.m_pData ? m_binErrInfo.m_pData : "";
    m_util.SetLogInfo(m_szLogPath, txt(function), txt(label), txt(call), code, txt(msg));
}

// The role of count depends on roots: without roots it receives the number of root entries found,
// with roots it is the capacity of the array and is not changed. Entries that Read() rejects leave
// no gap: with CA_INFO_COUNT 3 and no root mark in the second DN, entries 1 and 3 land in slots 0
// and 1. Finding no root among the entries still returns 0.
int CLoadExtra::WalkRoots(const char* function, char* confFile, int* count, tagROOTCERTURLINFO* roots,
                          CRootTrust::Entry* entries, bool logMissing) {
    if (!confFile || !confFile[0]) {
        m_util.SetLogInfo(m_szLogPath, txt(function), txt("ERR_INVALIDINPUT"), txt(""), 1001, txt(""));
        return 1001;
    }
    // The default 0 makes a missing CA_INFO_COUNT end in 1100, just like a count of zero or less.
    int n = FileGetPrivateProfileInt(txt("VALIDATOIN_OPTION"), txt("CA_INFO_COUNT"), 0, confFile);
    if (n < 1) {
        if (logMissing)
            m_util.SetLogInfo(m_szLogPath, txt(function), txt("ERR_LOADCONF"), txt("CA_INFO_COUNT"), 1100, txt(""));
        return 1100;
    }
    int found = 0;
    for (int i = 1; i <= n; ++i) {
        CRootTrust::Entry entry;
        if (!CRootEntry::Read(confFile, i, &entry)) continue;
        if (roots) {
            // The caller's array holds as many entries as the count gave.
            if (count && found >= *count) break;
            tagROOTCERTURLINFO& root = roots[found];
            std::snprintf(root.szDirURL, sizeof root.szDirURL, "%s", entry.dirUrl.c_str());
            std::snprintf(root.szCADN, sizeof root.szCADN, "%s", entry.dn.c_str());
            // The pin and the section name have no field in tagROOTCERTURLINFO, so VerifyCert()
            // takes the whole entry along for TrustRoot().
            if (entries) entries[found] = entry;
        }
        ++found;
    }
    if (!roots && count) *count = found;
    return 0;
}

int CLoadExtra::GetRootCertCount(char* confFile, int* count) {
    if (!count) return 1001;
    return WalkRoots("CLoadExtra::GetRootCertCount()", confFile, count, nullptr, nullptr, true);
}

// No capacity is passed on, so roots must have room for the number GetRootCertCount() gives for
// the same file.
int CLoadExtra::GetRootCertURL(char* confFile, tagROOTCERTURLINFO* roots) {
    if (!roots) return 1001;
    return WalkRoots("CLoadExtra::GetRootCertURL()", confFile, nullptr, roots, nullptr, false);
}

// Only a root that passed the check but could not be added sets *result and so ends the
// verification. For the other outcomes the caller goes on to the next root, and CertVerify()
// decides with the roots that were added.
void CLoadExtra::TrustRoot(const CRootTrust::Entry& entry, int* result) {
    const char* fn = "CLoadExtra::VerifyCert()";
    CRootTrust trust(m_hBinding);
    const CRootTrust::Outcome outcome = trust.Trust(entry);
    // A refusal without a toolkit code, which leaves ToolkitCode() at 0, is logged as 1120 so that
    // the line does not show success.
    const int code = trust.ToolkitCode() != 0 ? trust.ToolkitCode() : 1120;
    switch (outcome) {
        case CRootTrust::kTrusted:
        case CRootTrust::kUnreachable:
            // A directory that cannot be reached only leaves its root out.
            return;
        case CRootTrust::kNotAdded:
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_VERIFYCERT", "CertAddTrustedCert()", code);
            *result = 1120;
            return;
        case CRootTrust::kNotSelfIssued:
            // This reason comes from the root check, not from the toolkit, so it is placed in
            // m_binErrInfo directly, where Log() picks it up.
            m_binErrInfo = txt(trust.Reason().c_str());
            Log(fn, "ERR_VERIFYCERT", "CertLoad()", code);
            return;
        default:
            m_binErrInfo = txt(trust.Reason().c_str());
            Log(fn, "ERR_VERIFYCERT", "CA_SHA256", code);
            return;
    }
}

// The message is written only when the last step fails; the earlier 1001, 1000 and 1120 returns
// leave it as the caller passed it.
int CLoadExtra::VerifyCert(char* cert, int length, CBinary* message) {
    const char* fn = "CLoadExtra::VerifyCert()";
    if (!cert || length < 1) {
        m_util.SetLogInfo(m_szLogPath, txt(fn), txt("ERR_INVALIDINPUT"), txt(""), 1001, txt(""));
        return 1001;
    }
    int count = 0;
    int rc = GetRootCertCount(m_szConfFile, &count);
    if (rc != 0) {
        GetErrInfo(&m_binErrInfo);
        Log(fn, "ERR_VERIFYCERT", "GetRootCertCount()", rc);
        return 1120;
    }
    tagROOTCERTURLINFO* roots = nullptr;
    CRootTrust::Entry* entries = nullptr;
    // With no root entries the arrays stay null, the loop below does not run, and the certificate
    // still goes to CertVerify().
    if (count > 0) {
        roots = new (std::nothrow) tagROOTCERTURLINFO[count]();
        entries = new (std::nothrow) CRootTrust::Entry[count]();
        // Either allocation may have failed alone; delete[] accepts the null one, so both can be
        // released here.
        if (!roots || !entries) {
            delete[] roots;
            delete[] entries;
            return 1000;
        }
        // Passing count as the capacity keeps this second read inside the arrays even if the file
        // gained entries since the first.
        rc = WalkRoots("CLoadExtra::GetRootCertURL()", m_szConfFile, &count, roots, entries, false);
        if (rc != 0) {
            delete[] roots;
            delete[] entries;
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_VERIFYCERT", "GetRootCertURL()", rc);
            return 1120;
        }
    }
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        // The MPKI root is not handed to TrustRoot(). The comparison ignores case but not spacing:
        // "CN=root ca,OU=mpki,..." can match, while a blank after a comma cannot.
        if (strcasecmp(roots[i].szCADN, kMpkiRootDN) == 0) continue;
        TrustRoot(entries[i], &result);
    }
    // Released before result is examined, so the early return and the normal path both leave
    // nothing behind.
    delete[] roots;
    delete[] entries;
    if (result != 0) return result;

    rc = CertSetVerifyEnv(m_hBinding, 0, 2, false, nullptr, nullptr);
    if (rc != 0) {
        GetErrInfo(&m_binErrInfo);
        Log(fn, "ERR_VERIFYCERT", "CertSetVerifyEnv()", rc);
        return 1120;
    }
    CBindingBytes subject(m_hBinding);
    rc = subject.Set(cert, length);
    // A failure of Set() skips the verification and takes the same error path, so it is also
    // logged under CertVerify().
    if (rc == 0) rc = CertVerify(m_hBinding, subject.get(), 1, nullptr, m_szConfFile, false, nullptr, nullptr);
    if (rc != 0) {
        GetErrInfo(&m_binErrInfo);
        if (message) *message = m_binErrInfo;
        Log(fn, "ERR_VERIFYCERT", "CertVerify()", rc);
        return 1120;
    }
    return 0;
}

int CLoadExtra::CheckKeyPair(CBinary signCert, CBinary signKey, CBinary kmCert, CBinary kmKey) {
    const char* fn = "CLoadExtra::CheckKeyPair()";
    // The sign pair is mandatory, unlike the key-management pair, which is tested for presence
    // inside the loop.
    if (signCert.m_nLength < 1 || signKey.m_nLength < 1 || !signCert.m_pData || !signKey.m_pData) {
        m_util.SetLogInfo(m_szLogPath, txt(fn), txt("ERR_INVALIDINPUT"), txt(""), 1001, txt(""));
        return 1001;
    }
    struct Pair {
        CBinary* cert;
        CBinary* key;
        const char* call;
    };
    Pair pairs[2] = {{&signCert, &signKey, "PriKeyCheckKeyPair( usage : sign )"},
                     {&kmCert, &kmKey, "PriKeyCheckKeyPair( usage : km )"}};
    for (int k = 0; k < 2; ++k) {
        Pair& p = pairs[k];
        // If either half of the key-management pair is empty it is not checked, so a result of 0
        // may vouch for the sign pair alone.
        if (k == 1 && (p.cert->m_nLength < 1 || p.key->m_nLength < 1)) break;
        CBindingBytes c(m_hBinding), key(m_hBinding);
        int rc = c.Set(p.cert->m_pData, p.cert->m_nLength);
        if (rc == 0) rc = key.Set(p.key->m_pData, p.key->m_nLength);
        if (rc == 0) rc = PriKeyCheckKeyPair(m_hBinding, c.get(), key.get());
        // The first mismatch ends the check: when the sign pair fails, the key-management pair is
        // not tried.
        if (rc != 0) {
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_DIFFCERTKEYPAIR", p.call, rc);
            return 1130;
        }
    }
    return 0;
}

// Leaves *out unchanged when the toolkit has no text to give.
void CLoadExtra::GetErrInfo(CBinary* out) {
    if (!out) return;
    char buf[2048];
    std::memset(buf, 0, sizeof buf);
    if (QX_GetErrInfo(m_hBinding, sizeof buf, buf) == 0) {
        buf[sizeof buf - 1] = 0;
        *out = buf;
    }
}

int CLoadExtra::MemFree(void** buffer) {
    if (!buffer || !*buffer) return 1001;
    return CHandOutBuffer::Release(buffer) ? 0 : 1001;
}
