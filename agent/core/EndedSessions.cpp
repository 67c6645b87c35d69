/*
 * Keeps a bounded backlog of session ends in a map sorted by origin, then SessionID, so that one
 * origin's pages lie side by side. Adding stamps each end with a rising number; eviction looks for
 * the smallest number within one origin's run, and taking sorts by it, because map order says
 * nothing about age. The map, the per-origin tallies and the total describe the same entries, so
 * removing an entry must lower both counts.
 */
#include "EndedSessions.h"

#include <algorithm>

size_t EndedSessions::Add(const SessionRef& ended) {
    if (!ended.record) return 0;
    const Page key(ended.origin, ended.sessionID);
    auto page = m_pages.find(key);
    if (page != m_pages.end())
        for (const Listed& l : page->second)
            if (l.record == ended.record) return 0;

    size_t givenUp = 0;
    auto own = m_perOrigin.find(ended.origin);
    // An origin holding 1024 ends loses its own oldest even while the whole list has room. Giving
    // up one end is enough, as each call adds at most one.
    if (own != m_perOrigin.end() && own->second >= kMaxEndsPerOrigin) {
        // An empty SessionID sorts before any other, so this lands on the origin's first page.
        auto from = m_pages.lower_bound(Page(ended.origin, std::string()));
        giveUpOldest(from, originEnd(from));
        ++givenUp;
    } else if (m_count >= kMaxEnds) {
        // Full with every origin within its share: the largest gives way.
        auto most = std::max_element(m_perOrigin.begin(), m_perOrigin.end(),
                                     [](const std::pair<const std::string, size_t>& a,
                                        const std::pair<const std::string, size_t>& b) { return a.second < b.second; });
        auto from = m_pages.lower_bound(Page(most->first, std::string()));
        giveUpOldest(from, originEnd(from));
        ++givenUp;
    }
    // The page may have gone with the end given up: looked up again.
    m_pages[key].push_back(Listed{++m_order, ended.record});
    ++m_perOrigin[ended.origin];
    ++m_count;
    return givenUp;
}

EndedSessions::PageMap::iterator EndedSessions::originEnd(PageMap::iterator from) {
    auto to = from;
    while (to != m_pages.end() && to->first.first == from->first.first) ++to;
    return to;
}

void EndedSessions::giveUpOldest(PageMap::iterator from, PageMap::iterator to) {
    // The end of the range stands for "none found yet".
    PageMap::iterator oldest = to;
    size_t index = 0;
    for (auto it = from; it != to; ++it)
        for (size_t i = 0; i < it->second.size(); ++i)
            if (oldest == to || it->second[i].order < oldest->second[index].order) oldest = it, index = i;
    if (oldest != to) dropFrom(oldest, index);
}

void EndedSessions::dropFrom(PageMap::iterator page, size_t index) {
    // Copied, because erasing the page destroys the key it comes from.
    const std::string origin = page->first.first;
    page->second.erase(page->second.begin() + static_cast<std::ptrdiff_t>(index));
    if (page->second.empty()) m_pages.erase(page);
    auto own = m_perOrigin.find(origin);
    if (--own->second == 0) m_perOrigin.erase(own);
    --m_count;
}

template <typename Pred>
std::vector<SessionRef> EndedSessions::takeIf(Pred take) {
    std::vector<std::pair<unsigned long long, SessionRef>> taken;
    for (auto page = m_pages.begin(); page != m_pages.end();) {
        std::vector<Listed>& ends = page->second;
        // The index stays put after an erase, since the next end moves into that place.
        for (size_t i = 0; i < ends.size();) {
            if (!take(ends[i])) {
                ++i;
                continue;
            }
            taken.emplace_back(ends[i].order, SessionRef{page->first.first, page->first.second, ends[i].record});
            ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(i));
            auto own = m_perOrigin.find(page->first.first);
            if (--own->second == 0) m_perOrigin.erase(own);
            --m_count;
        }
        page = ends.empty() ? m_pages.erase(page) : std::next(page);
    }
    // Ends were gathered page by page: stamps 1 and 4 of one page, then 2 of the next, leave as 1,
    // 2, 4.
    std::sort(taken.begin(), taken.end(),
              [](const std::pair<unsigned long long, SessionRef>& a,
                 const std::pair<unsigned long long, SessionRef>& b) { return a.first < b.first; });
    std::vector<SessionRef> out;
    out.reserve(taken.size());
    for (auto& t : taken) out.push_back(std::move(t.second));
    return out;
}

std::vector<SessionRef> EndedSessions::TakeAll() {
    return takeIf([](const Listed&) { return true; });
}

// Compares records, not names, so an earlier session under the caller's own origin and SessionID
// is still taken.
std::vector<SessionRef> EndedSessions::TakeAllBut(const SessionRef& caller) {
    return takeIf([&](const Listed& l) { return l.record != caller.record; });
}
