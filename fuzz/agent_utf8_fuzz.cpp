// CJSONManager::IsUTF8Encode against a decoder written the other way round:
// each sequence decoded to its code point, which must be the shortest form,
// not a surrogate and at most U+10FFFF.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "JSONManager.h"

namespace {

int reference(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (!(c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126))) return 0;
            ++i;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || c >= 0xF8 || i + len > s.size()) return 0;
        uint32_t cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (t & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        i += len;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string upToZero = text.c_str();
    CJSONManager j;
    if (j.IsUTF8Encode(text.c_str()) != reference(upToZero)) abort();
    return 0;
}
