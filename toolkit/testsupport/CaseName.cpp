#include "CaseName.h"

#include <cstdio>

namespace qxtest {

std::string nameOf(const std::string& text, size_t maxLen) {
    std::string out;
    bool gap = false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!keep) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += '_';
        gap = false;
        out += static_cast<char>(c);
        if (out.size() >= maxLen) break;
    }
    return out.empty() ? std::string("empty") : out;
}

std::string indexedName(size_t index, const std::string& text) {
    char num[24];
    std::snprintf(num, sizeof num, "%02zu", index);
    return std::string(num) + "_" + nameOf(text, 24);
}

}  // namespace qxtest
