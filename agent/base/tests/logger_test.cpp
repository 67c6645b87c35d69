// CDebugViewWin32: settings file handling, both line formats, the daily file,
// whole lines under many threads, the log file's safe opening, HexDump.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DebugViewWin32.h"
#include "TestUtil.h"

namespace {

// Lets a literal be passed to a parameter declared char*. Writing through the result would be
// undefined, so it suits only calls that just read the text.
char* txt(const char* s) { return const_cast<char*>(s); }

// The time is a global because fixedClock is a plain function without state of its own. Each
// logger given that clock follows it, so a test moves the day for them by changing this one value.
struct timespec g_fixed;
void fixedClock(struct timespec* now) { *now = g_fixed; }

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat looks at the name itself, so a symbolic link counts as present even when its target does
// not.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Logger : public ::testing::Test {
protected:
    // Both the "09:05:03" in the lines and the "20260304" in the file name depend on the local
    // time zone, so it is set to UTC before the time is built with timegm. Months count from 0, so
    // 2 is March.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        struct tm t = {};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 4;
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        g_fixed.tv_sec = timegm(&t);
        // This is 7,000,999 nanoseconds: the time format must show 007 milliseconds and drop the
        // remaining 999.
        g_fixed.tv_nsec = 7 * 1000000 + 999;
        // The clock is in place before a test calls start(), since the dated file name is already
        // formed there.
        log.SetClock(fixedClock);
    }

    // Writes the settings where start() makes the logger look for them. Called before start(),
    // they are read at once; called later, they are noticed only while logging is still off.
    void settings(const std::string& body) { qxtest::writeFile(dir.file("_ZO4VA_LOG_"), body); }
    std::string logDir() const { return dir.path() + "/"; }
    std::string logFile() const { return logDir() + "kestrovan4np_20260304.log"; }
    void start() { log.SetCurrentPath(const_cast<char*>(dir.path().c_str())); }

    // Runs f with standard output captured; returns what it printed.
    template <class F>
    std::string captured(F f) {
        ::testing::internal::CaptureStdout();
        f();
        // Lines still in stdio's buffer must reach the capture before it is closed. The test
        // library allows only one capture of standard output at a time, so f must not start
        // another.
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    // Members are destroyed in reverse order: declared first, the folder outlives the logger that
    // may have a file in it.
    qxtest::TempDir dir;
    CDebugViewWin32 log;
};

