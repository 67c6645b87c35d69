// A folder reached from "/" one name at a time, each opened relative to the
// one above it without following a link, and taken only when no user but
// root and this process's own (effective) user can change it: every folder
// on the way is root's or this user's, and one that the group or others may
// write counts only with its sticky bit (as /tmp), where nobody may rename
// or remove another's entry. No other user can then put a link or another
// folder anywhere on the way, so what is opened relative to the handle is
// where the path says. Run as root, a folder of another user (the one a
// root start later switches to, too) is not taken.
#pragma once
#include <string>

class UTrustedFolder {
public:
    // A handle (O_PATH) of the folder, which the caller closes; a relative
    // path is taken from the working directory's real path. -1 when a
    // folder on the way is missing, a link, no folder or not trusted; *why
    // then names it and says what it is.
    static int open(const std::string& folder, std::string* why);
};
