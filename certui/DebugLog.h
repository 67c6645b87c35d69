// DebugLog: the certificate manager's debug lines, appended to the agent's
// daily file "kestrovan4np_YYYYMMDD.log" in /tmp as
// "[zo4va][hh:mm:ss.mmm][LEVEL][file.cpp:line][Method] message". The file is
// opened for each line and written only when it is a regular file of this
// user (never through a link, never another user's file in the shared
// directory); a line that cannot be written is dropped. The directory and
// the clock are test seams, off by default.
#pragma once
#include <cstdarg>
#include <ctime>

class DebugLog {
public:
    using Clock = void (*)(struct timespec* now);
    // Directory of the daily file, with its trailing '/'; null restores
    // "/tmp/". The text must outlive its use.
    static void SetDirectory(const char* dir);
    // Source of the wall-clock time; null restores the system clock.
    static void SetClock(Clock clock);
    static void Write(const char* level, const char* sourceFile, long line, const char* function,
                      const char* format, va_list args);
};