// Level 0 means off. Without a settings file the logger falls back to "/tmp/" as its path and
// still forms the day's file name, but the ERROR line goes neither to standard output nor to a
// file.
TEST_F(Logger, WithoutSettingsNothingIsWritten) {
    start();
    std::string out = captured([&] { log.LOG_LEVEL("ERROR", "/src/a.cpp", 1, "f", "x"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(log.m_nLogLevel, 0);
    EXPECT_STREQ(log.m_szLogPath, "/tmp/");
    EXPECT_EQ(std::string(log.m_szLogFile), "/tmp/kestrovan4np_20260304.log");
    EXPECT_EQ(std::string(log.GetCurrentPath()), dir.path());
}

// The level acts as a set of bits: 6 is 4 + 2 and lets ERROR and DEBUG through, while GINFO needs
// the 1 that level 7 adds. A level name the logger does not know, such as WARN, is dropped.
TEST_F(Logger, LevelSixWritesDebugAndErrorOnly) {
    settings("[ZO4VA]\nLOG_LEVEL=6\nLOG_TIME=0\nLOG_PATH=" + logDir() + "\n");
    start();
    std::string out = captured([&] {
        log.LOG_LEVEL("GINFO", "/x/main.cpp", 75, "main", "info");
        log.LOG_LEVEL("DEBUG", "/x/main.cpp", 75, "main", "CurrentPath = %s", "/opt/Kestrovan4NPRB");
        log.LOG_LEVEL("ERROR", "/x/main.cpp", 76, "main", "code %d", 4);
        log.LOG_LEVEL("WARN", "/x/main.cpp", 77, "main", "unknown level");
    });
    const std::string want =
        "[zo4va][DEBUG][main.cpp:75][main] CurrentPath = /opt/Kestrovan4NPRB\n"
        "[zo4va][ERROR][main.cpp:76][main] code 4\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(readAll(logFile()), want);
}

// Section and setting names are accepted in lower case too. With LOG_TIME=1 the time with
// milliseconds stands between the tag and the level.
TEST_F(Logger, TimeFormat) {
    settings("[zo4va]\nlog_level=2\nlog_time=1\nlog_path=" + logDir() + "\n");
    start();
    captured([&] {
        log.LOG_LEVEL("DEBUG", "/home/build/agent/main.cpp", 75, "main", "CurrentPath = %s", "/opt/Kestrovan4NPRB");
    });
    EXPECT_EQ(readAll(logFile()), "[zo4va][09:05:03.007][DEBUG][main.cpp:75][main] CurrentPath = /opt/Kestrovan4NPRB\n");
}

// Level names are compared without regard to case but printed as given. The source path is cut
// after its last '/' or '\\' and the function name after its last "::". The percent signs arrive
// as an argument and must not be taken as a format a second time. A null level, file or function
// drops the line.
TEST_F(Logger, NamesLevelsAndPercent) {
    settings("[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=" + logDir() + "\n");
    start();
    captured([&] {
        log.LOG_LEVEL("debug", "C:\\src\\agent\\Dlg.cpp", 10, "CKestrovanNPDlg::callback_handler", "%s",
                      "100% %d %s");
        log.LOG_LEVEL("GInfo", "plain.cpp", 11, "ns::C::f", "x");
        log.LOG_LEVEL("DEBUG", nullptr, 12, "f", "never");
        log.LOG_LEVEL("DEBUG", "a.cpp", 12, nullptr, "never");
        log.LOG_LEVEL(nullptr, "a.cpp", 12, "f", "never");
    });
    EXPECT_EQ(readAll(logFile()),
              "[zo4va][debug][Dlg.cpp:10][callback_handler] 100% %d %s\n"
              "[zo4va][GInfo][plain.cpp:11][f] x\n");
}

TEST_F(Logger, LongMessagesAreCut) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    std::string big(10000, 'm');
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "%s", big.c_str()); });
    std::string line = readAll(logFile());
    // The limit holds for the whole line with its prefix, not just the message: 4095 bytes, or
    // 4096 with a closing zero.
    EXPECT_EQ(line.size(), 4095u);
    EXPECT_EQ(line.compare(0, 22, "[zo4va][DEBUG][a.cpp:1"), 0);
}

// LOG_PATH is put before the file name as it is: a folder carries its own
// closing '/'; without it the last part is a prefix of the file name.
TEST_F(Logger, LogPathIsAPrefix) {
    // The folder "kv" really exists, so a logger that put a '/' in between would succeed in
    // writing there and the second check below would catch it.
    ASSERT_EQ(mkdir(dir.file("kv").c_str(), 0700), 0);
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + dir.path() + "/kv\n");
    start();
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_TRUE(exists(dir.file("kvkestrovan4np_20260304.log")));
    EXPECT_FALSE(exists(dir.file("kv/kestrovan4np_20260304.log")));
}

// Level 8 has none of the bits for GINFO, DEBUG or ERROR, so the line is dropped; but it is not 0,
// so logging counts as on.
TEST_F(Logger, LevelEightWritesNothingAndStopsRereading) {
    settings("[ZO4VA]\nLOG_LEVEL=8\nLOG_PATH=" + logDir() + "\n");
    start();
    // With the file gone, a fresh look at the settings would set the level back to 0, which makes
    // an unwanted re-read visible below.
    unlink(dir.file("_ZO4VA_LOG_").c_str());
    std::string out = captured([&] { log.LOG_LEVEL("ERROR", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(log.m_nLogLevel, 8) << "no re-read once logging is on";
    EXPECT_FALSE(exists(logFile()));
}

// While the level is 0, a logging call looks for the settings again, so logging can be switched on
// in a running process. The call that finds them only loads them; its own line is lost and the
// next one is the first written.
TEST_F(Logger, SettingsCreatedWhileRunning) {
    start();
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "before"); });
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    std::string out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 2, "f", "reads the file"); });
    EXPECT_EQ(out, "") << "the call that reads the settings writes nothing";
    EXPECT_EQ(log.m_nLogLevel, 2);
    out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 3, "f", "written"); });
    EXPECT_EQ(out, "[zo4va][DEBUG][a.cpp:3][f] written\n");
    EXPECT_EQ(readAll(logFile()), out);
}

