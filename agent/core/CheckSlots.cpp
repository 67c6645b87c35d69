#include "CheckSlots.h"

#include <algorithm>

#include "iniFile.h"

int CheckSlots::held(const std::string& origin) const {
    auto it = m_byOrigin.find(origin);
    return it == m_byOrigin.end() ? 0 : it->second;
}

bool CheckSlots::hasRoom(const std::string& origin) const {
    const int mine = held(origin);
    if (mine > 0) return mine < kPerOrigin && m_nInAll < kInAll - kKept;
    // The kept slots are for an origin that held next to none lately.
    return m_nInAll < kInAll - kKept || (m_nInAll < kInAll && m_load.Of(origin) < kFresh);
}

// a goes before b, which is ahead of it in line: it holds fewer slots, or
// as many and a smaller load.
bool CheckSlots::before(const std::string& a, const std::string& b) const {
    const int ha = held(a), hb = held(b);
    return ha < hb || (ha == hb && m_load.Of(a) < m_load.Of(b));
}

// The origin may take a slot: of the waiting origins with room, it goes
// first.
bool CheckSlots::freeFor(const std::string& origin) const {
    const std::string* next = nullptr;
    for (const std::string& o : m_line)
        if (hasRoom(o) && (!next || before(o, *next))) next = &o;
    return next && *next == origin;
}

void CheckSlots::toBack(const std::string& origin) {
    auto t = std::find(m_line.begin(), m_line.end(), origin);
    if (t == m_line.end()) return;
    m_line.erase(t);
    m_line.push_back(origin);
}

bool CheckSlots::Take(const std::string& origin, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_waiting[origin]++ == 0) m_line.push_back(origin);
    const bool free = m_freed.wait_for(g, wait, [&] { return freeFor(origin); });
    if (free) {
        ++m_byOrigin[origin];
        ++m_nInAll;
    }
    auto w = m_waiting.find(origin);
    if (--w->second > 0) {
        if (free) toBack(origin);
    } else {
        m_waiting.erase(w);
        auto t = std::find(m_line.begin(), m_line.end(), origin);
        if (t != m_line.end()) m_line.erase(t);
    }
    // Who goes next changed: a slot left free may be another's now.
    m_freed.notify_all();
    return free;
}

void CheckSlots::Give(const std::string& origin) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_byOrigin.find(origin);
        if (it == m_byOrigin.end()) return;
        if (--it->second <= 0) m_byOrigin.erase(it);
        if (m_nInAll > 0) --m_nInAll;
        // Every origin that still holds slots sat through this end.
        m_load.Fade();
        for (const auto& h : m_byOrigin) m_load.Add(h.first, h.second);
        toBack(origin);
    }
    m_freed.notify_all();
}

int CheckSlots::Waiting() const {
    std::lock_guard<std::mutex> g(m_mutex);
    int n = 0;
    for (const auto& w : m_waiting) n += w.second;
    return n;
}

std::chrono::milliseconds CheckSlots::CallBudget(const std::string& installDir) {
    CIniFile conf(installDir + "/QXCToolkitV30.conf");
    int seconds = !installDir.empty() && conf.ReadFile() ? conf.GetValueI("QXTK_OPTION", "TIME_OUT", kDefaultTimeOutSeconds)
                                  : kDefaultTimeOutSeconds;
    if (seconds <= 0) seconds = kDefaultTimeOutSeconds;
    return std::chrono::milliseconds(static_cast<long long>(seconds) * 1000 * kCallTimeOuts);
}
