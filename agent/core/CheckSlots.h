// CheckSlots: how many certificate checks made ahead of their commands may
// be under way at once. Such a check runs outside the command lock on the
// worker thread of its request and may wait for the servers a page's
// certificate names (up to the toolkit's network budget): a few per origin
// and a few in all keep most workers free for every other page, however
// many such requests one page sends.
#pragma once
#include <map>
#include <mutex>
#include <string>

class CheckSlots {
public:
    static const int kPerOrigin = 2;
    static const int kInAll = 8;

    // Takes a slot for the origin; false when its share or all are taken.
    bool Take(const std::string& origin);
    // Gives back a slot taken.
    void Give(const std::string& origin);

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_byOrigin;
    int m_nInAll = 0;
};
