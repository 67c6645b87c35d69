// CBinary: the documented behaviour row by row, and hex conversion against
// python3's bytes.hex() / bytes.fromhex() on random inputs.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Binary.h"
#include "TestUtil.h"

namespace {

// The methods under test take char*, so literals need the const cast away; nothing may write
// through the result.
char* txt(const char* s) { return const_cast<char*>(s); }

// Goes by m_nLength and not by the first 0. Missing data reads as "", so tests that must tell null
// from zero length check m_pData themselves.
std::string bytesOf(const CBinary& b) {
    return b.m_pData ? std::string(b.m_pData, static_cast<size_t>(b.m_nLength)) : std::string();
}

CBinary make(const std::string& s) { return CBinary(const_cast<char*>(s.data()), static_cast<int>(s.size())); }

// A length of zero or less gives no data at all, both in the constructor and in set, which also
// drops the earlier content. Lengths are passed explicitly because "a\0b" would end at its 0 if
// measured as text.
TEST(Binary, ConstructionAndEmpty) {
    CBinary none;
    EXPECT_EQ(none.m_pData, nullptr);
    EXPECT_EQ(none.m_nLength, 0);
    EXPECT_TRUE(none.isEmpty());

    CBinary zeroLen(txt("abc"), 0);
    EXPECT_EQ(zeroLen.m_pData, nullptr);
    CBinary negative(txt("abc"), -5);
    EXPECT_EQ(negative.m_pData, nullptr);
    EXPECT_EQ(negative.m_nLength, 0);

    CBinary b(txt("a\0b"), 3);
    EXPECT_EQ(bytesOf(b), std::string("a\0b", 3));
    EXPECT_EQ(b.m_pData[3], 0) << "a 0 byte follows the content";
    b.set(txt("xyz"), 0);
    EXPECT_EQ(b.m_pData, nullptr);
    b.set(txt("xyz"), -1);
    EXPECT_EQ(b.m_pData, nullptr);

    CBinary copy(b);
    EXPECT_EQ(copy.m_pData, nullptr);
    CBinary src(txt("hello"), 5);
    CBinary copy2(src);
    EXPECT_EQ(bytesOf(copy2), "hello");
    // Equal content at another address shows a deep copy; shared storage would be released twice.
    EXPECT_NE(copy2.m_pData, src.m_pData);
}

// There are two empty states: null data, and one allocated byte with length 0. isEmpty treats them
// alike, while == tells them apart.
TEST(Binary, EmptyTextAssignmentKeepsOneByte) {
    CBinary b;
    b = txt("");
    ASSERT_NE(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
    EXPECT_TRUE(b.isEmpty());
    CBinary none;
    EXPECT_FALSE(b == none) << "one-byte allocation and no data differ";
    CBinary none2;
    EXPECT_TRUE(none == none2);
    EXPECT_FALSE(none != none2);
}

TEST(Binary, TextAndHexForms) {
    CBinary none;
    // Even a buffer without data returns a usable empty text, so callers can print it without a
    // null check.
    ASSERT_NE(none.toString(), nullptr);
    EXPECT_STREQ(none.toString(), "");
    EXPECT_STREQ(none.toHexString(), "");
    CBinary b(txt("\x00\xAB\x7F"), 3);
    EXPECT_STREQ(b.toHexString(), "00ab7f");
    CBinary t(txt("ab\0cd"), 5);
    EXPECT_STREQ(t.toString(), "ab");
    // Compares six bytes, the five of the content and the 0 after them, since a text comparison
    // would stop at the inner 0.
    EXPECT_EQ(std::memcmp(t.toString(1), "ab\0cd", 6), 0);
}

TEST(Binary, NullAssignmentKeepsEarlierText) {
    CBinary b(txt("secret"), 6);
    // s points into the object's own text cache. It must outlive the null assignment but not
    // empty(), after which it may no longer be used.
    char* s = b.toString();
    b = static_cast<char*>(nullptr);
    EXPECT_EQ(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
    EXPECT_STREQ(s, "secret") << "assignment leaves the text cache alone";
    b.empty();
    EXPECT_EQ(b.m_pString, nullptr);
}

// bytes is the content expected after the call, for refused input as well, because a failed
// conversion leaves a defined buffer behind.
struct HexRow {
    const char* name;
    const char* text;  // null: a null pointer
    int rc;
    std::string bytes;
};

// gtest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const HexRow& r, std::ostream* os) { *os << r.name; }

class FromHex : public ::testing::TestWithParam<HexRow> {};

// Starts from a filled buffer, so that each row, failing ones included, shows the old content
// gone.
TEST_P(FromHex, Row) {
    const HexRow& r = GetParam();
    CBinary b(txt("old content"), 11);
    // Fills the text cache; without this the null check on m_pString below would prove nothing.
    b.toString();
    EXPECT_EQ(b.fromHexString(const_cast<char*>(r.text)), r.rc);
    EXPECT_EQ(b.m_pString, nullptr) << "caches are released";
    EXPECT_EQ(bytesOf(b), r.bytes);
    if (!r.text) {
        EXPECT_EQ(b.m_pData, nullptr);
    }
}

// The buffer has its full size before digits are checked, and a high digit is stored before its
// low digit is read: "a0fz" returns -1 with A0 F0, and "0g12" returns -1 with two 0 bytes. An odd
// last digit is dropped, so "abc" gives the single byte AB.
INSTANTIATE_TEST_SUITE_P(
    Binary, FromHex,
    ::testing::Values(HexRow{"mixed_case", "00AB7f", 0, std::string("\x00\xAB\x7F", 3)},
                      HexRow{"odd_last_ignored", "abc", 0, "\xAB"},
                      HexRow{"bad_high_digit", "0g12", -1, std::string(2, '\0')},
                      HexRow{"bad_low_digit", "a0fz", -1, std::string("\xA0\xF0", 2)},
                      HexRow{"null", nullptr, -1, ""}, HexRow{"one_char", "7", 0, ""},
                      HexRow{"empty", "", 0, ""}),
    [](const ::testing::TestParamInfo<HexRow>& i) { return std::string(i.param.name); });

// One digit makes no byte, yet the call succeeds and leaves the same state as assigning "": data
// set, length 0.
TEST(Binary, ShortHexKeepsOneByteAllocation) {
    CBinary b;
    EXPECT_EQ(b.fromHexString(txt("7")), 0);
    EXPECT_NE(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
}

// An empty want also demands null data from the result, not just zero length.
struct SubRow {
    const char* name;
    int pos, len;
    std::string want;
};

void PrintTo(const SubRow& r, std::ostream* os) { *os << r.name; }

class GetSub : public ::testing::TestWithParam<SubRow> {};

TEST_P(GetSub, Row) {
    CBinary b(txt("01234"), 5);
    CBinary s = b.getSub(GetParam().pos, GetParam().len);
    EXPECT_EQ(bytesOf(s), GetParam().want);
    if (GetParam().want.empty()) {
        EXPECT_EQ(s.m_pData, nullptr);
    }
}

// The range must lie wholly inside the 5 bytes and is not clipped: 2 + 3 = 5 gives "234", while 2
// + 4 = 6 gives nothing. 1 + INT_MAX does not fit an int, so the bounds check cannot rest on a
// plain int sum.
INSTANTIATE_TEST_SUITE_P(Binary, GetSub,
                         ::testing::Values(SubRow{"tail", 2, 3, "234"}, SubRow{"past_end", 2, 4, ""},
                                           SubRow{"at_end_zero", 5, 0, ""}, SubRow{"at_end_one", 5, 1, ""},
                                           SubRow{"negative_pos", -1, 1, ""}, SubRow{"negative_len", 1, -1, ""},
                                           SubRow{"whole", 0, 5, "01234"},
                                           SubRow{"overflowing_sum", 1, INT_MAX, ""}),
                         [](const ::testing::TestParamInfo<SubRow>& i) { return std::string(i.param.name); });

// The offsets in "ab\0cd" are a 0, b 1, the 0 byte 2, c 3 and d 4. A needle longer than the
// content is refused, and a match may end exactly at the last byte.
TEST(Binary, Find) {
    CBinary b(txt("ab\0cd"), 5);
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("ab\0cd")), 5), 0);
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("ab\0cdx")), 6), -1);
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("cd")), 2), 3) << "a match ending at the last byte";
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("\0c")), 2), 2) << "0 bytes take part";
    // An empty needle finds nothing here, whereas CStrUtil::FindString matches it at the start.
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("x")), 0), -1);
    EXPECT_EQ(b.find(reinterpret_cast<unsigned char*>(txt("x")), -3), -1);
    EXPECT_EQ(b.find(txt("")), -1);
    EXPECT_EQ(b.find(static_cast<char*>(nullptr)), -1);
    EXPECT_EQ(b.find(txt("d")), 4);
    CBinary none;
    EXPECT_EQ(none.find(txt("a")), -1);
}

