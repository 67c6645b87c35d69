// RootPath: whether a path can be trusted by a process running as root:
// every folder on the way, from "/" to the path itself, is a real folder
// (no link) of root's that neither the group nor others can change; a folder
// others may write counts only with its sticky bit (as /tmp), where only the
// owner of an entry may rename or remove it, and the entry below it is
// root's. No other user can then put a link or another folder anywhere on
// the path, so names on it may be used as they are.
#pragma once
#include <string>

class RootPath {
public:
    // True when the path is trusted; else *why names the first folder that
    // is not, and what it is (owner and mode).
    static bool Trusted(const std::string& path, std::string* why);
    // True when the folder root may keep its own files in: missing (root
    // makes it), or a real folder (no link) of root's that neither the group
    // nor others can write, sticky or not. Else *why says what it is.
    static bool OwnFolder(const std::string& folder, std::string* why);
};
