#include "ULogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

off_t g_testCap = 0;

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
        if (n < 0) {
            if (errno == EINTR) continue;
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
// cap's last byte still takes the note. Only regular files have a size to
// hold to.
bool dayClosed(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    return st.st_size > cap() || endsWithCapLine(fd, st.st_size);
}

// Under the file's lock: the record when it fits under the cap, else the
// line that closes the day.
void commit(const Record& r) {
    if (r.broken || ::flock(r.fd, LOCK_EX) != 0) return;
    struct stat st;
    if (fstat(r.fd, &st) != 0 || dayClosed(r.fd, st)) return;
    if (!S_ISREG(st.st_mode) || st.st_size + static_cast<off_t>(r.text.size()) <= cap()) {
        writeAll(r.fd, r.text.data(), r.text.size());
        return;
    }
    const std::string note = r.note + capLine();
    writeAll(r.fd, note.data(), note.size());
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

// Closing the stream ends the record; closing the file drops its lock.
int finish(void* cookie) {
    Record* r = static_cast<Record*>(cookie);
    commit(*r);
    ::close(r->fd);
    delete r;
    return 0;
}

}  // namespace

FILE* ULogFile::open(const char* path, const std::string& notePrefix) {
    if (!path || !*path) return nullptr;
    // Read access serves the look at the file's last line; a file this
    // process may only write to is written without it.
    const int flags = O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path, O_RDWR | flags, 0600);
    if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | flags, 0600);
    if (fd < 0) return nullptr;
    // A closed day costs the writer no formatting of its record.
    struct stat st;
    if (fstat(fd, &st) != 0 || dayClosed(fd, st)) {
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
