/*
 * Cuts a text at "://" and then into host and port, checks each piece and joins them again, so
 * that equal origins become equal strings. Normal drives this and gives up at the first piece that
 * fails; *out is filled only after the last check.
 */
#include "OriginText.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool OriginText::HostName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // The loop still runs at start == size, so a closing dot as in "a." leaves an empty last
    // label, which is refused.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        size_t end = dot == std::string::npos ? name.size() : dot;
        if (end == start || end - start > 63) return false;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (!isalnum(c) && c != '-') return false;
        }
        if (name[start] == '-' || name[end - 1] == '-') return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

bool OriginText::port(const std::string& digits, long* value) {
    // Five digits at most keep strtol far from overflow; "00443" passes as 443, "000443" does not.
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    *value = strtol(digits.c_str(), nullptr, 10);
    return *value >= 1 && *value <= 65535;
}

bool OriginText::Normal(const std::string& text, std::string* out) {
    // Cleared before text is read, so out must not point to text itself.
    out->clear();
    const size_t sep = text.find("://");
    if (sep == std::string::npos) return false;
    const std::string scheme = lower(text.substr(0, sep));
    long defaultPort;
    if (scheme == "https")
        defaultPort = 443;
    else if (scheme == "http")
        defaultPort = 80;
    else
        return false;
    const std::string rest = text.substr(sep + 3);
    std::string host, tail;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        unsigned char buf[16];
        char text6[INET6_ADDRSTRLEN];
        // Parsing and printing again gives each address one spelling: "[0:0:0:0:0:0:0:1]" becomes
        // "[::1]".
        if (inet_pton(AF_INET6, rest.substr(1, close - 1).c_str(), buf) != 1 ||
            !inet_ntop(AF_INET6, buf, text6, sizeof text6))
            return false;
        host = std::string("[") + text6 + "]";
        tail = rest.substr(close + 1);
    } else {
        const size_t colon = rest.find(':');
        host = lower(rest.substr(0, colon));
        if (!HostName(host)) return false;
        if (colon != std::string::npos) tail = rest.substr(colon);
    }
    long number = defaultPort;
    // "host:" is refused here, since its tail leaves port no digits.
    if (!tail.empty() && (tail[0] != ':' || !port(tail.substr(1), &number))) return false;
    *out = scheme + "://" + host;
    if (number != defaultPort) *out += ":" + std::to_string(number);
    return true;
}
