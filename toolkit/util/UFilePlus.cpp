/*
 * Loads, saves, copies and extends whole files. The save overloads and fileCopy end in saveBytes,
 * which replaces the target through writeAtomic and, if that can't create the file, makes the
 * missing directories and tries once more. The append overloads meet in appendBlock, which writes
 * at the end of an existing file directly but puts a block in front by loading the old content and
 * saving everything anew. Internal results are mapped to each method's own int codes, so the same
 * number means different things in load, save and append.
 */
#include "UFilePlus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

using B514Q::ByteString;

namespace {

const size_t kMaxSavePath = 511;

enum WriteResult { kWriteOk = 0, kCannotOpen, kCannotWrite };

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until all
// n are out. A return of 0 counts as failure, since retrying could loop forever. With n 0 nothing
// is written and p may be null.
bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The directory the system will create path's last component in.
std::string systemDir(const std::string& path) {
    size_t k = path.rfind('/');
    if (k == std::string::npos) return std::string();
    if (k == 0) return "/";
    return path.substr(0, k);
}

// Makes the rename itself durable. Errors are ignored because the new content is already in place
// under its final name.
void syncDir(const std::string& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Writes the bytes to a fresh 0600 file beside path, syncs it and renames it
// over path. A symbolic link or a directory at path is refused. On any failure
// the temporary file is removed and path is left as it was.
WriteResult writeAtomic(const char* path, const unsigned char* p, size_t n) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it. A missing path passes, since it
    // is simply a new file.
    if (::lstat(path, &st) == 0 && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))) return kCannotOpen;

    std::string dir = systemDir(path);
    // The temporary file must be in the target's directory because rename can't move a file across
    // file systems.
    std::string tmpl = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
    tmpl += ".qxtmp.XXXXXX";
    // Replaces the X characters in tmpl with the name chosen, so the later rename and unlink refer
    // to the real file.
    int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0) return kCannotOpen;

    bool ok = writeAll(fd, p, n);
    // The data must be on disk before the rename, or a crash could leave the final name on
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after an earlier failure; its own error counts
    // too.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return kCannotWrite;
    }
    // The target becomes a new file: it has mode 0600 whatever the old one had, and other hard
    // links keep the old content.
    if (::rename(tmpl.c_str(), path) != 0) {
        ::unlink(tmpl.c_str());
        return kCannotOpen;
    }
    syncDir(dir);
    return kWriteOk;
}

