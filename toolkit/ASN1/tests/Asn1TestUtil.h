#pragma once
#include <string>
#include <vector>

#include "ByteString.h"
#include "VectorFile.h"

inline std::vector<unsigned char> hexv(const std::string& h) {
    std::string clean;
    for (char c : h)
        if (c != ' ') clean += c;
    return qxtest::fromHex(clean);
}

inline std::string hexOf(const B514Q::ByteString& b) {
    return qxtest::toHex(b.getBuffer(), static_cast<size_t>(b.getLength()));
}

inline B514Q::ByteString bsOf(const std::string& h) {
    auto v = hexv(h);
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}
