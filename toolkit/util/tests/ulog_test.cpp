// Logger: level masks and filtering, record layout byte for byte (with a fixed
// clock and zone), hex dumps, the private log file and standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "ULog.h"
#include "ULogFile.h"

using B514Q::ByteString;

namespace {

// Taken before any test runs (and after the library's own static objects are
// constructed, whichever way the test is linked): the state it starts with.
unsigned char kInitialLevel = 0xFF;
long kInitialPathLength = -1;
class InitialLogState : public ::testing::Environment {
public:
    void SetUp() override {
        kInitialLevel = ULog::m_ucLogLevel;
        kInitialPathLength = ULog::m_bsLogPath.getLength();
    }
};
::testing::Environment* const kInitialLogState = ::testing::AddGlobalTestEnvironment(new InitialLogState);

// 2024-01-01 01:02:03 UTC, which is 10:02:03 at UTC+9.
long fixedClock() { return 1704067200L + 3723; }

std::string readText(const std::string& p) {
    auto v = qxtest::readFile(p);
    return std::string(v.begin(), v.end());
}

std::string idPart() {
    char b[64];
    std::snprintf(b, sizeof b, "[%x:%x]", static_cast<unsigned>(getpid()),
                  static_cast<unsigned>(static_cast<unsigned long>(pthread_self())));
    return b;
}

class ULogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_oldTz = tz;
        setenv("TZ", "KST-9", 1);
        tzset();
        ULog::setClockForTest(fixedClock);
        m_log = m_dir.file("toolkit.log");
        ULog::setPath(m_log.c_str(), "DEBUG");
    }
    void TearDown() override {
        ULog::setClockForTest(nullptr);
        ULogFile::setCapForTest(0);
        ULogFile::setRefusalHook(nullptr);
        ULog::setPath(nullptr, "off");
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string log() { return textIfAny(m_log); }
    static std::string textIfAny(const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return std::string();
        return readText(path);
    }
    static std::string date() { return "[2024-01-01 10:02:03]" + idPart(); }

    qxtest::TempDir m_dir;
    std::string m_log;
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(ULogTest, NothingBeforeSetPath) {
    EXPECT_EQ(0, kInitialLevel);
    EXPECT_EQ(0, kInitialPathLength);
    ULog::m_ucLogLevel = kInitialLevel;
    for (const char* lv : {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "EXAM"}) {
        ULog::write(lv, __FILE__, __LINE__, "f", "x");
        ULog::writeHex(lv, __FILE__, __LINE__, "f", ByteString("ab"), "x");
    }
    ULog::writeValidity(__FILE__, __LINE__, "f", "%s %s %s", 0, 0, 0);
    EXPECT_FALSE(access(m_log.c_str(), F_OK) == 0) << "no file may be made while logging is off";
}

TEST_F(ULogTest, LevelWordsGiveMasks) {
    struct Case {
        const char* word;
        unsigned char mask;
    };
    const Case cases[] = {{"DEBUG", 0x3F}, {"INFO", 0x1F},  {"WARN", 0x0E},    {"ERROR", 0x06},
                          {"FATAL", 0x02}, {"EXAM", 0x01},  {"INFORMATION", 0x1F}, {"debug", 0},
                          {"", 0},         {nullptr, 0},    {"TRACE", 0}};
    for (const auto& c : cases) {
        ULog::setPath("/x", c.word);
        EXPECT_EQ(c.mask, ULog::m_ucLogLevel) << (c.word ? c.word : "(null)");
    }
    ULog::setPath("", "DEBUG");
    EXPECT_TRUE(ULog::m_bsLogPath.isEmpty());
    ULog::setPath(nullptr, "DEBUG");
    EXPECT_TRUE(ULog::m_bsLogPath.isEmpty());
}

TEST_F(ULogTest, FilteringByMask) {
    const char* settings[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "EXAM", "NONE"};
    const char* records[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "EXAM", "INFORMATION", "info", "ERR"};
    // expected[setting][record]
    const bool expected[7][9] = {
        {1, 1, 1, 1, 1, 1, 1, 0, 0},  // DEBUG: everything
        {0, 1, 1, 1, 1, 1, 1, 0, 0},  // INFO: all but DEBUG
        {0, 0, 1, 1, 1, 0, 0, 0, 0},  // WARN: WARN, ERROR, FATAL
        {0, 0, 0, 1, 1, 0, 0, 0, 0},  // ERROR: ERROR, FATAL
        {0, 0, 0, 0, 1, 0, 0, 0, 0},  // FATAL
        {0, 0, 0, 0, 0, 1, 0, 0, 0},  // EXAM
        {0, 0, 0, 0, 0, 0, 0, 0, 0},  // off
    };
    for (int s = 0; s < 7; ++s) {
        for (int r = 0; r < 9; ++r) {
            unlink(m_log.c_str());
            ULog::setPath(m_log.c_str(), settings[s]);
            ULog::write(records[r], "f.cpp", 1, "fn", "msg");
            bool written = !log().empty();
            EXPECT_EQ(expected[s][r], written) << "setting " << settings[s] << ", record " << records[r];
        }
    }
}

TEST_F(ULogTest, RecordLayout) {
    ULog::write("DEBUG", "/home/build/src/QXProcess/PSignedData.cpp", 1234, "makeSignedData", "code %d for %s", 7,
                "signer");
    ULog::write("INFORMATION", "C:\\src\\PCert.cpp", 5, "load", "plain");
    ULog::write("WARN", "bare.cpp", 0, "", "%s", "");
    const std::string d = date();
    EXPECT_EQ(d + "[DEBUG][PSignedData.cpp:1234][makeSignedData] code 7 for signer\n" +
                  d + "[INFORMATION][PCert.cpp:5][load] plain\n" +
                  d + "[WARN][bare.cpp:0][] \n",
              log());
}

TEST_F(ULogTest, ExamRecordsHaveNoHeaderUnderExamOnly) {
    ULog::setPath(m_log.c_str(), "EXAM");
    ULog::write("EXAM", "a/b.cpp", 3, "f", "exam body %d", 1);
    EXPECT_EQ("exam body 1\n", log());
    unlink(m_log.c_str());
    ULog::setPath(m_log.c_str(), "INFO");
    ULog::write("EXAM", "a/b.cpp", 3, "f", "exam body %d", 2);
    EXPECT_EQ(date() + "[EXAM][b.cpp:3][f] exam body 2\n", log());
    unlink(m_log.c_str());
    ULog::setPath(m_log.c_str(), "WARN");
    ULog::write("EXAM", "a/b.cpp", 3, "f", "no");
    EXPECT_EQ("", log());
}

TEST_F(ULogTest, HexDump) {
    std::vector<unsigned char> b(65);
    for (int i = 0; i < 65; ++i) b[i] = static_cast<unsigned char>(i * 3 + 0xA0);
    std::string digits;
    for (unsigned char c : b) {
        char t[3];
        std::snprintf(t, sizeof t, "%02X", c);
        digits += t;
    }
    ULog::writeHex("DEBUG", "x/y.cpp", 9, "dump", ByteString(b.data(), 65), "key %s", "K1");
    const std::string h = date() + "[DEBUG][y.cpp:9][dump] ";
    EXPECT_EQ(h + "key K1 (65)\n    " + digits.substr(0, 128) + "\n    " + digits.substr(128) + "\n", log());

    unlink(m_log.c_str());
    ULog::writeHex("DEBUG", "x/y.cpp", 9, "dump", ByteString(), "none");
    EXPECT_EQ(h + "none (0)\n\n", log());

    // exactly 64 bytes: one line; 128: two
    unlink(m_log.c_str());
    ULog::setPath(m_log.c_str(), "EXAM");
    std::vector<unsigned char> z(128, 0x0F);
    ULog::writeHex("EXAM", "f", 1, "g", ByteString(z.data(), 64), "m");
    ULog::writeHex("EXAM", "f", 1, "g", ByteString(z.data(), 128), "m");
    std::string l64;
    for (int i = 0; i < 64; ++i) l64 += "0F";
    EXPECT_EQ("m (64)\n    " + l64 + "\nm (128)\n    " + l64 + "\n    " + l64 + "\n", log());
}

TEST_F(ULogTest, Validity) {
    // 2024-01-01 00:00:00 UTC, 2025-06-30 14:59:59 UTC, epoch
    ULog::writeValidity("s/v.cpp", 77, "check", "notBefore %s notAfter %s now %s", 1704067200L, 1751295599L, 0L);
    EXPECT_EQ(date() + "[INFO][v.cpp:77][check] notBefore 2024-01-01 09:00:00 notAfter 2025-06-30 23:59:59 now "
                       "1970-01-01 09:00:00\n",
              log());
    unlink(m_log.c_str());
    ULog::setPath(m_log.c_str(), "WARN");
    ULog::writeValidity("s/v.cpp", 77, "check", "%s %s %s", 0L, 0L, 0L);
    EXPECT_EQ("", log());
}

TEST_F(ULogTest, ThreadIdIsTheCallersOwn) {
    std::string expectedId;
    std::thread t([&] {
        expectedId = idPart();
        ULog::write("INFO", "t.cpp", 1, "worker", "w");
    });
    t.join();
    EXPECT_EQ("[2024-01-01 10:02:03]" + expectedId + "[INFO][t.cpp:1][worker] w\n", log());
}

TEST_F(ULogTest, LogFileIsPrivateAndAppended) {
    mode_t old = umask(0);
    ULog::write("INFO", "a.cpp", 1, "f", "one");
    umask(old);
    struct stat st;
    ASSERT_EQ(0, stat(m_log.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ULog::write("INFO", "a.cpp", 2, "f", "two");
    EXPECT_EQ(date() + "[INFO][a.cpp:1][f] one\n" + date() + "[INFO][a.cpp:2][f] two\n", log());
    // the log may be moved away between records
    ASSERT_EQ(0, rename(m_log.c_str(), (m_log + ".1").c_str()));
    ULog::write("INFO", "a.cpp", 3, "f", "three");
    EXPECT_EQ(date() + "[INFO][a.cpp:3][f] three\n", log());
}

TEST_F(ULogTest, NeverWritesThroughSymlink) {
    std::string victim = m_dir.file("victim");
    qxtest::writeFile(victim, "untouched");
    ASSERT_EQ(0, symlink(victim.c_str(), m_log.c_str()));
    ULog::write("INFO", "a.cpp", 1, "f", "injected");
    EXPECT_EQ("untouched", readText(victim));
    std::string dangling = m_dir.file("dangling");
    ASSERT_EQ(0, symlink(m_dir.file("made").c_str(), dangling.c_str()));
    ULog::setPath(dangling.c_str(), "INFO");
    ULog::write("INFO", "a.cpp", 1, "f", "injected");
    EXPECT_NE(0, access(m_dir.file("made").c_str(), F_OK));
}

// The foundation's records keep to the day's cap too; the note is a record
// of its own format, or a bare line when only EXAM records are written.
TEST_F(ULogTest, TheFileStopsAtItsCap) {
    const std::string one = date() + "[INFO][a.cpp:1][f] record\n";
    const std::string capText = "the day's log file reached its cap of " + std::to_string(3 * one.size()) +
                                " bytes: the day's further lines are dropped\n";
    struct Case {
        const char* mask;
        const char* level;
        std::string record;
        std::string notePrefix;
    } cases[] = {
        {"DEBUG", "INFO", one, date() + "[ERROR][ULog.cpp:"},
        {"EXAM", "EXAM", "record\n", ""},
    };
    ULogFile::setCapForTest(static_cast<off_t>(3 * one.size()));
    for (const Case& c : cases) {
        unlink(m_log.c_str());
        ULog::setPath(m_log.c_str(), c.mask);
        const size_t fit = 3 * one.size() / c.record.size();
        for (size_t i = 0; i < fit + 5; ++i) ULog::write(c.level, "a.cpp", 1, "f", "record");
        std::string text = log();
        std::string want;
        for (size_t i = 0; i < fit; ++i) want += c.record;
        ASSERT_EQ(text.compare(0, want.size(), want), 0) << c.mask << "\n" << text;
        std::string note = text.substr(want.size());
        EXPECT_EQ(note.compare(0, c.notePrefix.size(), c.notePrefix), 0) << note;
        ASSERT_GE(note.size(), capText.size());
        EXPECT_EQ(note.substr(note.size() - capText.size()), capText) << note;
        EXPECT_EQ(note.find('\n'), note.size() - 1) << note;
    }
}

// Runs work on a thread of its own and waits up to limit for it. Work still
// waiting then is freed by rescue (called until it ends), so that a fault
// fails the test instead of hanging it. The seconds work took, or -1 when it
// had to be rescued.
double boundedRun(const std::function<void()>& work, std::chrono::seconds limit, const std::function<void()>& rescue) {
    std::promise<double> took;
    std::future<double> result = took.get_future();
    std::thread t([&] {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        took.set_value(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    });
    bool rescued = false;
    if (result.wait_for(limit) != std::future_status::ready) {
        rescued = true;
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) rescue();
    }
    t.join();
    const double seconds = result.get();
    return rescued ? -1 : seconds;
}

// Whatever stands in the place of the day's file and is not this user's own
// regular file with one name is left as it is, and writing to it returns at
// once: the records (more than a pipe holds) go nowhere.
TEST_F(ULogTest, OnlyItsOwnRegularFileIsWritten) {
    const std::string victim = m_dir.file("victim");
    const std::string body(100, 'x');
    int reader = -1;
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: not possible here
    } cases[] = {
        {"a FIFO that nobody reads",
         [&] {
             if (mkfifo(m_log.c_str(), 0600) != 0) return false;
             reader = open(m_log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return reader >= 0;
         }},
        {"a symbolic link", [&] { return symlink(victim.c_str(), m_log.c_str()) == 0; }},
        {"a second name of a file", [&] { return link(victim.c_str(), m_log.c_str()) == 0; }},
        {"another user's file",
         [&] {
             qxtest::writeFile(m_log, "theirs");
             return geteuid() == 0 && chown(m_log.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(m_log.c_str());
        qxtest::writeFile(victim, "untouched");
        if (!c.make()) {
            std::printf("skipped (needs root): %s\n", c.name);
            continue;
        }
        const std::string before = reader < 0 ? readText(m_log) : std::string();
        const double took = boundedRun([&] {
            for (int i = 0; i < 2000; ++i) ULog::write("INFO", "a.cpp", 1, "f", "%s", body.c_str());
        }, std::chrono::seconds(10), [&] {
            char sink[65536];
            if (reader >= 0 && read(reader, sink, sizeof sink) < 0) std::this_thread::yield();
        });
        EXPECT_GE(took, 0) << "a record waited on the file";
        const std::string left = readText(victim);
        EXPECT_TRUE(left == "untouched") << "the file it names holds " << left.size() << " bytes";
        if (reader >= 0) {
            char sink[64];
            EXPECT_LE(read(reader, sink, sizeof sink), 0) << "the FIFO was written";
            close(reader);
            reader = -1;
        } else {
            const std::string after = readText(m_log);
            EXPECT_TRUE(after == before) << "it holds " << after.size() << " bytes";
        }
    }
}

// A lock on the file held elsewhere (another process; flock locks belong to
// an open file, so a second open of it stands for one) holds nothing up:
// no lock is taken, and every record is written at once while it is held.
TEST_F(ULogTest, ALockHeldElsewhereHoldsNothingUp) {
    ULog::write("INFO", "a.cpp", 1, "f", "before");
    const int holder = open(m_log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, flock(holder, LOCK_EX));
    std::string whileHeld, writer;
    const double took = boundedRun([&] {
        writer = "[2024-01-01 10:02:03]" + idPart();
        for (int i = 0; i < 50; ++i) ULog::write("INFO", "a.cpp", 2, "f", "while held %02d", i);
        whileHeld = log();
    }, std::chrono::seconds(10), [&] { flock(holder, LOCK_UN); });
    close(holder);
    EXPECT_GE(took, 0) << "a record waited for the lock";
    EXPECT_LT(took, 2.0);

    std::string want = date() + "[INFO][a.cpp:1][f] before\n";
    for (int i = 0; i < 50; ++i) {
        char body[32];
        std::snprintf(body, sizeof body, "while held %02d", i);
        want += writer + "[INFO][a.cpp:2][f] " + body + "\n";
    }
    EXPECT_EQ(want, whileHeld);
}

// This process's own threads share the file: none of their records is lost.
TEST_F(ULogTest, ThreadsOfTheProcessDropNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) ULog::write("INFO", "a.cpp", 1, "f", "record %d", i);
        });
    for (std::thread& t : threads) t.join();
    const std::string text = log();
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(1600u, lines);
    EXPECT_EQ(std::string::npos, text.find("dropped")) << text.substr(0, 400);
}

// The body of record i of writer w: its numbers, then filler up to a length
// that varies with i, some records longer than a pipe's atomic write.
std::string sideBySideBody(int w, int i) {
    const size_t fill = (i % 7 == 0) ? 6000 : static_cast<size_t>(i % 50) * 3;
    return "w" + std::to_string(w) + " r" + std::to_string(i) + " " + std::string(fill, static_cast<char>('a' + w)) +
           " end";
}

// Processes writing the same day's file side by side: every record of each
// is there, once and whole, however their writes meet.
TEST_F(ULogTest, ProcessesSideBySideLoseNoRecord) {
    const int kWriters = 4;
    const int kRecords = 3000;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kRecords; ++i) ULog::write("INFO", "p.cpp", 1, "f", "%s", sideBySideBody(w, i).c_str());
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = log();
    std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kRecords, 0));
    size_t broken = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t body = line.find("[INFO][p.cpp:1][f] w");
        int w = -1, i = -1;
        if (body == std::string::npos || std::sscanf(line.c_str() + body + 20, "%d r%d", &w, &i) != 2 || w < 0 ||
            w >= kWriters || i < 0 || i >= kRecords || line.substr(body + 19) != sideBySideBody(w, i)) {
            if (++broken <= 3) ADD_FAILURE() << "not one whole record: " << line.substr(0, 200);
            continue;
        }
        ++seen[w][i];
    }
    EXPECT_EQ(0u, broken);
    size_t missing = 0, doubled = 0;
    for (const auto& writer : seen)
        for (int n : writer) {
            missing += n == 0;
            doubled += n > 1;
        }
    EXPECT_EQ(0u, missing) << "of " << kWriters * kRecords << " records";
    EXPECT_EQ(0u, doubled);
}

