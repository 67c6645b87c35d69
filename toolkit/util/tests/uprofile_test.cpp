// Profile files: both readers over one sample, the getters' defaults and cuts,
// the writers' rewrites (through a private temporary file) and their failures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "UProfile.h"

namespace {

// The string is built from the byte range, so its length never depends on a terminator and
// carriage returns stay visible to the comparisons.
std::string readText(const std::string& p) {
    auto v = qxtest::readFile(p);
    return std::string(v.begin(), v.end());
}
// Sorting makes the result independent of readdir order, so it can be compared with a fixed
// vector. Other dot files are kept, and a directory that cannot be opened gives an empty list,
// which fails a comparison with {"p.ini"}.
std::vector<std::string> listDir(const std::string& d) {
    std::vector<std::string> r;
    DIR* dir = opendir(d.c_str());
    if (!dir) return r;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") r.push_back(n);
    }
    closedir(dir);
    std::sort(r.begin(), r.end());
    return r;
}

// Line order and odd spacing are part of the test data. PATH exists only under [OTHER], so a
// reader that runs past the end of [LOG_INFO] would find it and give itself away. NUM, HEX, FLOAT
// and JUNK serve the number getters.
const char kSample[] =
    "# toolkit settings\n"
    "[LOG_INFO]\n"
    "LOG_LEVEL = DEBUG\n"
    "LOG_TYPE=1\n"
    "PATHX = 1\n"
    " INDENT = no\n"
    "BLANK =    \n"
    "NOEQ value\n"
    "EMPTY =\n"
    "CRLF = v1\r\n"
    "TRAIL = v2 \t \n"
    "BRACKET = a[b]\n"
    "LONG = 0123456789\n"
    "TABBED =\t\tt\n"
    "# COMMENTED = c\n"
    "NUM = -42\n"
    "HEX = ff\n"
    "FLOAT = 2.5\n"
    "JUNK = abc\n"
    "[OTHER]\n"
    "PATH = other\n"
    "x [FAKE]\n"
    "KEY = fake\n";

// The sample is written before setProfilePath because that call refuses a missing file. A failed
// ASSERT in SetUp keeps the test body from running on an object without a path.
class UProfileSample : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.file("QXCToolkitV30.conf");
        qxtest::writeFile(m_path, kSample);
        ASSERT_EQ(0, m_prof.setProfilePath(m_path.c_str()));
    }
    qxtest::TempDir m_dir;
    std::string m_path;
    UProfile m_prof;
};

// The readers report the same condition with different codes, hence two columns. A row needs a
// value as soon as either code is 0; size is the room in the destination, terminator included, and
// must not exceed the test's 128-byte buffers.
struct ReadCase {
    const char* section;
    const char* key;
    int size;
    int rcEx;  // whole-file reader
    int rcLine;  // line reader
    const char* value;  // when found
};

// For the whole-file reader 2 is a missing section, 3 a missing key, 4 a key without '=', 6 too
// little room and 7 a blank value. The line reader gives 3 for the section, 6 for the key or a
// missing '=', 5 for room and 4 for a blank value. LONG has ten characters, so size 10 fails for
// want of the terminator and 11 succeeds.
const ReadCase kReadCases[] = {
    {"LOG_INFO", "LOG_LEVEL", 64, 0, 0, "DEBUG"},
    {"LOG_INFO", "LOG_TYPE", 64, 0, 0, "1"},
    {"LOG_INFO", "PATH", 64, 3, 6, nullptr},     // PATHX is another key; PATH of OTHER is outside
    {"LOG_INFO", "INDENT", 64, 3, 6, nullptr},   // indented keys are not found
    {"LOG_INFO", "BLANK", 64, 7, 4, nullptr},
    {"LOG_INFO", "NOEQ", 64, 4, 6, nullptr},
    {"LOG_INFO", "EMPTY", 64, 7, 4, nullptr},
    {"LOG_INFO", "CRLF", 64, 0, 0, "v1"},
    {"LOG_INFO", "TRAIL", 64, 0, 0, "v2"},
    {"LOG_INFO", "BRACKET", 64, 0, 0, "a[b]"},   // '[' inside a value does not end the section
    {"LOG_INFO", "TABBED", 64, 0, 0, "t"},
    {"LOG_INFO", "LONG", 10, 6, 5, nullptr},
    {"LOG_INFO", "LONG", 11, 0, 0, "0123456789"},
    {"LOG_INFO", "COMMENTED", 64, 3, 6, nullptr},
    {"OTHER", "PATH", 64, 0, 0, "other"},
    {"OTHER", "LOG_LEVEL", 64, 3, 6, nullptr},
    {"FAKE", "KEY", 64, 2, 3, nullptr},          // header not at the start of a line
    {"NOPE", "X", 64, 2, 3, nullptr},
    {"log_info", "LOG_LEVEL", 64, 2, 3, nullptr},  // case-sensitive
};

