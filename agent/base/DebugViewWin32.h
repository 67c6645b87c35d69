// CDebugViewWin32: the agent's process-wide logger. Lines go to standard
// output and are appended to a daily file; what is written is set by the INI
// file "_ZO4VA_LOG_" in the install directory. The day's file has a cap
// (kDefaultFileCap): lines past it are dropped, and one line says so. While
// logging is off every logging call looks at that file again, so creating it
// switches logging on without a restart. Run as root, and after a root start
// has switched to its user, the logger takes its settings only from a
// file of root's that the group and others cannot write, and writes its file
// only through a name that is no link and no second name of a file.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

class CIniFile;

class CDebugViewWin32 {
public:
    // Clock of the log lines and of the daily file name; a test may set its own.
    typedef void (*ClockFn)(struct timespec* now);

    CDebugViewWin32();
    ~CDebugViewWin32();
    CDebugViewWin32(const CDebugViewWin32&) = delete;
    CDebugViewWin32& operator=(const CDebugViewWin32&) = delete;

    static CDebugViewWin32* Instance();
    void Initialize();

    void SetCurrentPath(char* path);
    char* GetCurrentPath();
    void SetFileVersion(char* version);
    char* GetFileVersion();
    void SetTagName(char* tag);

    void LOG_LEVEL(const char* level, const char* file, long line, const char* function, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void DebugOutputPrint(const char* text);
    int HexDump(const char* level, const char* file, long line, const char* function, char* title, void* data,
                unsigned long length, int width);

    void SetLastError(int code, const char* message);
    char* GetLastError();

    void SetClock(ClockFn clock);

    // While the daily file is held, lines still go to standard output but
    // are kept for the file (up to kHeldMax bytes), which gets them when it
    // is released: a root start holds it until it has switched to its user,
    // so that the file is made by that user.
    void HoldFile();
    void ReleaseFile();
    static const size_t kHeldMax = 64 * 1024;

    // The most bytes the day's file grows to: a line that would take it
    // further is dropped with every later line of that day, and one line
    // says so. A test may set a small cap (0: the default).
    static const off_t kDefaultFileCap = 32 * 1024 * 1024;
    void SetFileCap(off_t bytes);

    int m_nLogLevel;            // bits of the levels written: GINFO 1, DEBUG 2, ERROR 4; 0 = off
    int m_nLogTime;             // non-zero: lines carry the time of day
    char m_szTagName[260];
    char m_szCurrentPath[260];
    char m_szFileVersion[260];
    char m_szLogFile[260];      // LOG_PATH followed by the daily file name
    char m_szLogPath[260];
    char m_szLastError[4096];
    int m_nArgc;                // the program's arguments, kept for the process-library start
    char** m_ppArgv;

    static CDebugViewWin32* m_pSingletone;

private:
    // What one stat of the settings file showed; a change means a re-read.
    struct SettingsStamp {
        bool exists;
        dev_t dev;
        ino_t ino;
        off_t size;
        struct timespec mtime;
        struct timespec ctime;
    };

    void readSettingsLocked();
    void nameDayFileLocked();
    bool settingsUnchangedLocked() const;
    bool newDayLocked() const;
    void writeLineLocked(const char* text, size_t len);
    void appendToFileLocked(const char* text, size_t len);
    // The file open for appending, its size in *size; -1 when not written.
    int openLogFileLocked(off_t* size);
    // One line in the file's format into text; its length.
    size_t formatLineLocked(const char* level, const char* file, long line, const char* function, const char* message,
                            char* text, size_t size);
    bool readSettingsFile(CIniFile* ini);
    void noteOnceLocked(const std::string& what);
    static bool statSettings(const char* path, SettingsStamp* stamp);
    static bool sameStamp(const SettingsStamp& a, const SettingsStamp& b);
    static bool recentlyChanged(const SettingsStamp& stamp);

    // Shared while logging is off and the settings only get looked at, so
    // that idle logging costs the request threads no waiting on each other.
    std::shared_mutex m_mutex;
    ClockFn m_pfnClock;
    SettingsStamp m_lastStamp;
    bool m_bStampValid;
    time_t m_tNextDay;  // start of the local day after the one the file is named for
    char m_szSettingsPath[300];  // the settings file of the last read
    bool m_bHeld;
    bool m_bRootRule;            // the settings were read as root once: only root's own file counts
    std::string m_held;          // lines kept while the file is held
    std::string m_lastNote;      // the last refusal said on standard error
    off_t m_fileCap;             // the day's file's cap in bytes
    std::string m_cappedFile;    // the day's file whose lines are being dropped
};