std::mutex g_heardLock;
std::vector<std::string> g_heard;
void hear(const char* text) {
    std::lock_guard<std::mutex> lock(g_heardLock);
    g_heard.push_back(text);
}
std::vector<std::string> heard() {
    std::lock_guard<std::mutex> lock(g_heardLock);
    std::vector<std::string> h;
    h.swap(g_heard);
    return h;
}

bool makeFolder(const std::string& path, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0;
}

// The day's file is reached only through folders that no user but root and
// the writer's own can change: a folder on the way that is a link, that the
// group or others may write without its sticky bit, or that is another
// user's (above a link into a folder of root's, too) is refused, nothing is
// written anywhere, and the refusal is told to the hook once for the file,
// naming that folder. A sticky folder anyone may write is passed through.
TEST_F(ULogTest, OnlyTrustedFoldersLeadToTheFile) {
    const bool root = geteuid() == 0;
    const std::string secret = m_dir.file("secret");
    ASSERT_TRUE(makeFolder(secret, 0700));
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: not possible here
        const char* path;            // the log file, under m_dir
        const char* refused;         // the folder said refused, under m_dir; null: written
    } cases[] = {
        {"a link to a folder of its own",
         [&] { return symlink(secret.c_str(), m_dir.file("linked").c_str()) == 0; }, "linked/qxtk.log", "linked"},
        {"a folder the group may write", [&] { return makeFolder(m_dir.file("group"), 0770); }, "group/qxtk.log",
         "group"},
        {"a folder others may write",
         [&] { return makeFolder(m_dir.file("others"), 0707) && makeFolder(m_dir.file("others/deeper"), 0700); },
         "others/deeper/qxtk.log", "others"},
        {"another user's folder",
         [&] {
             const std::string theirs = m_dir.file("theirs");
             return root && makeFolder(theirs, 0755) && chown(theirs.c_str(), 65534, 65534) == 0;
         },
         "theirs/qxtk.log", "theirs"},
        {"another user's folder above a link into a folder of root's",
         [&] {
             const std::string above = m_dir.file("above");
             return root && makeFolder(above, 0755) && symlink(secret.c_str(), (above + "/logs").c_str()) == 0 &&
                    chown(above.c_str(), 65534, 65534) == 0;
         },
         "above/logs/qxtk.log", "above"},
        {"a sticky folder anyone may write", [&] { return makeFolder(m_dir.file("sticky"), 01777); },
         "sticky/qxtk.log", nullptr},
        {"a relative path", [&] { return makeFolder(m_dir.file("rel"), 0700); }, "rel/./qxtk.log", nullptr},
    };
    ULogFile::setRefusalHook(hear);
    heard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make()) {
            std::printf("skipped (needs root): %s\n", c.name);
            continue;
        }
        std::string path = m_dir.file(c.path);
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        const bool relative = std::string(c.name) == "a relative path";
        if (relative) {
            ASSERT_EQ(0, chdir(m_dir.path().c_str()));
            path = c.path;
        }
        ULog::setPath(path.c_str(), "INFO");
        for (int i = 0; i < 3; ++i) ULog::write("INFO", "a.cpp", 1, "f", "record %d", i);
        const std::string written = textIfAny(m_dir.file(c.path));
        ASSERT_EQ(0, chdir(cwd));
        const std::vector<std::string> said = heard();
        if (!c.refused) {
            EXPECT_EQ(3, std::count(written.begin(), written.end(), '\n')) << written;
            EXPECT_TRUE(said.empty()) << said.front();
            continue;
        }
        EXPECT_EQ("", written);
        EXPECT_NE(0, access(m_dir.file(c.path).c_str(), F_OK));
        EXPECT_NE(0, access((secret + "/qxtk.log").c_str(), F_OK)) << "written through the link";
        EXPECT_EQ(1u, said.size());
        if (said.empty()) continue;
        const std::string folder = m_dir.file(c.refused) + " (";
        EXPECT_EQ(0u, said[0].find(path + ": " + folder)) << said[0];
        const std::string end = "): not written";
        EXPECT_EQ(said[0].size() - end.size(), said[0].rfind(end)) << said[0];
    }
    ULogFile::setRefusalHook(nullptr);
}

