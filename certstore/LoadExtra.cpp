#include "LoadExtra.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BindingBytes.h"
#include "CertNameList.h"
#include "HandOutBuffer.h"
#include "LibFile.h"
#include "QXAPIWrap.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

const char kMpkiRootDN[] = "cn=Root CA,ou=MPKI,o=Ministry of National Defense,c=KR";
const int kHashSha256 = 4;
const int kDataCaCert = 1;

// Lower-case hex digits of text, every other character dropped.
std::string hexDigits(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isxdigit(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

}  // namespace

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

void CLoadExtra::Log(const char* function, const char* label, const char* call, int code) {
    if (!m_szLogPath[0]) return;
    const char* msg = m_binErrInfo.m_pData ? m_binErrInfo.m_pData : "";
    m_util.SetLogInfo(m_szLogPath, txt(function), txt(label), txt(call), code, txt(msg));
}

void CLoadExtra::PinnedFingerprint(char* confFile, const char* section, char* out, size_t size) {
    char value[128];
    std::memset(value, 0, sizeof value);
    FileGetPrivateProfileString(txt(section), txt("CA_SHA256"), txt(""), value, sizeof value, confFile);
    std::snprintf(out, size, "%s", hexDigits(value).c_str());
}

int CLoadExtra::WalkRoots(const char* function, char* confFile, int* count, tagROOTCERTURLINFO* roots,
                          char (*pins)[128], bool logMissing) {
    if (!confFile || !confFile[0]) {
        m_util.SetLogInfo(m_szLogPath, txt(function), txt("ERR_INVALIDINPUT"), txt(""), 1001, txt(""));
        return 1001;
    }
    int n = FileGetPrivateProfileInt(txt("VALIDATOIN_OPTION"), txt("CA_INFO_COUNT"), 0, confFile);
    if (n < 1) {
        if (logMissing)
            m_util.SetLogInfo(m_szLogPath, txt(function), txt("ERR_LOADCONF"), txt("CA_INFO_COUNT"), 1100, txt(""));
        return 1100;
    }
    int found = 0;
    for (int i = 1; i <= n; ++i) {
        char section[64], dn[100], url[100];
        std::snprintf(section, sizeof section, "%s%d", "CA_INFO", i);
        std::memset(dn, 0, sizeof dn);
        FileGetPrivateProfileString(section, txt("CA_DN"), txt(""), dn, sizeof dn, confFile);
        if (!std::strstr(dn, "Root")) continue;
        if (roots) {
            // The caller's array holds as many entries as the count gave.
            if (count && found >= *count) break;
            std::memset(url, 0, sizeof url);
            FileGetPrivateProfileString(section, txt("DIR_URL"), txt(""), url, sizeof url, confFile);
            if (url[0]) std::snprintf(roots[found].szDirURL, sizeof roots[found].szDirURL, "%s", url);
            if (dn[0]) std::snprintf(roots[found].szCADN, sizeof roots[found].szCADN, "%s", dn);
            if (pins) PinnedFingerprint(confFile, section, pins[found], sizeof pins[found]);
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

int CLoadExtra::GetRootCertURL(char* confFile, tagROOTCERTURLINFO* roots) {
    if (!roots) return 1001;
    return WalkRoots("CLoadExtra::GetRootCertURL()", confFile, nullptr, roots, nullptr, false);
}

bool CLoadExtra::AcceptRoot(const tagROOTCERTURLINFO& root, const char* pinned, const unsigned char* cert, int len) {
    const char* fn = "CLoadExtra::VerifyCert()";
    if (!pinned[0]) {
        m_binErrInfo = txt(root.szCADN);
        Log(fn, "ERR_VERIFYCERT", "CA_SHA256", 1120);
        return false;
    }
    CBindingBytes bytes(m_hBinding), digest(m_hBinding);
    int rc = bytes.Set(cert, len);
    if (rc == 0) rc = CRYPTHash(m_hBinding, kHashSha256, bytes.get(), digest.get());
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; rc == 0 && i < digest.length(); ++i) {
        hex += kDigits[digest.data()[i] >> 4];
        hex += kDigits[digest.data()[i] & 15];
    }
    if (rc != 0 || hex != pinned) {
        m_binErrInfo = txt(root.szCADN);
        Log(fn, "ERR_VERIFYCERT", "CA_SHA256", rc != 0 ? rc : 1120);
        return false;
    }
    // The pinned certificate must also name itself as its issuer.
    char subject[1024] = {}, issuer[1024] = {};
    rc = CertLoad(m_hBinding, bytes.get());
    if (rc == 0) rc = CertGetSubjectName(m_hBinding, sizeof subject, subject);
    if (rc == 0) rc = CertGetIssuerName(m_hBinding, sizeof issuer, issuer);
    CertUnLoad(m_hBinding);
    subject[sizeof subject - 1] = issuer[sizeof issuer - 1] = 0;
    if (rc != 0 || std::strcmp(subject, issuer) != 0) {
        m_binErrInfo = txt(root.szCADN);
        Log(fn, "ERR_VERIFYCERT", "CertLoad()", rc != 0 ? rc : 1120);
        return false;
    }
    return true;
}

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
    char (*pins)[128] = nullptr;
    if (count > 0) {
        roots = new (std::nothrow) tagROOTCERTURLINFO[count]();
        pins = new (std::nothrow) char[count][128]();
        if (!roots || !pins) {
            delete[] roots;
            delete[] pins;
            return 1000;
        }
        rc = WalkRoots("CLoadExtra::GetRootCertURL()", m_szConfFile, &count, roots, pins, false);
        if (rc != 0) {
            delete[] roots;
            delete[] pins;
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_VERIFYCERT", "GetRootCertURL()", rc);
            return 1120;
        }
    }
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        if (strcasecmp(roots[i].szCADN, kMpkiRootDN) == 0) continue;
        char address[1023];
        // Both texts come from 99-character configuration values.
        std::snprintf(address, sizeof address, "%.510s/%.510s", roots[i].szDirURL, roots[i].szCADN);
        CBindingBytes fetched(m_hBinding);
        if (QXAPGetDataByURL(m_hBinding, kDataCaCert, address, fetched.get()) != 0 || fetched.length() < 1) continue;
        if (!AcceptRoot(roots[i], pins[i], fetched.data(), fetched.length())) continue;
        rc = CertAddTrustedCert(m_hBinding, fetched.get());
        if (rc != 0) {
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_VERIFYCERT", "CertAddTrustedCert()", rc);
            result = 1120;
        }
    }
    delete[] roots;
    delete[] pins;
    if (result != 0) return result;

    rc = CertSetVerifyEnv(m_hBinding, 0, 2, false, nullptr, nullptr);
    if (rc != 0) {
        GetErrInfo(&m_binErrInfo);
        Log(fn, "ERR_VERIFYCERT", "CertSetVerifyEnv()", rc);
        return 1120;
    }
    CBindingBytes subject(m_hBinding);
    rc = subject.Set(cert, length);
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
        if (k == 1 && (p.cert->m_nLength < 1 || p.key->m_nLength < 1)) break;
        CBindingBytes c(m_hBinding), key(m_hBinding);
        int rc = c.Set(p.cert->m_pData, p.cert->m_nLength);
        if (rc == 0) rc = key.Set(p.key->m_pData, p.key->m_nLength);
        if (rc == 0) rc = PriKeyCheckKeyPair(m_hBinding, c.get(), key.get());
        if (rc != 0) {
            GetErrInfo(&m_binErrInfo);
            Log(fn, "ERR_DIFFCERTKEYPAIR", p.call, rc);
            return 1130;
        }
    }
    return 0;
}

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
