// The heap in use, for tests that run an operation many times and check that
// the heap is no larger after the last run than after the first.
#pragma once
#include <malloc.h>

#include <cstddef>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator count (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace xmltest {

// The bytes the allocator has handed out and not yet had back.
inline size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// How far the heap in use grew over tries runs of run after a first.
inline long heapGrowth(const std::function<void()>& run, int tries) {
    run();
    const size_t before = heapInUse();
    for (int i = 0; i < tries; ++i) run();
    return static_cast<long>(heapInUse()) - static_cast<long>(before);
}

}  // namespace xmltest
