#include "ByteStringHex.h"

#include "VectorFile.h"

namespace qxtest {

std::string hexOf(const uint8_t* p, size_t n) { return n ? toHex(p, n) : std::string(); }

std::string hexOf(const B514Q::ByteString& b) {
    return hexOf(b.getBuffer(), b.getLength() > 0 ? static_cast<size_t>(b.getLength()) : 0);
}

std::string hexOf(const std::vector<uint8_t>& v) { return hexOf(v.data(), v.size()); }

std::string hexOf(const std::string& bytes) {
    return hexOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> hexv(const std::string& hex) {
    std::string clean;
    clean.reserve(hex.size());
    for (char c : hex)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') clean += c;
    return fromHex(clean);
}

B514Q::ByteString bsOf(const std::vector<uint8_t>& v) {
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}

B514Q::ByteString bsHex(const std::string& hex) { return bsOf(hexv(hex)); }

B514Q::ByteString bsText(const std::string& text) {
    return B514Q::ByteString(reinterpret_cast<const unsigned char*>(text.data()), static_cast<long>(text.size()));
}

std::vector<uint8_t> vecOf(const B514Q::ByteString& b) {
    const unsigned char* p = b.getBuffer();
    if (!p || b.getLength() <= 0) return {};
    return std::vector<uint8_t>(p, p + b.getLength());
}

std::string textOf(const B514Q::ByteString& b) {
    const unsigned char* p = b.getBuffer();
    if (!p || b.getLength() <= 0) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(b.getLength()));
}

}  // namespace qxtest