// Creates every missing directory of dirPart, each with mode 0700. Both '/'
// and '\' end a level.
bool makeDirs(const std::string& dirPart) {
    // Starting at 1 keeps a leading "/" from becoming an empty level. "/a/b" is handled as "/a",
    // then "/a/b".
    for (size_t i = 1; i <= dirPart.size(); ++i) {
        if (i < dirPart.size() && !isSeparator(dirPart[i])) continue;
        std::string level = dirPart.substr(0, i);
        struct stat st;
        if (::stat(level.c_str(), &st) == 0) continue;
        // EEXIST is accepted because another process may have made the directory since the stat.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The plain write comes first, so directories and the length limit matter only after the file
// couldn't be created. A failed write returns 6 at once, as new directories wouldn't help.
int saveBytes(const char* path, const unsigned char* p, size_t n) {
    if (!path || !*path) return 1;
    WriteResult r = writeAtomic(path, p, n);
    if (r == kCannotWrite) return 6;
    if (r == kWriteOk) return 0;

    std::string s(path);
    if (s.size() > kMaxSavePath) return 2;
    size_t k = s.find_last_of("/\\");
    // Without a separator, or with only the leading one as in "/name", there is no directory that
    // could be created.
    if (k == std::string::npos || k == 0) return 4;
    if (!makeDirs(s.substr(0, k))) return 2;

    r = writeAtomic(path, p, n);
    if (r == kCannotWrite) return 6;
    if (r == kCannotOpen) return 5;
    return 0;
}

// Counts a dangling symbolic link as existing, unlike isExist, which follows links.
bool pathExists(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// Builds one block from data and separator, then adds it to the file. With file "a", data "b" and
// separator ",", where 0 gives "a,b" and where 1 gives "b,a". A new file gets the separator as
// well, so where 0 then gives ",b".
int appendBlock(const char* path, const unsigned char* d, long dn, const unsigned char* s, long sn, int where) {
    if (where != 0 && where != 1) return 1;
    if (sn <= 0 && dn <= 0) return 2;

    ByteString block;
    if (sn > 0 && where == 0) block.setBuffer(s, sn);
    if (dn > 0) {
        ByteString dd(d, dn);
        block += dd;
    }
    if (sn > 0 && where == 1) {
        ByteString ss(s, sn);
        block += ss;
    }
    // The length is compared with the sum of both parts, so an incompletely built block isn't
    // written.
    if (block.getErrorCode() != 0 || block.getLength() != (dn > 0 ? dn : 0) + (sn > 0 ? sn : 0)) return 4;

    if (!path || !pathExists(path)) return saveBytes(path, block.getBuffer(), static_cast<size_t>(block.getLength())) == 0 ? 0 : 3;

    if (where == 0) {
        // O_APPEND moves to the current end before each write, so data added by others meanwhile
        // isn't overwritten.
        int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        // The file went away since it was looked at: make it afresh, never
        // truncating one that reappeared.
        if (fd < 0 && errno == ENOENT) fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return 4;
        bool ok = writeAll(fd, block.getBuffer(), static_cast<size_t>(block.getLength()));
        ok = (::close(fd) == 0) && ok;
        return ok ? 0 : 4;
    }

    struct stat st;
    // load would follow a link, so links are turned away before reading.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return 5;
    ByteString old;
    int rc = UFilePlus::load(path, old);
    if (rc == 4) return 4;
    // A file that exists but can't be read would be lost by the rewrite.
    if (rc != 0 && rc != 3) return 5;
    block += old;
    if (block.getErrorCode() != 0) return 4;
    return saveBytes(path, block.getBuffer(), static_cast<size_t>(block.getLength())) == 0 ? 0 : 5;
}

long textLen(const char* t) { return t ? static_cast<long>(std::strlen(t)) : 0; }

}  // namespace

int UFilePlus::load(const char* path, ByteString& out) {
    if (!path || !*path) return 1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    struct stat st;
    // Opening a directory for reading succeeds, so it has to be recognised here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 2;
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    // lseek gives -1 for something without a position, such as a pipe, which is therefore reported
    // as 3 too.
    if (size <= 0) {
        ::close(fd);
        return 3;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 2;
    }
    // Reading goes into tmp, so out keeps its content if a read fails halfway.
    ByteString tmp;
    if (tmp.setBuffSize(static_cast<long>(size)) != 0) {
        ::close(fd);
        return 4;
    }
    unsigned char* buf = tmp.getBuffer();
    long got = 0;
    while (got < size) {
        ssize_t r = ::read(fd, buf + got, static_cast<size_t>(size - got));
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return 2;
        }
        if (r == 0) break;  // the file shrank meanwhile: take what is there
        got += r;
    }
    ::close(fd);
    if (got == 0) return 3;
    // Cuts the buffer to the bytes really read, which may be fewer than the size measured before.
    tmp.setLength(got);
    out = tmp;
    if (out.getErrorCode() != 0) return 4;
    return 0;
}

bool UFilePlus::isExist(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    return ::stat(path, &st) == 0;
}

int UFilePlus::save(const char* path, const ByteString& data) {
    return saveBytes(path, data.getBuffer(), static_cast<size_t>(data.getLength()));
}

int UFilePlus::save(const char* path, const unsigned char* p, int n) {
    // A null pointer or negative length means no data, and the file is then saved empty.
    if (!p || n < 0) n = 0;
    return saveBytes(path, p, static_cast<size_t>(n));
}

int UFilePlus::save(const char* path, const char* text) {
    return saveBytes(path, reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(textLen(text)));
}

int UFilePlus::fileCopy(const char* from, const char* to) {
    ByteString data;
    // An empty source makes load return 3, so the result is 1 and the target isn't touched.
    if (load(from, data) != 0) return 1;
    if (save(to, data) != 0) return 2;
    return 0;
}

int UFilePlus::append(const char* path, const ByteString& data, const ByteString& separator, int where) {
    return appendBlock(path, data.getBuffer(), data.getLength(), separator.getBuffer(), separator.getLength(), where);
}

int UFilePlus::append(const char* path, const char* data, const char* separator, int where) {
    // Empty data is refused here, while the overloads taking data as a ByteString let it through
    // and can write the separator alone.
    if (!data || !*data) return 1;
    return appendBlock(path, reinterpret_cast<const unsigned char*>(data), textLen(data),
                       reinterpret_cast<const unsigned char*>(separator), textLen(separator), where);
}

int UFilePlus::append(const char* path, const ByteString& data, const char* separator, int where) {
    return appendBlock(path, data.getBuffer(), data.getLength(), reinterpret_cast<const unsigned char*>(separator),
                       textLen(separator), where);
}

int UFilePlus::append(const char* path, const char* data, const ByteString& separator, int where) {
    if (!data || !*data) return 1;
    return appendBlock(path, reinterpret_cast<const unsigned char*>(data), textLen(data), separator.getBuffer(),
                       separator.getLength(), where);
}
