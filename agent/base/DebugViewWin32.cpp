#include "DebugViewWin32.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "SettingsFile.h"
#include "iniFile.h"

CDebugViewWin32* CDebugViewWin32::m_pSingletone = nullptr;

namespace {

std::mutex s_instanceMutex;

// The settings file is a few lines; a larger one is not read.
const size_t kMaxSettings = 64 * 1024;

void realClock(struct timespec* now) { clock_gettime(CLOCK_REALTIME, now); }

// dst becomes a followed by b, cut to size - 1 characters.
void joinCut(char* dst, size_t size, const char* a, const char* b) {
    size_t used = 0;
    for (const char* part : {a, b})
        for (const char* p = part ? part : ""; *p && used + 1 < size; ++p) dst[used++] = *p;
    dst[used] = 0;
}

void copyCut(char* dst, size_t size, const char* src) { joinCut(dst, size, src, ""); }

int levelBit(const char* level) {
    if (strcasecmp(level, "GINFO") == 0) return 1;
    if (strcasecmp(level, "DEBUG") == 0) return 2;
    if (strcasecmp(level, "ERROR") == 0) return 4;
    return 0;
}

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash) return slash + 1;
    const char* back = std::strrchr(path, '\\');
    return back ? back + 1 : path;
}

const char* shortFunction(const char* function) {
    const char* colon = std::strrchr(function, ':');
    return colon ? colon + 1 : function;
}

// Length that an snprintf into a buffer of size bytes actually left there.
size_t keptLength(int n, size_t size) {
    if (n < 0) return 0;
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

// Appends to a column of at most cap - 1 characters, cutting what does not fit.
void appendCut(char* column, size_t cap, size_t* used, const char* piece) {
    while (*piece && *used + 1 < cap) column[(*used)++] = *piece++;
    column[*used] = 0;
}

void writeAll(int fd, const char* text, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

CDebugViewWin32::CDebugViewWin32()
    : m_nLogLevel(0),
      m_nLogTime(0),
      m_nArgc(0),
      m_ppArgv(nullptr),
      m_pfnClock(realClock),
      m_lastStamp(),
      m_bStampValid(false),
      m_tNextDay(0),
      m_bHeld(false),
      m_bRootRule(false),
      m_fileCap(kDefaultFileCap) {
    m_szSettingsPath[0] = 0;
    m_szTagName[0] = m_szCurrentPath[0] = m_szFileVersion[0] = m_szLogFile[0] = m_szLogPath[0] = 0;
    m_szLastError[0] = 0;
    copyCut(m_szTagName, sizeof m_szTagName, "zo4va");
}

CDebugViewWin32::~CDebugViewWin32() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (m_pSingletone == this) m_pSingletone = nullptr;
}

CDebugViewWin32* CDebugViewWin32::Instance() {
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!m_pSingletone) m_pSingletone = new CDebugViewWin32();
    return m_pSingletone;
}

void CDebugViewWin32::Initialize() {}

void CDebugViewWin32::SetCurrentPath(char* path) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    copyCut(m_szCurrentPath, sizeof m_szCurrentPath, path);
    readSettingsLocked();
}

char* CDebugViewWin32::GetCurrentPath() { return m_szCurrentPath; }

void CDebugViewWin32::SetFileVersion(char* version) { copyCut(m_szFileVersion, sizeof m_szFileVersion, version); }

char* CDebugViewWin32::GetFileVersion() { return m_szFileVersion; }

void CDebugViewWin32::SetTagName(char* tag) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    copyCut(m_szTagName, sizeof m_szTagName, tag);
}

void CDebugViewWin32::SetClock(ClockFn clock) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_pfnClock = clock ? clock : realClock;
    m_bStampValid = false;
}

bool CDebugViewWin32::statSettings(const char* path, SettingsStamp* stamp) {
    struct stat st;
    *stamp = SettingsStamp();
    if (::stat(path, &st) != 0) return false;
    stamp->exists = true;
    stamp->dev = st.st_dev;
    stamp->ino = st.st_ino;
    stamp->size = st.st_size;
    stamp->mtime = st.st_mtim;
    stamp->ctime = st.st_ctim;
    return true;
}

