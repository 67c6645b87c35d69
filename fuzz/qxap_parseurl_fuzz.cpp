// Directory address splitting and request-path encoding on arbitrary text:
// host, path and attribute never hold a control character, and the encoded
// path never holds anything a request line could be split at.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_QXAP.h"

namespace {

void checkPrintable(const B514Q::ByteString& s) {
    for (long i = 0; i < s.getLength(); ++i)
        if (s.getBuffer()[i] < 0x20 || s.getBuffer()[i] == 0x7F) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* h = nullptr;
    if (!h) QXTK_API_Init(&h, const_cast<char*>("/nonexistent-qxtk-fuzz"));
    QXTOOLKIT_CTX* ctx = qxtk::context(h);
    if (!ctx) return 0;
    std::string url(reinterpret_cast<const char*>(data), size);
    url = url.c_str();  // the address is a C text
    int scheme = -1, port = -1;
    B514Q::ByteString host, path, attribute;
    unsigned int rc = qxtk::parseURL(ctx, "fuzz", url.c_str(), &scheme, &host, &port, &path, &attribute);
    if (rc != 0) {
        if (rc != 6000 && rc != 6001) abort();
        if (host.getLength() || path.getLength() || attribute.getLength()) abort();
        return 0;
    }
    if (scheme != 1 && scheme != 2) abort();
    if (port < 0 || port > 65535) abort();
    checkPrintable(host);
    checkPrintable(path);
    checkPrintable(attribute);
    for (long i = 0; i < host.getLength(); ++i)
        if (host.getBuffer()[i] == ' ') abort();
    char encoded[qxtk::kHttpPathBuffer];
    int enc = qxtk::ChangeHttpSpecialChar(encoded, sizeof encoded, reinterpret_cast<char*>(path.getBuffer()),
                                          static_cast<int>(path.getLength()));
    size_t n = std::strlen(encoded);
    if (n >= sizeof encoded) abort();
    if (enc != 0 && n != 0) abort();
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(encoded[i]);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') abort();
    }
    // The raw bytes too, whatever parseURL would say.
    char raw[qxtk::kHttpPathBuffer];
    qxtk::ChangeHttpSpecialChar(raw, sizeof raw, reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (size_t i = 0; raw[i]; ++i)
        if (static_cast<unsigned char>(raw[i]) <= 0x20 || static_cast<unsigned char>(raw[i]) >= 0x7F) abort();
    return 0;
}
