// Large blocks: below the minimum a plain block, from it on a block on a
// 2 MiB boundary; every one usable to its last byte and released with free.
// Then the cache of released blocks of qx::takeLargeBlock.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ULargeBlock.h"

namespace {

using B514Q::kHugePageSize;
using B514Q::kLargeBlockMinimum;
using B514Q::largeBlockAlloc;

TEST(LargeBlock, EverySizeIsUsableToItsEnd) {
    const size_t sizes[] = {1, 4096, kLargeBlockMinimum - 1, kLargeBlockMinimum, kLargeBlockMinimum + 1,
                            3 * kHugePageSize + 12345};
    for (size_t n : sizes) {
        auto* p = static_cast<unsigned char*>(largeBlockAlloc(n));
        ASSERT_NE(p, nullptr) << n;
        std::memset(p, 0x5A, n);
        EXPECT_EQ(p[0], 0x5A);
        EXPECT_EQ(p[n - 1], 0x5A);
        if (n >= kLargeBlockMinimum) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageSize, 0u) << n;
        }
        std::free(p);
    }
}

TEST(LargeBlock, ImpossibleSizeGivesNull) {
    EXPECT_EQ(largeBlockAlloc(static_cast<size_t>(-1) - 10), nullptr);
}

}  // namespace

// The cache of released blocks of 32 MiB and more: what is handed out
// again, what it keeps and for how long, and that no byte a former user
// wrote as a secret is ever seen again.
namespace {

using B514Q::kFreshMappingMinimum;
using qx::giveLargeBlock;
using qx::kLargeBlockCacheBlocks;
using qx::kLargeBlockCacheBytes;
using qx::largeBlockCacheFill;
using qx::releaseCachedLargeBlocks;
using qx::takeLargeBlock;

constexpr size_t kMiB = 1u << 20;

unsigned char* take(size_t n, bool zeroed) { return static_cast<unsigned char*>(takeLargeBlock(n, zeroed)); }

// The first offset in [from, to) whose byte is not zero, or `to`.
size_t firstNonZero(const unsigned char* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0) return i;
    return to;
}

// Whether the page at p is mapped in this process.
bool mapped(const void* p) {
    unsigned char vec = 0;
    return ::mincore(const_cast<void*>(p), 4096, &vec) == 0;
}

class LargeBlockCache : public ::testing::Test {
protected:
    void SetUp() override { releaseCachedLargeBlocks(); }
    void TearDown() override { releaseCachedLargeBlocks(); }
};

TEST_F(LargeBlockCache, ReleasedSecretIsWipedAndTheBlockHandedOutAgain) {
    const size_t n = 40 * kMiB + 5;
    for (bool zeroed : {false, true}) {
        unsigned char* p = take(n, false);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageSize, 0u);
        std::memset(p, 0xA5, n);
        giveLargeBlock(p, n, true);
        EXPECT_EQ(largeBlockCacheFill().blocks, 1u);
        EXPECT_EQ(largeBlockCacheFill().bytes, 42 * kMiB);
        unsigned char* again = take(n, zeroed);
        EXPECT_EQ(again, p) << zeroed;
        EXPECT_EQ(largeBlockCacheFill().blocks, 0u);
        EXPECT_EQ(firstNonZero(again, 0, 42 * kMiB), 42 * kMiB) << zeroed;
        giveLargeBlock(again, n, true);
    }
}

// Public content is left as it is; a zeroed block is zero all the same,
// and a block for undefined content is zero past what its new user asked.
TEST_F(LargeBlockCache, PublicContentNeverReachesAZeroedBlockNorPastTheNewLength) {
    const size_t n = 60 * kMiB;
    unsigned char* p = take(n, false);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, n);
    giveLargeBlock(p, n, false);
    unsigned char* zeroed = take(n, true);
    ASSERT_EQ(zeroed, p);
    EXPECT_EQ(firstNonZero(zeroed, 0, n), n);
    std::memset(zeroed, 0x5A, n);
    giveLargeBlock(zeroed, n, false);
    const size_t shorter = n - 3 * kMiB - 7;
    unsigned char* raw = take(shorter, false);
    ASSERT_EQ(raw, p);
    EXPECT_EQ(firstNonZero(raw, shorter, 58 * kMiB), 58 * kMiB);
    giveLargeBlock(raw, shorter, true);
}

// A larger cached block serves a smaller request and gives its surplus
// back; a miss drops the cached blocks too small for it.
TEST_F(LargeBlockCache, LargerBlockServesSmallerOneAndMissDropsSmallerBlocks) {
    unsigned char* big = take(96 * kMiB, true);
    ASSERT_NE(big, nullptr);
    giveLargeBlock(big, 96 * kMiB, true);
    unsigned char* p = take(kFreshMappingMinimum, true);
    EXPECT_EQ(p, big);
    EXPECT_TRUE(mapped(big + kFreshMappingMinimum - 4096));
    EXPECT_FALSE(mapped(big + kFreshMappingMinimum));
    giveLargeBlock(p, kFreshMappingMinimum, true);
    ASSERT_EQ(largeBlockCacheFill().blocks, 1u);
    unsigned char* larger = take(64 * kMiB, false);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(largeBlockCacheFill().blocks, 0u);
    EXPECT_FALSE(mapped(p));
    giveLargeBlock(larger, 64 * kMiB, true);
}

