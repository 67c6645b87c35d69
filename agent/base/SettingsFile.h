#ifndef AGENT_BASE_SETTINGSFILE_H
#define AGENT_BASE_SETTINGSFILE_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Reads a settings file whole. Run as root, only a regular file of root's
// that neither the group nor others can write, reached by a name that is no
// link, is taken: a root start takes no decision from a file its user can
// change. The read buffer is wiped (settings files hold keys).
class SettingsFile {
public:
    enum Result {
        kLoaded,
        kMissing,
        kUnreadable,     // *err says why
        kLink,           // as root only
        kNotRegular,
        kNotRootsAlone,  // as root only; *st tells owner and mode
        kTooLarge,
    };

    static Result Load(const char* path, bool asRoot, size_t maxBytes, std::string* text, struct stat* st,
                       int* err);
};

#endif
