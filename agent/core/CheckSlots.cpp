#include "CheckSlots.h"

#include "iniFile.h"

bool CheckSlots::freeFor(const std::string& origin) const {
    if (m_nInAll >= kInAll) return false;
    auto it = m_byOrigin.find(origin);
    return it == m_byOrigin.end() || it->second < kPerOrigin;
}

bool CheckSlots::Take(const std::string& origin, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(m_mutex);
    if (!m_freed.wait_for(g, wait, [&] { return freeFor(origin); })) return false;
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

std::chrono::milliseconds CheckSlots::CallBudget(const std::string& installDir) {
    CIniFile conf(installDir + "/QXCToolkitV30.conf");
    int seconds = !installDir.empty() && conf.ReadFile() ? conf.GetValueI("QXTK_OPTION", "TIME_OUT", kDefaultTimeOutSeconds)
                                  : kDefaultTimeOutSeconds;
    if (seconds <= 0) seconds = kDefaultTimeOutSeconds;
    return std::chrono::milliseconds(static_cast<long long>(seconds) * 1000 * kCallTimeOuts);
}
