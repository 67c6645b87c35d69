// WorkShare: how many workers may be on requests that wait for shared work
// (the agent's command lock, the servers a certificate names) at once, in
// all and per origin. A request that finds its share full waits, outside
// any worker, in a queue of its origin; as one ends, the origins that wait
// go on in turn, so that no origin keeps the others' requests out. The
// caller holds its own lock around every call.
#pragma once
#include <deque>
#include <string>
#include <unordered_map>

struct mg_connection;

class WorkShare {
public:
    WorkShare(int inAll, int perOrigin);

    // Takes a turn for the origin; false when its share or all are taken,
    // or requests of the origin wait for one.
    bool Take(const std::string& origin);
    // A request of the origin that wants a turn: true when it took one at
    // once; otherwise it waits for its turn (see Give).
    bool Wait(const std::string& origin, struct mg_connection* conn);
    // Gives back a turn of the origin; the request that waited longest of
    // the next origin in turn that now has room, with the turn taken for
    // it, or null.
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
    bool hasRoom(const std::string& origin) const;
    bool takeRoom(const std::string& origin);

    int m_inAll;
    int m_perOrigin;
    int m_busy = 0;
    std::unordered_map<std::string, int> m_byOrigin;
    std::unordered_map<std::string, std::deque<struct mg_connection*>> m_waiting;
    std::deque<std::string> m_turns;  // the origins that wait, next first
};