// Only the level's digit changes between the two versions. A logger that judged by size, inode and
// file time alone could take the file for unchanged and stay off.
TEST_F(Logger, SettingsRewrittenInPlaceAreSeen) {
    settings("[ZO4VA]\nLOG_LEVEL=0\nLOG_PATH=" + logDir() + "\n");
    start();
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "off"); });
    // same size, same inode, very likely the same file time
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 2, "f", "reads"); });
    EXPECT_EQ(log.m_nLogLevel, 2);
}

// The byte-order mark makes the second version unreadable. The level then goes to 0 and the path
// to "/tmp/", but LOG_TIME keeps the 1 from the last good read.
TEST_F(Logger, UnreadableSettingsKeepTimeFlag) {
    settings("[ZO4VA]\nLOG_LEVEL=0\nLOG_TIME=1\nLOG_PATH=/somewhere/\n");
    start();
    EXPECT_EQ(log.m_nLogTime, 1);
    settings("\xEF\xBB\xBF[ZO4VA]\nLOG_LEVEL=2\n");
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(log.m_nLogLevel, 0);
    EXPECT_EQ(log.m_nLogTime, 1);
    EXPECT_STREQ(log.m_szLogPath, "/tmp/");
}

// 30 threads write 1000 lines each through one logger, so the file must hold 30000 lines, none
// torn or mixed. The thread number is passed twice, as source line and in the message, so that a
// line pieced together from two threads gives itself away.
TEST_F(Logger, ThreadsKeepLinesWhole) {
    settings("[ZO4VA]\nLOG_LEVEL=7\nLOG_TIME=1\nLOG_PATH=" + logDir() + "\n");
    start();
    captured([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 30; ++t)
            threads.emplace_back([this, t] {
                for (int i = 0; i < 1000; ++i)
                    log.LOG_LEVEL("DEBUG", "/src/worker.cpp", t, "Worker::run", "thread %d line %d %s", t, i,
                                  "payload-payload-payload-payload-payload-payload");
            });
        for (auto& th : threads) th.join();
    });
    std::istringstream in(readAll(logFile()));
    const std::string tail = " payload-payload-payload-payload-payload-payload";
    std::vector<int> next(30, 0);
    int lines = 0, bad = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        int srcLine = -1, t = -1, i = -1, used = 0;
        // "%n" stores how many characters were read and is not counted in the result, so 3 means
        // that the three numbers were found. The rest of the line from that position must be the
        // payload exactly.
        int got = std::sscanf(line.c_str(), "[zo4va][09:05:03.007][DEBUG][worker.cpp:%d][run] thread %d line %d%n",
                              &srcLine, &t, &i, &used);
        // The order matters: a failed parse is caught first, and t is known to lie within 0 to 29
        // before it is used as an index into next.
        if (got != 3 || srcLine != t || t < 0 || t >= 30 || line.substr(static_cast<size_t>(used)) != tail) {
            ++bad;
            continue;
        }
        if (i != next[t]++) ++bad;  // each thread's lines in its own order
    }
    EXPECT_EQ(lines, 30000);
    EXPECT_EQ(bad, 0);
}

TEST_F(Logger, LogFileIsCreatedPrivate) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    // With the umask cleared, the 0600 checked below can come only from the mode the logger asks
    // for. The old umask is restored before the first check that could leave the test.
    mode_t old = umask(0);
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(logFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Logger, SymlinkAtLogPathIsNotFollowed) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    qxtest::writeFile(dir.file("victim"), std::string("untouched"));
    // The link is placed after start() and before the first line. That works because the log file
    // is not created until there is a line to write.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), logFile().c_str()), 0);
    std::string out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(out, "[zo4va][DEBUG][a.cpp:1][f] x\n") << "standard output still gets the line";
    EXPECT_EQ(readAll(dir.file("victim")), "untouched");
}

