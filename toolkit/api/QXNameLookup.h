// QXNameLookup: host-name look-ups that end by a given time, as a connect
// does. Each look-up runs the system's resolver on a thread of its own and
// starts at once; one still under way at the limit is given up, and the
// caller goes on at once while its thread runs to the resolver's own end.
// A name already being looked up (for the same family) is joined, not asked
// again. The look-ups running on behalf of one owner (QXCallDeadline::Owner)
// are bounded: an owner whose share is taken, mostly by look-ups it gave up,
// waits for one of its own to end, never anybody else. A bound in all, far
// above any owner's share, keeps the threads in number.
#pragma once
#include <chrono>
#include <string>
#include <vector>

class QXNameLookup {
public:
    // What Resolve answers when the limit passed first (the resolver's own
    // codes are negative).
    static constexpr int kTimedOut = 1;
    // Look-ups running for one owner, and in all.
    static constexpr int kPerOwner = 8;
    static constexpr int kInAll = 256;

    // 0 with the numeric texts of host's addresses of family (AF_INET,
    // AF_INET6 or AF_UNSPEC) for stream sockets, in the resolver's order and
    // each once; kTimedOut when `until` passes before the resolver answers
    // (at once, with nothing started, when it has passed already, unless the
    // host is a numeric address); else the resolver's code (EAI_NONAME, ...;
    // EAI_NONAME too for an empty host; EAI_AGAIN when no thread could be
    // started).
    static int Resolve(const char* host, int family, std::chrono::steady_clock::time_point until,
                       std::vector<std::string>* addresses);
};
