// LoggedOutPages: the pages (origin and SessionID) that ended their work with
// Logout and have not started afresh with Init or InitAdd. The bridge answers
// such a page as the library answers without a context.
//
// Bounded like the session table: at most kMaxPages entries, at most
// kMaxPerOrigin of one origin. A new entry past a bound pushes out the oldest
// one (of its own origin when that origin is full); a page pushed out is only
// served as a page that never logged out, whose state has already ended.
#pragma once
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <utility>

class LoggedOutPages {
public:
    static constexpr size_t kMaxPages = 4096;
    static constexpr size_t kMaxPerOrigin = kMaxPages / 8;

    // Marks the page (again: it becomes the newest).
    void Add(const std::string& origin, const std::string& sessionID);
    void Remove(const std::string& origin, const std::string& sessionID);
    bool Contains(const std::string& origin, const std::string& sessionID) const;
    size_t Size() const { return m_order.size(); }

private:
    typedef std::pair<std::string, std::string> Page;
    // Each page is held once, as a key of m_index; m_order points at the
    // keys, oldest first.
    typedef std::list<const Page*>::iterator Entry;

    void erase(Entry at);
    // The oldest entry of the origin.
    Entry oldestOf(const std::string& origin);

    std::map<Page, Entry> m_index;
    std::list<const Page*> m_order;
    std::map<std::string, size_t> m_perOrigin;
};
