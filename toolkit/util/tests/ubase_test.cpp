// Base64 and Base10 conversions: RFC 4648 vectors, the openssl command line as
// a peer in both directions, the strict decoder's refusals, the buffer routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "UBase.h"
#include "ByteStringHex.h"

using B514Q::ByteString;

namespace {

// These two overloads and str() let the tests write their inputs and expectations as ordinary
// strings and vectors while the converters see only ByteString.
ByteString bs(const std::string& s) { return qxtest::bsText(s); }
ByteString bs(const std::vector<uint8_t>& v) { return qxtest::bsOf(v); }
// The length is passed explicitly, so a zero byte in the content does not cut the string short and
// a comparison covers every byte.
std::string str(const ByteString& b) { return std::string(reinterpret_cast<const char*>(b.getBuffer()), static_cast<size_t>(b.getLength())); }

// RFC 4648, section 10.
struct Rfc4648Case {
    const char* plain;
    const char* text;
};
// The rows run from 0 to 6 bytes, so each remainder modulo 3 occurs: 4 bytes leave one over and
// end in "==", 5 leave two over and end in "=".
const Rfc4648Case kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    // further cases named for this converter
    {"abc", "YWJj"},  {"ab", "YWI="},        {"a", "YQ=="},
};

TEST(UBase, Rfc4648VectorsBothWays) {
    for (const auto& c : kRfc4648) {
        SCOPED_TRACE(c.plain);
        // Both outputs start with old content, so a converter that appended instead of replacing
        // would fail, even on the empty row.
        ByteString out("stale");
        ASSERT_EQ(0, UBase::base64Encode(bs(c.plain), &out));
        EXPECT_EQ(c.text, str(out));
        ByteString back("stale");
        ASSERT_EQ(0, UBase::base64Decode(bs(c.text), &back));
        EXPECT_EQ(c.plain, str(back));
    }
}

// 256 bytes are 85 groups of three and one byte over, so the text also ends in padding, which is
// why '=' is accepted below.
TEST(UBase, FullAlphabetAndAllByteValues) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    ByteString text;
    ASSERT_EQ(0, UBase::base64Encode(bs(all), &text));
    // The first 48 bytes 00..2F give the alphabet's indices 0, 0, 4, 3 ...; the
    // whole text must contain only alphabet characters.
    for (long i = 0; i < text.getLength(); ++i) {
        // Kept unsigned because isalnum is undefined for negative values other than EOF.
        unsigned char ch = text.getBuffer()[i];
        EXPECT_TRUE(isalnum(ch) || ch == '+' || ch == '/' || ch == '=') << i;
    }
    ByteString back;
    ASSERT_EQ(0, UBase::base64Decode(text, &back));
    EXPECT_EQ(all, std::vector<uint8_t>(back.getBuffer(), back.getBuffer() + back.getLength()));
    // 0xFB 0xFF gives "+/8=": both of the two special characters.
    ByteString sp;
    // The bits split into 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60, which
    // are '+', '/' and '8'; one '=' completes the group.
    ASSERT_EQ(0, UBase::base64Encode(bs(std::vector<uint8_t>{0xFB, 0xFF}), &sp));
    EXPECT_EQ("+/8=", str(sp));
}

