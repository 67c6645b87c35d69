// The profile reader over one fixture file per edge case (tests/data/profile).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "LibFile.h"

namespace {

// Checks the lookup of a key in a section of an ini-style file, through the string and integer
// readers and through the helpers for lines and sections. The rows of kCases each name a fixture,
// section, key, default and buffer size, and one parameterized test compares the length, the text
// and the whole buffer. The helper tests keep the order that the list needs: _DecodeConfigProfile
// builds it, _FindConfigProfileSection searches it, _FreeConfigProfile releases it. Limits on line
// and section length are pinned by exact sizes.
std::string fixture(const char* name) { return std::string(QX_TEST_DATA_DIR) + "/profile/" + name; }

// Drops const for the readers' char* parameters. The pointer lives as long as s; a temporary such
// as txt(fixture(...)) lasts to the end of the full expression, which covers the call.
char* txt(const std::string& s) { return const_cast<char*>(s.c_str()); }

// Repeats a to z, so a value that is shifted or cut at the wrong place differs: 259 characters end
// in 'y', 300 end in 'n'.
std::string alphabet(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// One lookup and its outcome. result is the length of value, also where the value was cut to size
// or taken from the default; def may be null.
struct ProfileCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* def;
    int size;
    int result;
    std::string value;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class Profile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profile, Reads) {
    const ProfileCase& c = GetParam();
    // 16 bytes more than the reader is told of, all 'x', so that a write past size shows and
    // cleared bytes differ from untouched ones.
    std::vector<char> out(static_cast<size_t>(c.size) + 16, 'x');
    // A null default must stay null here, because txt would have to build a std::string from it,
    // which is undefined.
    int rc = FileGetPrivateProfileString(txt(c.section), txt(c.key), c.def ? txt(c.def) : nullptr, out.data(),
                                         c.size, txt(fixture(c.file)));
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(std::string(out.data()), c.value);
    // the whole buffer is cleared behind the value, nothing beyond it touched
    for (int i = static_cast<int>(c.value.size()); i < c.size; ++i) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = static_cast<size_t>(c.size); i < out.size(); ++i) ASSERT_EQ(out[i], 'x') << i;
}

// The default serves only a key that is present with an empty or blank value; a missing key,
// section or file gives 0 and empty text. Values are cut to size - 1: "defaultvalue" into 5 bytes
// leaves "defa". In bracket.ini the line of B ends the section, so B and C are not found while A
// above them is. A line is read in parts of at most 4094 characters: "Pad=" leaves room for 4090
// of value, and text that begins the next part, such as Hidden, is found as a key.
const ProfileCase kCases[] = {
    {"blanks_around_equals", "blanks.ini", "Sec", "Key1", "d", 64, 9, "value one"},
    {"plain", "blanks.ini", "Sec", "Key2", "d", 64, 2, "v2"},
    {"tab_and_inner_equals", "blanks.ini", "Sec", "Key3", "d", 64, 5, "x = y"},
    {"crlf_line", "blanks.ini", "Sec", "Crlf", "d", 64, 13, "windows value"},
    {"empty_value_default", "empty_value.ini", "Sec", "Empty", "dflt", 64, 4, "dflt"},
    {"blank_value_default", "empty_value.ini", "Sec", "Blank", "dflt", 64, 4, "dflt"},
    {"default_cut_to_size", "empty_value.ini", "Sec", "Empty", "defaultvalue", 5, 4, "defa"},
    {"empty_value_null_default", "empty_value.ini", "Sec", "Empty", nullptr, 64, 0, ""},
    {"missing_key_ignores_default", "empty_value.ini", "Sec", "Nope", "dflt", 64, 0, ""},
    {"missing_section", "empty_value.ini", "None", "Full", "dflt", 64, 0, ""},
    {"commented_header_passed_over", "comments.ini", "Sec", "Key", "d", 64, 7, "visible"},
    {"commented_key_never_found", "comments.ini", "Sec", "Only", "d", 64, 0, ""},
    {"comment_with_bracket_skipped", "comments.ini", "Sec", "After", "d", 64, 11, "note passed"},
    {"other_section", "comments.ini", "Other", "Key", "d", 64, 5, "other"},
    {"before_bracket_value", "bracket.ini", "Sec", "A", "d", 64, 1, "1"},
    {"bracket_value_ends_section", "bracket.ini", "Sec", "B", "d", 64, 0, ""},
    {"below_bracket_value", "bracket.ini", "Sec", "C", "d", 64, 0, ""},
    {"next_section", "bracket.ini", "Next", "D", "d", 64, 1, "4"},
    {"longer_name_ending_in_key", "suffix.ini", "Sec", "Key", "d", 64, 0, ""},
    {"longer_name_itself", "suffix.ini", "Sec", "LongKey", "d", 64, 4, "long"},
    {"key_case_counts", "suffix.ini", "Sec", "kEY", "d", 64, 0, ""},
    {"key_lower", "suffix.ini", "Sec", "key", "d", 64, 5, "lower"},
    {"section_case_counts", "case.ini", "Sec", "Key", "d", 64, 13, "upper section"},
    {"section_lower", "case.ini", "sec", "Key", "d", 64, 13, "lower section"},
    {"value_300_into_260", "long_value.ini", "Sec", "Key", "d", 260, 259, alphabet(259)},
    {"value_300_whole", "long_value.ini", "Sec", "Key", "d", 1024, 300, alphabet(300)},
    {"size_one", "long_value.ini", "Sec", "Key", "d", 1, 0, ""},
    {"long_line_first_part", "long_line.ini", "Sec", "Pad", "d", 8192, 4090, std::string(4090, 'y')},
    {"long_line_part_begins_key", "long_line.ini", "Sec", "Hidden", "d", 64, 1, "1"},
    {"long_line_inner_text", "long_line.ini", "Sec", "Inner", "d", 64, 0, ""},
    {"after_long_lines", "long_line.ini", "Sec", "Last", "d", 64, 3, "end"},
    {"empty_file", "empty.ini", "Sec", "Key", "d", 64, 0, ""},
    {"missing_file", "no_such_file.ini", "Sec", "Key", "d", 64, 0, ""},
    {"key_before_any_section", "no_section_end.ini", "Sec", "Key", "d", 64, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, Profile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& i) { return std::string(i.param.name); });