// Refusals of the file itself are told once for each file; a file that is
// written is told nothing, and without a hook nothing is kept.
TEST_F(ULogTest, ARefusedFileIsToldOnce) {
    const std::string fifo = m_dir.file("fifo.log");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string link = m_dir.file("link.log");
    ASSERT_EQ(0, symlink(m_log.c_str(), link.c_str()));
    ULog::setPath(fifo.c_str(), "INFO");
    ULog::write("INFO", "a.cpp", 1, "f", "before the hook");
    ULogFile::setRefusalHook(hear);
    heard();
    for (int round = 0; round < 3; ++round) {
        for (const std::string& p : {fifo, link, m_log}) {
            ULog::setPath(p.c_str(), "INFO");
            ULog::write("INFO", "a.cpp", 1, "f", "record");
        }
    }
    ULogFile::setRefusalHook(nullptr);
    const std::vector<std::string> said = heard();
    ASSERT_EQ(2u, said.size());
    EXPECT_EQ(fifo + ": not a regular file: not written", said[0]);
    EXPECT_EQ(link + ": a link: not written", said[1]);
    const std::string text = log();
    EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n')) << text;
}

// The writer's own user is trusted besides root: a folder of the user a
// root start switches to leads to the file once the process runs as that
// user, and is another user's folder while it runs as root.
TEST_F(ULogTest, TheWritersOwnUsersFolderIsTrusted) {
    if (geteuid() != 0) {
        std::printf("skipped (needs root)\n");
        return;
    }
    ASSERT_EQ(0, chmod(m_dir.path().c_str(), 0711));
    const std::string users = m_dir.file("users");
    ASSERT_TRUE(makeFolder(users, 0700));
    ASSERT_EQ(0, chown(users.c_str(), 65534, 65534));
    const std::string path = users + "/qxtk.log";
    ULog::setPath(path.c_str(), "INFO");
    ULog::write("INFO", "a.cpp", 1, "f", "as root");
    EXPECT_NE(0, access(path.c_str(), F_OK));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        ULog::write("INFO", "a.cpp", 1, "f", "as the user");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(date().substr(0, 21), readText(path).substr(0, 21));
    EXPECT_NE(std::string::npos, readText(path).find("as the user\n"));
    EXPECT_EQ(std::string::npos, readText(path).find("as root"));
}

