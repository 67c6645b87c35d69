// Privilege: the agent's user at start-up. A process that is not root keeps
// its identity. A root process with a user named switches to that user with
// its groups, each step checked, and makes sure it cannot become root again.
// Before it lets go of root it changes nothing that is already there: a place
// the user works in (a work folder, the day's log file) that is missing is
// made new for that user (a folder 0700, an empty file 0600, the user's); a
// work folder that is there must already be the user's own folder, else it
// is left as it is and the start goes on without it (a note says so); a file
// that is there is left to the one who writes it. No link is followed.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class Privilege {
public:
    enum Result {
        kNotRoot,     // not root: nothing changes
        kSwitched,    // now runs as the user
        kRootNoUser,  // root and no user named: runs on as root (warn)
        kFailed       // a step failed: the start must end
    };
    // A place the user works in: a folder, or a file.
    struct Place {
        std::string path;
        bool folder;
    };
    static Result Apply(const std::string& user, std::string* message);
    // The same with the places the user works in; *notes gets one line for
    // each place the start goes on without.
    static Result Apply(const std::string& user, const std::vector<Place>& places, std::string* message,
                        std::vector<std::string>* notes);

private:
    static bool MakeWorkFolder(const std::string& path, uid_t uid, gid_t gid, std::string* note);
    static bool MakeWorkFile(const std::string& path, uid_t uid, gid_t gid, std::string* note);
};