// Equality ignores ASCII case. Content that is longer than the text, missing content and a null
// text each give -1.
TEST(Binary, Compare) {
    CBinary abc(txt("abc"), 3);
    EXPECT_EQ(abc.compare(txt("ABC")), 0);
    EXPECT_NE(abc.compare(txt("ABD")), 0);
    CBinary abcd(txt("abcd"), 4);
    EXPECT_EQ(abcd.compare(txt("ABC")), -1);
    CBinary none;
    EXPECT_EQ(none.compare(txt("ABC")), -1);
    EXPECT_EQ(abc.compare(static_cast<char*>(nullptr)), -1);
    // Five bytes of content equal a text of three, because the comparison ends at the 0 byte.
    CBinary withZero(txt("abc\0x"), 5);
    EXPECT_EQ(withZero.compare(txt("abc")), 0) << "the content is compared as text";
    // C3 84 and C3 A4 are the UTF-8 forms of a capital and a small letter. Their last bytes differ
    // by 0x20, just as ASCII letters do, so folding by that bit alone would make them equal.
    CBinary high(txt("\xC3\x84"), 2);
    EXPECT_NE(high.compare(txt("\xC3\xA4")), 0) << "only ASCII letters fold";
}

// Covers a different last byte, a different length, and a buffer without data on either side.
TEST(Binary, EqualityRules) {
    CBinary a(txt("abc"), 3), b(txt("abc"), 3), c(txt("abd"), 3), d(txt("ab"), 2);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a != d);
    CBinary none;
    EXPECT_TRUE(none != a);
    EXPECT_TRUE(a != none);
}

