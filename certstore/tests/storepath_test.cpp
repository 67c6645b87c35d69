// Store paths built from certificate texts: one text is one component, and
// a composed path is accepted only under its root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "CaseName.h"
#include "StorePath.h"
#include "TestUtil.h"

namespace {

// The text reaches the call through c_str(), and out is compared only when ok is true.
struct ComponentCase {
    const char* name;
    std::string text;
    bool ok;
    const char* out;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

// Slashes, backslashes and control characters, 0x7f included, become one underscore each. Dots
// stay: "cn=../../x" turns into "cn=.._.._x", which is harmless as a single name, while a text
// that is exactly "." or ".." is refused. Bytes above 0x7f pass unchanged.
const ComponentCase kComponents[] = {
    {"Plain", "yessign", true, "yessign"},
    {"DnWithCommas", "cn=Hong()0011,ou=personal4IB,o=yessign,c=KR", true, "cn=Hong()0011,ou=personal4IB,o=yessign,c=KR"},
    {"DotDotSlashes", "cn=../../x", true, "cn=.._.._x"},
    {"Slash", "a/b", true, "a_b"},
    {"Backslash", "a\\b", true, "a_b"},
    {"ControlChars", std::string("a\tb\nc\x7f"), true, "a_b_c_"},
    {"Dot", ".", false, ""},
    {"DotDot", "..", false, ""},
    {"Empty", "", false, ""},
    {"Korean", "\xc8\xab\xb1\xe6\xb5\xbf", true, "\xc8\xab\xb1\xe6\xb5\xbf"},
};

class Component : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(Component, Text) {
    const ComponentCase& c = GetParam();
    char out[64];
    EXPECT_EQ(CStorePath::Component(c.text.c_str(), out, sizeof out), c.ok);
    if (c.ok) {
        EXPECT_STREQ(out, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Component, ::testing::ValuesIn(kComponents), qxtest::ByName());

// Four bytes hold three characters and the terminator. "abcd" is refused, not shortened, since two
// long texts cut alike would share one component.
TEST(ComponentSize, TooLongIsRefused) {
    char out[4];
    EXPECT_TRUE(CStorePath::Component("abc", out, sizeof out));
    EXPECT_FALSE(CStorePath::Component("abcd", out, sizeof out));
    EXPECT_FALSE(CStorePath::Component(nullptr, out, sizeof out));
}

struct InsideCase {
    const char* name;
    const char* root;
    const char* path;
    bool inside;
};
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

// A bare prefix comparison is not enough: "/home/uv/x" starts with "/home/u" but is a sibling. The
// root itself does not count as inside, and dot or empty components are refused even where the
// path would still end up below the root.
const InsideCase kInside[] = {
    {"Below", "/home/u", "/home/u/NPKI/a/USER/b/signCert.der", true},
    {"RootWithSlash", "/home/u/", "/home/u/x", true},
    {"Root", "/", "/NPKI/x", true},
    {"Sibling", "/home/u", "/home/uv/x", false},
    {"RootItself", "/home/u", "/home/u", false},
    {"UpAndOut", "/home/u", "/home/u/NPKI/../../etc/x", false},
    {"DotComponent", "/home/u", "/home/u/./x", false},
    {"EmptyComponent", "/home/u", "/home/u//x", false},
    {"Elsewhere", "/home/u", "/etc/passwd", false},
};

class Inside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(Inside, Path) { EXPECT_EQ(CStorePath::Inside(GetParam().root, GetParam().path), GetParam().inside); }

INSTANTIATE_TEST_SUITE_P(Paths, Inside, ::testing::ValuesIn(kInside), qxtest::ByName());

// As texts these paths all lie under the root, so the refusals depend on looking at the file
// system. The first link is a directory in the middle of the path, the second is the last
// component. Nothing here creates GPKI, and its path is still accepted: a path may be checked
// before its directories exist.
TEST(InsideLinks, LinkedDirectoryIsRefused) {
    qxtest::TempDir root, elsewhere;
    ASSERT_EQ(symlink(elsewhere.path().c_str(), root.file("NPKI").c_str()), 0);
    EXPECT_FALSE(CStorePath::Inside(root.path().c_str(), root.file("NPKI/yessign/x").c_str()));
    ASSERT_EQ(symlink("/etc/passwd", root.file("file").c_str()), 0);
    EXPECT_FALSE(CStorePath::Inside(root.path().c_str(), root.file("file").c_str()));
    EXPECT_TRUE(CStorePath::Inside(root.path().c_str(), root.file("GPKI/x").c_str()));
}

}  // namespace