// At most kLargeBlockCacheBlocks blocks and kLargeBlockCacheBytes bytes,
// the oldest dropped first; a block larger than the bound is never kept.
TEST_F(LargeBlockCache, BoundedByCountAndBytesDroppingTheOldest) {
    unsigned char* huge = take(kLargeBlockCacheBytes + kHugePageSize, false);
    ASSERT_NE(huge, nullptr);
    giveLargeBlock(huge, kLargeBlockCacheBytes + kHugePageSize, false);
    EXPECT_FALSE(mapped(huge));
    EXPECT_EQ(largeBlockCacheFill().blocks, 0u);

    const size_t small = 34 * kMiB;
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < kLargeBlockCacheBlocks + 1; ++i) blocks.push_back(take(small, false));
    for (unsigned char* b : blocks) {
        ASSERT_NE(b, nullptr);
        giveLargeBlock(b, small, false);
    }
    EXPECT_EQ(largeBlockCacheFill().blocks, kLargeBlockCacheBlocks);
    EXPECT_EQ(largeBlockCacheFill().bytes, kLargeBlockCacheBlocks * small);
    EXPECT_FALSE(mapped(blocks[0]));
    releaseCachedLargeBlocks();
    EXPECT_EQ(largeBlockCacheFill().blocks, 0u);
    EXPECT_EQ(largeBlockCacheFill().bytes, 0u);

    const size_t large = 100 * kMiB;
    const size_t fits = kLargeBlockCacheBytes / large;
    blocks.clear();
    for (size_t i = 0; i < fits + 1; ++i) blocks.push_back(take(large, false));
    for (unsigned char* b : blocks) {
        ASSERT_NE(b, nullptr);
        giveLargeBlock(b, large, false);
    }
    EXPECT_EQ(largeBlockCacheFill().blocks, fits);
    EXPECT_LE(largeBlockCacheFill().bytes, kLargeBlockCacheBytes);
    EXPECT_FALSE(mapped(blocks[0]));
    EXPECT_TRUE(mapped(blocks[1]));

}

// A block cached longer than kLargeBlockCacheIdleSeconds is unmapped by the
// next call that takes or gives one; a younger one stays.
double g_seconds = 0;
double testClock() { return g_seconds; }

TEST_F(LargeBlockCache, IdleBlockIsUnmappedByTheNextCall) {
    qx::setLargeBlockCacheClock(&testClock);
    const size_t n = 34 * kMiB;
    const double idle = qx::kLargeBlockCacheIdleSeconds;
    const struct {
        double waited;
        bool stays;
    } cases[] = {{0, true}, {idle - 0.5, true}, {idle + 0.5, false}};
    for (const auto& c : cases) {
        releaseCachedLargeBlocks();
        g_seconds = 1000;
        unsigned char* first = take(n, false);
        unsigned char* second = take(n, false);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        giveLargeBlock(first, n, false);
        g_seconds += c.waited;
        giveLargeBlock(second, n, false);
        EXPECT_EQ(largeBlockCacheFill().blocks, c.stays ? 2u : 1u) << c.waited;
        EXPECT_EQ(mapped(first), c.stays) << c.waited;
        EXPECT_TRUE(mapped(second)) << c.waited;
    }
    qx::setLargeBlockCacheClock(nullptr);
}

TEST_F(LargeBlockCache, ImpossibleSizeGivesNull) {
    EXPECT_EQ(takeLargeBlock(static_cast<size_t>(-1) - 10, true), nullptr);
    EXPECT_EQ(takeLargeBlock(0, true), nullptr);
}

// Threads taking and giving blocks at once: no block is handed to two
// users, a zeroed one is zero, no secret survives its release.
TEST_F(LargeBlockCache, ManyThreadsAtOnce) {
    const int kThreads = 8, kRounds = 12;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &faults] {
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1);
            for (int r = 0; r < kRounds; ++r) {
                const size_t n = kFreshMappingMinimum + rng() % (16 * kMiB);
                const bool zeroed = rng() & 1, secret = rng() & 2;
                unsigned char* p = take(n, zeroed);
                if (!p) {
                    ++faults;
                    continue;
                }
                const size_t size = (n + kHugePageSize - 1) & ~(kHugePageSize - 1);
                for (size_t i = 0; i < size; i += 4093)
                    if ((i >= n || zeroed) ? p[i] != 0 : (p[i] & 0x80) != 0) {
                        ++faults;
                        break;
                    }
                // This thread's mark on every page (the high bit set for a
                // secret): intact at the end if nobody else was handed the
                // block meanwhile.
                const unsigned char mark = static_cast<unsigned char>((secret ? 0x80 : 0x40) | t);
                for (size_t i = 0; i < n; i += 4096) p[i] = mark;
                p[n - 1] = mark;
                std::this_thread::yield();
                for (size_t i = 0; i < n; i += 4096)
                    if (p[i] != mark) {
                        ++faults;
                        break;
                    }
                giveLargeBlock(p, n, secret);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_LE(largeBlockCacheFill().blocks, kLargeBlockCacheBlocks);
    EXPECT_LE(largeBlockCacheFill().bytes, kLargeBlockCacheBytes);
    // Whatever is cached now holds no byte of a secret, and a zeroed block
    // nothing at all.
    std::vector<unsigned char*> all;
    for (size_t i = 0; i < kLargeBlockCacheBlocks; ++i) {
        const bool zeroed = i % 2 == 0;
        unsigned char* p = take(kFreshMappingMinimum, zeroed);
        ASSERT_NE(p, nullptr);
        for (size_t k = 0; k < kFreshMappingMinimum; ++k)
            if (zeroed ? p[k] != 0 : (p[k] & 0x80) != 0) {
                ADD_FAILURE() << "byte " << k << " of a block taken again";
                break;
            }
        all.push_back(p);
    }
    for (unsigned char* p : all) giveLargeBlock(p, kFreshMappingMinimum, true);
}

}  // namespace
