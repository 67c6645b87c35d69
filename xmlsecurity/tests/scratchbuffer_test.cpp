// The scratch buffer of the encryption steps: content kept across growth, its
// blocks kept per thread for the next operation, wiped before they are kept,
// and the pool bounded.
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QXXMLScratchBuffer.h"

namespace {

TEST(ScratchBuffer, GrowthKeepsTheContent) {
    QXXMLScratchBuffer b;
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + ";";
        b.append(piece.data(), piece.size());
        expected += piece;
    }
    ASSERT_EQ(b.size(), expected.size());
    EXPECT_EQ(std::string(b.chars(), b.size()), expected);
    // Capacities are powers of two from 64 KB.
    EXPECT_GE(b.capacity(), b.size());
    EXPECT_EQ(b.capacity() & (b.capacity() - 1), 0u);
    EXPECT_GE(b.capacity(), 64u * 1024);
    b.setSize(3);
    EXPECT_EQ(std::string(b.chars(), b.size()), "pie");
    EXPECT_THROW(b.setSize(b.capacity() + 1), std::length_error);
}

// Growth past the size where blocks sit on huge pages keeps the content.
TEST(ScratchBuffer, GrowthIntoALargeBlockKeepsTheContent) {
    QXXMLScratchBuffer b(QXXMLScratchBuffer::Content::kPublic);
    std::vector<unsigned char> piece(1u << 20);
    for (size_t i = 0; i < 6; ++i) {
        std::memset(piece.data(), static_cast<int>('a' + i), piece.size());
        b.append(piece.data(), piece.size());
    }
    ASSERT_EQ(b.size(), 6u << 20);
    EXPECT_GE(b.capacity(), 8u << 20);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.data()[i << 20], 'a' + i) << i;
        EXPECT_EQ(b.data()[((i + 1) << 20) - 1], 'a' + i) << i;
    }
}

TEST(ScratchBuffer, BlocksComeBackWiped) {
    // A thread of its own starts with an empty pool.
    std::thread([] {
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), 0u);
        {
            QXXMLScratchBuffer secret;
            secret.reserve(100000);
            std::memset(secret.data(), 'S', 100000);
            secret.setSize(100000);
        }
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), 128u * 1024);
        QXXMLScratchBuffer again;
        again.reserve(70000);
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), 0u);  // the same block, taken
        const std::vector<unsigned char> zeros(100000, 0);
        EXPECT_EQ(std::memcmp(again.data(), zeros.data(), zeros.size()), 0);
    }).join();
}

// A public buffer (ciphertext) is kept without a wipe; the largest kept
// block goes to a buffer that asks for it, with the content it has so far,
// and a secret block is still wiped on the way.
TEST(ScratchBuffer, PublicBlocksAndTheLargestKept) {
    std::thread([] {
        {
            QXXMLScratchBuffer ciphertext(QXXMLScratchBuffer::Content::kPublic);
            ciphertext.reserve(1u << 20);
            std::memset(ciphertext.data(), 'C', 1u << 20);
            ciphertext.setSize(1u << 20);
            QXXMLScratchBuffer secret;
            secret.reserve(200000);
            std::memset(secret.data(), 'S', 200000);
            secret.setSize(200000);
        }
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), (1u << 20) + 256u * 1024);
        QXXMLScratchBuffer grows(QXXMLScratchBuffer::Content::kPublic);
        grows.append("abc", 3);
        grows.reserveLargestKept();
        EXPECT_EQ(grows.capacity(), 1u << 20);
        EXPECT_EQ(std::string(grows.chars(), grows.size()), "abc");
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), 256u * 1024 + 64u * 1024);  // its first block went back
        // Nothing larger is kept now: the buffer stays as it is.
        grows.reserveLargestKept();
        EXPECT_EQ(grows.capacity(), 1u << 20);
        EXPECT_EQ(QXXMLScratchBuffer::pooledBytes(), 256u * 1024 + 64u * 1024);
        QXXMLScratchBuffer next;
        next.reserveLargestKept();
        EXPECT_EQ(next.capacity(), 256u * 1024);
        const std::vector<unsigned char> zeros(200000, 0);
        EXPECT_EQ(std::memcmp(next.data(), zeros.data(), zeros.size()), 0);
    }).join();
}

TEST(ScratchBuffer, PoolStaysBounded) {
    std::thread([] {
        {
            std::vector<std::unique_ptr<QXXMLScratchBuffer>> many;
            for (size_t kb : {64u, 128u, 256u, 512u, 1024u, 2048u, 16384u, 32768u}) {
                many.emplace_back(new QXXMLScratchBuffer);
                many.back()->reserve(kb * 1024);
                many.back()->append("x", 1);
            }
        }
        EXPECT_LE(QXXMLScratchBuffer::pooledBytes(), QXXMLScratchBuffer::kPoolBytes);
        EXPECT_GT(QXXMLScratchBuffer::pooledBytes(), 0u);
    }).join();
}

}  // namespace
