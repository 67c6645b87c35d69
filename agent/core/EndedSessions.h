// EndedSessions: the ended sessions whose end the back end has not yet been
// told (its calls wait for the command lock, which a dialog may hold for
// minutes). Only sessions whose pages sent commands to the back end are
// listed; each page (origin and SessionID) is held once, with the records of
// its sessions that ended.
//
// Bounded at twice the session table's bounds: at most kMaxEnds ends, at
// most kMaxEndsPerOrigin of one origin. While a dialog holds the command
// lock, what ends is what the table held when it took the lock and the
// sessions of the commands that wait for it (a few, in their turns), so the
// bounds are met only by more commands waiting than any turns allow. An end
// past a bound pushes out the oldest one (of its own origin when that
// origin is full, else of the origin that lists most): that end is given
// up, its record goes with its last holder, and what the back end keeps by
// that page's name lasts until its own lifetime or bound ends it.
//
// Not thread-safe: the owner guards it.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommandBackend.h"

class EndedSessions {
public:
    static constexpr size_t kMaxEnds = 8192;
    static constexpr size_t kMaxEndsPerOrigin = kMaxEnds / 8;

    // Lists the end of ended (its record not null). A record listed already
    // is not listed again. Returns the number of ends given up for room.
    size_t Add(const SessionRef& ended);
    // Takes every listed end, in the order they were listed.
    std::vector<SessionRef> TakeAll();
    // Takes every listed end other than the session of `caller`'s own
    // record (which stays listed), in the order they were listed.
    std::vector<SessionRef> TakeAllBut(const SessionRef& caller);
    // Ends listed, and pages (origin and SessionID) they belong to.
    size_t Size() const { return m_count; }
    size_t Pages() const { return m_pages.size(); }

private:
    typedef std::pair<std::string, std::string> Page;
    struct Listed {
        unsigned long long order;  // when it was listed, among all ends
        std::shared_ptr<_tKV4NPSESSION> record;
    };
    typedef std::map<Page, std::vector<Listed>> PageMap;

    // Gives up the oldest end in [from, to) (one origin's run of pages).
    void giveUpOldest(PageMap::iterator from, PageMap::iterator to);
    // Runs of the map by origin: [from, to) of the origin's pages.
    PageMap::iterator originEnd(PageMap::iterator from);
    void dropFrom(PageMap::iterator page, size_t index);
    // Takes the ends that pass `take` off the list, in listing order.
    template <typename Pred>
    std::vector<SessionRef> takeIf(Pred take);

    PageMap m_pages;
    std::map<std::string, size_t> m_perOrigin;
    size_t m_count = 0;
    unsigned long long m_order = 0;
};
