// The user switch at start-up, run in a child process so that the test
// process keeps its identity.
#include "Privilege.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "AgentLogFiles.h"
#include "DebugViewWin32.h"
#include "TestUtil.h"

namespace {

// Runs Apply(user) in a child; returns the Result, or -1 when the child died.
int applyInChild(const char* user) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string message;
        Privilege::Result r = Privilege::Apply(user, &message);
        if (r == Privilege::kSwitched && (setuid(0) == 0 || getuid() == 0)) _exit(99);
        _exit(static_cast<int>(r));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Privilege, RootSwitchesOnlyWhenAsked) {
    if (geteuid() != 0) {
        EXPECT_EQ(applyInChild("nobody"), Privilege::kNotRoot);
        EXPECT_EQ(applyInChild(""), Privilege::kNotRoot);
        return;
    }
    EXPECT_EQ(applyInChild("nobody"), Privilege::kSwitched);
    EXPECT_EQ(applyInChild(""), Privilege::kRootNoUser);
    EXPECT_EQ(applyInChild("no-such-user-kv4np"), Privilege::kFailed);
    EXPECT_EQ(applyInChild("root"), Privilege::kFailed);
}

uid_t ownerOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool appendTo(const std::string& path) {
    std::ofstream f(path, std::ios::app);
    f << "x";
    return static_cast<bool>(f.flush());
}

// What the start does as root: it logs, switches to the user with the work
// folder and the day's log handed over, and logs on; the user then writes
// in the work folder. The child's exit code names the first step that failed.
int startInChild(const std::string& install, const std::string& user) {
    pid_t pid = fork();
    if (pid == 0) {
        CDebugViewWin32* log = CDebugViewWin32::Instance();
        std::string path = install;
        log->SetCurrentPath(&path[0]);
        log->LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "before the switch");
        std::string message;
        std::vector<Privilege::Place> places = {{install + "/cache", true}};
        if (log->m_nLogLevel != 0) places.push_back({log->m_szLogFile, false});
        if (Privilege::Apply(user, places, &message) != Privilege::kSwitched) _exit(10);
        log->LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "after the switch");
        if (mkdir((install + "/cache/CaPubs").c_str(), 0700) != 0 && errno != EEXIST) _exit(11);
        if (ownerOf(install + "/cache/CaPubs/old.der") != static_cast<uid_t>(-1) &&
            !appendTo(install + "/cache/CaPubs/old.der"))
            _exit(11);
        if (!appendTo(install + "/cache/CaPubs/new.der")) _exit(12);
        if (!appendTo(install + "/cache/IVS")) _exit(13);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Privilege, TheUserGetsTheWorkFolderAndTheDaysLog) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct passwd* pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    const uid_t nobody = pw->pw_uid;
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string install = dir.file("install"), logs = dir.file("logs");
    ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    // The log folder is named without its closing '/'.
    qxtest::writeFile(install + "/_ZO4VA_LOG_", "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=" + logs + "\n");
    // A cache an earlier root start left, root's only, with a link out of it
    // and another user's file in it.
    ASSERT_EQ(mkdir((install + "/cache").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((install + "/cache/CaPubs").c_str(), 0700), 0);
    qxtest::writeFile(install + "/cache/CaPubs/old.der", "der");
    qxtest::writeFile(dir.file("outside"), "root's");
    ASSERT_EQ(symlink(dir.file("outside").c_str(), (install + "/cache/link").c_str()), 0);
    qxtest::writeFile(install + "/cache/theirs", "theirs");
    ASSERT_EQ(chown((install + "/cache/theirs").c_str(), 4242, 4242), 0);

    ASSERT_EQ(startInChild(install, "nobody"), 0);

    const std::string text = readAgentLogs(logs);
    EXPECT_NE(text.find("before the switch"), std::string::npos) << text;
    EXPECT_NE(text.find("after the switch"), std::string::npos) << text;
    EXPECT_EQ(readAgentLogs(dir.path()), "") << "no file beside the log folder";
    for (const char* p : {"/cache", "/cache/CaPubs", "/cache/CaPubs/old.der", "/cache/CaPubs/new.der", "/cache/link"})
        EXPECT_EQ(ownerOf(install + p), nobody) << p;
    EXPECT_EQ(ownerOf(dir.file("outside")), 0u) << "a link's target stays";
    EXPECT_EQ(ownerOf(install + "/cache/theirs"), 4242u) << "another user's file stays";
    EXPECT_EQ(ownerOf(install), 0u) << "the install folder stays root's";
}

TEST(Privilege, AMissingWorkFolderIsMadeForTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(startInChild(dir.path(), "nobody"), 0);
    struct stat st;
    ASSERT_EQ(lstat(dir.file("cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getpwnam("nobody")->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Privilege, AWorkFolderThatIsALinkEndsTheStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("cache").c_str()), 0);
    EXPECT_EQ(startInChild(dir.path(), "nobody"), 10);
    EXPECT_EQ(ownerOf(dir.file("elsewhere")), 0u);
}

}  // namespace
