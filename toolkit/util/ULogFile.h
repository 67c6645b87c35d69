// One record of a daily log file: gathered whole in memory while it is
// written, then appended in one piece under the day's cap. The cap holds for
// the file itself, whichever processes, threads and contexts write to it:
// the size is taken from the file under an exclusive lock on it. The first
// record that does not fit is replaced by one line that says the cap was
// reached; that line, last in the file, tells every later writer that the
// day is closed.
//
// Writing a record never waits on anything outside the process: only a
// regular file of this user with no second name is written, opened without
// following a link and without blocking (a FIFO that nobody reads is left
// alone), and the lock is taken without waiting on another process for
// more than a few milliseconds. A record that cannot have the lock is
// dropped; the next record written starts with a line that counts the
// drops.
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
    // is the start of the lines, in the caller's record format, that say the
    // cap was reached (capText() and a line end follow it) or how many
    // records were dropped. Null when the file cannot be opened, is not this
    // user's own regular file, or its day is already closed.
    static FILE* open(const char* path, const std::string& notePrefix);

    // "the day's log file reached its cap of N bytes: the day's further lines
    // are dropped"
    static std::string capText();

    // Test seam, off by default: a small cap in place of kDefaultCap (0
    // restores it).
    QX_TEST_SEAM static void setCapForTest(off_t bytes);
};
