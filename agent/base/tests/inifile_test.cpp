// CIniFile on fixture files: line ends, a byte-order mark, keys before any
// section, a repeated section, comments and the writer's round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestUtil.h"
#include "iniFile.h"

namespace {

// Index 0 as a variable: the literal 0u would also convert to a null text.
const unsigned kFirst = 0;

// The folder and the name are joined with a plain '/', so the macro must name the fixture folder
// without a closing one of its own.
std::string data(const char* name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }

// Reads a fixture, returning the reader's result and what it printed.
bool readCaptured(CIniFile& ini, std::string* printed) {
    ::testing::internal::CaptureStdout();
    bool ok = ini.ReadFile();
    // Text the reader printed may still sit in stdio's buffer; it is pushed out before the capture
    // ends, so that it counts for this read and not for a later one.
    std::fflush(stdout);
    *printed = ::testing::internal::GetCapturedStdout();
    return ok;
}

TEST(IniFile, CrlfLineEnds) {
    CIniFile ini(data("crlf.ini"));
    std::string printed;
    ASSERT_TRUE(readCaptured(ini, &printed));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ini.KeyName(0), "ZO4VA");
    EXPECT_EQ(ini.ValueName(0, 0), "LOG_LEVEL");
    EXPECT_EQ(ini.GetValue("ZO4VA", "LOG_LEVEL", "x"), "6") << "the carriage return is dropped";
    // Section and key names are matched without regard to case, so the lower-case spelling finds
    // the same entry as the look-ups above.
    EXPECT_EQ(ini.GetValueI("zo4va", "log_level", 0), 6);
    EXPECT_EQ(ini.GetValueI("ZO4VA", "LOG_TIME", 0), 1);
}

// A UTF-8 byte-order mark starts with byte 0xEF. Held in a signed char that is 239 - 256 = -17,
// the number in the message. Reading ends there, so the section behind the mark is never entered.
TEST(IniFile, ByteOrderMarkFails) {
    CIniFile ini(data("bom.ini"));
    std::string printed;
    EXPECT_FALSE(readCaptured(ini, &printed));
    EXPECT_EQ(printed, "Failing on char -17\n");
    EXPECT_EQ(ini.FindKey("ZO4VA"), -1);
}

// Keys ahead of the first "[...]" line are filed under a section with an empty name, which takes
// index 0. Names and values keep their blanks as written, so a look-up has to spell the name with
// its trailing blank.
TEST(IniFile, KeysBeforeAnySection) {
    CIniFile ini(data("nosection.ini"));
    std::string printed;
    ASSERT_TRUE(readCaptured(ini, &printed));
    EXPECT_EQ(ini.FindKey(""), 0);
    EXPECT_EQ(ini.GetValue("", "alpha"), "1");
    EXPECT_EQ(ini.ValueName("", 1), "beta ") << "names keep their blanks";
    EXPECT_EQ(ini.GetValue("", "beta "), " 2") << "values are not trimmed";
    EXPECT_EQ(ini.GetValueI("", "beta ", 0), 2);
    // "beta" without the blank is another name than "beta ", so the caller's default comes back.
    EXPECT_EQ(ini.GetValue("", "beta", "missing"), "missing");
}

// A file without a section or key makes ReadFile return false, yet the header comments it read are
// kept. An index past the last comment gives an empty text, not an error.
TEST(IniFile, OnlyCommentsIsNoSettings) {
    CIniFile ini(data("comments.ini"));
    std::string printed;
    EXPECT_FALSE(readCaptured(ini, &printed));
    EXPECT_EQ(ini.HeaderComment(kFirst), " only");
    EXPECT_EQ(ini.HeaderComment(1u), " comments");
    EXPECT_EQ(ini.HeaderComment(2u), "");
}

// A repeated section name, here in another case, gets its own entry at index 2, but a look-up by
// name stops at the first match. Values and comments read under the repeat therefore gather in the
// first entry.
TEST(IniFile, RepeatedSection) {
    CIniFile ini(data("repeated.ini"));
    std::string printed;
    ASSERT_TRUE(readCaptured(ini, &printed));
    ASSERT_EQ(ini.m_vNames.size(), 3u);
    EXPECT_EQ(ini.KeyName(2), "a");
    EXPECT_EQ(ini.NumValues(2u), 0u) << "the second section of a name stays empty";
    EXPECT_EQ(ini.NumValues("A"), 2u);
    EXPECT_EQ(ini.GetValue("a", "k2"), "2");
    EXPECT_EQ(ini.NumKeyComments("A"), 2u);
    EXPECT_EQ(ini.KeyComment("A", 1u), "second");
    EXPECT_EQ(ini.GetValue("B", "kb"), "2");
}

