#include "ULargeBlock.h"

#include <string.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define QX_LARGE_BLOCK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_LARGE_BLOCK_ASAN 1
#endif
#endif
#ifdef QX_LARGE_BLOCK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qx {

namespace {

using B514Q::kHugePageSize;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<LargeBlockCacheClock> g_clock{&steadySeconds};

double now() { return g_clock.load(std::memory_order_relaxed)(); }

// A cached block must not be touched: under the address sanitizer its
// bytes are poisoned while it waits, and unpoisoned before it is handed out
// or unmapped (the shadow of unmapped memory must be clean for the next
// mapping at that place).
void poison(void* p, size_t n) {
#ifdef QX_LARGE_BLOCK_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void unpoison(void* p, size_t n) {
#ifdef QX_LARGE_BLOCK_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// n rounded up to whole huge pages, or 0 when it cannot be.
size_t wholePages(size_t n) {
    if (n == 0 || n > static_cast<size_t>(-1) - 2 * kHugePageSize) return 0;
    return (n + kHugePageSize - 1) & ~(kHugePageSize - 1);
}

void unmap(void* p, size_t n) {
    if (n != 0) (void)::munmap(p, n);
}

// A fresh mapping of `size` (whole huge pages) on a 2 MiB boundary: one
// huge page more is mapped and what lies outside the aligned part given
// back at once.
void* mapAligned(size_t size) {
    const size_t span = size + kHugePageSize;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (base + kHugePageSize - 1) & ~(static_cast<uintptr_t>(kHugePageSize) - 1);
    const size_t head = start - base;
    unmap(raw, head);
    unmap(reinterpret_cast<void*>(start + size), span - head - size);
    void* p = reinterpret_cast<void*>(start);
    // Advice only: refused, the block stays as it is.
    (void)::madvise(p, size, MADV_HUGEPAGE);
    return p;
}

struct Entry {
    void* p;
    size_t size;
    size_t dirty;  // bytes from the start that may not be zero (public content)
    double since;  // when it was cached, on the cache's clock
};

// What taking a cached block for n bytes costs in bytes to clear: all that
// may not be zero for a zeroed block, what lies past n for another.
size_t clearingCost(const Entry& e, size_t n, bool zeroed) {
    if (zeroed) return e.dirty;
    return e.dirty > n ? e.dirty - n : 0;
}

// The released blocks in the order they came (oldest first), none holding
// a secret. Blocks leaving it are unmapped by the caller, outside the lock.
class Cache {
public:
    // The smallest cached block of at least `size` (of those, the one
    // cheapest to clear for n bytes), or false; on a miss the blocks too
    // small for this size go into *dropped, the next request of this size
    // being likelier than one of theirs.
    bool take(size_t size, size_t n, bool zeroed, Entry* taken, Entry* dropped, size_t* pDropped) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pDropped = 0;
        dropIdle(now(), dropped, pDropped);
        size_t best = m_count;
        for (size_t i = 0; i < m_count; ++i) {
            const Entry& e = m_entries[i];
            if (e.size < size) continue;
            if (best == m_count || e.size < m_entries[best].size ||
                (e.size == m_entries[best].size &&
                 clearingCost(e, n, zeroed) < clearingCost(m_entries[best], n, zeroed)))
                best = i;
        }
        if (best == m_count) {
            for (size_t i = 0; i < m_count;) {
                if (m_entries[i].size < size)
                    dropped[(*pDropped)++] = removeAt(i);
                else
                    ++i;
            }
            return false;
        }
        *taken = removeAt(best);
        return true;
    }

    // Keeps a block of at most kLargeBlockCacheBytes, making room by
    // dropping the oldest blocks into *dropped.
    void keep(void* p, size_t size, size_t dirty, Entry* dropped, size_t* pDropped) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pDropped = 0;
        const double cachedAt = now();
        dropIdle(cachedAt, dropped, pDropped);
        while (m_count == kLargeBlockCacheBlocks || m_bytes + size > kLargeBlockCacheBytes)
            dropped[(*pDropped)++] = removeAt(0);
        m_entries[m_count++] = Entry{p, size, dirty, cachedAt};
        m_bytes += size;
    }

    // Hands out every block in *dropped.
    void dropAll(Entry* dropped, size_t* pDropped) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pDropped = 0;
        while (m_count > 0) dropped[(*pDropped)++] = removeAt(0);
    }

    LargeBlockCacheFill fill() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return LargeBlockCacheFill{m_count, m_bytes};
    }

private:
    void dropIdle(double at, Entry* dropped, size_t* pDropped) {
        while (m_count > 0 && at - m_entries[0].since > kLargeBlockCacheIdleSeconds)
            dropped[(*pDropped)++] = removeAt(0);
    }

    Entry removeAt(size_t i) {
        const Entry e = m_entries[i];
        for (size_t k = i + 1; k < m_count; ++k) m_entries[k - 1] = m_entries[k];
        --m_count;
        m_bytes -= e.size;
        return e;
    }

    std::mutex m_mutex;
    Entry m_entries[kLargeBlockCacheBlocks] = {};
    size_t m_count = 0;
    size_t m_bytes = 0;
};

// Never destroyed: blocks are given back by objects that outlive any
// static of this unit.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

void unmapAll(const Entry* dropped, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unpoison(dropped[i].p, dropped[i].size);
        unmap(dropped[i].p, dropped[i].size);
    }
}

// A cached block made ready for n bytes of `size`: the part past `size`
// unmapped, and what the caller may find not zero cleared.
void* reuse(const Entry& e, size_t size, size_t n, bool zeroed) {
    unsigned char* p = static_cast<unsigned char*>(e.p);
    unpoison(p, e.size);
    unmap(p + size, e.size - size);
    const size_t dirty = e.dirty < size ? e.dirty : size;
    if (zeroed)
        std::memset(p, 0, dirty);
    else if (dirty > n)
        std::memset(p + n, 0, dirty - n);
    return p;
}

}  // namespace

void* takeLargeBlock(size_t n, bool zeroed) {
    const size_t size = wholePages(n);
    if (size == 0) return nullptr;
    Entry taken{}, dropped[kLargeBlockCacheBlocks];
    size_t nDropped = 0;
    const bool hit = cache().take(size, n, zeroed, &taken, dropped, &nDropped);
    unmapAll(dropped, nDropped);
    return hit ? reuse(taken, size, n, zeroed) : mapAligned(size);
}

void giveLargeBlock(void* p, size_t n, bool secret) {
    const size_t size = wholePages(n);
    if (!p || size == 0) return;
    if (secret) explicit_bzero(p, n);
    if (size > kLargeBlockCacheBytes) {
        unmap(p, size);
        return;
    }
    (void)::madvise(p, size, MADV_FREE);
    poison(p, size);
    Entry dropped[kLargeBlockCacheBlocks];
    size_t nDropped = 0;
    cache().keep(p, size, secret ? 0 : n, dropped, &nDropped);
    unmapAll(dropped, nDropped);
}

void releaseCachedLargeBlocks() {
    Entry dropped[kLargeBlockCacheBlocks];
    size_t nDropped = 0;
    cache().dropAll(dropped, &nDropped);
    unmapAll(dropped, nDropped);
}

LargeBlockCacheFill largeBlockCacheFill() { return cache().fill(); }

void setLargeBlockCacheClock(LargeBlockCacheClock clock) {
    g_clock.store(clock ? clock : &steadySeconds, std::memory_order_relaxed);
}

}  // namespace qx
