/*
 * Keeps a deadline and an owner name per thread: constructing an object can only tighten the
 * deadline, and destroying it restores the previous values, so objects must end in reverse order
 * on the thread that made them.
 */
#include "QXCallDeadline.h"

namespace {

thread_local std::chrono::steady_clock::time_point t_end = std::chrono::steady_clock::time_point::max();
thread_local const char* t_owner = "";

}  // namespace

QXCallDeadline::QXCallDeadline(std::chrono::steady_clock::time_point end) : QXCallDeadline(end, nullptr) {}

QXCallDeadline::QXCallDeadline(std::chrono::steady_clock::time_point end, const char* owner)
    : m_previous(t_end), m_previousOwner(t_owner) {
    if (end < t_end) t_end = end;
    if (owner && owner[0]) t_owner = owner;
}

QXCallDeadline::~QXCallDeadline() {
    t_end = m_previous;
    t_owner = m_previousOwner;
}

std::chrono::steady_clock::time_point QXCallDeadline::Current() { return t_end; }

const char* QXCallDeadline::Owner() { return t_owner; }
