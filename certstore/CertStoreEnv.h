// What the certificate manager takes from its surroundings: the mount table,
// the user's home directory, the folder of the ERROR_LOG file and the clock.
// Each has a test seam that is off by default; the seams are not exported
// from the shared library.
#pragma once
#include <cstddef>
#include <ctime>

class CCertStoreEnv {
public:
    // "/etc/mtab" unless a test set another file.
    static const char* MountTable();
    // The home directory of the real user id from the password database into
    // out (at most size - 1 characters); false, with out empty, when there is
    // no entry.
    static bool HomeDirectory(char* out, size_t size);
    // "/opt/OrvanePlugin/i386" unless a test set another folder.
    static const char* ErrorLogBase();
    // The current time.
    static time_t Now();

    // Test seams: null restores the platform's own.
    static void SetMountTable(const char* path);
    static void SetHomeDirectory(const char* path);
    static void SetErrorLogBase(const char* path);
    static void SetClock(time_t (*clock)());
};
