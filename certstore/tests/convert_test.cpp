// Korean text conversion against the C library's iconv (the command line)
// and python3's cp949 codec, both directions, plus the edge rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "StringUtil.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs a shell command with input on its standard input; its standard output.
Bytes run(const std::string& command, const Bytes& input) {
    // mkstemp writes the final name over the X's, so both names have to be writable arrays; the
    // shell command and the unlink calls then use the rewritten text.
    char in[] = "/tmp/qxconv_in_XXXXXX";
    char out[] = "/tmp/qxconv_out_XXXXXX";
    int fi = mkstemp(in);
    int fo = mkstemp(out);
    EXPECT_GE(fi, 0);
    EXPECT_GE(fo, 0);
    if (!input.empty()) {
        EXPECT_EQ(write(fi, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    close(fi);
    close(fo);
    // The redirections bind to the end of the string, so command has to be one simple command.
    // Errors are discarded: a missing tool shows up as empty output, which the callers catch by
    // counting lines, rows or bytes.
    std::string cmd = command + " < " + in + " > " + out + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    (void)rc;  // iconv -c answers 1 when it left something out
    std::ifstream f(out, std::ios::binary);
    Bytes result((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(in);
    unlink(out);
    return result;
}

// The lead byte goes first: 0xB0A1 is passed as B0 A1. A refusal comes back as an empty vector,
// and on success the converter's array is copied and released here.
Bytes toUnicode(unsigned code) {
    unsigned char in[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
    unsigned char* out = nullptr;
    int len = 0;
    if (ConvertUTF8::ascii2unicode(in, 2, &out, len) != 0) return {};
    Bytes r(out, out + len);
    delete[] out;
    return r;
}

// Units are little-endian, so 00 AC reads as 0xAC00. Any other size gives a value beyond 16 bits,
// which keeps a refusal apart from the zero unit of an unassigned code.
unsigned unitOf(const Bytes& b) { return b.size() == 2 ? b[0] | (b[1] << 8) : 0xFFFFFFFF; }

// Every code of the table with a trail byte a code can have (0x41..0xFE),
// one per line through iconv -c: a line holds the code's character, or
// nothing or the trail byte alone when the code is unassigned.
TEST(Cp949, EveryCodeAgainstIconv) {
    std::vector<unsigned> codes;
    Bytes input;
    for (unsigned c = 0x8141; c <= 0xC8FE; ++c) {
        // Besides being no valid trails, the low bytes include 0x0A, which would end a line early
        // and shift every later code against its result.
        if ((c & 0xFF) < 0x41 || (c & 0xFF) == 0xFF) continue;
        // glibc's converter swallows the byte after 0xA2E8 with -c; python's
        // codec covers that code
        if (c == 0xA2E8) continue;
        codes.push_back(c);
        input.push_back(static_cast<unsigned char>(c >> 8));
        input.push_back(static_cast<unsigned char>(c & 0xFF));
        input.push_back('\n');
    }
    Bytes out = run("iconv -c -f CP949 -t UTF-16LE", input);
    // The line being filled is always the last one. Each newline opens the next, so the final
    // newline leaves one empty line that has to be popped before counting. With no output at all
    // the pop leaves zero lines and the count check fails.
    std::vector<std::vector<unsigned>> lines(1);
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        unsigned u = out[i] | (out[i + 1] << 8);
        if (u == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(u);
    }
    lines.pop_back();
    ASSERT_EQ(lines.size(), codes.size());
    int assigned = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        unsigned c = codes[i];
        // A trail byte left over from an unassigned code, such as 0x41, is also a single unit, but
        // below 0x80, so it does not count as a character.
        bool iconvHas = lines[i].size() == 1 && lines[i][0] >= 0x80;
        // For A2E6 and A2E7 the converter is expected to give zero even where iconv has a
        // character.
        unsigned want = (iconvHas && c != 0xA2E6 && c != 0xA2E7) ? lines[i][0] : 0;
        assigned += iconvHas;
        ASSERT_EQ(unitOf(toUnicode(c)), want) << std::hex << c;
    }
    // Guards against an empty pass: had iconv converted nothing, every expected value would be 0.
    // The syllables alone make 11,172, so the limit also needs over 800 other characters.
    EXPECT_GT(assigned, 12000);  // 8,822 + 2,350 syllables and the symbol rows
}

// The same codes through python's cp949 codec, and through ascii2utf8 into
// the UTF-8 python writes.
TEST(Cp949, EveryCodeAgainstPython) {
    // The script uses single quotes only, because it is placed inside double quotes on the shell
    // command line. A dash fills the second field for codes that do not decode to one character,
    // so the reader below stays in step.
    const char* script =
        "import sys\n"
        "for c in range(0x8141, 0xC8FF):\n"
        "    try:\n"
        "        s = bytes([c >> 8, c & 0xFF]).decode('cp949')\n"
        "        print('%04x %s' % (c, s.encode('utf-8').hex() if len(s) == 1 else '-'))\n"
        "    except UnicodeDecodeError:\n"
        "        print('%04x -' % c)\n";
    std::string text;
    {
        Bytes out = run(std::string("python3 -c \"") + script + "\"", {});
        text.assign(out.begin(), out.end());
    }
    std::istringstream lines(text);
    std::string code, utf8;
    int rows = 0;
    while (lines >> code >> utf8) {
        unsigned c = static_cast<unsigned>(std::stoul(code, nullptr, 16));
        ++rows;
        bool known = utf8 != "-" && c != 0xA2E6 && c != 0xA2E7;
        char in[2] = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
        char out[8];
        // Capacity going in, bytes written coming out; the comparison below relies on the second
        // meaning.
        int len = sizeof out;
        int rc = ConvertUTF8::ascii2utf8(in, 2, out, len);
        // The two functions differ here: ascii2unicode succeeds with a zero unit, ascii2utf8
        // refuses. This branch also sees trail bytes below 0x41 and the code A2E8, which the iconv
        // test skips.
        if (!known) {
            ASSERT_EQ(unitOf(toUnicode(c)), 0u) << code;
            ASSERT_EQ(rc, -1) << code;  // one zero byte is shorter than the code
            continue;
        }
        ASSERT_EQ(rc, 0) << code;
        std::string hex;
        for (int i = 0; i < len; ++i) {
            char h[3];
            // Without the cast a signed char 0xEA would widen to ffffffea and be cut to "ff" by
            // the three-byte buffer.
            std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(out[i]));
            hex += h;
        }
        ASSERT_EQ(hex, utf8) << code;
    }
    // 18,366 rows, one per code with no trail byte left out; a missing python3 or a script that
    // stops early fails here instead of passing on fewer rows.
    EXPECT_EQ(rows, 0xC8FE - 0x8141 + 1);
}

// All syllables and the compatibility letters back to code page 949, against
// iconv and python on the same text.
TEST(Cp949, SyllablesAndLettersBack) {
    Bytes units;
    std::string utf8Syllables;
    // Each syllable is written in both encodings: U+AC00 becomes 00 AC in units and EA B0 80 in
    // UTF-8.
    for (unsigned u = 0xAC00; u <= 0xD7A3; ++u) {
        units.push_back(static_cast<unsigned char>(u & 0xFF));
        units.push_back(static_cast<unsigned char>(u >> 8));
        utf8Syllables += static_cast<char>(0xE0 | (u >> 12));
        utf8Syllables += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        utf8Syllables += static_cast<char>(0x80 | (u & 0x3F));
    }
    // The letters go into units only, after the syllables, so the syllables stay a prefix of the
    // reference output.
    for (unsigned u = 0x3131; u <= 0x318E; ++u) {
        units.push_back(static_cast<unsigned char>(u & 0xFF));
        units.push_back(static_cast<unsigned char>(u >> 8));
    }
    Bytes iconvOut = run("iconv -f UTF-16LE -t CP949", units);
    Bytes pyOut = run("python3 -c \"import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-16-le')"
                      ".encode('cp949'))\"",
                      units);
    // Two bytes for each of 11,266 characters, 22,532 in all. The size shows that iconv dropped
    // nothing before its output serves as the reference.
    ASSERT_EQ(iconvOut.size(), 2u * (11172 + 94));
    EXPECT_EQ(pyOut, iconvOut);

    unsigned char* out = nullptr;
    // The incoming value is a capacity, far above the 22,532 bytes needed; the call replaces it
    // with the length.
    int len = 1 << 20;
    ASSERT_EQ(ConvertUTF8::unicode2ascii(units.data(), static_cast<int>(units.size()), &out, len), 0);
    EXPECT_EQ(Bytes(out, out + len), iconvOut);
    delete[] out;

    std::vector<char> buf(utf8Syllables.size());
    int cap = static_cast<int>(buf.size());
    ASSERT_EQ(ConvertUTF8::utf82ascii(utf8Syllables.data(), static_cast<int>(utf8Syllables.size()), buf.data(), cap),
              0);
    // Only the first 22,344 bytes of the reference apply, since the UTF-8 text has no letters.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + cap), Bytes(iconvOut.begin(), iconvOut.begin() + 2 * 11172));
}

// The texts are std::string so that zero bytes can be part of them; out is not looked at when rc
// is nonzero.
struct Row {
    const char* name;
    int fn;  // 0 utf82ascii, 1 ascii2utf8, 2 unicode2utf8, 3 ascii2unicode
    std::string in;
    int rc;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class ConvertRows : public ::testing::TestWithParam<Row> {};

TEST_P(ConvertRows, Converts) {
    const Row& r = GetParam();
    char buf[64];
    std::memset(buf, 'z', sizeof buf);
    int len = sizeof buf;
    unsigned char* arr = nullptr;
    // A value no row expects, so a row with an fn outside 0 to 3 fails.
    int rc = -99;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(r.in.data());
    int n = static_cast<int>(r.in.size());
    switch (r.fn) {
        case 0: rc = ConvertUTF8::utf82ascii(r.in.data(), n, buf, len); break;
        case 1: rc = ConvertUTF8::ascii2utf8(r.in.data(), n, buf, len); break;
        case 2: rc = ConvertUTF8::unicode2utf8(in, n, &arr, len); break;
        case 3: rc = ConvertUTF8::ascii2unicode(in, n, &arr, len); break;
    }
    EXPECT_EQ(rc, r.rc);
    // A refusal must leave both destinations alone. The one a function does not take passes its
    // check trivially.
    if (rc != 0) {
        EXPECT_EQ(arr, nullptr);
        EXPECT_EQ(buf[0], 'z');  // untouched
        return;
    }
    // A non-null arr tells that the function allocated its result. The length is given explicitly
    // because the output may hold zero bytes.
    std::string got = arr ? std::string(reinterpret_cast<char*>(arr), static_cast<size_t>(len))
                          : std::string(buf, static_cast<size_t>(len));
    delete[] arr;
    EXPECT_EQ(got, r.out);
}

// On the way to code page 949 each byte of an unmapped UTF-8 form becomes one question mark: C3 A9
// gives two, F0 9F 98 80 four. A lone lead byte at the end is a question mark for ascii2utf8 but a
// refusal for ascii2unicode. Inputs with zero bytes need an explicit length, and the split literal
// keeps the letter A out of the hex escape before it.
const Row kRows[] = {
    {"syllable_ac00", 0, "\xEA\xB0\x80", 0, "\xB0\xA1"},
    {"syllable_ac02", 0, "\xEA\xB0\x82", 0, "\x81\x41"},
    {"accented_latin", 0, "\xC3\xA9", 0, "??"},
    {"han_ideograph", 0, "\xE4\xB8\x80", 0, "???"},
    {"four_byte_form", 0, "\xF0\x9F\x98\x80", 0, "????"},
    {"cut_syllable", 0, "a\xEA\xB0", 0, "a??"},
    {"ascii_utf8_side", 0, "cn=Hong,o=KICA", 0, "cn=Hong,o=KICA"},
    {"b0a1_to_utf8", 1, "\xB0\xA1", 0, "\xEA\xB0\x80"},
    {"hanja_refused", 1, "a\xCA\xA1", -1, ""},
    {"middle_dot", 1, "\xA1\xA4", 0, "\xC2\xB7"},
    {"trailing_lead_byte", 1, "ab\xB0", 0, "ab?"},
    {"lead_with_low_trail", 1, "\x81\x20", -1, ""},
    {"ascii_cp949_side", 1, "ou=KFB", 0, "ou=KFB"},
    {"odd_utf16", 2, std::string("\x00\xAC\x41", 3), -1, ""},
    {"utf16_to_utf8", 2, std::string("\x00\xAC\x41\x00\xB7\x00", 6), 0, "\xEA\xB0\x80" "A\xC2\xB7"},
    {"trailing_lead_refused", 3, "ab\xB0", -1, ""},
    {"unassigned_gives_zero", 3, "\xA2\xE6", 0, std::string("\x00\x00", 2)},
};
// Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ConvertRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(Cp949, CapacityBoundsTheCopy) {
    // "가나" is 4 bytes of code page 949 and 6 of UTF-8
    const char cp[] = "\xB0\xA1\xB3\xAA";
    const char u8[] = "\xEA\xB0\x80\xEB\x82\x98";
    char out[8];
    std::memset(out, 'z', sizeof out);
    // One byte short of the six needed: the call must refuse without writing a part. len is set
    // again before each call because it is both input and output.
    int len = 5;
    EXPECT_EQ(ConvertUTF8::ascii2utf8(cp, 4, out, len), -1);
    EXPECT_EQ(out[0], 'z');
    len = 6;
    EXPECT_EQ(ConvertUTF8::ascii2utf8(cp, 4, out, len), 0);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::memcmp(out, u8, 6), 0);
    EXPECT_EQ(out[6], 'z');  // no terminator
    len = 3;
    EXPECT_EQ(ConvertUTF8::utf82ascii(u8, 6, out, len), -1);
    len = 4;
    EXPECT_EQ(ConvertUTF8::utf82ascii(u8, 6, out, len), 0);
    EXPECT_EQ(std::memcmp(out, cp, 4), 0);
    // Empty input needs no room, so a capacity of zero is enough.
    len = 0;
    EXPECT_EQ(ConvertUTF8::utf82ascii("", 0, out, len), 0);
    EXPECT_EQ(len, 0);
    len = -1;
    EXPECT_EQ(ConvertUTF8::ascii2utf8("a", 1, out, len), -1);
}

TEST(Cp949, CompatibilityLetterStopRuleAndUnassignedUnit) {
    // U+3131 after one byte with a capacity of 2: the written bytes have
    // reached capacity - 1, so the conversion stops with 3
    const unsigned char in[] = {'a', 0, 0x31, 0x31};
    unsigned char* out = nullptr;
    int len = 2;
    EXPECT_EQ(ConvertUTF8::unicode2ascii(in, 4, &out, len), 3);
    EXPECT_EQ(out, nullptr);
    // One more byte is enough: after 'a' one byte is written, below capacity - 1 = 2, and the
    // letter fills the buffer exactly.
    len = 3;
    ASSERT_EQ(ConvertUTF8::unicode2ascii(in, 4, &out, len), 0);
    EXPECT_EQ(Bytes(out, out + len), (Bytes{'a', 0xA4, 0xA1}));
    delete[] out;
    // U+318F is no letter: a question mark, not the invalid code A4 FF
    const unsigned char beyond[] = {0x8F, 0x31};
    out = nullptr;
    len = 100;
    ASSERT_EQ(ConvertUTF8::unicode2ascii(beyond, 2, &out, len), 0);
    EXPECT_EQ(Bytes(out, out + len), (Bytes{'?'}));
    delete[] out;
}

}  // namespace
