// The file compressor against Python's zlib in both directions, and its
// failures: truncated and foreign input, missing files, a missing library.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "KeyTestUtil.h"
#include "QXZLib.h"
#include "TestUtil.h"

using keytest::exists;
using keytest::slurp;

namespace {


// Python's zlib over a file: "compress <level>" or "decompress".
int python(const std::string& op, const std::string& in, const std::string& out) {
    // Any op other than "decompress" is pasted into the script as the level argument, so it must
    // be a plain number such as "6" or "-1". The paths go in as arguments and need no escaping
    // inside the Python code.
    std::string script = op == "decompress"
                             ? "import zlib,sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(zlib.decompress(d))"
                             : "import zlib,sys; d=open(sys.argv[1],'rb').read(); open(sys.argv[2],'wb').write(zlib.compress(d," +
                                   op + "))";
    std::string log;
    // Returns the status of the run, with 0 for success; the output is collected and dropped.
    return qxtest::runCommand("python3 -c " + qxtest::shq(script) + " " + qxtest::shq(in) + " " + qxtest::shq(out) + " 2>&1",
                              &log);
}

// One input for both directions, with the level used by whichever side compresses.
struct Sample {
    const char* name;
    size_t size;
    bool text;  // compressible text, else pseudo-random bytes
    int level;
};
// gtest finds this function by argument lookup and prints the name instead of the raw bytes of the
// structure.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }
// The sizes cover nothing, a single byte, both sides of 16384 and inputs many times longer. Level
// -1 asks zlib for its default and level 0 stores without compressing. BadStreams takes the entry
// at index 4, so the order matters.
const Sample kSamples[] = {
    {"empty", 0, true, -1},          {"one_byte", 1, true, 6},         {"chunk_exact", 16384, true, 9},
    {"chunk_plus_one", 16385, false, 1}, {"text_200k", 200000, true, -1}, {"random_70k_stored", 70000, false, 0},
};

std::string sample(const Sample& s) {
    if (!s.text) {
        // The fixed second argument keeps the bytes the same from run to run.
        auto v = qxtest::testBytes(s.size, 7);
        return std::string(v.begin(), v.end());
    }
    std::string t;
    while (t.size() < s.size) t += "line " + std::to_string(t.size()) + " of the sample text\n";
    t.resize(s.size);
    return t;
}

class ZLibPeer : public ::testing::TestWithParam<Sample> {
protected:
    qxtest::TempDir dir;
};

// Python reads what was compressed here. A round trip through one implementation alone would hide
// an error made alike in both directions.
TEST_P(ZLibPeer, OursInflatesWithPython) {
    std::string data = sample(GetParam());
    qxtest::writeFile(dir.file("in"), data);
    QXZLib z;
    ASSERT_EQ(z.compress(dir.file("in").c_str(), dir.file("z").c_str(), GetParam().level), 0)
        << static_cast<char*>(z.getErrorMsg());
    ASSERT_EQ(python("decompress", dir.file("z"), dir.file("back")), 0);
    EXPECT_EQ(slurp(dir.file("back")), data);
    // And back here.
    ASSERT_EQ(z.decompress(dir.file("z").c_str(), dir.file("mine").c_str()), 0);
    EXPECT_EQ(slurp(dir.file("mine")), data);
}

// The opposite direction: the stream comes from Python, so decompress has to cope with output it
// did not shape.
TEST_P(ZLibPeer, PythonsExpandsHere) {
    std::string data = sample(GetParam());
    qxtest::writeFile(dir.file("in"), data);
    ASSERT_EQ(python(std::to_string(GetParam().level), dir.file("in"), dir.file("z")), 0);
    QXZLib z;
    ASSERT_EQ(z.decompress(dir.file("z").c_str(), dir.file("out").c_str()), 0) << static_cast<char*>(z.getErrorMsg());
    EXPECT_EQ(slurp(dir.file("out")), data);
}

INSTANTIATE_TEST_SUITE_P(Samples, ZLibPeer, ::testing::ValuesIn(kSamples), qxtest::ByName());

TEST(ZLib, BadStreams) {
    qxtest::TempDir dir;
    // The 200000 bytes of text, long enough that half of the compressed stream still ends inside
    // the data.
    std::string data = sample(kSamples[4]);
    qxtest::writeFile(dir.file("in"), data);
    QXZLib z;
    ASSERT_EQ(z.compress(dir.file("in").c_str(), dir.file("z").c_str(), 6), 0);
    std::string full = slurp(dir.file("z"));
    // A zlib stream ends with a four-byte checksum of the plain data. Dropping or flipping its
    // last byte therefore leaves the compressed data whole, and the error shows only at the very
    // end. An empty file counts as an incomplete stream and not as empty output.
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"truncated", full.substr(0, full.size() / 2)},
        {"last_byte_missing", full.substr(0, full.size() - 1)},
        {"empty_file", ""},
        {"not_zlib", "this is plain text, not a zlib stream"},
        {"bad_checksum", full.substr(0, full.size() - 1) + static_cast<char>(full.back() ^ 1)},
    };
    // The same object takes all the inputs in turn, so each call starts after a failed one.
    for (const Case& c : cases) {
        qxtest::writeFile(dir.file("bad"), c.input);
        EXPECT_EQ(z.decompress(dir.file("bad").c_str(), dir.file("out").c_str()), 3018) << c.name;
        EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), "invalid or incomplete deflate data") << c.name;
    }
    // Level 12 is above zlib's highest, 9. The code is the same 3018 as for a bad stream; only the
    // text tells the two apart.
    EXPECT_EQ(z.compress(dir.file("in").c_str(), dir.file("z2").c_str(), 12), 3018);
    EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), "invalid compression level");
}