TEST(Binary, Appends) {
    CBinary a(txt("ab"), 2);
    // Source and target are the same buffer, so its old bytes must still be readable while the
    // larger one is filled.
    a += a;
    EXPECT_EQ(bytesOf(a), "abab") << "appending a buffer to itself doubles it";
    CBinary none;
    a += none;
    EXPECT_EQ(bytesOf(a), "abab");
    a += static_cast<char*>(nullptr);
    EXPECT_EQ(bytesOf(a), "abab");
    a += txt("");
    EXPECT_EQ(bytesOf(a), "abab");
    CBinary e;
    e += txt("");
    EXPECT_NE(e.m_pData, nullptr) << "an empty text still allocates";
    EXPECT_EQ(e.m_nLength, 0);
    // A text is appended up to its first 0, so just the "x" arrives; appending a CBinary goes by
    // length instead.
    e += txt("x\0y");
    EXPECT_EQ(bytesOf(e), "x");

    CBinary x(txt("12"), 2), y(txt("345"), 3);
    CBinary sum = x + y;
    EXPECT_EQ(bytesOf(sum), "12345");
    CBinary n1, n2;
    // The sum of two buffers without data has no data either, not a one-byte allocation.
    CBinary nothing = n1 + n2;
    EXPECT_EQ(nothing.m_pData, nullptr);
    CBinary left = x + n1;
    EXPECT_EQ(bytesOf(left), "12");
}

