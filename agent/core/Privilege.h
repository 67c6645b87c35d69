// Privilege: the agent's user at start-up. A process that is not root keeps
// its identity. A root process with a user named switches to that user with
// its groups, each step checked, and makes sure it cannot become root again.
// Before it lets go of root it gives that user the places the agent and its
// libraries write to: a work folder (made when missing) with everything in
// it, and files such as the day's log that were made before the switch.
#pragma once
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
    // A place handed to the user: a folder is made (0700) when missing and
    // given over with its contents; a file only when it is there.
    struct Place {
        std::string path;
        bool folder;
    };
    static Result Apply(const std::string& user, std::string* message);
    static Result Apply(const std::string& user, const std::vector<Place>& places, std::string* message);

private:
    static bool HandOver(const Place& place, uid_t uid, gid_t gid, std::string* message);
};
