// WorkShare: how many workers may be on requests that wait for shared work
// (the agent's command lock, the servers a certificate names) at once, in
// all and per origin. A request that finds its share full waits, outside
// any worker, in a queue of its origin. The origins that wait stand in
// line; one whose turn is taken or ends goes to its back. A turn that ends
// goes to the waiting origin that holds fewest; of those, to the one that
// held least lately (HoldingLoad: a page whose requests come and go passes
// origins whose requests sat through many turns' ends), then to the first
// in line. One in kKeptPart of the turns (at least one) is kept for origins
// that hold none: an origin that finds every turn held by others goes next,
// so that no origin keeps the others' requests out. The caller holds its
// own lock around every call.
#pragma once
#include <deque>
#include <string>
#include <unordered_map>

#include "HoldingLoad.h"

struct mg_connection;

class WorkShare {
public:
    WorkShare(int inAll, int perOrigin);

    static const int kKeptPart = 8;

    // Takes a turn for the origin; false when its share or all are taken
    // (for an origin that holds some, all but the kept ones), or requests
    // of the origin wait for one.
    bool Take(const std::string& origin);
    // A request of the origin that wants a turn: true when it took one at
    // once; otherwise it waits for its turn (see Give).
    bool Wait(const std::string& origin, struct mg_connection* conn);
    // Gives back a turn of the origin; the request that waited longest of
    // the waiting origin with room that holds fewest turns (of those, the
    // one with the least load, then the first in line), with the turn taken
    // for it, or null.
    struct mg_connection* Give(const std::string& origin);
    // Forgets a request that waits (its peer left, or it waited too long);
    // false when it does not wait.
    bool Remove(const std::string& origin, struct mg_connection* conn);
    // How many requests of the origin wait.
    size_t Waiting(const std::string& origin) const;
    // Forgets every waiting request (at the stop).
    void Clear();

    int InAll() const { return m_inAll; }
    int PerOrigin() const { return m_perOrigin; }

private:
    int held(const std::string& origin) const;
    bool hasRoom(const std::string& origin) const;
    bool takeRoom(const std::string& origin);
    void toBack(const std::string& origin);
    bool before(const std::string& a, const std::string& b) const;

    int m_inAll;
    int m_perOrigin;
    int m_kept;  // turns only an origin that holds none may take
    int m_busy = 0;
    std::unordered_map<std::string, int> m_byOrigin;
    HoldingLoad m_load;  // what each origin held lately
    std::unordered_map<std::string, std::deque<struct mg_connection*>> m_waiting;
    std::deque<std::string> m_turns;  // the origins that wait, in line
};
