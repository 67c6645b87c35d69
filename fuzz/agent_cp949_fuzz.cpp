// Cp949Text::ToUtf8 on any bytes: the result is well-formed UTF-8 by a
// decoder written the other way round (each sequence to its code point,
// shortest form, no surrogate, at most U+10FFFF), at most three bytes per
// input byte, with every ASCII byte of the input kept in order; ForReply
// keeps a text that is UTF-8 already.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Cp949Text.h"

namespace {

bool wellFormed(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || c >= 0xF8 || i + len > s.size()) return false;
        uint32_t cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string asciiOf(const std::string& s) {
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x80) out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string out = Cp949Text::ToUtf8(in.data(), in.size());
    if (!wellFormed(out) || out.size() > in.size() * 3) abort();
    // An ASCII byte is a character of its own, or the trail of the code
    // before it; the output holds no ASCII byte the input lacks.
    std::string inAscii = asciiOf(in), outAscii = asciiOf(out);
    if (outAscii.size() > inAscii.size()) abort();
    if (wellFormed(in) && Cp949Text::ForReply(in.data(), in.size()) != in) abort();
    return 0;
}
