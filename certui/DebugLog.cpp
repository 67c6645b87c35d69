/*
 * Formats one debug line and appends it to the daily file, opening and closing that file for each
 * call. LOG_LEVEL is the C entry and packs its arguments for DebugLog::Write, which builds the
 * message, stamps it with local time and checks the opened file before writing. Directory and
 * clock are atomic pointers, so they can be replaced while other threads log.
 */
#include "DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CertuiExports.h"

namespace {

std::atomic<const char*> g_dir{nullptr};
std::atomic<DebugLog::Clock> g_clock{nullptr};

// "src/a.cpp" gives "a.cpp". Backslashes count only when the path has no slash.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash) return slash + 1;
    const char* back = std::strrchr(path, '\\');
    return back ? back + 1 : path;
}

// Cuts after the last colon, so "CUtil::Load" gives "Load".
const char* MethodName(const char* function) {
    const char* colon = std::strrchr(function, ':');
    return colon ? colon + 1 : function;
}

void Now(struct timespec* now) {
    const DebugLog::Clock clock = g_clock.load();
    if (clock)
        clock(now);
    else
        clock_gettime(CLOCK_REALTIME, now);
}

}  // namespace

void DebugLog::SetDirectory(const char* dir) { g_dir.store(dir); }

void DebugLog::SetClock(Clock clock) { g_clock.store(clock); }

void DebugLog::Write(const char* level, const char* sourceFile, long line, const char* function, const char* format,
                     va_list args) {
    if (!level || !sourceFile || !function) return;
    char message[4096];
    message[0] = 0;
    // A formatting error leaves the message empty, yet the line is still written.
    if (format && std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = 0;

    struct timespec now;
    Now(&now);
    struct tm local;
    if (!localtime_r(&now.tv_sec, &local)) return;
    char text[4096];
    const int n = std::snprintf(text, sizeof text, "[zo4va][%02d:%02d:%02d.%03d][%s][%s:%d][%s] %s\n", local.tm_hour,
                                local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000), level,
                                BaseName(sourceFile), static_cast<int>(line), MethodName(function), message);
    if (n <= 0) return;
    // snprintf returns the length the full line would need. If that is 4200, only 4095 bytes are
    // in the buffer, and writing more would read past it.
    const size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;

    const char* dir = g_dir.load();
    char path[4096];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 01. A path that
    // does not fit drops the line instead of opening a cut name.
    if (std::snprintf(path, sizeof path, "%skestrovan4np_%04d%02d%02d.log", dir ? dir : "/tmp/",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) >= static_cast<int>(sizeof path))
        return;
    // Shared directory: no link is followed, a FIFO never blocks, and only a
    // regular file of this user gets the line.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st;
    // Checks the open descriptor, not the path, so the file examined is the one written. A link
    // count of 1 rules out hard links.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) {
        ssize_t w;
        do {
            // Repeated only when a signal interrupts it before any byte is written.
            w = ::write(fd, text, length);
        } while (w < 0 && errno == EINTR);
    }
    ::close(fd);
}

extern "C" void LOG_LEVEL(const char* level, const char* sourceFile, long line, const char* function,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugLog::Write(level, sourceFile, line, function, format, args);
    va_end(args);
}
