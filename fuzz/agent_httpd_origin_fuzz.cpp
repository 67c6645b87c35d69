// An Origin value in the server's normal form: a text it takes has one normal
// form, which is its own normal form, no longer than the bound, in lower
// case, and listed when the list names any spelling of it.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpServerInternal.h"
#include "OriginText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string normal, again;
    if (!OriginText::Normal(text, &normal)) {
        if (!normal.empty()) abort();
        return 0;
    }
    if (normal.empty() || normal.size() > OriginText::kMaxLength) abort();
    for (char c : normal)
        if (isupper(static_cast<unsigned char>(c))) abort();
    if (!OriginText::Normal(normal, &again) || again != normal) abort();
    if (text.find('\0') == std::string::npos) {
        std::string listed;
        if (is_listed_origin(text.c_str(), normal.c_str(), &listed) != 1 || listed != normal) abort();
        if (is_listed_origin(normal.c_str(), text.c_str(), &listed) != 1 || listed != normal) abort();
    }
    return 0;
}
