// Large buffers on transparent huge pages.
//
// A buffer of many megabytes is written once soon after it is allocated, and
// every first touch of a fresh 4 KiB page is a fault; where faults are dear
// (a virtual machine) those faults cost several times the writing itself. A
// block from here starts on a 2 MiB boundary, its length rounded up to whole
// 2 MiB, and the kernel is advised to back it with huge pages: one fault per
// 2 MiB. The advice changes nothing else; where the kernel ignores it the
// block is an ordinary one.
//
// Two kinds:
// - largeBlockAlloc: from the C allocator, released with std::free. Blocks
//   below kLargeBlockMinimum are plain malloc.
// - qx::takeLargeBlock / qx::giveLargeBlock, for blocks of kFreshMapping-
//   Minimum bytes and more, which the C allocator would map afresh every
//   time: mapped by themselves and, once released, kept in a small cache
//   for the next block of about their size, so that a run of operations on
//   messages of a hundred megabytes faults their pages in once, not on
//   every operation (as the C allocator reuses its heap for smaller ones).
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

namespace qx {

// The cache of released blocks holds at most this many blocks and bytes; a
// block larger than kLargeBlockCacheBytes is never kept. A cached block
// that waited longer than kLargeBlockCacheIdleSeconds is unmapped on the
// next call that takes or gives a block. While cached, a block's pages are
// given to the kernel to take back when memory runs short (MADV_FREE): kept
// as they are until then, read back as zeros after.
constexpr size_t kLargeBlockCacheBlocks = 4;
constexpr size_t kLargeBlockCacheBytes = 320u << 20;
constexpr int kLargeBlockCacheIdleSeconds = 10;

// n bytes on whole huge pages, or null when memory runs out; zeroed: every
// byte zero, else the first n bytes undefined (the caller writes them all
// before it reads any) and the rest zero. A block taken again from the
// cache holds no secret of its former user. Meant for n of
// kFreshMappingMinimum and more.
void* takeLargeBlock(size_t n, bool zeroed);
// Gives back a block of takeLargeBlock(n), with the same n: its user wrote
// nothing past its first n bytes. When it held a secret, those bytes are
// wiped before the block is cached or unmapped; public content is left.
void giveLargeBlock(void* p, size_t n, bool secret);
// Unmaps every cached block.
void releaseCachedLargeBlocks();

// Test seam: the clock the cache reads for a block's idle time, in seconds
// from any fixed start; null restores the steady clock.
using LargeBlockCacheClock = double (*)();
void setLargeBlockCacheClock(LargeBlockCacheClock clock);

// What the cache holds now.
struct LargeBlockCacheFill {
    size_t blocks;
    size_t bytes;
};
LargeBlockCacheFill largeBlockCacheFill();

}  // namespace qx
