// Privilege: the agent's user at start-up. A process that is not root keeps
// its identity. A root process with a user named switches to that user with
// its groups, each step checked, and makes sure it cannot become root again.
#pragma once
#include <string>

class Privilege {
public:
    enum Result {
        kNotRoot,     // not root: nothing changes
        kSwitched,    // now runs as the user
        kRootNoUser,  // root and no user named: runs on as root (warn)
        kFailed       // a step failed: the start must end
    };
    static Result Apply(const std::string& user, std::string* message);
};
