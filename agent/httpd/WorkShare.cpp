#include "WorkShare.h"

WorkShare::WorkShare(int inAll, int perOrigin)
    : m_inAll(inAll < 1 ? 1 : inAll), m_perOrigin(perOrigin < 1 ? 1 : (perOrigin > inAll ? m_inAll : perOrigin)) {}

bool WorkShare::hasRoom(const std::string& origin) const {
    if (m_busy >= m_inAll) return false;
    auto it = m_byOrigin.find(origin);
    return it == m_byOrigin.end() || it->second < m_perOrigin;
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
    for (size_t i = 0; i < m_turns.size(); ++i) {
        std::string next = m_turns.front();
        m_turns.pop_front();
        if (!takeRoom(next)) {
            m_turns.push_back(next);
            continue;
        }
        auto w = m_waiting.find(next);
        struct mg_connection* conn = w->second.front();
        w->second.pop_front();
        if (w->second.empty()) m_waiting.erase(w);
        else m_turns.push_back(next);
        return conn;
    }
    return nullptr;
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
            // The origin no longer waits: it leaves the round of turns.
            for (auto t = m_turns.begin(); t != m_turns.end(); ++t)
                if (*t == origin) {
                    m_turns.erase(t);
                    break;
                }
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
}
