// Large buffers from the C allocator, asked to sit on transparent huge pages.
//
// A buffer of many megabytes is written once soon after it is allocated, and
// every first touch of a fresh 4 KiB page is a fault; where faults are dear
// (a virtual machine) those faults cost several times the writing itself. A
// block from here starts on a 2 MiB boundary, its length rounded up to whole
// 2 MiB, and the kernel is advised to back it with huge pages: one fault per
// 2 MiB. The advice changes nothing else; where the kernel ignores it the
// block is an ordinary one. Blocks below kLargeBlockMinimum are plain malloc.
// Every block is released with std::free.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>

namespace B514Q {

constexpr size_t kLargeBlockMinimum = 4u << 20;
constexpr size_t kHugePageSize = 2u << 20;
// From this size on the C allocator maps every block afresh (the largest
// threshold it moves its own to), so that each one's pages are faulted in
// anew; a smaller block is taken from its heap again once one of its size
// was released, on pages faulted in already. A block on a 2 MiB boundary
// asks for more than it gives back, so the allocator maps a fresh one
// every time: blocks below this size are better left to it.
constexpr size_t kFreshMappingMinimum = 32u << 20;

// n bytes (content undefined), or null when memory runs out.
inline void* largeBlockAlloc(size_t n) {
    if (n < kLargeBlockMinimum) return std::malloc(n);
    if (n > static_cast<size_t>(-1) - kHugePageSize) return nullptr;
    const size_t rounded = (n + kHugePageSize - 1) & ~(kHugePageSize - 1);
    void* p = std::aligned_alloc(kHugePageSize, rounded);
    // Advice only: refused, the block stays as it is.
    if (p) (void)::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

}  // namespace B514Q
