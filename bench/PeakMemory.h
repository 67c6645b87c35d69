// Peak memory of one operation in a benchmark: the most it held at once
// beyond what was resident before it, over the size of its input.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxbench {

// A "Field:" line of /proc/self/status in KiB, or -1.
inline long statusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
    std::fclose(f);
    return kb;
}

// Runs op once with the peak resident set reset before it: the most it held
// at once beyond what was resident before, over `size`. Buffers the allocator
// maps for themselves (large ones) are given back when freed, so for them
// the figure is the operation's own; smaller ones may reuse heap memory that
// is resident already and show less.
template <class Op>
double peakOverInput(size_t size, Op op) {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return -1;
    std::fputs("5", f);
    std::fclose(f);
    const long before = statusKb("VmRSS:");
    op();
    const long peak = statusKb("VmHWM:");
    if (before < 0 || peak < 0) return -1;
    return static_cast<double>(peak - before) * 1024.0 / static_cast<double>(size);
}

}  // namespace qxbench
