/*
 * Walks an absolute path name by name, holding one O_PATH descriptor at a time and stopping at the
 * first folder that fails. UTrustedFolder::open makes the path absolute, starts at "/" and has
 * problemOf judge each descriptor with fstat, so the check and the next openat concern the same
 * folder. A non-empty problem text ends the loop and becomes the reason stored in *why.
 */
#include "UTrustedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

const int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why the folder behind fd is not trusted, "" when it is.
std::string problemOf(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    const bool ownersOnly = st.st_uid == 0 || st.st_uid == geteuid();
    // Mode 0775 & 022 leaves 020, so such a folder is refused, while 01777 carries the sticky bit
    // and passes.
    const bool othersChange = (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (ownersOnly && !othersChange) return std::string();
    char text[96];
    std::snprintf(text, sizeof text, "owner uid %u, mode %04o: another user may change it",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Why name under parent could not be opened as a folder.
std::string openProblem(int parent, const std::string& name, int err) {
    struct stat st;
    // With O_DIRECTORY and O_NOFOLLOW together a link can fail as ENOTDIR as well as ELOOP, so the
    // entry itself is examined to tell a link from a plain file.
    if ((err == ELOOP || err == ENOTDIR) && fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return "a link";
        if (!S_ISDIR(st.st_mode)) return "not a folder";
    }
    return std::strerror(err);
}

std::string absolute(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return folder;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return std::string();
    return std::string(cwd) + "/" + folder;
}

}  // namespace

int UTrustedFolder::open(const std::string& folder, std::string* why) {
    const std::string path = absolute(folder);
    if (path.empty()) {
        if (why) *why = folder + ": the working directory is unknown";
        return -1;
    }
    int fd = ::open("/", kFolderFlags);
    if (fd < 0) {
        if (why) *why = std::string("/: ") + std::strerror(errno);
        return -1;
    }
    std::string reached = "/";
    std::string problem = problemOf(fd);
    size_t at = 0;
    while (problem.empty() && at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        reached += (reached.size() > 1 ? "/" : "") + name;
        const int next = openat(fd, name.c_str(), kFolderFlags);
        // The reason is worked out before fd is closed, because openProblem looks the name up
        // under fd and close may change errno.
        if (next < 0) problem = openProblem(fd, name, errno);
        ::close(fd);
        fd = next;
        if (fd >= 0) problem = problemOf(fd);
    }
    if (problem.empty()) return fd;
    if (fd >= 0) ::close(fd);
    if (why) *why = reached + " (" + problem + ")";
    return -1;
}
