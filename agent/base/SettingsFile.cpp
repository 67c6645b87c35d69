/*
 * Loads a settings file into memory and sorts each failure into a result code. Load opens the path
 * first and then checks the open descriptor, so the checks and the bytes read concern the same
 * file even if the name is replaced meanwhile. Only a file that passes the checks reaches readAll,
 * which appends it to the caller's text in chunks.
 */
#include "SettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Text already in *text counts towards maxBytes. A total of exactly maxBytes is accepted, and
// after kTooLarge or a read error *text keeps the chunks appended before.
SettingsFile::Result readAll(int fd, size_t maxBytes, std::string* text, int* err) {
    char buf[4096];
    SettingsFile::Result result = SettingsFile::kLoaded;
    for (ssize_t n; result == SettingsFile::kLoaded && (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            result = SettingsFile::kUnreadable;
        } else if (text->size() + static_cast<size_t>(n) > maxBytes) {
            result = SettingsFile::kTooLarge;
        } else {
            text->append(buf, static_cast<size_t>(n));
        }
    }
    // A plain memset of a buffer that is about to go out of scope may be dropped by the optimizer;
    // explicit_bzero is not.
    explicit_bzero(buf, sizeof buf);
    return result;
}

}  // namespace

SettingsFile::Result SettingsFile::Load(const char* path, bool asRoot, size_t maxBytes, std::string* text,
                                        struct stat* st, int* err) {
    *err = 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which S_ISREG then turns
    // down. O_NOFOLLOW concerns the last path component and makes a link there fail with ELOOP.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (asRoot ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *err = errno;
        if (*err == ENOENT) return kMissing;
        return asRoot && *err == ELOOP ? kLink : kUnreadable;
    }
    Result result = kLoaded;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode))
        result = kNotRegular;
    else if (asRoot && (st->st_uid != 0 || (st->st_mode & 022) != 0))
        result = kNotRootsAlone;
    else
        result = readAll(fd, maxBytes, text, err);
    close(fd);
    return result;
}
