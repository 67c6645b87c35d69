#include "RootTrust.h"

#include <strings.h>

#include <cstring>

#include "BindingBytes.h"
#include "LibFile.h"
#include "QXAPIWrap.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

const char kCountSection[] = "VALIDATOIN_OPTION";
const char kCountKey[] = "CA_INFO_COUNT";
const char kEntrySection[] = "CA_INFO";
const char kRootMark[] = "Root";
const char kLdapScheme[] = "ldap://";
const char* const kPinPrefixes[] = {"sha256 Fingerprint=", "SHA256 Fingerprint="};
const size_t kPinDigits = 64;
const size_t kPinColons = kPinDigits / 2 - 1;
const int kValueSize = 100;  // a value of at most 99 characters
const int kPinSize = 128;
const int kNameSize = 1024;
const int kDataCaCert = 1;  // the toolkit's data type of a CA certificate
const int kHashSha256 = 4;

std::string Value(const char* confFile, const std::string& section, const char* key, int size) {
    std::string value(static_cast<size_t>(size), '\0');
    FileGetPrivateProfileString(txt(section.c_str()), txt(key), txt(""), &value[0], size, txt(confFile));
    value.resize(std::strlen(value.c_str()));
    return value;
}

bool IsHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char LowerHex(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c); }

// Whether the colons of a pin body stand exactly between every two digits.
bool ColonsBetweenBytes(const std::string& body) {
    if (body.size() != kPinDigits + kPinColons) return false;
    for (size_t i = 0; i < body.size(); ++i)
        if ((body[i] == ':') != (i % 3 == 2)) return false;
    return true;
}

std::string Hex(const unsigned char* data, int length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < length; ++i) {
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

}  // namespace

int CRootTrust::EntryCount(const char* confFile) {
    if (!confFile || !confFile[0]) return 0;
    return FileGetPrivateProfileInt(txt(kCountSection), txt(kCountKey), 0, txt(confFile));
}

bool CRootTrust::ReadEntry(const char* confFile, int n, Entry* entry) {
    if (!confFile || !confFile[0] || !entry) return false;
    entry->section = kEntrySection + std::to_string(n);
    entry->dn = Value(confFile, entry->section, "CA_DN", kValueSize);
    if (entry->dn.find(kRootMark) == std::string::npos) return false;
    entry->dirUrl = Value(confFile, entry->section, "DIR_URL", kValueSize);
    entry->pin = Value(confFile, entry->section, "CA_SHA256", kPinSize);
    return true;
}

bool CRootTrust::ParsePin(const std::string& text, std::string* digits, std::string* reason) {
    std::string body = text;
    for (const char* prefix : kPinPrefixes) {
        if (body.compare(0, std::strlen(prefix), prefix) == 0) {
            body.erase(0, std::strlen(prefix));
            break;
        }
    }
    digits->clear();
    if (body.empty()) {
        *reason = "holds no fingerprint";
        return false;
    }
    size_t colons = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == ':') {
            ++colons;
        } else if (IsHexDigit(c)) {
            *digits += LowerHex(c);
        } else {
            digits->clear();
            *reason = "holds a character other than a hex digit or a colon at position " +
                      std::to_string(text.size() - body.size() + i + 1);
            return false;
        }
    }
    if (digits->size() != kPinDigits) {
        *reason = "has " + std::to_string(digits->size()) + " hex digits, not " + std::to_string(kPinDigits);
        digits->clear();
        return false;
    }
    if (colons != 0 && !ColonsBetweenBytes(body)) {
        *reason = "has colons that do not stand between every two digits";
        digits->clear();
        return false;
    }
    return true;
}

std::string CRootTrust::FetchAddress(const std::string& dirUrl, const std::string& dn) {
    const size_t schemeLength = sizeof kLdapScheme - 1;
    if (strncasecmp(dirUrl.c_str(), kLdapScheme, schemeLength) != 0) return dirUrl;
    // The directory server of the address; its DN part names no entry.
    const size_t end = dirUrl.find('/', schemeLength);
    return dirUrl.substr(0, end) + "/" + dn;
}

CRootTrust::CRootTrust(void* binding) : m_hBinding(binding), m_nToolkitCode(0) {}

CRootTrust::Outcome CRootTrust::Refuse(Outcome outcome, int toolkitCode, const Entry& entry, const std::string& why) {
    m_nToolkitCode = toolkitCode;
    m_reason = entry.section + " (" + entry.dn + "): root " + why;
    return outcome;
}

CRootTrust::Outcome CRootTrust::Trust(const Entry& entry) {
    m_reason.clear();
    m_nToolkitCode = 0;
    if (entry.pin.empty()) return Refuse(kNoPin, 0, entry, "not pinned: no CA_SHA256");
    std::string pinned, why;
    if (!ParsePin(entry.pin, &pinned, &why)) return Refuse(kBadPin, 0, entry, "not pinned: CA_SHA256 " + why);

    const std::string address = FetchAddress(entry.dirUrl, entry.dn);
    CBindingBytes fetched(m_hBinding);
    const int rc = entry.dirUrl.empty()
                       ? 0
                       : QXAPGetDataByURL(m_hBinding, kDataCaCert, txt(address.c_str()), fetched.get());
    if (entry.dirUrl.empty() || rc != 0 || fetched.length() < 1)
        return Refuse(kUnreachable, rc, entry, "not reachable at DIR_URL " + address);

    Outcome outcome = CheckFingerprint(entry, pinned, fetched.data(), fetched.length());
    if (outcome == kTrusted) outcome = CheckSelfIssued(entry, fetched.data(), fetched.length());
    if (outcome != kTrusted) return outcome;
    const int added = CertAddTrustedCert(m_hBinding, fetched.get());
    if (added != 0) return Refuse(kNotAdded, added, entry, "cannot be added as a trusted root");
    return kTrusted;
}

CRootTrust::Outcome CRootTrust::CheckFingerprint(const Entry& entry, const std::string& pinned,
                                                 const unsigned char* cert, int length) {
    CBindingBytes bytes(m_hBinding), digest(m_hBinding);
    int rc = bytes.Set(cert, length);
    if (rc == 0) rc = CRYPTHash(m_hBinding, kHashSha256, bytes.get(), digest.get());
    if (rc != 0 || digest.length() < 1) return Refuse(kNoDigest, rc, entry, "fingerprint cannot be computed");
    if (Hex(digest.data(), digest.length()) != pinned)
        return Refuse(kOtherRoot, 0, entry, "fingerprint does not match CA_SHA256");
    return kTrusted;
}

CRootTrust::Outcome CRootTrust::CheckSelfIssued(const Entry& entry, const unsigned char* cert, int length) {
    CBindingBytes bytes(m_hBinding);
    char subject[kNameSize] = {}, issuer[kNameSize] = {};
    int rc = bytes.Set(cert, length);
    if (rc == 0) rc = CertLoad(m_hBinding, bytes.get());
    if (rc == 0) rc = CertGetSubjectName(m_hBinding, kNameSize, subject);
    if (rc == 0) rc = CertGetIssuerName(m_hBinding, kNameSize, issuer);
    CertUnLoad(m_hBinding);
    subject[kNameSize - 1] = issuer[kNameSize - 1] = '\0';
    if (rc != 0) return Refuse(kNotSelfIssued, rc, entry, "cannot be read as a certificate");
    if (std::strcmp(subject, issuer) != 0) return Refuse(kNotSelfIssued, 0, entry, "is not self-issued");
    return kTrusted;
}
