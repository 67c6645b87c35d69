#include "QXCallDeadline.h"

namespace {

thread_local std::chrono::steady_clock::time_point t_end = std::chrono::steady_clock::time_point::max();

}  // namespace

QXCallDeadline::QXCallDeadline(std::chrono::steady_clock::time_point end) : m_previous(t_end) {
    if (end < t_end) t_end = end;
}

QXCallDeadline::~QXCallDeadline() { t_end = m_previous; }

std::chrono::steady_clock::time_point QXCallDeadline::Current() { return t_end; }
