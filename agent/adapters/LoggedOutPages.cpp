/*
 * Keeps a lookup map, an age-ordered list and a count per origin in step, with every removal going
 * through erase.
 */
#include "LoggedOutPages.h"

#include <iterator>

void LoggedOutPages::Add(const std::string& origin, const std::string& sessionID) {
    // Removed first, so a page added again neither counts against the bounds nor pushes out
    // another.
    Remove(origin, sessionID);
    auto own = m_perOrigin.find(origin);
    if (own != m_perOrigin.end() && own->second >= kMaxPerOrigin) erase(oldestOf(origin));
    if (m_order.size() >= kMaxPages) erase(m_order.begin());
    // The end iterator is a placeholder: the list entry needs the address of the stored key, which
    // exists only after this insertion.
    auto added = m_index.emplace(Page(origin, sessionID), m_order.end()).first;
    added->second = m_order.insert(m_order.end(), &added->first);
    ++m_perOrigin[origin];
}

void LoggedOutPages::Remove(const std::string& origin, const std::string& sessionID) {
    auto it = m_index.find(Page(origin, sessionID));
    if (it != m_index.end()) erase(it->second);
}

bool LoggedOutPages::Contains(const std::string& origin, const std::string& sessionID) const {
    return m_index.count(Page(origin, sessionID)) != 0;
}

void LoggedOutPages::erase(Entry at) {
    const Page* page = *at;
    auto count = m_perOrigin.find(page->first);
    if (count != m_perOrigin.end() && --count->second == 0) m_perOrigin.erase(count);
    m_order.erase(at);
    // Comes last, because page points at the key this destroys.
    m_index.erase(m_index.find(*page));
}

LoggedOutPages::Entry LoggedOutPages::oldestOf(const std::string& origin) {
    for (Entry it = m_order.begin(); it != m_order.end(); ++it)
        if ((*it)->first == origin) return it;
    return m_order.begin();
}
