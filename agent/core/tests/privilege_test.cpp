// The user switch at start-up, run in a child process so that the test
// process keeps its identity.
#include "Privilege.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// The switch as the start makes it, with the install folder's work folder.
Privilege::Result applyWithWorkFolder(const std::string& user, const std::string& install, std::string* message,
                                      std::vector<std::string>* notes) {
    std::vector<Privilege::Place> places = {{install + "/cache", true}};
    CDebugViewWin32* log = CDebugViewWin32::Instance();
    if (log->m_nLogLevel != 0) places.push_back({log->m_szLogFile, false});
    return Privilege::Apply(user, places, message, notes);
}

// What the start does as root: it holds the day's log, logs, switches to the
// user with the work folder, releases the log and logs on; the user then
// writes in the work folder. The child's exit code names the first step that
// failed; 1 when the work folder was left out (with a note).
int startInChild(const std::string& install, const std::string& user) {
    pid_t pid = fork();
    if (pid == 0) {
        CDebugViewWin32* log = CDebugViewWin32::Instance();
        log->HoldFile();
        std::string path = install;
        log->SetCurrentPath(&path[0]);
        log->LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "before the switch");
        std::string message;
        std::vector<std::string> notes;
        if (applyWithWorkFolder(user, install, &message, &notes) != Privilege::kSwitched) _exit(10);
        log->ReleaseFile();
        log->LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "after the switch");
        if (!notes.empty()) _exit(1);
        if (mkdir((install + "/cache/CaPubs").c_str(), 0700) != 0 && errno != EEXIST) _exit(11);
        if (!appendTo(install + "/cache/CaPubs/new.der")) _exit(12);
        if (!appendTo(install + "/cache/IVS")) _exit(13);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

uid_t nobodyUid() {
    struct passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

// A later root start, after a first one made the work folder the user's: the
// user has put into it a hard link to a root file, a root file and a link to
// a tree of root's; nothing there changes owner, and the user makes the day's
// log file in the log folder.
TEST(Privilege, ARootStartGivesAwayNothingThatIsThere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t nobody = nobodyUid();
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string install = dir.file("install"), logs = dir.file("logs");
    ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(logs.c_str(), 01777), 0);
    ASSERT_EQ(chmod(logs.c_str(), 01777), 0);
    qxtest::writeFile(install + "/_ZO4VA_LOG_", "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=" + logs + "/\n");
    const std::string cache = install + "/cache";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(chown(cache.c_str(), nobody, nobody), 0);
    qxtest::writeFile(dir.file("secret"), "root's");
    ASSERT_EQ(chmod(dir.file("secret").c_str(), 0600), 0);
    ASSERT_EQ(link(dir.file("secret").c_str(), (cache + "/hard").c_str()), 0);
    qxtest::writeFile(cache + "/roots", "root's");
    ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0700), 0);
    qxtest::writeFile(dir.file("tree/file"), "root's");
    ASSERT_EQ(symlink(dir.file("tree").c_str(), (cache + "/link").c_str()), 0);

    ASSERT_EQ(startInChild(install, "nobody"), 0);

    EXPECT_EQ(ownerOf(dir.file("secret")), 0u) << "a root file hard-linked into the work folder";
    EXPECT_EQ(ownerOf(cache + "/roots"), 0u) << "a root file in the work folder";
    EXPECT_EQ(ownerOf(dir.file("tree")), 0u) << "a link's target";
    EXPECT_EQ(ownerOf(dir.file("tree/file")), 0u) << "a link's target";
    EXPECT_EQ(ownerOf(cache + "/CaPubs/new.der"), nobody);
    const std::string text = readAgentLogs(logs);
    EXPECT_NE(text.find("before the switch"), std::string::npos) << text;
    EXPECT_NE(text.find("after the switch"), std::string::npos) << text;
    EXPECT_EQ(ownerOf(install), 0u) << "the install folder stays root's";
}

TEST(Privilege, AMissingWorkFolderIsMadeForTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(startInChild(dir.path(), "nobody"), 0);
    struct stat st;
    ASSERT_EQ(lstat(dir.file("cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobodyUid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A work folder that is not the user's own real folder is left as it is and
// said; the start goes on without it.
TEST(Privilege, AWorkFolderNotTheUsersIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    struct Row {
        const char* what;
        int kind;  // 0 a link to a folder of root's, 1 a folder of root's, 2 another user's, 3 a file
    };
    for (const Row& r : {Row{"link", 0}, Row{"root's", 1}, Row{"another user's", 2}, Row{"file", 3}}) {
        qxtest::TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
        const std::string cache = dir.file("cache");
        int made = 0;
        if (r.kind == 0) made = symlink(dir.file("elsewhere").c_str(), cache.c_str());
        if (r.kind == 1 || r.kind == 2) made = mkdir(cache.c_str(), 0755);
        if (r.kind == 2) made |= chown(cache.c_str(), 4242, 4242);
        if (r.kind == 3) qxtest::writeFile(cache, "x");
        ASSERT_EQ(made, 0) << r.what;
        EXPECT_EQ(startInChild(dir.path(), "nobody"), 1) << r.what;
        EXPECT_EQ(ownerOf(dir.file("elsewhere")), 0u) << r.what;
        EXPECT_EQ(ownerOf(cache), r.kind == 2 ? 4242u : 0u) << r.what;
    }
}

// The user swaps a folder in the work folder for a link to a tree of root's
// and back, as fast as it can, while root starts again and again: the tree
// keeps its owner.
TEST(Privilege, ASwappedFolderLeadsNowhere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t nobody = nobodyUid();
    qxtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string cache = dir.file("cache");
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(chown(cache.c_str(), nobody, nobody), 0);
    ASSERT_EQ(mkdir(dir.file("tree").c_str(), 0700), 0);
    const int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) qxtest::writeFile(dir.file("tree/f" + std::to_string(i)), "root's");
    const int kPairs = 8;
    std::vector<std::string> real, fake;
    for (int i = 0; i < kPairs; ++i) {
        real.push_back(cache + "/d" + std::to_string(i));
        fake.push_back(cache + "/l" + std::to_string(i));
        ASSERT_EQ(mkdir(real.back().c_str(), 0700), 0);
        ASSERT_EQ(chown(real.back().c_str(), nobody, nobody), 0);
        ASSERT_EQ(symlink(dir.file("tree").c_str(), fake.back().c_str()), 0);
    }
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop)
            for (int i = 0; i < kPairs; ++i)
                renameat2(AT_FDCWD, real[i].c_str(), AT_FDCWD, fake[i].c_str(), RENAME_EXCHANGE);
    });
    auto given = [&] {
        int n = ownerOf(dir.file("tree")) != 0;
        for (int i = 0; i < kFiles; ++i) n += ownerOf(dir.file("tree/f" + std::to_string(i))) != 0;
        return n;
    };
    int start = 0;
    for (; start < 300 && given() == 0; ++start) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string message;
            std::vector<std::string> notes;
            _exit(applyWithWorkFolder("nobody", dir.path(), &message, &notes) == Privilege::kSwitched ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(given(), 0) << "entries of root's tree given to the user by start " << start;
}

}  // namespace
