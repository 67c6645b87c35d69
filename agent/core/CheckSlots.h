// CheckSlots: how many certificate checks made ahead of their commands may
// be under way at once. Such a check runs outside the command lock on the
// worker thread of its request and may wait for the servers a page's
// certificate names (up to the toolkit's network budget): a few per origin
// and a few in all keep most workers free for every other page, however
// many such requests one page sends. A check that finds no slot free waits
// for one, at most for the call's network budget. The origins whose checks
// wait stand in line; one that takes or gives back a slot goes to its back.
// A free slot goes to the waiting origin that holds fewest; of those, to the
// one that held least lately (HoldingLoad: a page whose checks come and go
// passes origins whose checks sat through many others' ends), then to the
// first in line. The last kKept slots are for origins that hold none and
// held next to none lately: a page whose origin has no check under way
// finds one free, or gets the next slot that frees, whatever other origins
// keep waiting; origins whose checks sit on silent servers share the rest.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "HoldingLoad.h"

class CheckSlots {
public:
    static const int kPerOrigin = 2;
    static const int kInAll = 8;
    static const int kKept = 1;
    // Below this load an origin that holds none may take a kept slot: it
    // sat through about one other check's end lately, or less.
    static constexpr double kFresh = 1.0;
    // The toolkit's network time-out when its configuration sets none, and
    // how many of them the exchanges of one call may take together.
    static const int kDefaultTimeOutSeconds = 10;
    static const int kCallTimeOuts = 3;

    // Takes a slot for the origin, waiting up to `wait` for one while its
    // share or all are taken; false when none came free in time.
    bool Take(const std::string& origin, std::chrono::milliseconds wait);
    // Gives back a slot taken.
    void Give(const std::string& origin);
    // How many checks wait for a slot.
    int Waiting() const;

    // The network budget of one call as the toolkit takes it from the
    // configuration in installDir (QXCToolkitV30.conf, TIME_OUT of
    // QXTK_OPTION in seconds; the default for none, 0 or less, and without
    // an install directory).
    static std::chrono::milliseconds CallBudget(const std::string& installDir);

private:
    int held(const std::string& origin) const;
    bool hasRoom(const std::string& origin) const;
    bool freeFor(const std::string& origin) const;
    bool before(const std::string& a, const std::string& b) const;
    void toBack(const std::string& origin);

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::map<std::string, int> m_byOrigin;
    HoldingLoad m_load{kInAll};            // what each origin held lately
    std::map<std::string, int> m_waiting;  // checks waiting for a slot, by origin
    std::deque<std::string> m_line;        // the origins that wait, in line
    int m_nInAll = 0;
};