// Each reader gets its own buffer, so the second cannot pass on text left by the first. The
// prefilled word matches no expected value, which exposes a reader that returns 0 without writing.
// What a buffer holds after a failure is not checked.
TEST_F(UProfileSample, BothReaders) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        char dst[128] = "untouched";
        EXPECT_EQ(c.rcEx, m_prof.findConfigEx(c.section, c.key, dst, c.size));
        if (c.rcEx == 0) {
            EXPECT_STREQ(c.value, dst);
        }
        char dst2[128] = "untouched";
        EXPECT_EQ(c.rcLine, m_prof.findConfig(c.section, c.key, dst2, c.size));
        if (c.rcLine == 0) {
            EXPECT_STREQ(c.value, dst2);
        }
    }
}

// Where findConfigEx fails for lack of room, these getters cut. With size 4, "0123456789" becomes
// "012" and the result is 3, the length copied. A default is cut the same way, to "def", but the
// result is 0, so callers can tell a default from a found value.
TEST_F(UProfileSample, StringGettersCutAndDefault) {
    char dst[32];
    EXPECT_EQ(3, m_prof.getProfileStringEx("LOG_INFO", "LONG", dst, 4, "default123"));
    EXPECT_STREQ("012", dst);
    EXPECT_EQ(0, m_prof.getProfileStringEx("LOG_INFO", "MISSING", dst, 4, "default123"));
    EXPECT_STREQ("def", dst);
    EXPECT_EQ(3, m_prof.getProfileString("LOG_INFO", "LONG", dst, 4, "default123"));
    EXPECT_STREQ("012", dst);
    EXPECT_EQ(0, m_prof.getProfileString("LOG_INFO", "MISSING", dst, 4, "default123"));
    EXPECT_STREQ("def", dst);
    // a blank value gives the default
    EXPECT_EQ(0, m_prof.getProfileStringEx("LOG_INFO", "BLANK", dst, sizeof dst, "dflt"));
    EXPECT_STREQ("dflt", dst);
    EXPECT_EQ(0, m_prof.getProfileString("LOG_INFO", "BLANK", dst, sizeof dst, "dflt"));
    EXPECT_STREQ("dflt", dst);
    EXPECT_EQ(5, m_prof.getProfileStringEx("LOG_INFO", "LOG_LEVEL", dst, sizeof dst, "dflt"));
    EXPECT_STREQ("DEBUG", dst);
    // A null default acts as an empty string. The buffer still holds "DEBUG" from the call before,
    // so the check proves that it was overwritten.
    EXPECT_EQ(0, m_prof.getProfileStringEx("LOG_INFO", "MISSING", dst, sizeof dst, nullptr));
    EXPECT_STREQ("", dst);
    // Size 1 has room for the terminator alone, so a key that exists also yields 0 and an empty
    // string.
    EXPECT_EQ(0, m_prof.getProfileStringEx("LOG_INFO", "LOG_LEVEL", dst, 1, "x"));
    EXPECT_STREQ("", dst);
}

