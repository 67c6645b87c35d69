// QXCallDeadline: a time by which the network exchanges that the calling
// thread makes through the toolkit end, set by a caller whose own time began
// before the toolkit call (a request of the agent that waited for its turn
// and for a check slot has only what is left of its budget for the fetches).
// It holds for as long as the object lives; an inner one never extends an
// outer one.
#pragma once
#include <chrono>

class QXCallDeadline {
public:
    explicit QXCallDeadline(std::chrono::steady_clock::time_point end);
    ~QXCallDeadline();
    QXCallDeadline(const QXCallDeadline&) = delete;
    QXCallDeadline& operator=(const QXCallDeadline&) = delete;

    // The calling thread's deadline; time_point::max() when none is set.
    static std::chrono::steady_clock::time_point Current();

private:
    std::chrono::steady_clock::time_point m_previous;
};