TEST_F(ULogTest, UnopenableFileWritesNothing) {
    ULog::setPath(m_dir.file("no/such/dir/log").c_str(), "DEBUG");
    ULog::write("DEBUG", "a.cpp", 1, "f", "x");  // must simply not crash
    EXPECT_NE(0, access(m_dir.file("no").c_str(), F_OK));
}

TEST_F(ULogTest, StandardOutputWhenNoPath) {
    std::string cap = m_dir.file("stdout");
    std::fflush(stdout);
    int saved = dup(1);
    ASSERT_GE(saved, 0);
    int fd = open(cap.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);

    ULog::setPath("", "INFO");
    ULog::write("INFO", "o.cpp", 4, "out", "to stdout");
    ULog::writeHex("INFO", "o.cpp", 5, "out", ByteString("\x01\xff"), "hex");
    // standard output is still open and usable
    int putRc = std::fputs("after\n", stdout);
    int flushRc = std::fflush(stdout);

    dup2(saved, 1);
    close(saved);
    EXPECT_GE(putRc, 0);
    EXPECT_EQ(0, flushRc);
    EXPECT_EQ(date() + "[INFO][o.cpp:4][out] to stdout\n" + date() + "[INFO][o.cpp:5][out] hex (2)\n    01FF\nafter\n",
              readText(cap));
}

TEST(ULogHelpers, FormatDateShape) {
    char out[128];
    ULog::formatDate(out);
    std::string s(out);
    // [YYYY-MM-DD hh:mm:ss][pid:tid]
    ASSERT_GE(s.size(), 25u);
    EXPECT_EQ('[', s[0]);
    EXPECT_EQ('-', s[5]);
    EXPECT_EQ(' ', s[11]);
    EXPECT_EQ("]" + idPart(), s.substr(20));
}

}  // namespace