// The fixture mixes lines whose meaning depends on which of the delimiters comes first. The tab
// that ends the reading is printed as its code, 9, and makes ReadFile return false although the
// earlier lines are already in the model.
TEST(IniFile, LinesDecidedByFirstDelimiter) {
    CIniFile ini(data("mixed.ini"));
    std::string printed;
    EXPECT_FALSE(readCaptured(ini, &printed)) << "a line starting with a tab ends the reading";
    EXPECT_EQ(printed, "Failing on char 9\n");
    EXPECT_EQ(ini.HeaderComment(kFirst), " header one");
    EXPECT_EQ(ini.HeaderComment(1u), "header two");
    EXPECT_EQ(ini.GetValue("main", "key "), " value ; not a comment");
    EXPECT_EQ(ini.GetValue("Main", " x"), "7");
    EXPECT_EQ(ini.GetValue("Main", "name]"), "v");
    EXPECT_EQ(ini.KeyComment("Main", kFirst), "a comment");
    EXPECT_EQ(ini.KeyComment("Main", 1u), "=x") << "';' before '=' makes a comment";
    EXPECT_EQ(ini.FindKey("broken"), -1);
    EXPECT_EQ(ini.FindKey("ta]b"), 1);
    // The default is for a missing key only: a key that exists with nothing as its value gives the
    // empty text.
    EXPECT_EQ(ini.GetValue("Ta]b", "k", "default"), "");
    EXPECT_EQ(ini.FindKey("tab"), 2) << "what was read before the failing line stays";
    EXPECT_EQ(ini.GetValue("tab", "after", "none"), "none");
}

TEST(IniFile, MissingFileLeavesModel) {
    CIniFile ini(data("no-such-file.ini"));
    ini.SetValue("S", "k", "v");
    // A failed open returns false without clearing the model, so a value set beforehand is still
    // there.
    EXPECT_FALSE(ini.ReadFile());
    EXPECT_EQ(ini.GetValue("S", "k"), "v");
}

TEST(IniFile, ReadStringAndNumbers) {
    CIniFile ini;
    EXPECT_FALSE(ini.ReadString(nullptr));
    // Number texts are read up to the first character that does not fit: "-12abc" gives -12 and
    // "x1" gives 0. The value in "big" is above the int range and comes back as the largest int.
    char text[] = "[N]\nneg=-12abc\nspace=   7\nnothing=x1\nf=2.5e1z\nbig=99999999999\nv=10,abc\n";
    ASSERT_TRUE(ini.ReadString(text));
    EXPECT_EQ(ini.GetValueI("N", "neg"), -12);
    EXPECT_EQ(ini.GetValueI("N", "space"), 7);
    // The key exists, so its unreadable text counts as 0; the default 5 is not used.
    EXPECT_EQ(ini.GetValueI("N", "nothing", 5), 0);
    EXPECT_EQ(ini.GetValueI("N", "missing", -3), -3);
    EXPECT_EQ(ini.GetValueI("N", "big"), 2147483647);
    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "f"), 25.0);
    EXPECT_DOUBLE_EQ(ini.GetValueF("N", "missing", 1.25), 1.25);
    int n = 0;
    char word[16] = {0};
    // The result is the count of fields converted, as with sscanf. "%15s" leaves the sixteenth
    // byte of word for the closing zero.
    EXPECT_EQ(ini.GetValueV("N", "v", const_cast<char*>("%d,%15s"), &n, word), 2);
    EXPECT_EQ(n, 10);
    EXPECT_STREQ(word, "abc");
    EXPECT_EQ(ini.GetValueV("N", "missing", const_cast<char*>("%d"), &n), 0);
}