// The defaults 99 and 9.5 differ from every number the sample can yield, so a fallback cannot pass
// for a parsed value. Text without a leading number, a blank value and a missing key all give the
// default.
TEST_F(UProfileSample, NumberGetters) {
    EXPECT_EQ(1, m_prof.getProfileIntEx("LOG_INFO", "LOG_TYPE", 99));
    EXPECT_EQ(-42, m_prof.getProfileIntEx("LOG_INFO", "NUM", 99));
    EXPECT_EQ(99, m_prof.getProfileIntEx("LOG_INFO", "JUNK", 99));
    EXPECT_EQ(99, m_prof.getProfileIntEx("LOG_INFO", "MISSING", 99));
    EXPECT_EQ(99, m_prof.getProfileIntEx("LOG_INFO", "BLANK", 99));
    EXPECT_EQ(2, m_prof.getProfileIntEx("LOG_INFO", "FLOAT", 99));  // stops at the first non-digit

    EXPECT_EQ(-42, m_prof.getProfileInt("LOG_INFO", "NUM", 99));
    EXPECT_EQ(99, m_prof.getProfileInt("LOG_INFO", "JUNK", 99));
    EXPECT_EQ(255, m_prof.getProfileHex("LOG_INFO", "HEX", 99));
    EXPECT_EQ(99, m_prof.getProfileHex("LOG_INFO", "MISSING", 99));
    EXPECT_DOUBLE_EQ(2.5, m_prof.getProfileFloat("LOG_INFO", "FLOAT", 9.5));
    EXPECT_DOUBLE_EQ(9.5, m_prof.getProfileFloat("LOG_INFO", "JUNK", 9.5));
    EXPECT_DOUBLE_EQ(9.5, m_prof.getProfileFloat("LOG_INFO", "MISSING", 9.5));
}

// The default 7 marks a value that was refused for its length. The whole-file getter accepts 255
// characters and refuses 256, while the line-based getters accept 254 and refuse 255.
TEST(UProfile, LongNumberValuesGiveDefault) {
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    // values of 254, 255 and 256 characters, all meaning 1
    qxtest::writeFile(p, "[S]\nA = " + std::string(253, '0') + "1\nB = " + std::string(254, '0') + "1\nC = " +
                             std::string(255, '0') + "1\n");
    UProfile prof(p.c_str());
    EXPECT_EQ(1, prof.getProfileIntEx("S", "A", 7));
    EXPECT_EQ(1, prof.getProfileIntEx("S", "B", 7));
    EXPECT_EQ(7, prof.getProfileIntEx("S", "C", 7));
    EXPECT_EQ(1, prof.getProfileInt("S", "A", 7));
    EXPECT_EQ(7, prof.getProfileInt("S", "B", 7));
    EXPECT_EQ(1, prof.getProfileHex("S", "A", 7));
    EXPECT_EQ(7, prof.getProfileHex("S", "B", 7));
    EXPECT_DOUBLE_EQ(7.0, prof.getProfileFloat("S", "B", 7.0));
    // trailing blanks count against the whole-file reader's room
    qxtest::writeFile(p, "[S]\nA = 1" + std::string(254, ' ') + "\nB = 1" + std::string(255, ' ') + "\n");
    EXPECT_EQ(1, prof.getProfileIntEx("S", "A", 7));
    // B holds one digit and 255 blanks, 256 characters in all, one too many here; the line reader
    // drops the blanks and still reads 1. The same object sees the rewritten file, so values are
    // not kept between calls.
    EXPECT_EQ(7, prof.getProfileIntEx("S", "B", 7));
    EXPECT_EQ(1, prof.getProfileInt("S", "B", 7));
}

