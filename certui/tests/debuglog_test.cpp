// The certificate manager's debug lines: the line and file name of a fixed
// moment, the shortened source and function names, and the shared-directory
// rules (no write through a planted link, none into another user's file).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CertuiExports.h"
#include "DebugLog.h"
#include "TestUtil.h"

namespace {

// 2026-12-15 09:03:07.045 UTC.
void Fixed(struct timespec* now) {
    now->tv_sec = 1797325387;
    now->tv_nsec = 45 * 1000000 + 999;
}

class DebugLines : public ::testing::Test {
protected:
    qxtest::TempDir dir;
    std::string prefix;
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        prefix = dir.path() + "/";
        DebugLog::SetDirectory(prefix.c_str());
        DebugLog::SetClock(&Fixed);
    }
    void TearDown() override {
        DebugLog::SetDirectory(nullptr);
        DebugLog::SetClock(nullptr);
    }
    std::string File() const { return dir.file("kestrovan4np_20261215.log"); }
    std::string Text(const std::string& path) const {
        std::vector<uint8_t> b = qxtest::readFile(path);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(DebugLines, LineAndFileOfAFixedMoment) {
    // The date command agrees on the moment the clock gives.
    std::string date;
    ASSERT_EQ(qxtest::runCommand("TZ=UTC date -d @1797325387 +%Y%m%d-%H:%M:%S", &date), 0);
    EXPECT_EQ(date, "20261215-09:03:07\n");
    LOG_LEVEL("DEBUG", "/build/certui/file.cpp", 77, "SelectionHost::Method", "Initalize : %d", 0);
    EXPECT_EQ(Text(File()), "[zo4va][09:03:07.045][DEBUG][file.cpp:77][Method] Initalize : 0\n");
    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugLines, NamesShortenedAndLinesAppended) {
    LOG_LEVEL("DEBUG", "C:\\src\\certui\\Dlg.cpp", 5, "a::b::C::f", "%s", "one");
    LOG_LEVEL("ERROR", "plain.cpp", 6, "g", "two %d", 2);
    EXPECT_EQ(Text(File()),
              "[zo4va][09:03:07.045][DEBUG][Dlg.cpp:5][f] one\n"
              "[zo4va][09:03:07.045][ERROR][plain.cpp:6][g] two 2\n");
}

TEST_F(DebugLines, MissingArgumentsDropTheLine) {
    LOG_LEVEL(nullptr, "a.cpp", 1, "f", "x");
    LOG_LEVEL("DEBUG", nullptr, 1, "f", "x");
    LOG_LEVEL("DEBUG", "a.cpp", 1, nullptr, "x");
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(DebugLines, LongLineCutAt4095Bytes) {
    const std::string big(5000, 'x');
    LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "%s", big.c_str());
    EXPECT_EQ(Text(File()).size(), 4095u);
}

TEST_F(DebugLines, PlantedLinkLeavesItsTargetAlone) {
    const std::string target = dir.file("target");
    qxtest::writeFile(target, std::string("precious\n"));
    std::filesystem::create_symlink(target, File());
    LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x");
    EXPECT_EQ(Text(target), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
}

// A second name of a file (a hard link planted at the day's name) is not
// written through: the file it also names keeps what it had.
TEST_F(DebugLines, PlantedHardLinkGetsNoLine) {
    const std::string target = dir.file("target");
    qxtest::writeFile(target, std::string("precious\n"));
    ASSERT_EQ(link(target.c_str(), File().c_str()), 0);
    LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x");
    EXPECT_EQ(Text(target), "precious\n");
}

TEST_F(DebugLines, AnotherUsersFileGetsNoLine) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to nobody";
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    qxtest::writeFile(File(), std::string("theirs\n"));
    ASSERT_EQ(chown(File().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x");
    EXPECT_EQ(Text(File()), "theirs\n");
}

TEST_F(DebugLines, UnopenableDirectoryDropsTheLine) {
    const std::string missing = dir.path() + "/none/";
    DebugLog::SetDirectory(missing.c_str());
    LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x");
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