bool CDebugViewWin32::sameStamp(const SettingsStamp& a, const SettingsStamp& b) {
    if (a.exists != b.exists) return false;
    if (!a.exists) return true;
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
           a.ctime.tv_nsec == b.ctime.tv_nsec;
}

void CDebugViewWin32::readSettingsLocked() {
    joinCut(m_szSettingsPath, sizeof m_szSettingsPath, m_szCurrentPath, "/_ZO4VA_LOG_");
    const char* settings = m_szSettingsPath;

    // The stamp is taken before the read: a change during the read shows at the next call.
    m_bStampValid = true;
    statSettings(settings, &m_lastStamp);

    CIniFile ini(settings);
    if (readSettingsFile(&ini)) {
        m_nLogLevel = ini.GetValueI("ZO4VA", "LOG_LEVEL", 0);
        m_nLogTime = ini.GetValueI("ZO4VA", "LOG_TIME", 0);
        // LOG_PATH is put before the file name as it is, so a folder carries
        // its own closing '/'; none: the install folder.
        const std::string logPath = ini.GetValue("ZO4VA", "LOG_PATH", "");
        if (logPath.empty())
            joinCut(m_szLogPath, sizeof m_szLogPath, m_szCurrentPath, "/");
        else
            copyCut(m_szLogPath, sizeof m_szLogPath, logPath.c_str());
    } else {
        m_nLogLevel = 0;
        copyCut(m_szLogPath, sizeof m_szLogPath, "/tmp/");
    }
    nameDayFileLocked();
}

// The day's file under the log path as it was read, and the start of the
// next day, when the name changes again.
void CDebugViewWin32::nameDayFileLocked() {
    struct timespec now;
    m_pfnClock(&now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);

    char dailyName[64];
    std::snprintf(dailyName, sizeof dailyName, "kestrovan4np_%04d%02d%02d.log", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday);
    joinCut(m_szLogFile, sizeof m_szLogFile, m_szLogPath, dailyName);

    struct tm midnight = local;
    midnight.tm_hour = 24;
    midnight.tm_min = midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    m_tNextDay = mktime(&midnight);
}

// File times are coarse: a file rewritten with the same size within one tick
// of the last look keeps its stamp. A file changed in the last two seconds is
// therefore read again whatever its stamp says.
bool CDebugViewWin32::recentlyChanged(const SettingsStamp& stamp) {
    if (!stamp.exists) return false;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.ctime.tv_sec < 2;  // the change time follows every write
}

// While logging is off: one stat of the settings file; the file is read again
// only when it appeared, vanished or changed, or a new day began.
bool CDebugViewWin32::settingsUnchangedLocked() const {
    if (!m_bStampValid) return false;
    SettingsStamp now;
    statSettings(m_szSettingsPath, &now);
    struct timespec t;
    m_pfnClock(&t);
    return sameStamp(now, m_lastStamp) && t.tv_sec < m_tNextDay && !recentlyChanged(now);
}

bool CDebugViewWin32::newDayLocked() const {
    struct timespec t;
    m_pfnClock(&t);
    return t.tv_sec >= m_tNextDay;
}

void CDebugViewWin32::LOG_LEVEL(const char* level, const char* file, long line, const char* function,
                                const char* format, ...) {
    {
        std::shared_lock<std::shared_mutex> look(m_mutex);
        if (m_nLogLevel == 0 && settingsUnchangedLocked()) return;
    }
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (m_nLogLevel == 0) {
        // Even when the settings now switch logging on, this call writes nothing.
        readSettingsLocked();
        return;
    }
    // Once logging is on the settings stay as they were read: a new day
    // changes the file's name only, and its cap starts afresh with it.
    if (newDayLocked()) nameDayFileLocked();
    if (!file || !level || !format || !function) return;
    int bit = levelBit(level);
    if (!(m_nLogLevel & bit)) return;

    char message[4096];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (n < 0) message[0] = 0;

    char text[4096];
    writeLineLocked(text, formatLineLocked(level, file, line, function, message, text, sizeof text));
}

