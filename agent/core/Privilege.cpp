#include "Privilege.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

uid_t g_uid;
gid_t g_gid;
bool g_failed;

// One entry of a handed-over place, when root made it; an entry of another
// user stays as it is. Links are given over themselves, never what they
// point to.
int giveEntry(const char* path, const struct stat* st, int, struct FTW*) {
    if (st->st_uid == 0 && lchown(path, g_uid, g_gid) != 0) g_failed = true;
    return 0;
}

}  // namespace

bool Privilege::HandOver(const Place& place, uid_t uid, gid_t gid, std::string* message) {
    struct stat st;
    if (lstat(place.path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            if (message) *message = place.path + ": " + strerror(errno);
            return false;
        }
        if (!place.folder) return true;
        if (mkdir(place.path.c_str(), 0700) != 0 || lstat(place.path.c_str(), &st) != 0) {
            if (message) *message = place.path + ": " + strerror(errno);
            return false;
        }
    }
    if (place.folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        if (message) *message = place.path + (place.folder ? ": not a folder" : ": not a regular file");
        return false;
    }
    g_uid = uid;
    g_gid = gid;
    g_failed = false;
    if (place.folder ? nftw(place.path.c_str(), giveEntry, 16, FTW_PHYS) != 0
                     : giveEntry(place.path.c_str(), &st, 0, nullptr) != 0)
        g_failed = true;
    if (g_failed && message) *message = place.path + ": cannot be given to the user";
    return !g_failed;
}

Privilege::Result Privilege::Apply(const std::string& user, std::string* message) {
    return Apply(user, std::vector<Place>(), message);
}

Privilege::Result Privilege::Apply(const std::string& user, const std::vector<Place>& places, std::string* message) {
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
    for (const Place& place : places)
        if (!HandOver(place, pw.pw_uid, pw.pw_gid, message)) return kFailed;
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
