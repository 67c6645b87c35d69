// SingletonUtil::ST_sprintf and CStrUtil::FindString.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SingletonUtil.h"
#include "StrUtil.h"

namespace {

TEST(StSprintf, FitsAndCuts) {
    char buf[4];
    EXPECT_EQ(SingletonUtil::ST_sprintf(buf, sizeof buf, "%s", "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SingletonUtil::ST_sprintf(buf, sizeof buf, "%s", "abcdef"), -1);
    EXPECT_STREQ(buf, "abc");
    char one[1] = {'x'};
    EXPECT_EQ(SingletonUtil::ST_sprintf(one, 1, "%d", 5), -1);
    EXPECT_EQ(one[0], 0);
    char big[32];
    EXPECT_EQ(SingletonUtil::ST_sprintf(big, sizeof big, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(big, "42-x");
    EXPECT_EQ(SingletonUtil::ST_sprintf(nullptr, 4, "%s", "a"), -1);
}

struct FindRow {
    const char* name;
    std::string text;
    const char* needle;
    long endOffset;  // end = text + endOffset
    long want;       // offset of the match, -1 for null
};

void PrintTo(const FindRow& r, std::ostream* os) { *os << r.name; }

class FindString : public ::testing::TestWithParam<FindRow> {};

TEST_P(FindString, Row) {
    const FindRow& r = GetParam();
    std::string t = r.text;
    char* begin = &t[0];
    char* hit = CStrUtil::FindString(begin, const_cast<char*>(r.needle), begin + r.endOffset);
    EXPECT_EQ(hit ? hit - begin : -1, r.want);
}

INSTANTIATE_TEST_SUITE_P(
    StrUtil, FindString,
    ::testing::Values(FindRow{"crlf_end_behind_lf", "ab\r\n", "\r\n", 4, 2},
                      FindRow{"crlf_end_at_lf", "ab\r\n", "\r\n", 3, -1},
                      FindRow{"empty_needle", "abc", "", 3, 0}, FindRow{"empty_needle_empty_range", "abc", "", 0, 0},
                      FindRow{"needle_longer_than_range", "abc", "abcd", 3, -1},
                      FindRow{"zero_byte_is_mismatch", std::string("a\0bc", 4), "bc", 4, 2},
                      FindRow{"zero_inside_match", std::string("ab\0c", 4), "ab", 4, 0},
                      FindRow{"first_of_two", "xyxy", "xy", 4, 0}, FindRow{"none", "abcdef", "zz", 6, -1}),
    [](const ::testing::TestParamInfo<FindRow>& i) { return std::string(i.param.name); });

TEST(StrUtil, NullArguments) {
    char t[] = "abc";
    EXPECT_EQ(CStrUtil::FindString(nullptr, t, t + 3), nullptr);
    EXPECT_EQ(CStrUtil::FindString(t, nullptr, t + 3), nullptr);
    EXPECT_EQ(CStrUtil::FindString(t, t, nullptr), nullptr);
}

}  // namespace