TEST(UBase, DecoderRefusals) {
    struct Case {
        const char* text;
        int rc;
        // Null in the refused rows, so it may be read only in the branch for rc 0.
        const char* plain;  // for rc 0
    };
    // In "YR==" Y is 24 (011000) and R is 17 (010001); the byte takes all of Y and the top two
    // bits of R, 01100001 or 'a', and the remaining 0001 is dropped.
    const Case cases[] = {
        {"YQ==", 0, "a"},
        {"YR==", 0, "a"},          // spare low bits ignored
        {"YWI=", 0, "ab"},
        {"YQ=", 1, nullptr},       // length 3
        {"YQ", 1, nullptr},        // length 2
        {"YQ==YQ==", 1, nullptr},  // '=' inside
        {"YWJj\nYWJj", 1, nullptr},
        {"YWJjYWJ\n", 1, nullptr},
        {"YW Jj", 1, nullptr},
        {"YWJ jYWJj", 1, nullptr},
        {"====", 1, nullptr},
        {"A===", 1, nullptr},
        {"Y=Q=", 1, nullptr},
        {"-_-_", 1, nullptr},      // URL-safe alphabet
        {"YWJ\x80", 1, nullptr},
        {"YWJ\t", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ByteString out("keep");
        EXPECT_EQ(c.rc, UBase::base64Decode(bs(c.text), &out));
        if (c.rc == 0)
            EXPECT_EQ(c.plain, str(out));
        else
            EXPECT_EQ("keep", str(out)) << "failure must leave out unchanged";
    }
    // a zero byte inside the text is not an alphabet character either
    ByteString zero(reinterpret_cast<const unsigned char*>("YW\0j"), 4);
    ByteString out("keep");
    // Four bytes are a valid length, so the refusal must come from the zero byte itself.
    EXPECT_EQ(1, UBase::base64Decode(zero, &out));
    EXPECT_EQ("keep", str(out));
}

TEST(UBase, EmptyInputGivesEmptyOutput) {
    ByteString out("old");
    // Empty input is a success that clears the output, unlike a refusal, which leaves the old
    // content in place.
    EXPECT_EQ(0, UBase::base64Encode(ByteString(), &out));
    EXPECT_EQ(0, out.getLength());
    out = "old";
    EXPECT_EQ(0, UBase::base64Decode(ByteString(), &out));
    EXPECT_EQ(0, out.getLength());
}

TEST(UBase, InPlaceConversion) {
    ByteString s("foobar");
    // Source and destination are the same object, so the input must be fully read before the
    // result replaces it; here 6 bytes grow to 8 and then shrink again.
    ASSERT_EQ(0, UBase::base64Encode(s, &s));
    EXPECT_EQ("Zm9vYmFy", str(s));
    ASSERT_EQ(0, UBase::base64Decode(s, &s));
    EXPECT_EQ("foobar", str(s));
}

TEST(UBase, OpensslPeerBothWays) {
    qxtest::TempDir dir;
    // 1, 2 and 3 give the three padding forms; 47, 48 and 49 lie around the 48 bytes that fill one
    // 64-character line of openssl's output.
    for (size_t n : {1u, 2u, 3u, 47u, 48u, 49u, 1000u, 4097u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data = qxtest::testBytes(n, static_cast<uint32_t>(n));
        std::string bin = dir.file("d.bin");
        qxtest::writeFile(bin, data);

        // what openssl writes as one line, we read
        std::string theirs;
        // With -A openssl writes no line breaks, so its output can go to the strict decoder and be
        // compared with ours unchanged.
        ASSERT_EQ(0, qxtest::runCommand("openssl base64 -A -in " + qxtest::shq(bin), &theirs));
        ByteString back;
        ASSERT_EQ(0, UBase::base64Decode(bs(theirs), &back));
        EXPECT_EQ(data, std::vector<uint8_t>(back.getBuffer(), back.getBuffer() + back.getLength()));

        // what we write, openssl reads, and it is the same text
        ByteString ours;
        ASSERT_EQ(0, UBase::base64Encode(bs(data), &ours));
        EXPECT_EQ(theirs, str(ours));
        std::string txt = dir.file("d.b64");
        qxtest::writeFile(txt, str(ours));
        ASSERT_EQ(0, qxtest::runCommand("openssl base64 -d -A -in " + qxtest::shq(txt) + " -out " +
                                        qxtest::shq(dir.file("d.out"))));
        EXPECT_EQ(data, qxtest::readFile(dir.file("d.out")));

        // openssl's wrapped form is refused as it stands (strict decoder)
        if (n > 48) {
            // 49 bytes make 68 characters, which openssl breaks after 64, so a newline stands
            // inside the text as well as at its end.
            std::string wrapped;
            ASSERT_EQ(0, qxtest::runCommand("openssl base64 -in " + qxtest::shq(bin), &wrapped));
            ByteString keep("keep");
            EXPECT_EQ(1, UBase::base64Decode(bs(wrapped), &keep));
        }
    }
}

TEST(UBase, Base10) {
    struct Case {
        const char* in;
        // One digit for each 6-bit value v, equal to (v + 1) mod 10 in these rows: 24 gives 5, 9
        // gives 0. A short last group is filled with zero bits and still yields four digits, with
        // no padding character.
        const char* digits;
    };
    // abc: 6-bit values 24, 22, 9, 35 -> 5, 3, 0, 6
    const Case cases[] = {
        {"abc", "5306"}, {"", ""},
        // a: 011000 01|0000 000000 000000 -> 24, 16, 0, 0 -> 5, 7, 1, 1
        {"a", "5711"},
        // ab: 24, 22, 8, 0 -> 5, 3, 9, 1
        {"ab", "5391"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ByteString out("old");
        UBase::base10(bs(c.in), &out);
        EXPECT_EQ(c.digits, str(out));
    }
    // value 63 gives 4, value 9 gives 0
    ByteString out;
    UBase::base10(bs(std::vector<uint8_t>{0xFF, 0xFF, 0xFF}), &out);
    EXPECT_EQ("4444", str(out));
    for (size_t n = 0; n < 10; ++n) {
        UBase::base10(bs(qxtest::testBytes(n, 7)), &out);
        // The division rounds up to whole groups: 4 bytes give 2 groups and 8 digits, 0 bytes give
        // none.
        EXPECT_EQ(static_cast<long>((n + 2) / 3 * 4), out.getLength());
    }
}

TEST(UBase, BufferRoutines) {
    MemPool* pool = nullptr;
    ASSERT_EQ(0, U_MemPoolCreate(&pool));
    unsigned char data[] = "foob";
    ITEM in = {data, 4};
    ITEM out = {nullptr, 0};
    ASSERT_EQ(0, U_Base64Encode(&in, &out, pool));
    EXPECT_EQ(9u, out.len);  // 8 characters and the terminator
    EXPECT_STREQ("Zm9vYg==", reinterpret_cast<char*>(out.data));

    // The length is 8 and not out.len, because the terminator counted there is not part of the
    // Base64 text.
    ITEM txt = {out.data, 8};
    // A junk pointer and length show that the decoder sets both fields itself; the address must
    // never be read or freed.
    ITEM bin = {reinterpret_cast<unsigned char*>(1), 99};
    ASSERT_EQ(0, U_Base64Decode(&txt, &bin, pool));
    ASSERT_EQ(4u, bin.len);
    EXPECT_EQ(0, std::memcmp(bin.data, "foob", 4));

    ITEM empty = {nullptr, 0};
    bin = {reinterpret_cast<unsigned char*>(1), 99};
    EXPECT_EQ(0, U_Base64Decode(&empty, &bin, pool));
    EXPECT_EQ(nullptr, bin.data);
    EXPECT_EQ(0u, bin.len);
    EXPECT_EQ(0, U_Base64Encode(&empty, &bin, pool));
    EXPECT_EQ(nullptr, bin.data);

    // padding alone or a stray '=' never underflows the decoded length
    for (const char* bad : {"=", "==", "A=", "Y===", "Zm9v=Yg="}) {
        SCOPED_TRACE(bad);
        // The first three texts have a length that is not a multiple of four; "Y===" and
        // "Zm9v=Yg=" have a valid one, so there the position of '=' must cause the refusal.
        ITEM t = {reinterpret_cast<unsigned char*>(const_cast<char*>(bad)), static_cast<uint32_t>(std::strlen(bad))};
        EXPECT_EQ(1, U_Base64Decode(&t, &bin, pool));
    }

    // more entries than the first allocation of the entry array
    for (int i = 0; i < 25; ++i) {
        unsigned char* p = nullptr;
        // The first round asks for 0 bytes and still expects a pointer that is not null.
        ASSERT_EQ(0, U_MemPoolMalloc(pool, static_cast<uint32_t>(i), &p));
        ASSERT_NE(nullptr, p);
        p[0] = 0xAA;
    }
    EXPECT_GE(pool->capacity, pool->count);
    // Reset empties the pool but leaves it allocated, so it still has to be destroyed. Pointers
    // obtained from it are not used after this point.
    U_MemPoolReset(pool, 1);
    EXPECT_EQ(0u, pool->count);
    EXPECT_EQ(0, U_MemPoolZeroAndDestroy(&pool));
    EXPECT_EQ(nullptr, pool);
    // The first call set the pointer to null, and destroying a null pool counts as success.
    EXPECT_EQ(0, U_MemPoolZeroAndDestroy(&pool));
}

TEST(UBase, DecodeIntoCallersBuffer) {
    unsigned char room[8];
    std::memset(room, 0x55, sizeof room);
    unsigned char text[] = "Zm9vYmFy";
    ITEM in = {text, 8};
    // On entry len is the room available; on success it becomes the number of bytes decoded.
    ITEM out = {room, 5};
    EXPECT_EQ(3, U_Base64DecodeInto(&in, &out));  // needs 6
    EXPECT_EQ(0x55, room[0]);
    // Exactly 6 bytes of room are enough, since no terminator is added; the untouched room[6]
    // confirms it.
    out = {room, 6};
    ASSERT_EQ(0, U_Base64DecodeInto(&in, &out));
    EXPECT_EQ(6u, out.len);
    EXPECT_EQ(0, std::memcmp(room, "foobar", 6));
    EXPECT_EQ(0x55, room[6]);

    // a bad character late in the text leaves no decoded bytes behind
    unsigned char bad[] = "Zm9vYm*y";
    std::memset(room, 0x55, sizeof room);
    in = {bad, 8};
    out = {room, 8};
    EXPECT_EQ(1, U_Base64DecodeInto(&in, &out));
    // The first group "Zm9v" is valid and '*' comes only in the second, so "foo" could already
    // have been written. All six bytes the text could yield must be zero, whereas the refusal for
    // lack of room leaves the buffer as it was.
    EXPECT_EQ(0, std::memcmp(room, "\0\0\0\0\0\0", 6));
}

TEST(UBase, TinyHelpers) {
    void* p = T_malloc(0);
    ASSERT_NE(nullptr, p);
    T_memset(p, 1, 0);
    T_memcpy(p, "x", 0);
    T_free(p);
    T_free(nullptr);
    char out[8] = "zzzz";
    // With length 0 the null input is acceptable, and the terminator is still written over the
    // first 'z'.
    Base10(nullptr, 0, out);
    EXPECT_STREQ("", out);
}

}  // namespace