// Pins down where the two readers disagree on unusual input, so that a change to one of them does
// not silently alter which files it accepts.
TEST(UProfile, ReadersOnOddFiles) {
    qxtest::TempDir d;
    struct Case {
        const char* content;
        const char* section;
        const char* key;
        int rcEx;
        int rcLine;
    };
    // Two rows are found by the line reader alone: the header "[ S ]" and the key followed by a
    // tab. An empty value without a line feed counts as a missing key for the line reader, 6,
    // whereas "EMPTY =" with one gives 4 in the sample. The last line of the file also matters for
    // a missing section, which gives 2 instead of 3 after "[]" or blanks.
    const Case cases[] = {
        {"", "S", "K", 1, 3},
        {"[S]\nK=v", "S", "K", 0, 0},
        {"[S]\nK=", "S", "K", 7, 6},                  // nothing after '=' at the end: passed over
        {"S\nK = v\n", "S", "K", 2, 3},               // header word needs a blank or ']' after the name
        {"[ S ]\nK = v\n", "S", "K", 2, 0},
        {"[S] trailing\nK = v\n", "S", "K", 0, 0},
        {"[T]\nK = v\n[]", "S", "K", 2, 2},           // only brackets, no line feed
        {"[T]\nK = v\n   ", "S", "K", 2, 2},
        {"[S]\n[T]\nK = v\n", "S", "K", 3, 6},
        {"[S]\nK\t= v\n", "S", "K", 3, 0},            // the whole-file reader wants a blank or '='
        {"[S]\r\nK = v\r\n", "S", "K", 0, 0},
        {"[S]\nK = first\nK = second\n", "S", "K", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::string p = d.file("odd.ini");
        qxtest::writeFile(p, c.content);
        UProfile prof(p.c_str());
        char dst[64];
        EXPECT_EQ(c.rcEx, prof.findConfigEx(c.section, c.key, dst, sizeof dst));
        EXPECT_EQ(c.rcLine, prof.findConfig(c.section, c.key, dst, sizeof dst));
    }
    // An object that was never given a path fails with 1 in both readers.
    UProfile none;
    char dst[8];
    EXPECT_EQ(1, none.findConfigEx("S", "K", dst, sizeof dst));
    EXPECT_EQ(1, none.findConfig("S", "K", dst, sizeof dst));
    std::string p = d.file("first.ini");
    qxtest::writeFile(p, "[S]\nK = first\nK = second\n");
    UProfile prof(p.c_str());
    // The table above compares codes only, which cannot show which duplicate was read. The ASSERT
    // keeps the string check from looking at a buffer that was never filled.
    ASSERT_EQ(0, prof.findConfigEx("S", "K", dst, sizeof dst));
    EXPECT_STREQ("first", dst);
}

// The codes are 0 for success, 1 for a null, empty or missing path, 2 for a path over 255
// characters and 3 for a temporary path over 255. The temporary name lies beside the profile, so
// its length depends on the directory and not on the file's own name.
TEST(UProfile, SetProfilePath) {
    qxtest::TempDir d;
    std::string p = d.file("a.ini");
    qxtest::writeFile(p, "[S]\n");
    UProfile prof;
    EXPECT_STREQ("", prof.getProfilePath());
    EXPECT_EQ(0, prof.setProfilePath(p.c_str()));
    EXPECT_EQ(p, prof.getProfilePath());
    EXPECT_EQ(d.path() + "/temp__.$$$", prof.getTempPath());

    EXPECT_EQ(1, prof.setProfilePath(d.file("missing.ini").c_str()));
    EXPECT_EQ(1, prof.setProfilePath(""));
    EXPECT_EQ(1, prof.setProfilePath(nullptr));
    EXPECT_EQ(p, prof.getProfilePath()) << "a failed call keeps the old paths";

    // a name in the root directory: the temporary name has no directory
    EXPECT_EQ(0, prof.setProfilePath("/tmp"));
    // /tmp is a directory and is still accepted, so a result of 0 does not promise a regular file.
    EXPECT_STREQ("temp__.$$$", prof.getTempPath());

    // too long a path (256 characters), and too long a temporary path
    std::string dir1 = d.path() + "/" + std::string(244 - d.path().size(), 'd');  // 245 characters
    ASSERT_EQ(0, mkdir(dir1.c_str(), 0700));
    std::string longFile = dir1 + "/" + std::string(10, 'f');  // 256
    // The file has to exist, or the call could return 1 for a missing file and never show the
    // length check.
    qxtest::writeFile(longFile, "x");
    EXPECT_EQ(2, prof.setProfilePath(longFile.c_str()));
    std::string okFile = dir1 + "/" + std::string(9, 'f');  // 255, temp 246 + 10 = 256
    qxtest::writeFile(okFile, "x");
    EXPECT_EQ(3, prof.setProfilePath(okFile.c_str()));
    // The filler is sized from the temporary directory's path, so the total is the same wherever
    // that lies: a path of 20 characters gives 20 + 1 + 223 = 244, and "/temp__.$$$" adds 11 to
    // reach 255. The subtraction is unsigned, so the directory's path must not exceed 243
    // characters.
    std::string dir2 = d.path() + "/" + std::string(243 - d.path().size(), 'e');  // temp 245 + 10 = 255
    ASSERT_EQ(0, mkdir(dir2.c_str(), 0700));
    std::string fits = dir2 + "/x";
    qxtest::writeFile(fits, "x");
    EXPECT_EQ(0, prof.setProfilePath(fits.c_str()));
    EXPECT_EQ(255u, std::string(prof.getTempPath()).size());
}

// Used by the update and the delete tables. The result is the complete file, so stray changes
// elsewhere also fail. In the delete table value is unused, and a null key asks for the whole
// section to go.
struct WriteCase {
    const char* initial;
    const char* section;
    const char* key;
    const char* value;
    const char* result;
};

// A replaced line always comes out as "key = value" with a plain line feed, whatever its old
// spacing, indentation or carriage return; untouched lines keep theirs. A new key goes to the end
// of its section, after a line feed if the last line lacked one, and a new section follows an
// empty line. Only the first of two equal keys changes, which is the one the readers return.
const WriteCase kUpdateCases[] = {
    {"[A]\nk = 1\nj = 2\n", "A", "k", "9", "[A]\nk = 9\nj = 2\n"},
    {"[A]\nk=1\n", "A", "k", "9", "[A]\nk = 9\n"},
    {"[A]\nk\t=1\n", "A", "k", "9", "[A]\nk = 9\n"},
    {"[A]\n k = 1\n", "A", "k", "9", "[A]\nk = 9\n"},
    {"[A]\nj = 2\n[B]\nk = 1\n", "A", "k", "9", "[A]\nj = 2\nk = 9\n[B]\nk = 1\n"},
    {"[A]\nj = 2", "A", "k", "9", "[A]\nj = 2\nk = 9\n"},
    {"[A]\nk = 1", "A", "k", "9", "[A]\nk = 9\n"},
    {"[A]\nj = 2\n", "B", "k", "9", "[A]\nj = 2\n\n[B]\nk = 9\n"},
    {"[A]\n# k = old\nk = 1\n", "A", "k", "9", "[A]\n# k = old\nk = 9\n"},
    {"[A]\nk = 1\nk = 2\n", "A", "k", "9", "[A]\nk = 9\nk = 2\n"},
    {"[A]\nkk = 1\n", "A", "k", "9", "[A]\nkk = 1\nk = 9\n"},
    {"[B]\nk = 1\n[A]\nj = 2\n", "A", "k", "9", "[B]\nk = 1\n[A]\nj = 2\nk = 9\n"},
    {"[A]", "A", "k", "9", "[A]\nk = 9\n"},
    {"", "A", "k", "9", "\n[A]\nk = 9\n"},
    {"# top\n[A]\r\nk = 1\r\nz = 3\r\n", "A", "k", "new value", "# top\n[A]\r\nk = new value\nz = 3\r\n"},
};

// Every row gets a fresh directory, so the listing afterwards can hold nothing but the profile and
// what the update left.
TEST(UProfile, UpdateConfig) {
    for (const auto& c : kUpdateCases) {
        SCOPED_TRACE(c.initial);
        qxtest::TempDir d;
        std::string p = d.file("p.ini");
        qxtest::writeFile(p, c.initial);
        // The mode is set explicitly so that the umask plays no part. It differs from the 0600 of
        // a profile that updateConfig creates itself, so the later check shows that the old mode
        // was carried over.
        chmod(p.c_str(), 0644);
        UProfile prof(p.c_str());
        EXPECT_EQ(0, prof.updateConfig(c.section, c.key, c.value));
        EXPECT_EQ(c.result, readText(p));
        struct stat st;
        ASSERT_EQ(0, stat(p.c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 07777) << "the profile keeps its permissions";
        EXPECT_EQ(std::vector<std::string>{"p.ini"}, listDir(d.path())) << "temporary file left behind";
        char dst[64];
        // Reading back also covers the indented key, which the readers could not find before the
        // rewrite normalised it.
        EXPECT_EQ(0, prof.findConfigEx(c.section, c.key, dst, sizeof dst));
        EXPECT_STREQ(c.value, dst);
    }
}

// Each setter adds its key at the end of the section, so the file shows both the order of the
// calls and the formats: hexadecimal in lower case without a prefix, and floats with six decimals.
TEST(UProfile, TypedSetters) {
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    qxtest::writeFile(p, "[N]\n");
    UProfile prof(p.c_str());
    EXPECT_EQ(0, prof.setProfileInt("N", "i", -5));
    EXPECT_EQ(0, prof.setProfileHex("N", "h", 255));
    EXPECT_EQ(0, prof.setProfileFloat("N", "f", 2.5));
    EXPECT_EQ(0, prof.setProfileString("N", "s", "text"));
    EXPECT_EQ("[N]\ni = -5\nh = ff\nf = 2.500000\ns = text\n", readText(p));
    EXPECT_EQ(-5, prof.getProfileInt("N", "i", 0));
    EXPECT_EQ(255, prof.getProfileHex("N", "h", 0));
    EXPECT_DOUBLE_EQ(2.5, prof.getProfileFloat("N", "f", 0));
    // The key exists by now, so this replaces its line. The hexadecimal getter must turn the
    // digits written for a negative number back into the same int.
    EXPECT_EQ(0, prof.setProfileHex("N", "h", -1));
    EXPECT_EQ(-1, prof.getProfileHex("N", "h", 0));
}

TEST(UProfile, UpdateCreatesMissingProfile) {
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    qxtest::writeFile(p, "");
    UProfile prof(p.c_str());
    // The path is handed over while the file exists, since setProfilePath refuses a missing one;
    // only then is the file removed.
    unlink(p.c_str());
    // With the umask cleared, the 0600 checked below is the mode the code asked for and not one
    // the umask trimmed. The umask belongs to the whole process, so it is put back straight after
    // the call.
    mode_t old = umask(0);
    // Here 2 is no failure: it reports that the profile was missing and has been created.
    EXPECT_EQ(2, prof.updateConfig("LOG_INFO", "LOG_LEVEL", "INFO"));
    umask(old);
    EXPECT_EQ("\n[LOG_INFO]\nLOG_LEVEL = INFO\n", readText(p));
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);

    UProfile none;
    EXPECT_EQ(1, none.updateConfig("S", "K", "V"));
    EXPECT_EQ(1, prof.updateConfig(nullptr, "K", "V"));
    EXPECT_EQ(1, prof.updateConfig("S", nullptr, "V"));
}

// The 50000-character comment line makes the file far larger than the 4096-byte limit, so each
// rewrite fails part way through its output. The profile must then be unchanged and the temporary
// file gone.
TEST(UProfile, FailedRewriteLeavesProfileWhole) {
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    std::string big = "[A]\nk = 1\n" + std::string(50000, '#') + "\n";
    qxtest::writeFile(p, big);
    UProfile prof(p.c_str());

    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ign = {}, oldAct;
    ign.sa_handler = SIG_IGN;
    // Passing the file size limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error that the code under test can handle.
    sigaction(SIGXFSZ, &ign, &oldAct);
    struct rlimit small = saved;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // The results are kept and checked only after the limit and the signal action are restored, so
    // that reporting a failure is not itself subject to the limit.
    int rcUpdate = prof.updateConfig("A", "k", "2");
    int rcDelete = prof.deleteProfileString("A", "k");
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &oldAct, nullptr);

    EXPECT_EQ(3, rcUpdate);
    EXPECT_EQ(2, rcDelete);
    EXPECT_EQ(big, readText(p));
    EXPECT_EQ(std::vector<std::string>{"p.ini"}, listDir(d.path()));
}

