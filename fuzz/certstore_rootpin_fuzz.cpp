// The root entry's pin reader and the root check's fetch addresses on
// arbitrary text: the input's first line is a CA_SHA256 value, the second a
// DIR_URL, the rest (when there is a third line) the CA_DN. A pin is either
// 64 lower-case hex digits with no reason, or nothing with a reason; an
// http address made of the DN carries it as one path segment only.
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "RootTrust.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether a text holds only the characters a path segment keeps and
// complete escapes.
bool IsSegment(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
            i += 2;
        } else if (!std::isalnum(c) && (c == 0 || !std::strchr("-._~!$&'()*+,;=:@", c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\n');
    const std::string pin = input.substr(0, first);
    std::string dirUrl = first == std::string::npos ? "" : input.substr(first + 1);
    std::string dn = "cn=Root CA,o=Fuzz,c=KR";
    const size_t second = dirUrl.find('\n');
    if (second != std::string::npos) {
        dn = dirUrl.substr(second + 1);
        dirUrl.erase(second);
    }
    std::string digits, reason;
    if (CRootEntry::ParsePin(pin, &digits, &reason)) {
        if (digits.size() != 64 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) abort();
    } else if (!digits.empty() || reason.empty()) {
        abort();
    }
    const std::string segment = CRootTrust::PathSegment(dn);
    if (!IsSegment(segment) || segment.size() > 3 * dn.size()) abort();
    const std::vector<std::string> addresses = CRootTrust::FetchAddresses(dirUrl, dn);
    if (dirUrl.empty() != addresses.empty() || addresses.size() > 2) abort();
    for (const std::string& a : addresses)
        if (a.size() > dirUrl.size() + 1 + 3 * dn.size()) abort();
    if (addresses.size() == 2 && (addresses[0] != dirUrl + "/" + segment || addresses[1] != dirUrl)) abort();
    return 0;
}
