#include "CheckSlots.h"

#include "iniFile.h"

int CheckSlots::held(const std::string& origin) const {
    auto it = m_byOrigin.find(origin);
    return it == m_byOrigin.end() ? 0 : it->second;
}

bool CheckSlots::oneHoldingNoneWaits() const {
    for (const auto& w : m_waiting)
        if (held(w.first) == 0) return true;
    return false;
}

bool CheckSlots::freeFor(const std::string& origin) const {
    const int mine = held(origin);
    if (mine == 0) return m_nInAll < kInAll;
    return mine < kPerOrigin && m_nInAll < kInAll - kKept && !oneHoldingNoneWaits();
}

bool CheckSlots::Take(const std::string& origin, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(m_mutex);
    ++m_waiting[origin];
    const bool free = m_freed.wait_for(g, wait, [&] { return freeFor(origin); });
    auto w = m_waiting.find(origin);
    if (--w->second <= 0) m_waiting.erase(w);
    if (!free) {
        // Those that let it go first may go on.
        m_freed.notify_all();
        return false;
    }
    ++m_byOrigin[origin];
    ++m_nInAll;
    return true;
}

void CheckSlots::Give(const std::string& origin) {
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_byOrigin.find(origin);
        if (it == m_byOrigin.end()) return;
        if (--it->second <= 0) m_byOrigin.erase(it);
        if (m_nInAll > 0) --m_nInAll;
    }
    // Waiters of any origin may go: one of this origin, or any when all were taken.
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