TEST(ZLib, Files) {
    qxtest::TempDir dir;
    QXZLib z;
    std::string missing = dir.file("missing");
    EXPECT_EQ(z.compress(missing.c_str(), dir.file("out").c_str(), 6), 2500);
    EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), missing + " open failed.");
    // The missing input is noticed before the output is created, so no empty file stays behind.
    EXPECT_FALSE(exists(dir.file("out")));
    EXPECT_EQ(z.decompress(missing.c_str(), dir.file("out").c_str()), 2500);
    EXPECT_FALSE(exists(dir.file("out")));
    qxtest::writeFile(dir.file("in"), std::string("abc"));
    // The input is readable here and the parent directory of the output does not exist, which
    // gives 2501 in place of 2500.
    std::string noDir = dir.file("no/such/dir/out");
    EXPECT_EQ(z.compress(dir.file("in").c_str(), noDir.c_str(), 6), 2501);
    EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), noDir + " open failed.");
}

TEST(ZLib, LibraryMissing) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), std::string("abc"));
    // The library name is a static member shared by all objects, so it is saved here and put back
    // before the first check.
    const char* saved = QXZLib::s_pszLibraryName;
    QXZLib::s_pszLibraryName = "libqx_no_such_zlib.so.1";
    QXZLib z;
    int rc = z.compress(dir.file("in").c_str(), dir.file("out").c_str(), 6);
    // Copied now, because the next call on the object may replace the text.
    std::string msg = static_cast<char*>(z.getErrorMsg());
    int rc2 = z.decompress(dir.file("in").c_str(), dir.file("out").c_str());
    QXZLib::s_pszLibraryName = saved;
    EXPECT_EQ(rc, 2513);
    EXPECT_EQ(rc2, 2513);
    // rfind with position 0 tests for a prefix. What follows is the loader's own message, which
    // differs between systems, so only the beginning and the end are fixed.
    EXPECT_EQ(msg.rfind("dlopen(libqx_no_such_zlib.so.1) failed (dlerr:", 0), 0u) << msg;
    EXPECT_EQ(msg.substr(msg.size() - 3), "..\n");
    EXPECT_FALSE(exists(dir.file("out")));
}

TEST(ZLib, ErrorTexts) {
    QXZLib z;
    // The numbers are zlib's own return codes. The row for -1 has to stay last, because the check
    // after the loop expects its text to be still there.
    const std::pair<int, const char*> rows[] = {{-6, "zlib version mismatch!"},
                                                {-4, "out of memory"},
                                                {-3, "invalid or incomplete deflate data"},
                                                {-2, "invalid compression level"},
                                                {-1, "error reading/writing"}};
    for (const auto& r : rows) {
        z.SetErrorInfo(r.first);
        EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), r.second);
    }
    z.SetErrorInfo(-5);  // other codes leave the text
    EXPECT_EQ(std::string(static_cast<char*>(z.getErrorMsg())), "error reading/writing");
}

}  // namespace