// The integer form reads what C's atoi reads from the same value.
TEST(ProfileInt, AgreesWithAtoi) {
    const char* keys[] = {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8", "I9", "I10", "I11", "I12"};
    for (const char* k : keys) {
        char value[1024];
        // Fetches the text first, so that atoi works on exactly what the string reader returns. An
        // empty result makes atoi give 0.
        int n = FileGetPrivateProfileString(txt("Num"), txt(k), txt(""), value, sizeof value, txt(fixture("ints.ini")));
        ASSERT_GE(n, 0) << k;
        EXPECT_EQ(FileGetPrivateProfileInt(txt("Num"), txt(k), 0, txt(fixture("ints.ini"))), std::atoi(value)) << k;
    }
    EXPECT_EQ(FileGetPrivateProfileInt(txt("Num"), txt("I1"), 0, txt(fixture("ints.ini"))), 42);
    // The literal is long long because 2147483648 does not fit an int; the negated value is the
    // smallest 32-bit int.
    EXPECT_EQ(FileGetPrivateProfileInt(txt("Num"), txt("I8"), 0, txt(fixture("ints.ini"))), -2147483648LL);
    // The default of 7 does not come through: a missing key or file reads as 0, in line with the
    // empty text of the string form.
    EXPECT_EQ(FileGetPrivateProfileInt(txt("Num"), txt("Missing"), 7, txt(fixture("ints.ini"))), 0);
    EXPECT_EQ(FileGetPrivateProfileInt(txt("Num"), txt("I1"), 7, txt(fixture("missing.ini"))), 0);
}

// A null section still clears the buffer, so the caller finds empty text and not the old bytes. A
// null buffer, a size of 0 and a null path just answer 0.
TEST(Profile, NullArgumentsReadNothing) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(FileGetPrivateProfileString(nullptr, txt("A"), txt("d"), out, sizeof out, txt(fixture("bracket.ini"))), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(FileGetPrivateProfileString(txt("Sec"), txt("A"), txt("d"), nullptr, 8, txt(fixture("bracket.ini"))), 0);
    EXPECT_EQ(FileGetPrivateProfileString(txt("Sec"), txt("A"), txt("d"), out, 0, txt(fixture("bracket.ini"))), 0);
    EXPECT_EQ(FileGetPrivateProfileString(txt("Sec"), txt("A"), txt("d"), out, sizeof out, nullptr), 0);
}

// The comment test runs on the untrimmed text, so "  # c" shows that blanks before the # are
// passed over. Bytes above 0x7F, negative where char is signed, must not be taken for blanks.
// Trimming answers 1 even when nothing is left.
TEST(ProfileHelpers, TrimAndComment) {
    struct {
        const char* in;
        const char* trimmed;
        int comment;
    } rows[] = {
        {"  a b \t\r\n", "a b", 0}, {" \t\r\n\v\f", "", 0}, {"", "", 0}, {"x", "x", 0},
        {"  # c", "# c", 1},         {"#", "#", 1},           {"a#", "a#", 0}, {"\xB0\xA1 ", "\xB0\xA1", 0},
    };
    for (auto& r : rows) {
        std::string s(r.in);
        EXPECT_EQ(_IsCommentLine(&s[0]), r.comment) << r.in;
        EXPECT_EQ(StrTrimString(&s[0]), 1);
        // Compared through c_str, because trimming in place moves the terminator but leaves the
        // std::string's own size unchanged.
        EXPECT_STREQ(s.c_str(), r.trimmed);
    }
}

TEST(ProfileHelpers, LineListAndSection) {
    FILE* f = std::fopen(fixture("long_line.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    _ConfigProfile* list = nullptr;
    ASSERT_EQ(_DecodeConfigProfile(&list, f), 0);
    // The list is used after the file is closed, so the nodes must hold their own text.
    std::fclose(f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->line, nullptr);  // the first node holds no line
    std::vector<size_t> lengths;
    for (_ConfigProfile* p = list->next; p; p = p->next) lengths.push_back(std::strlen(p->line));
    // "[Sec]\n", 4094 + the rest of the first long line, 4094 + rest, "Last=end\n"
    std::vector<size_t> want = {6, 4094, 9, 4094, 119, 9};
    // The long lines come back in parts: 4094 characters first, then the rest, which is 9
    // characters for the "Hidden=1" part with its newline.
    EXPECT_EQ(lengths, want);
    // Starts as a non-null value that is no node, so that only the search itself can supply a
    // usable result.
    _ConfigProfile* found = reinterpret_cast<_ConfigProfile*>(1);
    EXPECT_EQ(_FindConfigProfileSection(&found, list, txt("Sec")), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->line, "[Sec]\n");
    // Not finding a section is no error: the answer is 0 and found becomes null, so callers must
    // test found. -1 is left for a null list.
    EXPECT_EQ(_FindConfigProfileSection(&found, list, txt("None")), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(_FindConfigProfileSection(&found, nullptr, txt("Sec")), -1);
    // a section name that does not fit the search text is never found
    std::string longName(1022, 's');
    // 1022 characters, two brackets and the terminator come to 1025 bytes, one more than the
    // search text holds.
    EXPECT_EQ(_FindConfigProfileSection(&found, list, &longName[0]), 0);
    EXPECT_EQ(found, nullptr);
    _FreeConfigProfile(list);

    f = std::fopen(fixture("empty.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    list = nullptr;
    ASSERT_EQ(_DecodeConfigProfile(&list, f), 0);
    std::fclose(f);
    ASSERT_NE(list, nullptr);
    // An empty file still yields the first node, which has to be freed like any other list.
    EXPECT_EQ(list->line, nullptr);
    EXPECT_EQ(list->next, nullptr);
    _FreeConfigProfile(list);
}

TEST(Profile, SectionNameAtTheSearchLimit) {
    // "[" + 1021 characters + "]" fills the 1024-byte search text exactly
    std::string name(1021, 'n');
    // mkstemp writes the chosen name over the X's, so the path has to be a writable array.
    char path[] = "/tmp/qxprofile_limit_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string content = "[" + name + "]\nK=v\n";
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    char out[8];
    // The answer 1 is the length of "v". One more character in the section name, below, turns it
    // into 0.
    EXPECT_EQ(FileGetPrivateProfileString(&name[0], txt("K"), txt(""), out, sizeof out, path), 1);
    std::string longer = name + "n";
    EXPECT_EQ(FileGetPrivateProfileString(&longer[0], txt("K"), txt(""), out, sizeof out, path), 0);
    unlink(path);
}

}  // namespace
