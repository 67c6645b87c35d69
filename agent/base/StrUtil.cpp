/*
 * Searches a bounded text for a needle by trying each start position in turn.
 */
#include "StrUtil.h"

#include <cstddef>
#include <cstring>

char* CStrUtil::FindString(char* begin, char* needle, char* end) {
    if (!begin || !needle || !end) return nullptr;
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(std::strlen(needle));
    // Must come before last is computed: with 3 bytes of text and a needle of 5, last would lie
    // before begin.
    if (end - begin < n) return nullptr;
    char* last = end - n;
    for (char* p = begin; p <= last; ++p) {
        std::ptrdiff_t i = 0;
        while (i < n && p[i] != 0 && p[i] == needle[i]) ++i;
        if (i == n) return p;
    }
    return nullptr;
}
