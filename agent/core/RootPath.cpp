#include "RootPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Why a folder that is there is not root's to use, "" when it is. A sticky
// folder others may write counts when stickyWritable.
std::string problemOf(const struct stat& st, bool stickyWritable) {
    if (S_ISLNK(st.st_mode)) return "a link";
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    const bool othersChange = (st.st_mode & 022) != 0 && !(stickyWritable && (st.st_mode & S_ISVTX) != 0);
    if (st.st_uid == 0 && !othersChange) return std::string();
    char text[64];
    snprintf(text, sizeof text, "owner uid %u, mode %04o", static_cast<unsigned>(st.st_uid),
             static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// One folder on the way: why it is not trusted, "" when it is.
std::string folderProblem(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return strerror(errno);
    return problemOf(st, true);
}

}  // namespace

bool RootPath::Trusted(const std::string& path, std::string* why) {
    if (path.empty() || path[0] != '/') {
        if (why) *why = path + ": not an absolute path";
        return false;
    }
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') continue;
        const std::string folder = end == 1 ? std::string("/") : path.substr(0, end);
        const std::string problem = folderProblem(folder);
        if (!problem.empty()) {
            if (why) *why = folder + " (" + problem + ")";
            return false;
        }
    }
    return true;
}

bool RootPath::OwnFolder(const std::string& folder, std::string* why) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        if (why) *why = strerror(errno);
        return false;
    }
    const std::string problem = problemOf(st, false);
    if (why) *why = problem;
    return problem.empty();
}
