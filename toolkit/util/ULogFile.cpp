#include "ULogFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

namespace {

off_t g_testCap = 0;

// This process's records take turns here, so that the file's lock is only
// ever contended by another process. A record that cannot have the lock
// within kLockPatience is dropped; once one was, the next ones try the lock
// once only, until one has it again. The drops are said by the next record
// written.
pthread_mutex_t g_turn = PTHREAD_MUTEX_INITIALIZER;
const std::chrono::milliseconds kLockPatience(5);
bool g_lockMissed = false;    // under g_turn
unsigned long g_dropped = 0;  // under g_turn

// A fork while another thread has its turn would leave the child with a
// turn nobody ends; taken around fork(), the child starts with it free.
void forkPrepare() { pthread_mutex_lock(&g_turn); }
void forkParent() { pthread_mutex_unlock(&g_turn); }
void forkChild() { pthread_mutex_unlock(&g_turn); }
struct ForkHandlers {
    ForkHandlers() { pthread_atfork(forkPrepare, forkParent, forkChild); }
};
const ForkHandlers g_forkHandlers;

class Turn {
public:
    Turn() { pthread_mutex_lock(&g_turn); }
    ~Turn() { pthread_mutex_unlock(&g_turn); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

off_t cap() { return g_testCap > 0 ? g_testCap : ULogFile::kDefaultCap; }

std::string capLine() { return ULogFile::capText() + "\n"; }

// What the stream gathers for one record, and where it goes.
struct Record {
    int fd;
    std::string text;
    std::string note;
    bool broken;  // a part of the record could not be kept: none of it is written
};

void writeAll(int fd, const char* p, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
}

// True when the file ends with the line that closed its day.
bool endsWithCapLine(int fd, off_t size) {
    const std::string line = capLine();
    const off_t len = static_cast<off_t>(line.size());
    if (size < len) return false;
    std::string tail(line.size(), '\0');
    ssize_t n = ::pread(fd, &tail[0], tail.size(), size - len);
    return n == len && tail == line;
}

// A file past its cap (an earlier run's, or one with a larger cap) is left
// as it is; so is one whose day a writer has closed. A file filled to the
// cap's last byte still takes the note.
bool dayClosed(int fd, const struct stat& st) { return st.st_size > cap() || endsWithCapLine(fd, st.st_size); }

// The file's lock, for at most kLockPatience (no wait at all right after a
// record was dropped for it): another process that holds it never holds up
// the caller.
bool lockFile(int fd) {
    const auto until = std::chrono::steady_clock::now() +
                       (g_lockMissed ? std::chrono::milliseconds(0) : kLockPatience);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        const struct timespec pause = {0, 200 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// The line that says how many records were dropped for the lock, empty when
// none were.
std::string droppedLine(const std::string& notePrefix) {
    if (g_dropped == 0) return std::string();
    return notePrefix + std::to_string(g_dropped) +
           (g_dropped == 1 ? " record was" : " records were") +
           " dropped while another process held the log file's lock\n";
}

// The record when it fits under the cap (after the line that says what was
// dropped before it), else the line that closes the day.
void append(const Record& r) {
    struct stat st;
    if (fstat(r.fd, &st) != 0 || dayClosed(r.fd, st)) return;
    const std::string text = droppedLine(r.note) + r.text;
    g_dropped = 0;
    if (st.st_size + static_cast<off_t>(text.size()) <= cap()) {
        writeAll(r.fd, text.data(), text.size());
        return;
    }
    const std::string note = r.note + capLine();
    writeAll(r.fd, note.data(), note.size());
}

// Appends the record under the file's lock, released before the next of
// this process's records has its turn.
void commit(const Record& r) {
    if (r.broken) return;
    const Turn turn;
    if (!lockFile(r.fd)) {
        g_lockMissed = true;
        ++g_dropped;
        return;
    }
    g_lockMissed = false;
    append(r);
    ::flock(r.fd, LOCK_UN);
}

// Read access serves the look at the file's last line; a file this process
// may only write to is written without it.
int openForAppend(const char* path, int flags) {
    int fd = ::open(path, O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | flags, 0600);
    return fd;
}

// The file, opened through its own name only and without waiting on
// anything: a name that is a link, a file with a second name (a hard link),
// a file of another user or anything but a regular file (a FIFO that nobody
// reads, a device) is not written, in a shared folder and as root alike. A
// missing file is made new (0600) by this process, never opened when
// someone else made it meanwhile.
int openOwnFile(const char* path, struct stat* st) {
    const int flags = O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = openForAppend(path, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = openForAppend(path, flags | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) fd = openForAppend(path, flags);
    }
    if (fd < 0) return -1;
    if (fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 && st->st_uid == geteuid()) return fd;
    ::close(fd);
    return -1;
}

// Called from the C library: nothing may be thrown through it.
ssize_t gather(void* cookie, const char* buf, size_t size) {
    Record* r = static_cast<Record*>(cookie);
    try {
        r->text.append(buf, size);
    } catch (...) {
        r->broken = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// Closing the stream ends the record. Called from the C library: a record
// that cannot be put together in memory is dropped.
int finish(void* cookie) {
    Record* r = static_cast<Record*>(cookie);
    try {
        commit(*r);
    } catch (...) {
    }
    ::close(r->fd);
    delete r;
    return 0;
}

}  // namespace

FILE* ULogFile::open(const char* path, const std::string& notePrefix) {
    if (!path || !*path) return nullptr;
    struct stat st;
    const int fd = openOwnFile(path, &st);
    if (fd < 0) return nullptr;
    // A closed day costs the writer no formatting of its record.
    if (dayClosed(fd, st)) {
        ::close(fd);
        return nullptr;
    }
    Record* r = new (std::nothrow) Record{fd, std::string(), std::string(), false};
    if (!r) {
        ::close(fd);
        return nullptr;
    }
    try {
        r->note = notePrefix;
    } catch (...) {
        r->broken = true;
    }
    cookie_io_functions_t io = {nullptr, gather, nullptr, finish};
    FILE* fp = fopencookie(r, "w", io);
    if (!fp) {
        ::close(fd);
        delete r;
    }
    return fp;
}

std::string ULogFile::capText() {
    return "the day's log file reached its cap of " + std::to_string(static_cast<long long>(cap())) +
           " bytes: the day's further lines are dropped";
}

void ULogFile::setCapForTest(off_t bytes) { g_testCap = bytes > 0 ? bytes : 0; }
