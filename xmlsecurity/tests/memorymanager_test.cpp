// The parser's memory manager: blocks are wiped when released, large ones are
// reused, the cache stays within its bound and is freed on request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "QXXMLMemoryManager.h"

namespace {

TEST(MemoryManager, ReleasedLargeBlockComesBackWiped) {
    QXXMLMemoryManager& m = QXXMLMemoryManager::instance();
    const size_t size = QXXMLMemoryManager::kCachedMinimum + 123;
    auto* p = static_cast<unsigned char*>(m.allocate(size));
    std::memset(p, 0xA5, size);
    m.deallocate(p);
    auto* q = static_cast<unsigned char*>(m.allocate(size));
    EXPECT_EQ(q, p);  // reused, not returned to the system
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(q[i], 0) << i;
    m.deallocate(q);
}

// A block of many megabytes (a document's large text) comes from the large
// block allocator: usable to its end, wiped when released.
TEST(MemoryManager, HugeBlockIsUsableAndComesBackWiped) {
    QXXMLMemoryManager& m = QXXMLMemoryManager::instance();
    const size_t size = (6u << 20) + 77;
    auto* p = static_cast<unsigned char*>(m.allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    std::memset(p, 0xC3, size);
    m.deallocate(p);
    auto* q = static_cast<unsigned char*>(m.allocate(size));
    EXPECT_EQ(q, p);
    for (size_t i = 0; i < size; i += 4093) ASSERT_EQ(q[i], 0) << i;
    EXPECT_EQ(q[size - 1], 0);
    m.deallocate(q);
    m.releaseCache();
}

TEST(MemoryManager, SmallBlocksAreAlignedAndUsable) {
    QXXMLMemoryManager& m = QXXMLMemoryManager::instance();
    for (size_t size : {1u, 7u, 64u, 1000u}) {
        void* p = m.allocate(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        std::memset(p, 1, size);
        m.deallocate(p);
    }
    m.deallocate(nullptr);
}

TEST(MemoryManager, CacheIsBounded) {
    QXXMLMemoryManager& m = QXXMLMemoryManager::instance();
    const size_t size = 1u << 20;
    std::vector<void*> blocks;
    for (size_t i = 0; i < QXXMLMemoryManager::kCacheLimit / size + 8; ++i) blocks.push_back(m.allocate(size));
    for (void* p : blocks) m.deallocate(p);
    EXPECT_LE(m.cachedBytes(), QXXMLMemoryManager::kCacheLimit);
    EXPECT_GE(m.cachedBytes(), QXXMLMemoryManager::kCacheLimit - size);
}

// What the library's unload does last: the kept blocks go, and the manager
// still serves afterwards.
TEST(MemoryManager, ReleaseCacheFreesTheKeptBlocks) {
    QXXMLMemoryManager& m = QXXMLMemoryManager::instance();
    const size_t size = QXXMLMemoryManager::kCachedMinimum * 2;
    m.deallocate(m.allocate(size));
    ASSERT_GE(m.cachedBytes(), size);
    m.releaseCache();
    EXPECT_EQ(m.cachedBytes(), 0u);
    void* p = m.allocate(size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, size);
    m.deallocate(p);
    m.releaseCache();
    EXPECT_EQ(m.cachedBytes(), 0u);
}

}  // namespace
