/*
 * Decides whether a server certificate passes, in steps that stop at the first failure. Verify
 * binds a toolkit handle, has AddRoots make the configured roots trusted on it, verifies and loads
 * the certificate there, then reads its key usage and, on request, its names. The handle carries
 * the roots and the loaded certificate from step to step, so the order matters. The static helpers
 * only parse text and need no handle. m_reason holds the text for the last failure, and m_refused
 * collects the roots that were turned down.
 */
#include "ServerCertCheck.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "Binary.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "RootTrust.h"
#include "ToolkitBytes.h"

using namespace ProcessCode;

namespace {

const int kNoExtension = 1502;   // the toolkit's answer for an absent extension
const int kMaxRoots = 64;

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // become, hence the cast.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// One binding handle for the check, ended with it.
class Handle {
public:
    Handle(int type, const std::string& dir) {
        if (QX_Initalize(&h_, type, const_cast<char*>(dir.c_str())) != 0) {
            // A failed call may still have set a handle; it is finished here so that a null get()
            // is the one sign of failure.
            if (h_) QX_Finish(h_);
            h_ = nullptr;
        }
    }
    ~Handle() {
        if (h_) QX_Finish(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void* get() const { return h_; }

private:
    void* h_ = nullptr;
};

}  // namespace

ServerCertCheck::ServerCertCheck(int bindingType, const char* installPath)
    : m_nBindingType(bindingType), m_installPath(installPath ? installPath : "") {}

std::string ServerCertCheck::OriginHost(const char* origin) {
    if (!origin) return "";
    std::string o = origin;
    size_t at = o.find("://");
    at = at == std::string::npos ? 0 : at + 3;
    // An IPv6 literal keeps its brackets out of the name.
    if (at < o.size() && o[at] == '[') {
        size_t close = o.find(']', at);
        return close == std::string::npos ? "" : Lower(o.substr(at + 1, close - at - 1));
    }
    size_t end = o.find_first_of(":/?#", at);
    return Lower(o.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

// Only name is lowered here, so host must already be lower case, as OriginHost returns it.
bool ServerCertCheck::NameMatchesHost(const std::string& name, const std::string& host) {
    if (name.empty() || host.empty()) return false;
    const std::string n = Lower(name);
    if (n == host) return true;
    // "*.domain" stands for exactly one leftmost label.
    if (n.size() > 2 && n[0] == '*' && n[1] == '.') {
        const std::string suffix = n.substr(1);
        if (host.size() <= suffix.size()) return false;
        if (host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
        const std::string label = host.substr(0, host.size() - suffix.size());
        return !label.empty() && label.find('.') == std::string::npos;
    }
    return false;
}

// names must have room for max entries; names beyond that are ignored. Each one runs from its
// label to the next comma or line end, without trailing spaces.
void ServerCertCheck::DnsNames(const char* sanText, std::string* names, int max, int* count) {
    *count = 0;
    if (!sanText) return;
    static const char kLabel[] = "DNS Name=";
    const char* p = sanText;
    while ((p = strstr(p, kLabel)) != nullptr && *count < max) {
        p += sizeof kLabel - 1;
        size_t n = strcspn(p, ",\r\n");
        std::string name(p, n);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names[(*count)++] = name;
        p += n;
    }
}

// Looks for "cn=" in any letter case, but only at the start of a comma-separated part: "o=x cn=y,
// cn=host" gives "host". The first match wins.
std::string ServerCertCheck::CommonName(const char* dnText) {
    if (!dnText) return "";
    const char* p = dnText;
    while (*p) {
        while (*p == ' ' || *p == ',') ++p;
        if (strncasecmp(p, "cn=", 3) == 0) {
            p += 3;
            size_t n = strcspn(p, ",");
            std::string cn(p, n);
            while (!cn.empty() && cn.back() == ' ') cn.pop_back();
            return cn;
        }
        const char* comma = strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return "";
}

// Returns how many roots are now trusted on h. Entries count from 1, and those past kMaxRoots are
// not tried. An entry that cannot be read is skipped without a note, while one that is refused
// adds its reason to m_refused.
int ServerCertCheck::AddRoots(void* h, const std::string& conf) {
    const int count = CRootEntry::Count(conf.c_str());
    int added = 0;
    m_refused.clear();
    for (int i = 1; i <= count && i <= kMaxRoots; ++i) {
        CRootTrust::Entry entry;
        if (!CRootEntry::Read(conf.c_str(), i, &entry)) continue;
        CRootTrust root(h);
        if (root.Trust(entry) == CRootTrust::kTrusted) {
            ++added;
            continue;
        }
        m_refused += (m_refused.empty() ? "" : "; ") + root.Reason();
    }
    return added;
}

// Reads the names of the certificate loaded on h, so CertLoad must have succeeded first.
int ServerCertCheck::CheckHost(void* h, const std::string& host) {
    if (host.empty()) {
        m_reason = "the page's origin names no host";
        return kServerCertFailed;
    }
    char text[8192];
    memset(text, 0, sizeof text);
    int rc = CertGetSubjectAltName(h, static_cast<int>(sizeof text) - 1, text);
    std::string names[32];
    int count = 0;
    if (rc == 0) DnsNames(text, names, 32, &count);
    // Once the certificate lists a DNS name, those names alone decide, and the common name is not
    // consulted even if it would match.
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            if (NameMatchesHost(names[i], host)) return 0;
        m_reason = "the certificate's DNS names do not name " + host;
        return kServerCertFailed;
    }
    // Clears what the alternative name call left, so the subject is not read together with old
    // text.
    memset(text, 0, sizeof text);
    rc = CertGetSubjectName(h, static_cast<int>(sizeof text) - 1, text);
    if (rc == 0 && NameMatchesHost(CommonName(text), host)) return 0;
    m_reason = "the certificate does not name " + host;
    return kServerCertFailed;
}

int ServerCertCheck::Verify(const CBinary& certDer, const char* origin, bool bindToOrigin) {
    m_reason.clear();
    if (!certDer.m_pData || certDer.m_nLength <= 0) {
        m_reason = "no server certificate";
        return kInvalidArgument;
    }
    Handle handle(m_nBindingType, m_installPath);
    void* h = handle.get();
    if (!h) {
        m_reason = "the toolkit cannot be bound";
        return kInitFailed;
    }
    std::string conf = m_installPath + "/QXCToolkitV30.conf";
    QX_SetConfFile(h, const_cast<char*>(conf.c_str()));
    // One trusted root is enough to go on; refused ones matter again only if CertVerify fails.
    if (AddRoots(h, conf) == 0) {
        m_reason = m_refused.empty() ? "the toolkit configuration names no root CA" : m_refused;
        return kNoRootCert;
    }
    // Declared after handle, so these are destroyed before it and can still release their bytes
    // through it.
    ToolkitBytes cert(h), none1(h), none2(h);
    int rc = cert.Set(certDer);
    if (rc != 0) return rc;
    rc = CertVerify(h, cert.get(), 2, const_cast<char*>(""), const_cast<char*>(conf.c_str()), false, none1.get(),
                    none2.get());
    if (rc != 0) {
        char text[1024];
        memset(text, 0, sizeof text);
        QX_GetErrInfo2(h, static_cast<int>(sizeof text) - 1, text);
        m_reason = text;
        // A root left out may be the one the certificate needed.
        if (!m_refused.empty()) m_reason += " (" + m_refused + ")";
        return rc;
    }
    // The calls that read key usage and names take only the handle, so the certificate has to be
    // loaded on it first.
    rc = CertLoad(h, cert.get());
    if (rc != 0) {
        m_reason = "the certificate cannot be read";
        return rc;
    }
    char usage[512];
    memset(usage, 0, sizeof usage);
    rc = CertGetKeyUsage(h, static_cast<int>(sizeof usage) - 1, usage);
    // A certificate without the key usage extension passes this step; only an extension that is
    // present must list keyEncipherment.
    if (rc != 0 && rc != kNoExtension) {
        m_reason = "the key usage cannot be read";
        return rc;
    }
    if (rc == 0 && !strstr(usage, "keyEncipherment")) {
        m_reason = "the key usage does not allow keyEncipherment";
        return kServerCertFailed;
    }
    if (bindToOrigin) return CheckHost(h, OriginHost(origin));
    return 0;
}
