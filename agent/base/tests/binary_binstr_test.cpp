// CBinary's bridge to the toolkit's byte strings: copies out and in, appends
// and releases, with the record shapes the toolkit hands around.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Binary.h"
#include "QXToolkit.h"

namespace {

// Builds the string by length, so 0 bytes in the content take part in comparisons.
std::string contentOf(const CBinary& b) { return b.m_pData ? std::string(b.m_pData, b.m_nLength) : std::string(); }

// The record starts with a pointer that cannot be freed and a wrong length, so the test passes
// only if both are overwritten unread.
TEST(BinaryBinstr, CopyOutHoldsContentAndTrailingZero) {
    char raw[] = {'a', 0, 'b', 'c'};
    CBinary b(raw, 4);
    BINSTR out;
    out.data = reinterpret_cast<unsigned char*>(0x1);  // a stale pointer is not freed
    out.length = 99;
    EXPECT_EQ(b.copyToBISNTR(out), 0);
    ASSERT_NE(out.data, nullptr);
    ASSERT_EQ(out.length, 4);
    EXPECT_EQ(std::memcmp(out.data, raw, 4), 0);
    // The final 0 lies beyond the counted length: 4 bytes of content, with the 0 at index 4.
    EXPECT_EQ(out.data[4], 0);
    EXPECT_NE(static_cast<void*>(out.data), static_cast<void*>(b.m_pData)) << "a copy, not the buffer's own bytes";
    // The copy belongs to the record until releaseBINSTR, which also resets the fields so that no
    // stale pointer remains.
    EXPECT_EQ(b.releaseBINSTR(out), 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0);
}

// Both kinds of empty buffer, without data and with a bare one-byte allocation, must give a null
// record; the preset length of 5 shows that the length is reset too.
TEST(BinaryBinstr, CopyOutOfEmptyBuffers) {
    CBinary none;
    CBinary zeroLength;
    zeroLength = const_cast<char*>("");  // one-byte allocation, length 0
    for (CBinary* b : {&none, &zeroLength}) {
        BINSTR out;
        out.data = nullptr;
        out.length = 5;
        EXPECT_EQ(b->copyToBISNTR(out), 0);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0);
    }
}

TEST(BinaryBinstr, AssignFromRecord) {
    unsigned char bytes[] = {1, 0, 2};
    BINSTR bin;
    bin.data = bytes;
    bin.length = 3;
    CBinary b(const_cast<char*>("old"), 3);
    b = bin;
    // The explicit 3 is needed because the literal holds a 0 byte.
    EXPECT_EQ(contentOf(b), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(b.m_pData[3], 0);

    bin.length = 0;  // data set, length 0: a one-byte allocation, length 0
    b = bin;
    EXPECT_NE(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
    EXPECT_TRUE(b.isEmpty());

    // Null data decides: the length of 7 beside it must be neither used nor kept.
    bin.data = nullptr;
    bin.length = 7;
    b = bin;
    EXPECT_EQ(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
}

TEST(BinaryBinstr, AppendRecord) {
    unsigned char bytes[] = {'x', 'y'};
    BINSTR bin;
    bin.data = bytes;
    bin.length = 2;
    CBinary b(const_cast<char*>("ab"), 2);
    b += bin;
    EXPECT_EQ(contentOf(b), "abxy");
    CBinary empty;
    empty += bin;
    EXPECT_EQ(contentOf(empty), "xy");
    // The length is still 2 here, so the append has to test the pointer before copying.
    bin.data = nullptr;
    b += bin;
    EXPECT_EQ(contentOf(b), "abxy");
}

TEST(BinaryBinstr, RoundTripThroughToolkitRecord) {
    std::string big(100000, '\0');
    // As 7 is odd, i * 7 runs through all 256 byte values in every 256 steps, so the content has 0
    // bytes and high bytes throughout.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    CBinary b(&big[0], static_cast<int>(big.size()));
    BINSTR out;
    ASSERT_EQ(b.copyToBISNTR(out), 0);
    CBinary back;
    back = out;
    EXPECT_TRUE(back == b);
    b.releaseBINSTR(out);
    EXPECT_EQ(out.data, nullptr);
}

}  // namespace
