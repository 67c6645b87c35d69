// QXNameLookup: host-name look-ups that end by a given time, as a connect
// does. The system's resolver works on a thread of its own (getaddrinfo_a);
// a look-up still under way at the limit is given up and the caller goes on
// at once. What a given-up look-up holds stays alive until the resolver is
// done with it and is released by a later look-up.
#pragma once
#include <chrono>
#include <string>
#include <vector>

class QXNameLookup {
public:
    // What Resolve answers when the limit passed first (the resolver's own
    // codes are negative).
    static constexpr int kTimedOut = 1;

    // 0 with the numeric texts of host's addresses of family (AF_INET,
    // AF_INET6 or AF_UNSPEC) for stream sockets, in the resolver's order and
    // each once; kTimedOut when `until` passes before the resolver answers;
    // else the resolver's code (EAI_NONAME, ...; EAI_NONAME too for an empty
    // host).
    static int Resolve(const char* host, int family, std::chrono::steady_clock::time_point until,
                       std::vector<std::string>* addresses);
};
