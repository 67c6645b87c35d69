// One record of a daily log file: gathered whole in memory while it is
// written, then appended with one write in append mode, under the day's cap.
// No lock is taken: writers in other processes append their own records
// whole beside this one's, and none is lost. The cap is checked against the
// file's size before each record (this process's threads take turns for
// that), so a file shared by several processes may pass it by at most the
// one record each had under way. The first record that does not fit is
// replaced by one line that says the cap was reached (a record that found
// the file past the cap once it was in is followed by it); that line, last
// in the file, tells every later writer that the day is closed, and a
// process that wrote or saw it writes nothing more to that file.
//
// Writing a record never waits on anything outside the process: the file's
// folder is reached only through folders that no user but root and this
// process's own can change (UTrustedFolder), and only a regular file of this
// user with no second name is written, opened without following a link and
// without blocking (a FIFO that nobody reads is left alone). A file refused
// for any of these, or one that cannot be opened, is said once through the
// refusal hook, when one is set.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "TestSeam.h"

class ULogFile {
public:
    // The most bytes a day's file grows to by its records.
    static const off_t kDefaultCap = 32 * 1024 * 1024;

    // Told the text "<file>: <why>: not written" the first time a file is
    // refused (once per file name, and so once a day); called on the
    // writer's thread, outside the logger's own locks.
    typedef void (*RefusalHook)(const char* text);

    // A stream for one record of the file at path (created with mode 0600,
    // never through a link); closing it appends the record. notePrefix is
    // the start of the line, in the caller's record format, that says the
    // cap was reached (capText() and a line end follow it). Null when the
    // file cannot be opened or is refused, or its day is already closed.
    static FILE* open(const char* path, const std::string& notePrefix);

    // "the day's log file reached its cap of N bytes: the day's further lines
    // are dropped"
    static std::string capText();

    // The program's hook for refused files; null: none (the default).
    static void setRefusalHook(RefusalHook hook);

    // Test seam, off by default: a small cap in place of kDefaultCap (0
    // restores it).
    QX_TEST_SEAM static void setCapForTest(off_t bytes);
};
