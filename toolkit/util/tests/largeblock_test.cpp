// Large blocks: below the minimum a plain block, from it on a block on a
// 2 MiB boundary; every one usable to its last byte and released with free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
