/*
 * Formats through vsnprintf and turns both cut text and format errors into one failure value.
 */
#include "SingletonUtil.h"

#include <cstdarg>
#include <cstdio>

int SingletonUtil::ST_sprintf(char* buffer, unsigned long size, const char* format, ...) {
    if (!buffer || size == 0) return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, size, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs without its 0. With size 4, "abcd" gives 4
    // and is a failure that leaves "abc"; "abc" gives 3 and fits.
    if (n < 0 || static_cast<unsigned long>(n) >= size) {
        buffer[size - 1] = 0;
        return -1;
    }
    return n;
}
