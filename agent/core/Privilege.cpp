#include "Privilege.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

Privilege::Result Privilege::Apply(const std::string& user, std::string* message) {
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