TEST(IniFile, ChangesAndLookups) {
    CIniFile ini;
    // The last argument says whether a missing section or key may be created. With false, the call
    // changes only what already exists, and its result tells whether anything was stored.
    EXPECT_FALSE(ini.SetValue("S", "k", "v", false));
    EXPECT_TRUE(ini.SetValue("S", "k", "v", true));
    EXPECT_FALSE(ini.SetValue("S", "k2", "v", false));
    EXPECT_TRUE(ini.SetValue("s", "K", "w", false)) << "an existing key is replaced";
    EXPECT_EQ(ini.GetValue("S", "k"), "w");
    EXPECT_TRUE(ini.SetValueI("S", "i", -4, false));
    EXPECT_EQ(ini.GetValue("S", "i"), "-4");
    EXPECT_TRUE(ini.SetValueF("S", "f", 1.5, false));
    EXPECT_EQ(ini.GetValue("S", "f"), "1.500000");
    EXPECT_TRUE(ini.SetValueV("S", "fmt", const_cast<char*>("%s-%d"), "x", 3));
    EXPECT_EQ(ini.GetValue("S", "fmt"), "x-3");
    std::string longText(3000, 'L');
    EXPECT_TRUE(ini.SetValueV("S", "long", const_cast<char*>("%s"), longText.c_str()));
    // The formatted text is cut: of 3000 characters 2047 are kept, which with a closing zero makes
    // 2048.
    EXPECT_EQ(ini.GetValue("S", "long").size(), 2047u);
    ini.SetValue(kFirst, kFirst, "by index");
    EXPECT_EQ(ini.GetValue(kFirst, kFirst), "by index");
    ini.SetValue(5u, kFirst, "ignored");
    EXPECT_EQ(ini.GetValue(5u, kFirst, "def"), "def");
    EXPECT_EQ(ini.FindValue(9, "k"), -1);
    EXPECT_EQ(ini.CheckCase("MiXeD"), "mixed");
    // This adds a second "S" at index 1, which is why the two DeleteKey calls below both succeed
    // and only the third finds nothing.
    EXPECT_EQ(ini.AddKeyName("S"), 1u) << "no look-up for an existing name";
    EXPECT_TRUE(ini.DeleteValue("S", "i"));
    EXPECT_FALSE(ini.DeleteValue("S", "i"));
    EXPECT_TRUE(ini.DeleteKey("s"));
    EXPECT_TRUE(ini.DeleteKey("S"));
    EXPECT_FALSE(ini.DeleteKey("S"));
    EXPECT_EQ(ini.ValueName(kFirst, kFirst), "");
}

TEST(IniFile, CommentsApi) {
    CIniFile ini;
    // The std::string argument picks the overload that adds a comment; the one taking an index
    // reads a comment back.
    ini.HeaderComment(std::string("h"));
    EXPECT_FALSE(ini.DeleteHeaderComment(1u));
    EXPECT_TRUE(ini.DeleteHeaderComment(kFirst));
    // A comment cannot be attached to a section that does not exist, and the call does not create
    // it; AddKeyName has to come first.
    EXPECT_FALSE(ini.KeyComment(std::string("S"), std::string("c")));
    ini.AddKeyName("S");
    EXPECT_TRUE(ini.KeyComment(std::string("S"), std::string("c1")));
    EXPECT_TRUE(ini.KeyComment(kFirst, std::string("c2")));
    EXPECT_EQ(ini.NumKeyComments(kFirst), 2u);
    EXPECT_EQ(ini.KeyComment(kFirst, 1u), "c2");
    // Removing index 0 moves "c2" down into its place, so index 1 is out of range in the next
    // call.
    EXPECT_TRUE(ini.DeleteKeyComment("S", kFirst));
    EXPECT_FALSE(ini.DeleteKeyComment(kFirst, 1u));
    EXPECT_EQ(ini.KeyComment("S", kFirst), "c2");
    EXPECT_TRUE(ini.DeleteKeyComments("S"));
    EXPECT_FALSE(ini.DeleteKeyComments(3u));
    EXPECT_EQ(ini.NumKeyComments("S"), 0u);
}

TEST(IniFile, WriteThenRead) {
    qxtest::TempDir dir;
    CIniFile out(dir.file("w.ini"));
    out.HeaderComment(std::string("top"));
    out.SetValue("One", "a", " spaced ");
    out.KeyComment(std::string("One"), std::string("note"));
    out.SetValue("Two", "b", "2");
    ASSERT_TRUE(out.WriteFile());
    std::vector<uint8_t> raw = qxtest::readFile(dir.file("w.ini"));
    // The exact layout: header comments and a blank line, then per section its name, its comments,
    // its values and a blank line. The blanks around "spaced" are written as they are, which lets
    // the read below return the same value.
    EXPECT_EQ(std::string(raw.begin(), raw.end()), ";top\n\n[One]\n;note\na= spaced \n\n[Two]\nb=2\n\n");

    CIniFile in(dir.file("w.ini"));
    ASSERT_TRUE(in.ReadFile());
    EXPECT_EQ(in.GetValue("One", "a"), " spaced ");
    EXPECT_EQ(in.HeaderComment(kFirst), "top");
    EXPECT_EQ(in.KeyComment("One", kFirst), "note");

    // The writer does not create folders, so a path in a missing one makes WriteFile return false.
    CIniFile bad(dir.file("missing-dir/x.ini"));
    EXPECT_FALSE(bad.WriteFile());
}

}  // namespace
