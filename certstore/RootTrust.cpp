/*
 * Fetches the certificate of a pinned root entry, checks it and hands it to the toolkit as a
 * trusted root. Trust settles the pin first, then walks the addresses from FetchAddresses and
 * stops at the first whose bytes pass TryAddress. TryAddress compares the fingerprint before it
 * asks for the names, so bytes with another hash are never loaded as a certificate. The binding
 * handle belongs to the caller. The reason and the toolkit's code are cleared at the start of each
 * Trust call and describe that call alone.
 */
#include "RootTrust.h"

#include <strings.h>

#include <cstring>

#include "BindingBytes.h"
#include "QXAPIWrap.h"

namespace {

// For toolkit parameters declared char*; the text must not be one the callee writes to.
char* txt(const char* s) { return const_cast<char*>(s); }

const char kLdapScheme[] = "ldap://";
const char kHttpScheme[] = "http://";
// What a path segment keeps of a DN besides letters and digits: the
// unreserved characters and those a segment may carry as themselves.
const char kSegmentKeeps[] = "-._~!$&'()*+,;=:@";
const int kNameSize = 1024;
const int kDataCaCert = 1;  // the toolkit's data type of a CA certificate
const int kHashSha256 = 4;

bool HasScheme(const std::string& url, const char* scheme) {
    return strncasecmp(url.c_str(), scheme, std::strlen(scheme)) == 0;
}

// Lower-case digits, the form in which Pinned gives the pin, so that CheckFingerprint can compare
// the two with ==.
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

std::string CRootTrust::PathSegment(const std::string& dn) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string segment;
    for (char ch : dn) {
        // Unsigned, since a byte from 0x80 on could be a negative char and c >> 4 a negative
        // index. The byte 0xEA becomes "%EA", a blank "%20".
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr(kSegmentKeeps, c) != nullptr);
        if (keep) {
            segment += ch;
        } else {
            segment += '%';
            segment += kDigits[c >> 4];
            segment += kDigits[c & 15];
        }
    }
    return segment;
}

std::vector<std::string> CRootTrust::FetchAddresses(const std::string& dirUrl, const std::string& dn) {
    if (dirUrl.empty()) return {};
    if (HasScheme(dirUrl, kLdapScheme)) {
        // The directory server of the address; its DN part names no entry.
        const size_t end = dirUrl.find('/', std::strlen(kLdapScheme));
        // Without a "/" after the host, end is npos and substr keeps the whole address, so the DN
        // still follows one slash.
        return {dirUrl.substr(0, end) + "/" + dn};
    }
    if (HasScheme(dirUrl, kHttpScheme)) return {dirUrl + "/" + PathSegment(dn), dirUrl};
    // Any other scheme: the toolkit's fetch says what it makes of it.
    return {dirUrl};
}

CRootTrust::CRootTrust(void* binding) : m_hBinding(binding), m_nToolkitCode(0) {}

CRootTrust::Outcome CRootTrust::Trust(const Entry& entry) {
    m_reason.clear();
    m_nToolkitCode = 0;
    std::string pinned, why;
    if (!entry.Pinned(&pinned, &why)) {
        m_reason = entry.Name() + ": root " + why;
        // An empty pin text and one of an unusable form are told apart here; Pinned returns false
        // for both.
        return entry.pin.empty() ? kNoPin : kBadPin;
    }

    const std::vector<std::string> addresses = FetchAddresses(entry.dirUrl, entry.dn);
    // Only an http DIR_URL gives two addresses; the flag lets the reason say which of them was
    // composed with the DN.
    const bool composed = addresses.size() > 1;
    Outcome outcome = kUnreachable;
    std::string reasons = addresses.empty() ? "not reachable: no DIR_URL" : "";
    for (size_t i = 0; i < addresses.size(); ++i) {
        // A new buffer for each address, so bytes refused at one address can never be the ones
        // added as trusted at the next.
        CBindingBytes fetched(m_hBinding);
        int code = 0;
        const char* key = composed && i == 0 ? "DIR_URL/CA_DN" : "DIR_URL";
        const Outcome tried = TryAddress(pinned, addresses[i], key, &fetched, &why, &code);
        if (tried == kTrusted) {
            // Adds the very bytes that were checked; a second fetch could return others.
            const int added = CertAddTrustedCert(m_hBinding, fetched.get());
            if (added == 0) return kTrusted;
            m_nToolkitCode = added;
            m_reason = entry.Name() + ": root cannot be added as a trusted root";
            return kNotAdded;
        }
        // A certificate fetched and refused says more than a fetch that
        // failed: the first such refusal decides, and is named first.
        const bool decides = outcome == kUnreachable && tried != kUnreachable;
        // If the first address is unreachable and the second gives another root, the text becomes
        // "fingerprint does not match ...; root not reachable at ...".
        if (reasons.empty())
            reasons = why;
        else
            reasons = decides ? why + "; root " + reasons : reasons + "; root " + why;
        // Outcome and code are taken together, from the same address; once a refusal is held,
        // later addresses only add to the text.
        if (outcome == kUnreachable) {
            outcome = tried;
            m_nToolkitCode = code;
        }
    }
    m_reason = entry.Name() + ": root " + reasons;
    return outcome;
}