size_t CDebugViewWin32::formatLineLocked(const char* level, const char* file, long line, const char* function,
                                         const char* message, char* text, size_t size) {
    int n;
    if (m_nLogTime) {
        struct timespec now;
        m_pfnClock(&now);
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        n = std::snprintf(text, size, "[%s][%02d:%02d:%02d.%03d][%s][%s:%ld][%s] %s\n", m_szTagName, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000), level, baseName(file),
                          line, shortFunction(function), message);
    } else {
        n = std::snprintf(text, size, "[%s][%s][%s:%ld][%s] %s\n", m_szTagName, level, baseName(file), line,
                          shortFunction(function), message);
    }
    return keptLength(n, size);
}

void CDebugViewWin32::DebugOutputPrint(const char* text) {
    if (!text) return;
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    writeLineLocked(text, std::strlen(text));
}

// The settings file's text into *ini. Run as root, only a regular file of
// root's that the group and others cannot write, reached by a name that is no
// link, is taken; another is said once on standard error and counts as
// missing. The rule holds for the life of a process that read the file as
// root, also once it has switched to its user: a root start obeys no file
// that another user could have written.
bool CDebugViewWin32::readSettingsFile(CIniFile* ini) {
    if (geteuid() == 0) m_bRootRule = true;
    const bool asRoot = m_bRootRule;
    std::string text;
    struct stat st;
    int err = 0;
    switch (SettingsFile::Load(m_szSettingsPath, asRoot, kMaxSettings, &text, &st, &err)) {
    case SettingsFile::kLoaded:
        return ini->ReadString(&text[0]);
    case SettingsFile::kLink:
        noteOnceLocked(std::string(m_szSettingsPath) + " is a link: not read in a root start");
        return false;
    case SettingsFile::kNotRootsAlone: {
        char why[128];
        std::snprintf(why, sizeof why,
                      " (owner uid %u, mode %04o) is not root's alone to write: not read in a root start",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
        noteOnceLocked(m_szSettingsPath + std::string(why));
        return false;
    }
    default:
        return false;
    }
}

void CDebugViewWin32::noteOnceLocked(const std::string& what) {
    if (what == m_lastNote) return;
    m_lastNote = what;
    std::fprintf(stderr, "Kestrovan4NP: log: %s\n", what.c_str());
}

void CDebugViewWin32::HoldFile() {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_bHeld = true;
}

void CDebugViewWin32::ReleaseFile() {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_bHeld = false;
    if (!m_held.empty()) appendToFileLocked(m_held.data(), m_held.size());
    std::string().swap(m_held);
}

// Standard output, then the daily file (or the lines kept while it is held).
void CDebugViewWin32::writeLineLocked(const char* text, size_t len) {
    std::fwrite(text, 1, len, stdout);
    std::fflush(stdout);
    if (!m_bHeld) {
        appendToFileLocked(text, len);
    } else if (m_held.size() + len <= kHeldMax) {
        m_held.append(text, len);
    }
}

void CDebugViewWin32::SetFileCap(off_t bytes) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_fileCap = bytes > 0 ? bytes : kDefaultFileCap;
}

// A line that would take the day's file past its cap is dropped, as is every
// later line for that file; the first one dropped is replaced by one line
// that says so. A file found at or past its cap (an earlier run's) is left
// as it is.
void CDebugViewWin32::appendToFileLocked(const char* text, size_t len) {
    if (m_cappedFile == m_szLogFile) return;
    off_t size = 0;
    int fd = openLogFileLocked(&size);
    if (fd < 0) return;
    if (size + static_cast<off_t>(len) <= m_fileCap) {
        writeAll(fd, text, len);
    } else {
        m_cappedFile = m_szLogFile;
        if (size < m_fileCap) {
            char message[160], note[512];
            std::snprintf(message, sizeof message,
                          "the day's log file reached its cap of %lld bytes: the day's further lines are dropped",
                          static_cast<long long>(m_fileCap));
            writeAll(fd, note, formatLineLocked("ERROR", __FILE__, __LINE__, __func__, message, note, sizeof note));
        }
    }
    ::close(fd);
}