// The profile is writable but its directory is not, so no temporary file can be created. Unchanged
// content shows that the code does not fall back to writing in place, which the 0666 mode would
// allow.
TEST(UProfile, UnwritableDirectoryLeavesProfileWhole) {
    qxtest::TempDir d;
    // The child below may run as another user, who needs search permission on the outer directory
    // to reach the profile.
    chmod(d.path().c_str(), 0755);
    std::string ro = d.file("ro");
    ASSERT_EQ(0, mkdir(ro.c_str(), 0755));
    std::string p = ro + "/p.ini";
    qxtest::writeFile(p, "[A]\nk = 1\n");
    chmod(p.c_str(), 0666);
    chmod(ro.c_str(), 0555);
    // An exit status is all the child can hand back, so both codes are packed into one number: 3 *
    // 10 + 2 = 32. That fits the eight bits of a status and differs from the 100 used when
    // dropping privileges fails.
    auto attempt = [&]() {
        UProfile prof(p.c_str());
        return prof.updateConfig("A", "k", "2") * 10 + prof.deleteProfileString("A", "k");
    };
    int rc;
    // Root is not bound by the directory's mode, so the attempt runs in a child that gives up its
    // privileges while the test process keeps its own.
    if (geteuid() == 0) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group goes first, because after setuid the process may no longer change it.
            // _exit ends the child without running the exit handlers it inherited from the test
            // program.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
            _exit(attempt());
        }
        int st = 0;
        ASSERT_EQ(pid, waitpid(pid, &st, 0));
        ASSERT_TRUE(WIFEXITED(st));
        rc = WEXITSTATUS(st);
    } else {
        rc = attempt();
    }
    chmod(ro.c_str(), 0755);
    EXPECT_EQ(32, rc);  // update 3, delete 2
    EXPECT_EQ("[A]\nk = 1\n", readText(p));
}

