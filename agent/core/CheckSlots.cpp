#include "CheckSlots.h"

bool CheckSlots::Take(const std::string& origin) {
    std::lock_guard<std::mutex> g(m_mutex);
    int& mine = m_byOrigin[origin];
    if (mine >= kPerOrigin || m_nInAll >= kInAll) {
        if (mine == 0) m_byOrigin.erase(origin);
        return false;
    }
    ++mine;
    ++m_nInAll;
    return true;
}

void CheckSlots::Give(const std::string& origin) {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_byOrigin.find(origin);
    if (it == m_byOrigin.end()) return;
    if (--it->second <= 0) m_byOrigin.erase(it);
    if (m_nInAll > 0) --m_nInAll;
}
