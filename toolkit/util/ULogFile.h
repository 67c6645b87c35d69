// One record of a daily log file: gathered whole in memory while it is
// written, then appended in one piece under the day's cap. The cap holds for
// the file itself, whichever processes, threads and contexts write to it:
// the size is taken from the file under an exclusive lock on it. The first
// record that does not fit is replaced by one line that says the cap was
// reached; that line, last in the file, tells every later writer that the
// day is closed.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "TestSeam.h"

class ULogFile {
public:
    // The most bytes a day's file grows to by its records.
    static const off_t kDefaultCap = 32 * 1024 * 1024;

    // A stream for one record of the file at path (created with mode 0600,
    // never through a symbolic link); closing it appends the record. notePrefix
    // is the start of the line, in the caller's record format, that says the
    // cap was reached (capText() and a line end follow it). Null when the
    // file cannot be opened or its day is already closed.
    static FILE* open(const char* path, const std::string& notePrefix);

    // "the day's log file reached its cap of N bytes: the day's further lines
    // are dropped"
    static std::string capText();

    // Test seam, off by default: a small cap in place of kDefaultCap (0
    // restores it).
    QX_TEST_SEAM static void setCapForTest(off_t bytes);
};
