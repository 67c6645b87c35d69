#include "WorkShare.h"

#include <algorithm>

WorkShare::WorkShare(int inAll, int perOrigin)
    : m_inAll(inAll < 1 ? 1 : inAll),
      m_perOrigin(perOrigin < 1 ? 1 : (perOrigin > inAll ? m_inAll : perOrigin)),
      m_kept(std::max(1, m_inAll / kKeptPart)),
      m_load(m_inAll) {}

int WorkShare::held(const std::string& origin) const {
    auto it = m_byOrigin.find(origin);
    return it == m_byOrigin.end() ? 0 : it->second;
}

bool WorkShare::hasRoom(const std::string& origin) const {
    int mine = held(origin);
    // The kept turns are for origins that hold none.
    int open = mine == 0 ? m_inAll : m_inAll - m_kept;
    return m_busy < open && mine < m_perOrigin;
}

bool WorkShare::takeRoom(const std::string& origin) {
    if (!hasRoom(origin)) return false;
    ++m_byOrigin[origin];
    ++m_busy;
    return true;
}

bool WorkShare::Take(const std::string& origin) {
    // Those of the origin that already wait go first.
    return m_waiting.find(origin) == m_waiting.end() && takeRoom(origin);
}

bool WorkShare::Wait(const std::string& origin, struct mg_connection* conn) {
    if (Take(origin)) return true;
    std::deque<struct mg_connection*>& queue = m_waiting[origin];
    if (queue.empty()) m_turns.push_back(origin);
    queue.push_back(conn);
    return false;
}

struct mg_connection* WorkShare::Give(const std::string& origin) {
    auto it = m_byOrigin.find(origin);
    if (it == m_byOrigin.end()) return nullptr;
    if (--it->second <= 0) m_byOrigin.erase(it);
    --m_busy;
    // Every origin that still holds turns sat through this end.
    m_load.Fade();
    for (const auto& h : m_byOrigin) m_load.Add(h.first, h.second);
    // An origin whose turn ended goes behind those that waited meanwhile.
    toBack(origin);
    // Of the origins that wait and have room, the one that goes first.
    auto next = m_turns.end();
    for (auto t = m_turns.begin(); t != m_turns.end(); ++t)
        if (hasRoom(*t) && (next == m_turns.end() || before(*t, *next))) next = t;
    if (next == m_turns.end()) return nullptr;
    std::string chosen = *next;
    takeRoom(chosen);
    auto w = m_waiting.find(chosen);
    struct mg_connection* conn = w->second.front();
    w->second.pop_front();
    if (w->second.empty()) {
        m_waiting.erase(w);
        m_turns.erase(next);
    } else {
        toBack(chosen);
    }
    return conn;
}

// a goes before b, which is ahead of it in line: it holds fewer turns, or
// as many and a smaller load.
bool WorkShare::before(const std::string& a, const std::string& b) const {
    const int ha = held(a), hb = held(b);
    return ha < hb || (ha == hb && m_load.Of(a) < m_load.Of(b));
}

void WorkShare::toBack(const std::string& origin) {
    auto t = std::find(m_turns.begin(), m_turns.end(), origin);
    if (t == m_turns.end()) return;
    m_turns.erase(t);
    m_turns.push_back(origin);
}

bool WorkShare::Remove(const std::string& origin, struct mg_connection* conn) {
    auto w = m_waiting.find(origin);
    if (w == m_waiting.end()) return false;
    std::deque<struct mg_connection*>& queue = w->second;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (*it != conn) continue;
        queue.erase(it);
        if (queue.empty()) {
            m_waiting.erase(w);
            // The origin no longer waits: it leaves the line.
            auto t = std::find(m_turns.begin(), m_turns.end(), origin);
            if (t != m_turns.end()) m_turns.erase(t);
        }
        return true;
    }
    return false;
}

size_t WorkShare::Waiting(const std::string& origin) const {
    auto w = m_waiting.find(origin);
    return w == m_waiting.end() ? 0 : w->second.size();
}

void WorkShare::Clear() {
    m_waiting.clear();
    m_turns.clear();
    m_load.Clear();
}
