// The toolkit's diagnostic file log: records filtered by a level mask and
// appended to one file (created with mode 0600, never through a symbolic
// link, and held to the day's cap: ULogFile), or to standard output when no
// path is set.
#pragma once
#include <cstdio>
#include <ctime>

#include "ByteString.h"
#include "TestSeam.h"

class ULog {
public:
    ULog() {}
    virtual ~ULog() {}

    // Log file (null or empty: standard output) and level word: DEBUG, INFO,
    // WARN, ERROR, FATAL or EXAM; any other word turns logging off.
    static void setPath(const char* path, const char* level);

    // One record: date and header, the formatted body, a line feed.
    static void write(const char* level, const char* file, int line, const char* func, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // One record: header, the formatted message, " (n)" and the hex dump of data.
    static void writeHex(const char* level, const char* file, int line, const char* func,
                         const B514Q::ByteString& data, const char* format, ...) __attribute__((format(printf, 6, 7)));
    // One INFO record: format (with three %s) filled with t1, t2 and t3 as local
    // times "%Y-%m-%d %H:%M:%S".
    static void writeValidity(const char* file, int line, const char* func, const char* format, long t1, long t2,
                              long t3);

    // One INFO record "label : value" for a value of the given kind: 1 a
    // B514Q::ByteString with KeyUsage bits (hex and the names of the set bits),
    // 2 an RRDNSequence (its DN text), 3 a B514Q::ByteString (hex), 4 a time_t
    // (local "%Y-%m-%d %H:%M:%S"); any other kind writes the header only.
    // Callers never pass keys, passwords or plaintext: the value is written
    // to the log as it is.
    static void writeToString(const char* file, int line, const char* func, int kind, const char* label,
                              void* value);

    // Filters the record, opens the log and writes the date and header;
    // returns the stream to write the rest to, or null when nothing is logged.
    // The caller ends the record and closes the stream (standard output is
    // only flushed, never closed).
    static FILE* writeHeader(const char* level, const char* file, int line, const char* func);
    // The clock of the records: the test's when one is set.
    static time_t now();
    // Writes "[YYYY-MM-DD hh:mm:ss][pid:tid]" into out (at least 128 bytes).
    static void formatDate(char* out);
    // Writes the hex dump lines of data: four blanks, then two upper-case
    // digits per byte with a line break and four blanks before every 64th.
    static void bin2str(FILE* stream, const B514Q::ByteString* data);
    static void bin2str(FILE* stream, const unsigned char* data, long length);

    // Test seam, off by default: when set, records carry the time the function
    // returns instead of the clock's. Pass null to restore the clock.
    QX_TEST_SEAM static void setClockForTest(long (*clock)());

    static B514Q::ByteString m_bsLogPath;
    static unsigned char m_ucLogLevel;
};
