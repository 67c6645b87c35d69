/*
 * Keeps small named cache files in two nested folders below a work directory. The constructor goes
 * down one folder at a time and keeps only the innermost handle. When a step fails the handle
 * stays -1, and load, save and drop then return without touching the disk. These three pass the
 * name through usableName and work relative to that handle, so renaming a folder further up does
 * not redirect them. save fills a temporary file and renames it, so load opens either the old file
 * or the new one, complete.
 */
#include "CaPubsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

using B514Q::ByteString;

namespace {

const char kCacheFolder[] = "cache";
const char kPathsFolder[] = "CaPubs";
const char kSuffix[] = ".cpb";

std::atomic<unsigned long> g_tempCount{0};

// A folder this process may trust with its cache: a real folder of its own
// user that neither the group nor others can write.
bool ownFolder(int fd) {
    struct stat st;
    // 022 holds the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
    // refused.
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// The folder name under parent, opened without following a link and made
// (0700) when missing and asked to; -1 when it is missing or not trusted.
int openFolder(int parent, const char* name, bool make) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parent, name, flags);
    // The folder just made is opened with the same flags and passes through ownFolder like one
    // found in place.
    if (fd < 0 && errno == ENOENT && make && mkdirat(parent, name, 0700) == 0) fd = openat(parent, name, flags);
    if (fd < 0) return -1;
    if (ownFolder(fd)) return fd;
    close(fd);
    return -1;
}

std::string fileName(const ByteString& name) {
    return std::string(reinterpret_cast<const char*>(name.getBuffer()), static_cast<size_t>(name.getLength())) +
           kSuffix;
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

CaPubsFolder::CaPubsFolder(const char* workDir, bool forWriting) : m_fd(-1) {
    if (!workDir || !workDir[0]) return;
    const int work = open(workDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (work < 0) return;
    const int cache = openFolder(work, kCacheFolder, forWriting);
    close(work);
    if (cache < 0) return;
    m_fd = openFolder(cache, kPathsFolder, forWriting);
    close(cache);
}

CaPubsFolder::~CaPubsFolder() {
    if (m_fd >= 0) close(m_fd);
}

bool CaPubsFolder::usableName(const ByteString& name) {
    const long n = name.getLength();
    if (n == 0) return false;
    const unsigned char* p = name.getBuffer();
    // Dots need no check: with the suffix, ".." becomes "...cpb", an ordinary file name.
    for (long i = 0; i < n; ++i)
        if (p[i] == '/' || p[i] == '\\' || p[i] == 0) return false;
    return true;
}

bool CaPubsFolder::load(const ByteString& name, ByteString* out) const {
    if (m_fd < 0 || !usableName(name)) return false;
    // Not blocking: a FIFO put in place of a file holds up nothing.
    const int fd = openat(m_fd, fileName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    // The size is checked before a buffer is made for it; an empty file counts as absent.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFile;
    ByteString data;
    long got = 0;
    if (ok) ok = data.setBuffSize(static_cast<long>(st.st_size)) == 0;
    while (ok && got < st.st_size) {
        const ssize_t r = read(fd, data.getBuffer() + got, static_cast<size_t>(st.st_size - got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;  // shrank meanwhile: what was read is checked as a stale path would be
        got += r;
    }
    close(fd);
    if (!ok || got == 0) return false;
    data.setLength(got);
    *out = data;
    return out->getErrorCode() == 0;
}

bool CaPubsFolder::save(const ByteString& name, const ByteString& data) const {
    if (m_fd < 0 || !usableName(name) || data.getLength() <= 0 || data.getLength() > kMaxFile) return false;
    const std::string final = fileName(name);
    char tag[64];
    // Process id and counter keep concurrent saves apart: the first save of "ab" in process 12
    // writes "ab.cpb.12.0.tmp".
    std::snprintf(tag, sizeof tag, ".%ld.%lu.tmp", static_cast<long>(getpid()), g_tempCount.fetch_add(1));
    const std::string temp = final + tag;
    const int fd = openat(m_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data.getBuffer(), static_cast<size_t>(data.getLength()));
    // close stands first so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(m_fd, temp.c_str(), m_fd, final.c_str()) == 0;
    if (!ok) unlinkat(m_fd, temp.c_str(), 0);
    return ok;
}

void CaPubsFolder::drop(const ByteString& name) const {
    if (m_fd < 0 || !usableName(name)) return;
    unlinkat(m_fd, fileName(name).c_str(), 0);
}