TEST(Binary, AssignmentsAndAliasing) {
    CBinary a(txt("hello"), 5);
    a = a;
    EXPECT_EQ(bytesOf(a), "hello") << "self-assignment changes nothing";
    // The source lies inside the buffer being replaced, so the new content must be copied before
    // the old is released: "hello" from index 1 is "ello", and two bytes from index 1 of that are
    // "ll".
    a = a.m_pData + 1;
    EXPECT_EQ(bytesOf(a), "ello") << "a text inside the buffer itself";
    a.set(a.m_pData + 1, 2);
    EXPECT_EQ(bytesOf(a), "ll");
    char* s = a.toString();
    // The same hazard through the text cache: it must not be released before its bytes are copied.
    a.set(s, 2);
    EXPECT_EQ(bytesOf(a), "ll") << "set from its own text cache";
    a += a.m_pData;
    EXPECT_EQ(bytesOf(a), "llll");

    CBinary none, b(txt("x"), 1);
    b = none;
    EXPECT_EQ(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
}

TEST(Binary, AppendPastLimitIsRefused) {
    // A buffer that claims INT_MAX bytes without holding them: the append must
    // be refused before any byte is read.
    CBinary big(txt("a"), 1);
    // Remembers the allocation, to show that the refused appends neither move nor replace it.
    char* real = big.m_pData;
    big.m_nLength = INT_MAX;
    CBinary one(txt("b"), 1);
    EXPECT_THROW(big += one, std::bad_alloc);
    EXPECT_THROW(big += txt("b"), std::bad_alloc);
    // The braces turn the declaration into a statement the macro can run; operator+ has to refuse
    // the length just as += does.
    EXPECT_THROW({ CBinary s = big + one; }, std::bad_alloc);
    EXPECT_EQ(big.m_pData, real) << "the buffer is left as it was";
    // Restores the true length so that the destructor runs on a consistent object.
    big.m_nLength = 1;
}

TEST(Binary, ZeroEmpty) {
    CBinary b(txt("pin"), 3);
    // Fills the hex cache first, so the check below shows that this second copy of the content is
    // released too.
    b.toHexString();
    b.zeroEmpty();
    EXPECT_EQ(b.m_pData, nullptr);
    EXPECT_EQ(b.m_nLength, 0);
    EXPECT_EQ(b.m_pHexString, nullptr);
    CBinary none;
    // Must also work when there is nothing to release.
    none.zeroEmpty();
    EXPECT_TRUE(none.isEmpty());
}

// bytes.hex() and bytes.fromhex() as the independent reading.
TEST(Binary, HexAgainstPython) {
    // The fixed seed gives the same 400 rows on each run. A row holds the bytes in decimal, their
    // hex, a text to decode and the expected result, where "-" means refused and "=" means no
    // bytes. The text is cut to an even length because fromHexString ignores an odd last digit.
    // Texts with a blank count as refused before Python sees them, since bytes.fromhex would skip
    // blanks.
    const char* script = R"PY(
import random
r = random.Random(23)
alphabet = "0123456789abcdefABCDEFgz+ "
for i in range(400):
    n = r.randrange(0, 40)
    data = bytes(r.randrange(256) for _ in range(n))
    text = "".join(r.choice(alphabet) for _ in range(r.randrange(0, 12)))
    if r.random() < 0.5:
        text = "".join(r.choice("0123456789abcdefABCDEF") for _ in range(r.randrange(0, 24)))
    even = text[: len(text) // 2 * 2]
    try:
        ok = (" " not in even) and True
        dec = bytes.fromhex(even) if ok else None
    except ValueError:
        dec = None
    print(",".join(str(b) for b in data), data.hex(), text, "-" if dec is None else (dec.hex() or "="), sep="|")
)PY";
    std::string out;
    // Needs python3 on the path; a failing script ends the test here instead of leaving nothing to
    // compare.
    ASSERT_EQ(qxtest::runCommand("python3 -c " + qxtest::shq(script), &out), 0);
    std::istringstream lines(out);
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        size_t start = 0;
        // Splits by hand so that empty fields are kept; the last field has no '|' after it and is
        // added below. None of the generated fields contains a '|', so a row has exactly four.
        for (size_t p; (p = line.find('|', start)) != std::string::npos; start = p + 1) f.push_back(line.substr(start, p - start));
        f.push_back(line.substr(start));
        ASSERT_EQ(f.size(), 4u) << line;
        std::string data;
        std::istringstream nums(f[0]);
        // "0,171" becomes the bytes 00 AB. An empty field yields no numbers and so an empty
        // buffer.
        for (std::string v; std::getline(nums, v, ',');)
            if (!v.empty()) data.push_back(static_cast<char>(std::stoi(v)));
        CBinary b = make(data);
        EXPECT_STREQ(b.toHexString(), f[1].c_str()) << line;

        CBinary d;
        int rc = d.fromHexString(const_cast<char*>(f[2].c_str()));
        // For refused texts only the return code is compared, as Python has no partial result to
        // set against the buffer.
        if (f[3] == "-") {
            EXPECT_EQ(rc, -1) << line;
        } else {
            EXPECT_EQ(rc, 0) << line;
            // The "=" mark turns back into the empty text, as for an input of one digit.
            EXPECT_STREQ(d.toHexString(), f[3] == "=" ? "" : f[3].c_str()) << line;
        }
        ++rows;
    }
    // Guards against a pass without work: if the script printed too little, the loop would end
    // early with no failed check.
    EXPECT_EQ(rows, 400);
}

}  // namespace
