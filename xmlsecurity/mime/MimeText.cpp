/*
 * Searches and compares byte strings without regard to the locale. The comparisons fold ASCII
 * letters only, and stricmp settles differing lengths before it hands equal ones to memicmp.
 */
#include "MimeText.h"

#include <cstring>

const char* FindString(const char* begin, const char* text, const char* end) {
    // An inverted range must be rejected here, since its negative length would turn into a huge
    // size_t below.
    if (!begin || !text || !end || end <= begin) return nullptr;
    size_t n = std::strlen(text);
    if (n == 0 || n > static_cast<size_t>(end - begin)) return nullptr;
    // glibc's memmem is linear in the haystack (two-way search).
    return static_cast<const char*>(memmem(begin, static_cast<size_t>(end - begin), text, n));
}

char* FindString(char* begin, const char* text, char* end) {
    return const_cast<char*>(FindString(static_cast<const char*>(begin), text, static_cast<const char*>(end)));
}

static inline int lowerByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int memicmp(const char* a, const char* b, int n) {
    if (n < 1 || !a || !b) return 0;
    for (int i = 0; i < n; ++i) {
        int d = lowerByte(static_cast<unsigned char>(a[i])) - lowerByte(static_cast<unsigned char>(b[i]));
        if (d != 0) return d;
    }
    return 0;
}

int stricmp(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    // The shorter string sorts first whatever its letters: "b" against "aa" gives -1. Use the
    // result to test equality, not for alphabetical order.
    if (la != lb) return static_cast<int>(la) - static_cast<int>(lb);
    return memicmp(a, b, static_cast<int>(la));
}