CRootTrust::Outcome CRootTrust::TryAddress(const std::string& pinned, const std::string& address, const char* key,
                                           CBindingBytes* fetched, std::string* why, int* code) {
    *code = QXAPGetDataByURL(m_hBinding, kDataCaCert, txt(address.c_str()), fetched->get());
    // A fetch that reports success but brings no bytes also counts as unreachable, with the code
    // left at 0.
    if (*code != 0 || fetched->length() < 1) {
        *why = std::string("not reachable at ") + key + " " + address;
        return kUnreachable;
    }
    Outcome outcome = CheckFingerprint(pinned, fetched->data(), fetched->length(), code);
    if (outcome == kTrusted) outcome = CheckSelfIssued(fetched->data(), fetched->length(), code);
    switch (outcome) {
        case kTrusted: return kTrusted;
        case kNoDigest: *why = "fingerprint cannot be computed"; break;
        case kOtherRoot: *why = "fingerprint does not match CA_SHA256"; break;
        // Only kNotSelfIssued gets here; the code separates a toolkit failure from two names that
        // differ.
        default: *why = *code != 0 ? "cannot be read as a certificate" : "is not self-issued"; break;
    }
    *why += " at " + address;
    return outcome;
}

CRootTrust::Outcome CRootTrust::CheckFingerprint(const std::string& pinned, const unsigned char* cert, int length,
                                                 int* code) {
    CBindingBytes bytes(m_hBinding), digest(m_hBinding);
    *code = bytes.Set(cert, length);
    if (*code == 0) *code = CRYPTHash(m_hBinding, kHashSha256, bytes.get(), digest.get());
    if (*code != 0 || digest.length() < 1) return kNoDigest;
    return Hex(digest.data(), digest.length()) == pinned ? kTrusted : kOtherRoot;
}

CRootTrust::Outcome CRootTrust::CheckSelfIssued(const unsigned char* cert, int length, int* code) {
    CBindingBytes bytes(m_hBinding);
    char subject[kNameSize] = {}, issuer[kNameSize] = {};
    *code = bytes.Set(cert, length);
    // Each step runs only while the code is 0, so *code keeps the first failure.
    if (*code == 0) *code = CertLoad(m_hBinding, bytes.get());
    if (*code == 0) *code = CertGetSubjectName(m_hBinding, kNameSize, subject);
    if (*code == 0) *code = CertGetIssuerName(m_hBinding, kNameSize, issuer);
    // Runs on every path, because the handle is shared with the caller; *code is left as it was.
    CertUnLoad(m_hBinding);
    // Ends both names inside their arrays before strcmp, whatever the toolkit wrote there.
    subject[kNameSize - 1] = issuer[kNameSize - 1] = '\0';
    if (*code != 0) return kNotSelfIssued;
    // Only the names are compared; which certificate this is was settled by the fingerprint
    // before.
    return std::strcmp(subject, issuer) == 0 ? kTrusted : kNotSelfIssued;
}