TEST_F(Logger, AnotherUsersFileIsLeftAlone) {
    // Giving a file to another user takes root. Root could also write to that file whatever its
    // mode, so the unchanged content shows that the logger itself refuses it because of its owner.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    qxtest::writeFile(logFile(), std::string("theirs\n"));
    ASSERT_EQ(chown(logFile().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(readAll(logFile()), "theirs\n");
}

// A second name of another file (a hard link; root may make one to any
// file) is not written through, nor is the file another user's.
TEST_F(Logger, AHardLinkAtLogPathIsNotWritten) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    qxtest::writeFile(dir.file("victim"), std::string("untouched"));
    ASSERT_EQ(link(dir.file("victim").c_str(), logFile().c_str()), 0);
    std::string out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(out, "[zo4va][DEBUG][a.cpp:1][f] x\n") << "standard output still gets the line";
    EXPECT_EQ(readAll(dir.file("victim")), "untouched");
}

// While the file is held, lines go to standard output only; at the release
// the file gets them, made then by the process as it is by that time.
TEST_F(Logger, HeldLinesReachTheFileAtTheRelease) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    // The hold is set before start(), so that no step of the start can create the file.
    log.HoldFile();
    start();
    std::string out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "held"); });
    EXPECT_EQ(out, "[zo4va][DEBUG][a.cpp:1][f] held\n");
    EXPECT_FALSE(exists(logFile()));
    log.ReleaseFile();
    captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 2, "f", "after"); });
    // The held line must come before the one logged after the release: lines keep the order in
    // which they were logged, even across the hold.
    EXPECT_EQ(readAll(logFile()), "[zo4va][DEBUG][a.cpp:1][f] held\n[zo4va][DEBUG][a.cpp:2][f] after\n");
}

// Run as root, the settings are taken only from a file of root's that the
// group and others cannot write, reached by no link: another is as none.
TEST_F(Logger, AsRootOnlyRootsOwnSettingsCount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string body = "[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n";
    struct Row {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool link;
        bool used;
    };
    // The refused rows each differ from an accepted one in a single point: the owner, a write bit
    // for group or others, or the link in front of an otherwise good file. A failure thus names
    // the rule that broke. Owner 4242 needs no account, as chown takes the bare number.
    const Row rows[] = {{"root's 0644", 0, 0644, false, true},     {"root's 0600", 0, 0600, false, true},
                        {"another user's", 4242, 0600, false, false}, {"group-writable", 0, 0664, false, false},
                        {"others-writable", 0, 0646, false, false},  {"a link to root's", 0, 0600, true, false}};
    for (const Row& r : rows) {
        // The name is cleared first, so that the file, owner or link of the row before does not
        // carry over.
        unlink(dir.file("_ZO4VA_LOG_").c_str());
        const std::string file = r.link ? dir.file("real") : dir.file("_ZO4VA_LOG_");
        qxtest::writeFile(file, body);
        ASSERT_EQ(chown(file.c_str(), r.owner, r.owner), 0);
        // The mode is set explicitly because the one a new file gets also depends on the umask.
        ASSERT_EQ(chmod(file.c_str(), r.mode), 0);
        if (r.link) {
            ASSERT_EQ(symlink(file.c_str(), dir.file("_ZO4VA_LOG_").c_str()), 0);
        }
        // Each row needs a new logger: one that has been switched on by an earlier row no longer
        // reads its settings.
        CDebugViewWin32 fresh;
        fresh.SetCurrentPath(const_cast<char*>(dir.path().c_str()));
        EXPECT_EQ(fresh.m_nLogLevel, r.used ? 2 : 0) << r.what;
    }
}