// The daily file, opened for appending through its own name only: a name
// that is a link, a file with a second name (a hard link), a file of another
// user or no regular file is not written, in a shared folder such as /tmp
// and as root alike; standard error says so once, as it says why a file
// cannot be opened (a folder the process may not write to). A missing file is made new
// (0600) by this process, never opened when someone else made it meanwhile.
int CDebugViewWin32::openLogFileLocked(off_t* size) {
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(m_szLogFile, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(m_szLogFile, flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) fd = ::open(m_szLogFile, flags);
    }
    if (fd < 0) {
        noteOnceLocked(m_szLogFile + (errno == ELOOP ? std::string(" is a link") : ": " + std::string(strerror(errno))) +
                       ": not written");
        return -1;
    }
    struct stat st;
    char why[96] = "";
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        std::snprintf(why, sizeof why, " is not a regular file: not written");
    else if (st.st_nlink != 1)
        std::snprintf(why, sizeof why, " has %lu names (a hard link): not written",
                      static_cast<unsigned long>(st.st_nlink));
    else if (st.st_uid != geteuid())
        std::snprintf(why, sizeof why, " belongs to uid %u: not written", static_cast<unsigned>(st.st_uid));
    if (why[0] == 0) {
        *size = st.st_size;
        return fd;
    }
    ::close(fd);
    noteOnceLocked(m_szLogFile + std::string(why));
    return -1;
}

int CDebugViewWin32::HexDump(const char* level, const char* file, long line, const char* function, char* title,
                             void* data, unsigned long length, int width) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (m_nLogLevel == 0 || !file || !level || !function || width < 1) return 0;
    if (!title) title = const_cast<char*>("");

    char text[4096];
    int n;
    if (m_nLogTime) {
        struct timespec now;
        m_pfnClock(&now);
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        n = std::snprintf(text, sizeof text, "[%s][%02d:%02d:%02d.%03d][%s][%s:%ld][%s] %s\ndump of Stack follows:\n",
                          m_szTagName, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(now.tv_nsec / 1000000), level, baseName(file), line,
                          shortFunction(function), title);
    } else {
        n = std::snprintf(text, sizeof text, "[%s][%s][%s:%ld][%s] %s\ndump of Stack follows:\n", m_szTagName, level,
                          baseName(file), line, shortFunction(function), title);
    }
    size_t last = keptLength(n, sizeof text);
    std::fwrite(text, 1, last, stdout);

    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!bytes) length = 0;
    const unsigned long step = static_cast<unsigned long>(width);
    for (unsigned long off = 0; off < length; off += step) {
        char hexColumn[260], charColumn[260];
        size_t hexUsed = 0, charUsed = 0;
        hexColumn[0] = charColumn[0] = 0;
        for (unsigned long i = 0; i < step; ++i) {
            char piece[4];
            if (off + i < length) {
                unsigned char c = bytes[off + i];
                std::snprintf(piece, sizeof piece, "%02X ", c);
                appendCut(hexColumn, sizeof hexColumn, &hexUsed, piece);
                piece[0] = static_cast<signed char>(c) >= 0x20 ? static_cast<char>(c) : '.';
                piece[1] = 0;
                appendCut(charColumn, sizeof charColumn, &charUsed, piece);
            } else {
                appendCut(hexColumn, sizeof hexColumn, &hexUsed, "   ");
            }
            bool charDone = charUsed + 1 >= sizeof charColumn || off + i + 1 >= length;
            if (hexUsed + 1 >= sizeof hexColumn && charDone) break;
        }
        n = std::snprintf(text, sizeof text, "\t[0x%p] %s %s\n", static_cast<const void*>(bytes + off), hexColumn,
                          charColumn);
        last = keptLength(n, sizeof text);
        std::fwrite(text, 1, last, stdout);
    }
    std::fflush(stdout);
    return static_cast<int>(last);
}

void CDebugViewWin32::SetLastError(int code, const char* message) {
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    m_szLastError[0] = 0;
    std::snprintf(m_szLastError, sizeof m_szLastError, "CODE : %d\nMESSAGE : %s", code, message ? message : "");
}

char* CDebugViewWin32::GetLastError() { return m_szLastError; }
