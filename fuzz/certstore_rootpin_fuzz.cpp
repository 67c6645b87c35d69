// The shared root check's pin reader and fetch address on arbitrary text:
// the input's first line is a CA_SHA256 value, the rest a DIR_URL. A pin is
// either 64 lower-case hex digits with no reason, or nothing with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RootTrust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string pin = input.substr(0, newline);
    const std::string dirUrl = newline == std::string::npos ? "" : input.substr(newline + 1);
    std::string digits, reason;
    if (CRootTrust::ParsePin(pin, &digits, &reason)) {
        if (digits.size() != 64 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) abort();
    } else if (!digits.empty() || reason.empty()) {
        abort();
    }
    const std::string dn = "cn=Root CA,o=Fuzz,c=KR";
    const std::string address = CRootTrust::FetchAddress(dirUrl, dn);
    if (address.size() > dirUrl.size() + 1 + dn.size()) abort();
    return 0;
}
