#include "PUrlSplit.h"

#include <cctype>
#include <string>

int PUrlSplit::split(const B514Q::ByteString& url, B514Q::ByteString* pScheme, B514Q::ByteString* pHost, int* pPort,
                     B514Q::ByteString* pPath) {
    const std::string text(reinterpret_cast<const char*>(url.getBuffer()), static_cast<size_t>(url.getLength()));
    const size_t sep = text.find("://");
    if (sep == std::string::npos) return NO_SCHEME;
    std::string scheme = text.substr(0, sep);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (pScheme) pScheme->setBuffer(scheme.data(), static_cast<long>(scheme.size()));
    const std::string rest = text.substr(sep + 3);
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);

    std::string host = authority, portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close != std::string::npos) {
            host = authority.substr(1, close - 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':') {
                hasPort = true;
                portText = authority.substr(close + 2);
            }
        }
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string::npos) {
            host = authority.substr(0, colon);
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
    }
    int port = 0;
    if (hasPort) {
        if (portText.empty() || portText.size() > 5) return BAD_PORT;
        long value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return BAD_PORT;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return BAD_PORT;
        port = static_cast<int>(value);
    }
    if (pHost) pHost->setBuffer(host.data(), static_cast<long>(host.size()));
    if (pPath) pPath->setBuffer(path.data(), static_cast<long>(path.size()));
    if (pPort) *pPort = port;
    return OK;
}

int PUrlSplit::transportOf(const B514Q::ByteString& scheme) {
    if (scheme == "http") return 1;
    if (scheme == "ldap") return 2;
    return 0;
}
