// Helpers shared by the crypto object tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ByteString.h"
#include "ByteStringHex.h"

namespace qxcryptotest {

inline B514Q::ByteString bs(const std::vector<uint8_t>& v) { return qxtest::bsOf(v); }
inline B514Q::ByteString bs(const std::string& s) { return qxtest::bsText(s); }
inline std::vector<uint8_t> vec(const B514Q::ByteString& b) { return qxtest::vecOf(b); }
inline std::string text(const B514Q::ByteString& b) { return qxtest::textOf(b); }
// An error-info chain with its line numbers replaced by "L".
inline std::string noLines(const B514Q::ByteString& chain) {
    const std::string in = text(chain);
    std::string out;
    for (size_t i = 0; i < in.size();) {
        if (in.compare(i, 5, ".cpp:") == 0) {
            size_t j = i + 5;
            while (j < in.size() && in[j] >= '0' && in[j] <= '9') ++j;
            if (j > i + 5 && j < in.size() && in[j] == ']') {
                out += ".cpp:L";
                i = j;
                continue;
            }
        }
        out += in[i++];
    }
    return out;
}

}  // namespace qxcryptotest