// A key that is absent from an existing section leaves the file as it was and still counts as
// success. Of two equal keys only the first goes, and text behind a header is dropped, as "[A]
// extra" becomes "[A]". With a null key everything from the header up to the next header is
// removed.
const WriteCase kDeleteCases[] = {
    {"[A]\nk = 1\nj = 2\n[B]\nk = 3\n", "A", "k", nullptr, "[A]\nj = 2\n[B]\nk = 3\n"},
    {"[A]  extra\nk = 1\n", "A", "k", nullptr, "[A]\n"},
    {"[A]\n# k\nk = 1\nk = 2\n", "A", "k", nullptr, "[A]\n# k\nk = 2\n"},
    {"[A]\nj = 2\n", "A", "k", nullptr, "[A]\nj = 2\n"},
    {"x = 0\n[A]\nk = 1\n[B]\nk = 3\n", "A", nullptr, nullptr, "x = 0\n[B]\nk = 3\n"},
    {"x = 0\n[A]\nk=1\n", "A", nullptr, nullptr, "x = 0\n"},
    {"[B]\nk = 3\n[A]\nk = 1", "A", "k", nullptr, "[B]\nk = 3\n[A]\n"},
};

TEST(UProfile, DeleteProfileString) {
    for (const auto& c : kDeleteCases) {
        SCOPED_TRACE(c.initial);
        qxtest::TempDir d;
        std::string p = d.file("p.ini");
        qxtest::writeFile(p, c.initial);
        UProfile prof(p.c_str());
        EXPECT_EQ(0, prof.deleteProfileString(c.section, c.key));
        EXPECT_EQ(c.result, readText(p));
        EXPECT_EQ(std::vector<std::string>{"p.ini"}, listDir(d.path()));
    }
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    qxtest::writeFile(p, "[A]\nk = 1\n");
    UProfile prof(p.c_str());
    // A section that is absent or null gives 4, unlike an absent key, and the profile stays as it
    // was.
    EXPECT_EQ(4, prof.deleteProfileString("B", "k"));
    EXPECT_EQ(4, prof.deleteProfileString(nullptr, "k"));
    EXPECT_EQ("[A]\nk = 1\n", readText(p));
    EXPECT_EQ(std::vector<std::string>{"p.ini"}, listDir(d.path()));
    unlink(p.c_str());
    // Deleting from a missing profile fails with 1 and, unlike updateConfig, does not report a new
    // file.
    EXPECT_EQ(1, prof.deleteProfileString("A", "k"));
}

TEST(UProfile, RewriteReplacesTheFileNotALinkTarget) {
    // The profile is replaced by rename: a hard link to the old file keeps the
    // old content, showing the profile was never truncated in place.
    qxtest::TempDir d;
    std::string p = d.file("p.ini");
    qxtest::writeFile(p, "[A]\nk = 1\n");
    // The link has to be made before the update, while both names still lead to the same file; a
    // write in place would show up under both.
    ASSERT_EQ(0, link(p.c_str(), d.file("old").c_str()));
    UProfile prof(p.c_str());
    EXPECT_EQ(0, prof.updateConfig("A", "k", "2"));
    EXPECT_EQ("[A]\nk = 2\n", readText(p));
    EXPECT_EQ("[A]\nk = 1\n", readText(d.file("old")));
}

}  // namespace