// A logger that read its settings as root keeps root's rule once the process
// has switched to its user: a file of root's that others may write stays
// refused (and logging off), while that file made root's alone is taken at
// the next call. In a child that switches to nobody; the parent mends the file.
TEST_F(Logger, AfterTheSwitchToItsUserARootStartKeepsRootsRule) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t nobody = 65534;
    // The child must still reach the settings file once it is nobody, so the folder is opened for
    // others to enter and read.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string file = dir.file("_ZO4VA_LOG_");
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=/nonexistent/\n");
    // Mode 0666 lets others write the file, so root's rule refuses it although root owns it. It
    // also lets the child, as nobody, set the file's time.
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    // Output still buffered here would be copied into the child and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child reports only through its exit code, since a failed check in it would not reach the
    // parent's test run. It leaves with _exit so that it does not run the parent's cleanup, such
    // as removing the folder.
    if (pid == 0) {
        CDebugViewWin32 fresh;
        fresh.SetCurrentPath(const_cast<char*>(dir.path().c_str()));
        if (fresh.m_nLogLevel != 0) _exit(10);
        // The group goes first: after setuid has given up root, the process may no longer change
        // its group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(11);
        // The user touches the file it may write, so that the logger looks again.
        if (utimes(file.c_str(), nullptr) != 0) _exit(11);
        // Two calls: the first of them that finds logging switched on writes nothing.
        for (int i = 0; i < 2; ++i) fresh.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "as the user");
        if (fresh.m_nLogLevel != 0) _exit(12);
        char c = 0;
        // The byte tells the parent that the refusal has been checked; the read then waits until
        // the file's mode is mended. Without this exchange the child could look at the file too
        // early.
        if (write(toParent[1], "m", 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(13);
        for (int i = 0; i < 2; ++i) fresh.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "as the user");
        // Level 2 shows that the mended file was taken even though the process is no longer root:
        // its owner and mode decide, not who is reading.
        _exit(fresh.m_nLogLevel == 2 ? 0 : 14);
    }
    // The child's ends: a child that ended early reads as the pipe's end.
    close(toParent[1]);
    close(toChild[0]);
    char c = 0;
    // If the child ended early, nothing is read and the mending is skipped; its exit code then
    // says which step failed. The checks inside do not leave the test, so the child is still
    // waited for.
    if (read(toParent[0], &c, 1) == 1) {
        EXPECT_EQ(chmod(file.c_str(), 0644), 0);
        EXPECT_EQ(write(toChild[1], "g", 1), 1);
    }
    close(toChild[1]);
    close(toParent[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: taken as root, 12: taken after the switch, 14: the mended file not taken";
}

// Opening a FIFO for writing normally waits until somebody reads from it, and nobody does here. A
// logger that opened it that way would hang in this test instead of failing a check.
TEST_F(Logger, FifoAtLogPathDoesNotBlock) {
    settings("[ZO4VA]\nLOG_LEVEL=2\nLOG_PATH=" + logDir() + "\n");
    start();
    ASSERT_EQ(mkfifo(logFile().c_str(), 0600), 0);
    std::string out = captured([&] { log.LOG_LEVEL("DEBUG", "a.cpp", 1, "f", "x"); });
    EXPECT_EQ(out, "[zo4va][DEBUG][a.cpp:1][f] x\n");
}

// Past the cap set by the test the day's file takes no further line, whole
// or cut: one line in the usual format says so, later lines (also from a new
// logger on the same file) are dropped, standard output still gets them all.
// The next day's file starts afresh.
TEST_F(Logger, TheDaysFileStopsAtItsCap) {
    settings("[ZO4VA]\nLOG_LEVEL=7\nLOG_TIME=0\nLOG_PATH=" + logDir() + "\n");
    const std::string line = "[zo4va][ERROR][a.cpp:1][f] request refused\n";  // 42 bytes
    // The cap is 440 bytes, room for ten whole lines and part of an eleventh. A logger that filled
    // the file to the last byte would leave a cut line and fail the comparison below.
    const off_t cap = 10 * 42 + 20;
    log.SetFileCap(cap);
    start();
    std::string out = captured([&] {
        for (int i = 0; i < 50; ++i) log.LOG_LEVEL("ERROR", "a.cpp", 1, "f", "request refused");
    });
    // Exactly fifty lines: standard output gets each of them, but not the note about the cap,
    // which goes to the file only.
    EXPECT_EQ(out.size(), 50 * line.size());
    const std::string text = readAll(logFile());
    std::string want;
    for (int i = 0; i < 10; ++i) want += line;
    ASSERT_EQ(text.compare(0, want.size(), want), 0) << text;
    const std::string note = text.substr(want.size());
    // rfind with position 0 asks whether the note starts with this text. The line number behind it
    // is left open, so that changes in the logger's source do not break the test.
    EXPECT_EQ(note.rfind("[zo4va][ERROR][DebugViewWin32.cpp:", 0), 0u) << note;
    EXPECT_NE(note.find("][appendToFileLocked] the day's log file reached its cap of 440 bytes"), std::string::npos)
        << note;
    // The first line end is also the last character, so there is one note and nothing after it,
    // although forty lines came past the cap.
    EXPECT_EQ(note.find('\n'), note.size() - 1) << note;

    // A restarted logger finds the file past its cap and leaves it alone.
    CDebugViewWin32 again;
    // The new logger has no memory of the cap being reached; it must learn it from the file's
    // size. It also must not add a second note.
    again.SetClock(fixedClock);
    again.SetFileCap(cap);
    again.SetCurrentPath(const_cast<char*>(dir.path().c_str()));
    captured([&] { again.LOG_LEVEL("ERROR", "a.cpp", 1, "f", "request refused"); });
    EXPECT_EQ(readAll(logFile()), text);

    // A new day: a new file, written again.
    g_fixed.tv_sec += 24 * 3600;
    // The first logger, which had stopped writing for the day, must take up the new day's file
    // without being restarted.
    captured([&] { log.LOG_LEVEL("ERROR", "a.cpp", 1, "f", "request refused"); });
    EXPECT_EQ(readAll(logDir() + "kestrovan4np_20260305.log"), line);
}

// Once logging is on, the settings are not read again: at midnight only the
// file's name moves to the new day, whatever became of the settings file.
TEST_F(Logger, MidnightChangesOnlyTheFileName) {
    struct Case {
        const char* what;
        bool remove;
        const char* rewrite;
    } cases[] = {
        {"settings file removed", true, ""},
        {"settings turned off", false, "[ZO4VA]\nLOG_LEVEL=0\n"},
        {"settings moved the log", false, "[ZO4VA]\nLOG_LEVEL=7\nLOG_TIME=1\nLOG_PATH=/nowhere/\n"},
    };
    // Each case has its own folder and logger, and the clock is set back to the evening, as the
    // case before has moved it past midnight.
    for (const Case& c : cases) {
        qxtest::TempDir d;
        const std::string logDir = d.path() + "/";
        qxtest::writeFile(d.file("_ZO4VA_LOG_"), "[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=" + logDir + "\n");
        struct tm lateEvening = {};
        lateEvening.tm_year = 2026 - 1900;
        lateEvening.tm_mon = 2;
        lateEvening.tm_mday = 4;
        lateEvening.tm_hour = 23;
        lateEvening.tm_min = 59;
        g_fixed.tv_sec = timegm(&lateEvening);
        CDebugViewWin32 day;
        day.SetClock(fixedClock);
        day.SetCurrentPath(const_cast<char*>(d.path().c_str()));
        // This line switches nothing on; logging has been on since SetCurrentPath. It creates the
        // first day's file, which must stay unchanged after midnight.
        captured([&] { day.LOG_LEVEL("ERROR", "a.cpp", 1, "f", "before midnight"); });
        if (c.remove)
            ASSERT_EQ(unlink(d.file("_ZO4VA_LOG_").c_str()), 0);
        else
            qxtest::writeFile(d.file("_ZO4VA_LOG_"), c.rewrite);
        g_fixed.tv_sec += 120;  // 00:01 the next day
        std::string out = captured([&] { day.LOG_LEVEL("ERROR", "a.cpp", 2, "f", "after midnight"); });
        // The line has no time in it, so the LOG_TIME=1 of the third case was not picked up
        // either.
        EXPECT_EQ(out, "[zo4va][ERROR][a.cpp:2][f] after midnight\n") << c.what;
        EXPECT_EQ(readAll(logDir + "kestrovan4np_20260304.log"), "[zo4va][ERROR][a.cpp:1][f] before midnight\n")
            << c.what;
        EXPECT_EQ(readAll(logDir + "kestrovan4np_20260305.log"), "[zo4va][ERROR][a.cpp:2][f] after midnight\n")
            << c.what;
        EXPECT_EQ(day.m_nLogLevel, 7) << c.what;
    }
}

TEST_F(Logger, HexDump) {
    unsigned char data[20];
    // The values run past 255 and the cast keeps the low byte: for i = 19, 273 becomes 17. Bytes
    // above 0x7F and below 0x20 both occur, so the text column is tried with dots and with
    // characters.
    for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(i * 13 + 0x1A);
    data[0] = 'A';
    data[1] = 0x7F;
    data[2] = 0x80;
    int rc = -1;
    std::string out = captured([&] { rc = log.HexDump("DEBUG", "/a/b.cpp", 5, "C::f", txt("t"), data, 20, 8); });
    EXPECT_EQ(rc, 0) << "nothing while logging is off";
    EXPECT_EQ(out, "");

    settings("[ZO4VA]\nLOG_LEVEL=4\nLOG_PATH=" + logDir() + "\n");
    start();
    out = captured([&] { rc = log.HexDump("DEBUG", "/a/b.cpp", 5, "C::f", txt("title %s"), data, 20, 8); });
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // A title, a heading and three rows: 20 bytes at 8 per row make 8, 8 and 4.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[zo4va][DEBUG][b.cpp:5][f] title %s") << "any non-zero level enables dumps";
    EXPECT_EQ(lines[1], "dump of Stack follows:");
    char addr[64];
    // The expected address goes through the same "%p" as the dump's, because how a pointer is
    // printed, with or without its own "0x", is up to the C library.
    std::snprintf(addr, sizeof addr, "\t[0x%p] ", static_cast<void*>(data));
    std::string hex, chars;
    for (int i = 0; i < 8; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", data[i]);
        hex += h;
        // The comparison is signed: 0x80 counts as -128 and becomes a dot, while 0x7F is 127 and
        // is shown as it is. That gives the "A\x7F." checked below.
        chars += static_cast<signed char>(data[i]) >= 0x20 ? static_cast<char>(data[i]) : '.';
    }
    EXPECT_EQ(lines[2], std::string(addr) + hex + " " + chars);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 8, 3), std::string("A\x7F."));
    std::snprintf(addr, sizeof addr, "\t[0x%p] ", static_cast<void*>(data + 16));
    hex.clear();
    chars.clear();
    for (int i = 16; i < 20; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X ", data[i]);
        hex += h;
        chars += static_cast<signed char>(data[i]) >= 0x20 ? static_cast<char>(data[i]) : '.';
    }
    // The last row lacks four bytes; each is replaced by three blanks, the width of "XX ", so that
    // the text column stays in line.
    hex += std::string(12, ' ');
    EXPECT_EQ(lines[4], std::string(addr) + hex + " " + chars);
    // The result is the length of the last row with its line end, not that of the whole dump.
    EXPECT_EQ(rc, static_cast<int>(lines[4].size() + 1));
    EXPECT_FALSE(exists(logFile())) << "dumps never go to the file";

    out = captured([&] { rc = log.HexDump("DEBUG", "/a/b.cpp", 5, "f", txt("wide"), data, 20, 500); });
    EXPECT_NE(out.find("dump of Stack follows:\n"), std::string::npos);
    // A row width of 0 would never get through the data, so the call returns 0; a null level is
    // refused the same way.
    EXPECT_EQ(log.HexDump("DEBUG", "/a/b.cpp", 5, "f", txt("w"), data, 20, 0), 0);
    EXPECT_EQ(log.HexDump(nullptr, "/a/b.cpp", 5, "f", txt("w"), data, 20, 8), 0);
}

