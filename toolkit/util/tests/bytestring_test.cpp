/*
 * Pins down the behaviour of ByteString that callers can lean on: lengths and error codes at the
 * edges of each range, sources that overlap the target, hex and printf-style text, and when
 * released bytes are wiped. Further cases cover the error chain text and the reuse of large
 * buffers. The wiping tests save the raw buffer pointer, call empty() and then read through that
 * pointer, which works because an emptied string keeps its buffer. The last test depends on a
 * block cache that outlives single strings, so it clears that cache before counting blocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ByteString.h"
#include "ErrorInfo.h"
#include "ULargeBlock.h"

using B514Q::ByteString;

namespace {

// The length is passed explicitly, so zero bytes inside the content take part in the comparisons.
std::string bytes(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength()));
}

ByteString fromStd(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), static_cast<long>(s.size()));
}

}  // namespace

// A string that has had no buffer equals a null pointer as well as "". The next test shows that an
// emptied one, which still owns a buffer, does not equal null.
TEST(ByteString, DefaultIsEmptyAndUsesSharedEmptyText) {
    ByteString s;
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(reinterpret_cast<char*>(s.getBuffer()), B514Q::g_pszEmptyData);
    EXPECT_EQ(static_cast<char*>(s), B514Q::g_pszEmptyData);
    EXPECT_EQ(static_cast<unsigned char*>(s), reinterpret_cast<unsigned char*>(B514Q::g_pszEmptyData));
    EXPECT_TRUE(s == "");
    EXPECT_TRUE(s == static_cast<const char*>(nullptr));
    EXPECT_EQ(s.getErrorCode(), 0);
}

TEST(ByteString, EmptyKeepsBufferAndCapacity) {
    ByteString s;
    ASSERT_EQ(s.setBuffer("abcde", 5), 0);
    unsigned char* own = s.getBuffer();
    s.empty();
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getBuffer(), own);
    // The char* conversion yields the shared empty text although getBuffer still returns the
    // string's own memory, so the two may differ for an empty string.
    EXPECT_EQ(static_cast<char*>(s), B514Q::g_pszEmptyData);
    EXPECT_FALSE(s == static_cast<const char*>(nullptr));
    EXPECT_EQ(own[0], 0) << "emptied bytes are wiped";
}

TEST(ByteString, DirectBufferUse) {
    ByteString s;
    // The order for direct writing is to reserve room, fill the buffer, then set the length;
    // setLength also puts the zero byte after the content.
    ASSERT_EQ(s.setBuffSize(10), 0);
    std::memcpy(s.getBuffer(), "xyz", 3);
    ASSERT_EQ(s.setLength(3), 0);
    EXPECT_EQ(bytes(s), "xyz");
    EXPECT_EQ(s.getBuffer()[3], 0);
    // Eleven exceeds the ten bytes reserved, so the call reports 1 and the length stays 3.
    EXPECT_EQ(s.setLength(11), 1);
    EXPECT_EQ(s.getLength(), 3);
    // setBuffSize with enough capacity empties, keeps the buffer
    unsigned char* own = s.getBuffer();
    ASSERT_EQ(s.setBuffSize(4), 0);
    EXPECT_EQ(s.getBuffer(), own);
    EXPECT_EQ(s.getLength(), 0);
}

TEST(ByteString, SetSubBuff) {
    ByteString s;
    const unsigned char ab[] = {'a', 'b'};
    EXPECT_EQ(s.setSubBuff(0, ab, 2), 2) << "no buffer";
    s.setBuffSize(4);
    // Writing two bytes at offset 2 moves the length to 4, and the skipped bytes 0 and 1 read as
    // zero.
    EXPECT_EQ(s.setSubBuff(2, ab, 2), 0);
    EXPECT_EQ(s.getLength(), 4);
    EXPECT_EQ(s.getBuffer()[0], 0);
    // Offset 3 plus 2 bytes ends at 5, beyond the capacity of 4.
    EXPECT_EQ(s.setSubBuff(3, ab, 2), 1);
    EXPECT_EQ(s.setSubBuff(0, ab, 2), 0);
    EXPECT_EQ(s.getLength(), 4) << "a smaller end keeps the length";
    EXPECT_EQ(bytes(s), std::string("abab"));
    EXPECT_EQ(s.setSubBuff(0, nullptr, 2), 0);
}

TEST(ByteString, GetSubRanges) {
    // For "abc", position 3 is out of range even with length 0, and 1 + 3 = 4 runs past the end. A
    // negative length at a valid position gives an empty result without an error.
    struct Case {
        long pos, len;
        const char* want;
        int err;
    } cases[] = {
        {0, 0, "", 0}, {0, 3, "abc", 0}, {1, 2, "bc", 0}, {3, 0, "", 1}, {1, 3, "", 1}, {-1, 1, "", 1}, {2, -1, "", 0},
    };
    for (const auto& c : cases) {
        // The error code is read from the source string, not from the result, so each case gets a
        // fresh source.
        ByteString s("abc");
        ByteString r = s.getSub(c.pos, c.len);
        EXPECT_EQ(bytes(r), c.want) << c.pos << "," << c.len;
        EXPECT_EQ(s.getErrorCode(), c.err) << c.pos << "," << c.len;
    }
    ByteString e;
    e.getSub(0, 0);
    EXPECT_EQ(e.getErrorCode(), 1);
}

TEST(ByteString, HexDecoding) {
    // A last unpaired digit is dropped, a pair that is not hex becomes one zero byte without an
    // error, and a single digit is too short and gives 3.
    struct Case {
        const char* in;
        std::string want;
        int err;
    } cases[] = {
        {"0a1B", std::string("\x0a\x1b", 2), 0},
        {"0a1", std::string("\x0a", 1), 0},
        {"zz", std::string("\x00", 1), 0},
        {"a", "", 3},
        {"FFff00", std::string("\xff\xff\x00", 3), 0},
    };
    for (const auto& c : cases) {
        ByteString s(c.in);
        ByteString r = s.str2bin();
        EXPECT_EQ(bytes(r), c.want) << c.in;
        EXPECT_EQ(s.getErrorCode(), c.err) << c.in;
    }
    ByteString self("c0ffee");
    EXPECT_EQ(self.self_str2bin(), 0);
    EXPECT_EQ(bytes(self), std::string("\xc0\xff\xee", 3));
    // A failed decoding in place must leave the original text untouched.
    ByteString one("7");
    EXPECT_EQ(one.self_str2bin(), 3);
    EXPECT_EQ(bytes(one), "7");
}

TEST(ByteString, HexEncoding) {
    ByteString b = fromStd(std::string("\x00\xff", 2));
    EXPECT_EQ(bytes(b.bin2str()), "00ff");
    EXPECT_EQ(bytes(b.bin2str(0, 0)), "00FF");
    ByteString d = fromStd(std::string("\x01\x02\x03\x04", 4));
    // Both arguments count hex digits, not bytes: a space after every 2 digits and a line break
    // after every 4. After the second byte both fall due, hence the space before the line break,
    // and nothing follows the last byte.
    EXPECT_EQ(bytes(d.bin2str(2, 4)), "01 02 \n03 04");
    EXPECT_EQ(bytes(d.bin2str(4, 0)), "0102 0304");
    EXPECT_EQ(bytes(d.bin2str(0, 2)), "01\n02\n03\n04");
    ByteString e;
    EXPECT_EQ(e.bin2str().getLength(), 0);
}

TEST(ByteString, Format2KLimit) {
    // 4095 characters and the terminator fill 4096 bytes, so 4096 characters are one too many: the
    // call returns 4 and the old text stays.
    std::string max(4095, 'x'), over(4096, 'y');
    ByteString s("keep");
    EXPECT_EQ(s.format2K("%s", max.c_str()), 0);
    EXPECT_EQ(s.getLength(), 4095);
    s = "keep";
    EXPECT_EQ(s.format2K("%s", over.c_str()), 4);
    EXPECT_EQ(bytes(s), "keep");
    EXPECT_EQ(s.format2K("%d-%s", 42, "z"), 0);
    EXPECT_EQ(bytes(s), "42-z");
}

TEST(ByteString, AppendingAndAssignment) {
    ByteString s("ab");
    s += '\0';
    EXPECT_EQ(s.getLength(), 3);
    s = "xy";
    // Source and target are the same string, so growing the buffer must not lose the bytes still
    // to be appended.
    s += s;
    EXPECT_EQ(bytes(s), "xyxy");
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_EQ(bytes(s), "xyxy");
    ByteString a("a"), b("b");
    EXPECT_EQ(bytes(a + b), "ab");
    EXPECT_EQ(bytes(a + "cd"), "acd");
    s = 'q';
    EXPECT_EQ(bytes(s), "q");
    // Assigning a zero character makes a string of one byte, not an empty one.
    s = '\0';
    EXPECT_EQ(s.getLength(), 1);
    // assigning the string's own text
    ByteString t("hello");
    t = static_cast<const char*>(t);
    EXPECT_EQ(bytes(t), "hello");
    t = t;
    EXPECT_EQ(bytes(t), "hello");
}

TEST(ByteString, SetBufferFromOwnBufferKeepsData) {
    ByteString s("hello world");
    // The source starts at the 'w', index 6 of the very buffer being overwritten, so the bytes
    // have to survive the overlap.
    s.setBuffer(s.getBuffer() + 6, 5);
    EXPECT_EQ(bytes(s), "world");
    s.setBuffer(s.getBuffer(), s.getLength());
    EXPECT_EQ(bytes(s), "world");
}

TEST(ByteString, ComparisonAndFind) {
    ByteString a("abc"), b("abc"), c("abd"), e1, e2;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(e1 == e2);
    const ByteString& ca = a;
    EXPECT_TRUE(B514Q::operator==(ca, b));
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a != "ab");
    EXPECT_EQ(a.find("bc"), 1);
    // An empty or null pattern counts as not found, unlike strstr, which finds an empty pattern at
    // the start.
    EXPECT_EQ(a.find(""), -1);
    EXPECT_EQ(a.find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(a.find("abcd"), -1);
    EXPECT_EQ(a.find("x"), -1);
}

TEST(ByteString, GetAtSetAt) {
    ByteString s("ab");
    unsigned char c = 0;
    EXPECT_EQ(s.getAt(1, &c), 0);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(s.getAt(2, &c), 1);
    EXPECT_EQ(s.getAt(-1, &c), 1);
    EXPECT_EQ(s.setAt(0, 'z'), 0);
    EXPECT_EQ(s.setAt(2, 'z'), 1);
    EXPECT_EQ(bytes(s), "zb");
}

TEST(ErrorInfo, BaseNames) {
    // Both kinds of slash separate folders, and a path ending in one has an empty base name. A
    // slash in the first position is kept as part of the name.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"a/b/c.cpp", "c.cpp"}, {"c.cpp", "c.cpp"}, {"a/b/", ""}, {"/c.cpp", "/c.cpp"},
        {"a\\b\\c.cpp", "c.cpp"}, {"x", "x"},       {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(B514Q::errorInfoBaseName(c.path), c.want) << c.path;
}

TEST(ErrorInfo, ChainFormat) {
    ByteString chain;
    B514Q::setErrorInfoChain(chain, "src/x/File.cpp", 12, "Cls", "fn", "m_x", 4096, nullptr);
    EXPECT_EQ(bytes(chain), "[File.cpp:12]Cls::fn-m_x(4096)");
    // The chain is both the target and the tail here, so its old text must be read before it is
    // replaced; the newest entry goes in front.
    B514Q::setErrorInfoChain(chain, "Outer.cpp", 3, "Out", "go", "this", 1, chain);
    EXPECT_EQ(bytes(chain), "[Outer.cpp:3]Out::go-this(1),[File.cpp:12]Cls::fn-m_x(4096)");
    B514Q::setErrorInfoChain(chain, "M.cpp", 1, "M", "f", "p", 2, "The memory allocation is failed.");
    EXPECT_EQ(bytes(chain), "[M.cpp:1]M::f-p(2),The memory allocation is failed.");
}

// A buffer sized for public content keeps its bytes when emptied (it is not
// wiped on release either); once anything else writes into it, the string
// is an ordinary one again and is wiped as every other.
namespace {

struct PublicCase {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which keeps the table a
    // simple constant array.
    void (*change)(ByteString&);  // null: the public content as received
    bool wiped;
};

const PublicCase kPublicCases[] = {
    {"AsReceived", nullptr, false},
    {"ByteSet", [](ByteString& s) { s.setAt(0, 'X'); }, true},
    {"Appended", [](ByteString& s) { s += "k"; }, true},
    {"SubBuffer", [](ByteString& s) { s.setSubBuff(1, reinterpret_cast<const unsigned char*>("k"), 1); }, true},
    {"Reassigned", [](ByteString& s) { s.setBuffer("secret", 6); }, true},
    {"EmptiedAndRefilled",
     [](ByteString& s) {
         // Emptying alone does not end the public state for good reason to trust it later: the new
         // content stored next has to be wiped.
         s.empty();
         s.setBuffer("secret", 6);
     },
     true},
};

class PublicContent : public ::testing::TestWithParam<PublicCase> {};

}  // namespace

TEST_P(PublicContent, WipedOnlyWhenNoLongerPublic) {
    ByteString s;
    ASSERT_EQ(s.setPublicBuffSize(64), 0);
    EXPECT_EQ(s.getLength(), 0);
    // The literal holds 8 characters, and its terminating zero makes the ninth byte, so the
    // content has a zero byte in it too.
    std::memcpy(s.getBuffer(), "0\x82public", 9);
    ASSERT_EQ(s.setLength(9), 0);
    EXPECT_EQ(bytes(s), std::string("0\x82public", 9));
    if (GetParam().change) GetParam().change(s);
    unsigned char* own = s.getBuffer();
    long length = s.getLength();
    ASSERT_GT(length, 0);
    // The first byte is saved before emptying. It is nonzero in every case of the table, so wiped
    // and kept content can be told apart.
    unsigned char first = own[0];
    s.empty();
    ASSERT_EQ(s.getBuffer(), own);
    if (GetParam().wiped)
        EXPECT_EQ(own[0], 0);
    else
        EXPECT_EQ(own[0], first);
}

// The suffix of each test name comes from the name field, which must be unique and free of blanks
// for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Table, PublicContent, ::testing::ValuesIn(kPublicCases),
                         [](const ::testing::TestParamInfo<PublicCase>& i) { return std::string(i.param.name); });

TEST(ByteString, PublicMarkTravelsWithSwap) {
    ByteString pub, secret;
    ASSERT_EQ(pub.setPublicBuffSize(8), 0);
    std::memcpy(pub.getBuffer(), "cert", 4);
    ASSERT_EQ(pub.setLength(4), 0);
    ASSERT_EQ(secret.setBuffer("key!", 4), 0);
    // After the swap the variable named secret holds "cert" with its public mark, and pub holds
    // "key!". Emptying both shows that the mark follows the buffer, not the variable.
    pub.swap(secret);
    unsigned char* wasPublic = secret.getBuffer();
    unsigned char* wasSecret = pub.getBuffer();
    secret.empty();
    pub.empty();
    EXPECT_EQ(wasPublic[0], 'c');
    EXPECT_EQ(wasSecret[0], 0);
}

// A raw buffer is an ordinary one but for its first content: wiped when
// emptied, and it may be sized again.
TEST(ByteString, RawBufferIsWipedAsAnyOther) {
    ByteString s;
    ASSERT_EQ(s.setRawBuffSize(16), 0);
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getBuffSize(), 16);
    // The text is exactly 16 bytes, so it fills the whole reported size, and setLength(16) is
    // still accepted.
    std::memcpy(s.getBuffer(), "secret key bytes", 16);
    ASSERT_EQ(s.setLength(16), 0);
    EXPECT_EQ(bytes(s), "secret key bytes");
    unsigned char* own = s.getBuffer();
    s.empty();
    EXPECT_EQ(own[0], 0);
    EXPECT_EQ(s.setRawBuffSize(-1), 0);
    EXPECT_EQ(s.getBuffSize(), 0);
    EXPECT_EQ(s.getLength(), 0);
}

// Buffers from the size the allocator maps afresh on are large blocks: on
// both sides of that size each form of making one holds its content to the
// last byte, zeroed where the form zeroes.
TEST(ByteString, LargeBuffersAtTheBlockMinimum) {
    const long edge = static_cast<long>(B514Q::kFreshMappingMinimum);
    // A buffer has one more byte than its content for the final zero. So edge - 1 needs exactly
    // edge bytes and edge - 2 stays one below, while the last size ends off a huge page boundary.
    const long sizes[] = {edge - 2, edge - 1, edge, edge + static_cast<long>(B514Q::kHugePageSize) + 7};
    for (long n : sizes) {
        ByteString zeroed;
        ASSERT_EQ(zeroed.setBuffSize(n), 0) << n;
        const unsigned char* z = zeroed.getBuffer();
        EXPECT_EQ(z[0], 0) << n;
        EXPECT_EQ(z[n - 1], 0) << n;
        EXPECT_EQ(z[n], 0) << n;
        ByteString raw;
        ASSERT_EQ(raw.setRawBuffSize(n), 0) << n;
        std::memset(raw.getBuffer(), 0xA5, static_cast<size_t>(n));
        ASSERT_EQ(raw.setLength(n), 0);
        EXPECT_EQ(raw.getBuffer()[n], 0) << n;
        ByteString copy(raw);
        ASSERT_EQ(copy.getLength(), n);
        EXPECT_EQ(copy, raw);
        // Appending doubles the length and so forces growth; the last byte shows that the copy
        // reached the end.
        copy += raw;
        ASSERT_EQ(copy.getLength(), 2 * n);
        EXPECT_EQ(copy.getBuffer()[2 * n - 1], 0xA5);
    }
}

// A released large buffer goes to the cache of blocks and is handed to the
// next buffer of about its size: never with its former content where that
// was a secret, never with any content where the new one is to be zeroed.
// Buffers below the large size stay the C allocator's.
namespace {

// The first of the n + 1 bytes of s's buffer that is `value` (or not, as
// `equal` asks), or n + 1.
long firstByte(const ByteString& s, long n, unsigned char value, bool equal) {
    const unsigned char* p = s.getBuffer();
    // The bound includes index n, so the zero byte after the content is examined as well.
    for (long i = 0; i <= n; ++i)
        if ((p[i] == value) == equal) return i;
    return n + 1;
}

TEST(ByteString, LargeBufferReusedWithoutItsContent) {
    const long edge = static_cast<long>(B514Q::kFreshMappingMinimum);
    const long n = edge + 3 * static_cast<long>(B514Q::kHugePageSize) + 11;
    // Blocks left by earlier tests would upset the counts and the address comparisons below.
    qx::releaseCachedLargeBlocks();
    {
        ByteString below;
        ASSERT_EQ(below.setBuffSize(edge - 2), 0);
    }
    EXPECT_EQ(qx::largeBlockCacheFill().blocks, 0u);

    const unsigned char* former = nullptr;
    {
        std::vector<unsigned char> secret(static_cast<size_t>(n), 0xA5);
        ByteString s(secret.data(), n);
        // The address is kept only to compare with later buffers; the block itself goes to the
        // cache when this scope ends.
        former = s.getBuffer();
    }
    EXPECT_EQ(qx::largeBlockCacheFill().blocks, 1u);
    {
        ByteString raw;
        ASSERT_EQ(raw.setRawBuffSize(n - 5), 0);
        EXPECT_EQ(raw.getBuffer(), former);
        // The search covers n - 4 bytes, the content and its final zero, and returning n - 4 means
        // that no 0xA5 was found.
        EXPECT_EQ(firstByte(raw, n - 5, 0xA5, true), n - 4);
        // Public content, left as it is on release...
        ASSERT_EQ(raw.setPublicBuffSize(n), 0);
        std::memset(raw.getBuffer(), 0x5A, static_cast<size_t>(n));
        ASSERT_EQ(raw.setLength(n), 0);
    }
    // ...is not in a zeroed buffer.
    ByteString zeroed;
    ASSERT_EQ(zeroed.setBuffSize(n), 0);
    // The same address proves that the block was reused, so the zeros found next come from
    // clearing it and not from fresh memory.
    EXPECT_EQ(zeroed.getBuffer(), former);
    EXPECT_EQ(firstByte(zeroed, n, 0, false), n + 1);
    qx::releaseCachedLargeBlocks();
}

}  // namespace
