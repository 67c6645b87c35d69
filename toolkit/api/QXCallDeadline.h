// QXCallDeadline: a time by which the network exchanges that the calling
// thread makes through the toolkit end, set by a caller whose own time began
// before the toolkit call (a request of the agent that waited for its turn
// and for a check slot has only what is left of its budget for the fetches).
// It holds for as long as the object lives; an inner one never extends an
// outer one.
//
// It may also name on whose behalf the calls are made (the agent names the
// page's origin): the host-name look-ups such a caller leaves unanswered at
// its deadline are counted against it alone (QXNameLookup).
#pragma once
#include <chrono>

class QXCallDeadline {
public:
    explicit QXCallDeadline(std::chrono::steady_clock::time_point end);
    // owner: kept by the caller while this object lives; null or empty names
    // nobody, and an inner one without an owner keeps the outer one's.
    QXCallDeadline(std::chrono::steady_clock::time_point end, const char* owner);
    ~QXCallDeadline();
    QXCallDeadline(const QXCallDeadline&) = delete;
    QXCallDeadline& operator=(const QXCallDeadline&) = delete;

    // The calling thread's deadline; time_point::max() when none is set.
    static std::chrono::steady_clock::time_point Current();
    // On whose behalf the calling thread's calls are made; "" for nobody.
    static const char* Owner();

private:
    std::chrono::steady_clock::time_point m_previous;
    const char* m_previousOwner;
};
