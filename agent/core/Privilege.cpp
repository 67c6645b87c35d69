#include "Privilege.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "RootPath.h"

namespace {

// Why a work folder that is there is not used; "" when it is the user's own
// real folder.
std::string notTheUsers(const std::string& path, uid_t uid) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::string(": ") + strerror(errno);
    if (S_ISLNK(st.st_mode)) return " is a link";
    if (!S_ISDIR(st.st_mode)) return " is not a folder";
    if (st.st_uid == uid) return std::string();
    char text[64];
    snprintf(text, sizeof text, "owner uid %u, mode %04o", static_cast<unsigned>(st.st_uid),
             static_cast<unsigned>(st.st_mode & 07777));
    return std::string(" is not the user's own folder (") + text + ")";
}

// The folder a path names its entry in.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// A missing folder is made (in a folder no other user can change) and,
// through its own descriptor (never by name), given to the user while it is
// still the empty folder root just made. A
// folder that is there is used only when it is the user's own real folder;
// anything else (root's, another user's, a link, a file) stays untouched.
bool Privilege::MakeWorkFolder(const std::string& path, uid_t uid, gid_t gid, std::string* note) {
    const char* p = path.c_str();
    std::string why;
    if (!RootPath::Trusted(folderOf(path), &why)) {
        *note = path + ": " + why + " on its way: left as it is, the start goes on without it";
        return false;
    }
    if (mkdir(p, 0700) != 0) {
        const std::string why = errno == EEXIST ? notTheUsers(path, uid) : std::string(": ") + strerror(errno);
        if (why.empty()) return true;
        *note = path + why + ": left as it is, the start goes on without it";
        return false;
    }
    struct stat st;
    int fd = open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && st.st_nlink == 2 &&
              fchown(fd, uid, gid) == 0 && fchmod(fd, 0700) == 0;
    if (fd >= 0) close(fd);
    if (!ok) *note = path + ": the new folder could not be given to the user: the start goes on without it";
    return ok;
}

// A missing file is made new (O_EXCL: never one that appeared meanwhile,
// never through a link) and given to the user through its descriptor, in a
// folder no other user can change; elsewhere the user makes it. One that is
// there stays as it is; whoever writes it judges it.
bool Privilege::MakeWorkFile(const std::string& path, uid_t uid, gid_t gid, std::string* note) {
    if (!RootPath::Trusted(folderOf(path), nullptr)) return true;  // the user makes it, after the switch
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return true;
        *note = path + ": " + strerror(errno) + ": not made for the user";
        return false;
    }
    bool ok = fchown(fd, uid, gid) == 0 && fchmod(fd, 0600) == 0;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        *note = path + ": the new file could not be given to the user";
    }
    return ok;
}

Privilege::Result Privilege::Apply(const std::string& user, std::string* message) {
    return Apply(user, std::vector<Place>(), message, nullptr);
}

Privilege::Result Privilege::Apply(const std::string& user, const std::vector<Place>& places, std::string* message,
                                   std::vector<std::string>* notes) {
    if (geteuid() != 0 && getuid() != 0) return kNotRoot;
    if (user.empty()) {
        if (message) *message = "running as root: no user is set to switch to";
        return kRootNoUser;
    }
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || !found) {
        if (message) *message = "no such user: " + user;
        return kFailed;
    }
    if (pw.pw_uid == 0) {
        if (message) *message = "the user to switch to is root";
        return kFailed;
    }
    for (const Place& place : places) {
        std::string note;
        const bool made = place.folder ? MakeWorkFolder(place.path, pw.pw_uid, pw.pw_gid, &note)
                                       : MakeWorkFile(place.path, pw.pw_uid, pw.pw_gid, &note);
        if (!made && notes) notes->push_back(note);
    }
    if (initgroups(pw.pw_name, pw.pw_gid) != 0) {
        if (message) *message = std::string("initgroups: ") + strerror(errno);
        return kFailed;
    }
    if (setgid(pw.pw_gid) != 0) {
        if (message) *message = std::string("setgid: ") + strerror(errno);
        return kFailed;
    }
    if (setuid(pw.pw_uid) != 0) {
        if (message) *message = std::string("setuid: ") + strerror(errno);
        return kFailed;
    }
    if (setuid(0) == 0 || getuid() != pw.pw_uid || geteuid() != pw.pw_uid || getgid() != pw.pw_gid ||
        getegid() != pw.pw_gid) {
        if (message) *message = "the switch to " + user + " did not hold";
        return kFailed;
    }
    if (message) *message = "switched to user " + user;
    return kSwitched;
}
