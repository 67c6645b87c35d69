#include "ULogFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "UTrustedFolder.h"

namespace {

off_t g_testCap = 0;

// This process's records take turns here for the look at the file's size
// and the write after it, so that the process passes the cap by one record
// at most. Nothing outside the process is waited for under it.
pthread_mutex_t g_turn = PTHREAD_MUTEX_INITIALIZER;

// The file this process closed, or saw closed (under g_turn): a file is the
// same one while it has the same device and inode and has not shrunk below
// the size it had then. A new file of that inode stays below it until it is
// past its cap, which closes it anyway.
struct ClosedFile {
    bool known;
    dev_t dev;
    ino_t ino;
    off_t size;
};
ClosedFile g_closed = {false, 0, 0, 0};

// The files last said refused (a few; the oldest goes when the list is full).
std::atomic<ULogFile::RefusalHook> g_refusalHook{nullptr};
pthread_mutex_t g_saidLock = PTHREAD_MUTEX_INITIALIZER;
std::vector<std::string> g_said;  // under g_saidLock
const size_t kSaidMax = 16;

// A fork while another thread holds one of these would leave the child with
// a hold nobody ends; taken around fork(), the child starts with them free.
void forkPrepare() {
    pthread_mutex_lock(&g_turn);
    pthread_mutex_lock(&g_saidLock);
}
void forkDone() {
    pthread_mutex_unlock(&g_saidLock);
    pthread_mutex_unlock(&g_turn);
}
struct ForkHandlers {
    ForkHandlers() { pthread_atfork(forkPrepare, forkDone, forkDone); }
};
const ForkHandlers g_forkHandlers;

class Hold {
public:
    explicit Hold(pthread_mutex_t* m) : m_m(m) { pthread_mutex_lock(m_m); }
    ~Hold() { pthread_mutex_unlock(m_m); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    pthread_mutex_t* m_m;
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

// One write in append mode: the system puts it whole at the file's end,
// after whatever another process appended. Only a full disk or a signal
// cuts it short; the rest then follows.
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

void rememberClosed(const struct stat& st) { g_closed = ClosedFile{true, st.st_dev, st.st_ino, st.st_size}; }

// A file past its cap (an earlier run's, or one with a larger cap) is left
// as it is; so is one whose day a writer has closed. A file filled to the
// cap's last byte still takes the note. Under g_turn.
bool dayClosed(int fd, const struct stat& st) {
    if (st.st_size > cap()) return true;
    if (g_closed.known && g_closed.dev == st.st_dev && g_closed.ino == st.st_ino && st.st_size >= g_closed.size)
        return true;
    if (!endsWithCapLine(fd, st.st_size)) return false;
    rememberClosed(st);
    return true;
}

// Appends the line that closes the day, and keeps in mind that it is closed.
void closeDay(const Record& r) {
    const std::string note = r.note + capLine();
    writeAll(r.fd, note.data(), note.size());
    struct stat st;
    if (fstat(r.fd, &st) == 0) rememberClosed(st);
}

// The record when it fits under the cap, else the line that closes the day.
// A record that fit when it was looked at may still end past the cap when
// another process's record went in beside it: the day is then closed after
// it, unless that process closed it already.
void commit(const Record& r) {
    if (r.broken) return;
    const Hold turn(&g_turn);
    struct stat st;
    if (fstat(r.fd, &st) != 0 || dayClosed(r.fd, st)) return;
    if (st.st_size + static_cast<off_t>(r.text.size()) > cap()) {
        closeDay(r);
        return;
    }
    writeAll(r.fd, r.text.data(), r.text.size());
    if (fstat(r.fd, &st) != 0 || st.st_size <= cap()) return;
    if (endsWithCapLine(r.fd, st.st_size))
        rememberClosed(st);
    else
        closeDay(r);
}

// The first refusal of a file is told to the hook; the file's name is kept
// only while there is a hook to tell.
void sayRefused(const char* path, const std::string& why) {
    const ULogFile::RefusalHook hook = g_refusalHook.load();
    if (!hook) return;
    const std::string name(path);
    {
        const Hold hold(&g_saidLock);
        if (std::find(g_said.begin(), g_said.end(), name) != g_said.end()) return;
        if (g_said.size() >= kSaidMax) g_said.erase(g_said.begin());
        g_said.push_back(name);
    }
    hook((name + ": " + why + ": not written").c_str());
}

// Read access serves the look at the file's last line; a file this process
// may only write to is written without it.
int openForAppend(int folder, const char* name, int flags) {
    int fd = ::openat(folder, name, O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, name, O_WRONLY | flags, 0600);
    return fd;
}

// The file name in its folder, opened through that name only and without
// waiting on anything. A missing file is made new (0600) by this process,
// never opened when someone else made it meanwhile.
int openInFolder(int folder, const char* name, std::string* why) {
    const int flags = O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = openForAppend(folder, name, flags);
    if (fd < 0 && errno == ENOENT) {
        fd = openForAppend(folder, name, flags | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) fd = openForAppend(folder, name, flags);
    }
    if (fd < 0) *why = errno == ELOOP ? std::string("a link") : std::string(std::strerror(errno));
    return fd;
}

// Why the open file may not be written, "" when it may: anything but a
// regular file (a FIFO that nobody reads, a device), a file with a second
// name (a hard link) or another user's, in a shared folder and as root alike.
std::string fileProblem(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_nlink != 1) return "a file with " + std::to_string(st.st_nlink) + " names (a hard link)";
    if (st.st_uid != geteuid()) return "a file of uid " + std::to_string(st.st_uid);
    return std::string();
}

// The file at path, reached through trusted folders only; -1 with *why
// when it is not written.
int openOwnFile(const char* path, struct stat* st, std::string* why) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (!*name) {
        *why = "no file name";
        return -1;
    }
    const std::string folderPath = !slash ? std::string(".") : slash == path ? std::string("/")
                                                                               : std::string(path, slash);
    const int folder = UTrustedFolder::open(folderPath, why);
    if (folder < 0) return -1;
    const int fd = openInFolder(folder, name, why);
    ::close(folder);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0)
        *why = std::strerror(errno);
    else
        *why = fileProblem(*st);
    if (why->empty()) return fd;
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

// A closed day costs the writer no formatting of its record.
bool closedAtOpen(int fd, const struct stat& st) {
    const Hold turn(&g_turn);
    return dayClosed(fd, st);
}

}  // namespace

FILE* ULogFile::open(const char* path, const std::string& notePrefix) {
    if (!path || !*path) return nullptr;
    struct stat st;
    int fd = -1;
    try {
        std::string why;
        fd = openOwnFile(path, &st, &why);
        if (fd < 0) sayRefused(path, why);
    } catch (...) {
        return nullptr;
    }
    if (fd < 0) return nullptr;
    if (closedAtOpen(fd, st)) {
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

void ULogFile::setRefusalHook(RefusalHook hook) { g_refusalHook.store(hook); }

void ULogFile::setCapForTest(off_t bytes) {
    const Hold turn(&g_turn);
    g_testCap = bytes > 0 ? bytes : 0;
    g_closed = ClosedFile{false, 0, 0, 0};
}
