// OriginText: the one form in which the agent compares and keys a page's
// origin ("scheme://host[:port]"): the allowed list, the servers' shares of
// request bodies and the session table all use it.
//
//   std::string key;
//   if (!OriginText::Normal("HTTPS://App.Example:443", &key)) ... // refused
//   // key == "https://app.example"
//
// Scheme and host are taken in lower case and the scheme's default port (443
// for https, 80 for http) is dropped; a port is written without leading
// zeros. Only http and https origins are origins here: anything else (a
// path, user information, "null", an empty port, a host that is not a DNS
// name, an IPv4 address or a bracketed IPv6 address) is refused.
#pragma once
#include <string>

class OriginText {
public:
    // The longest normal form: a scheme, a 253-byte host name and a port.
    static constexpr size_t kMaxLength = 8 + 253 + 6;

    // The normal form of text into *out; false (and *out empty) when text is
    // no origin.
    static bool Normal(const std::string& text, std::string* out);
    // Whether name is a DNS host name (labels of letters, digits and inner
    // hyphens, 1 to 63 bytes each, 253 in all).
    static bool HostName(const std::string& name);

private:
    static bool port(const std::string& digits, long* value);
};
