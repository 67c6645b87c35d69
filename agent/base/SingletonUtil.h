// SingletonUtil: bounded formatting into fixed-size buffers.
#pragma once

class SingletonUtil {
public:
    // Formats into buffer (at most size bytes with the terminating 0). Returns
    // the length, or -1 when the result did not fit (or could not be
    // formatted): the text is then cut and still 0-terminated.
    static int ST_sprintf(char* buffer, unsigned long size, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
};