TEST_F(Logger, LastErrorAndSmallSetters) {
    log.SetLastError(17, "bad thing");
    EXPECT_STREQ(log.GetLastError(), "CODE : 17\nMESSAGE : bad thing");
    std::string big(5000, 'e');
    log.SetLastError(-1, big.c_str());
    // The limit covers the whole text with its "CODE" and "MESSAGE" parts: 4095 characters, or
    // 4096 bytes with the closing zero.
    EXPECT_EQ(std::string(log.GetLastError()).size(), 4095u);
    log.SetFileVersion(txt("1.0.0.5"));
    EXPECT_STREQ(log.GetFileVersion(), "1.0.0.5");
    std::string longPath(400, 'p');
    log.SetTagName(const_cast<char*>(longPath.c_str()));
    // Longer names are cut, not refused: 259 of the 400 characters stay, which with a closing zero
    // makes 260.
    EXPECT_EQ(std::string(log.m_szTagName).size(), 259u);
    EXPECT_EQ(log.m_nArgc, 0);
    EXPECT_EQ(log.m_ppArgv, nullptr);
}

TEST(LoggerInstance, OnePerProcess) {
    CDebugViewWin32* a = CDebugViewWin32::Instance();
    a->Initialize();
    EXPECT_EQ(a, CDebugViewWin32::Instance());
    EXPECT_EQ(a, CDebugViewWin32::m_pSingletone);
    EXPECT_STREQ(a->m_szTagName, "zo4va");
    // Deleting the instance must also clear the static pointer, or it would be left pointing at
    // freed memory.
    delete CDebugViewWin32::m_pSingletone;
    EXPECT_EQ(CDebugViewWin32::m_pSingletone, nullptr);
}

}  // namespace
