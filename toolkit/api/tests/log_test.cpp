// The toolkit log: switch files in a scratch work directory, records checked
// against their layout with regular expressions.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// GCC 12 with the address sanitizer reports a false -Wmaybe-uninitialized
// inside std::regex's own std::function members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "CaseName.h"
#include "QXToolkit.h"
#include "QXToolkit_Log.h"
#include "TestUtil.h"
#include "ULog.h"
#include "ULogFile.h"

using apitest::bin;
using apitest::Context;
using apitest::str;

namespace {

std::string switchFile(const std::string& level, const std::string& type = "FILE", const std::string& path = "") {
    return "[LOG_INFO]\nLOG_LEVEL = " + level + "\nLOG_TYPE = " + type + "\nLOG_PATH = " + path + "\n";
}

// Today's log file in dir; "" when there is none.
std::string todaysLog(const std::string& dir) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char name[64];
    snprintf(name, sizeof name, "/qxtk_%04d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    if (access((dir + name).c_str(), F_OK) != 0) return "";
    std::vector<uint8_t> b = qxtest::readFile(dir + name);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t s = 0;
    while (s < text.size()) {
        size_t e = text.find('\n', s);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(s, e - s));
        s = e + 1;
    }
    return out;
}

const std::regex kRecord(
    R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[[0-9a-f]+:[0-9a-f]+\]\[(DEBUG|INFO|WARN|ERROR|FATAL)\]\[([^:\]]+):(\d+)\]\[([^\]]+)\](\[(\d+)\])? (.*)$)");

TEST(LogLevel, Words) {
    struct {
        const char* word;
        unsigned char mask;
    } rows[] = {{"DEBUG", 0x3F}, {"DEBUGGING", 0x3F}, {"INFO", 0x1F}, {"WARN", 0x0E}, {"ERROR", 0x06},
                {"FATAL", 0x02}, {"EXAM", 0x01},      {"debug", 0},    {"", 0},       {"TRACE", 0}};
    for (const auto& r : rows) EXPECT_EQ(qxtk::levelMask(r.word), r.mask) << r.word;
    Context none;
    EXPECT_EQ(none.ctx()->ucLogLevel, 0);
    Context lower(switchFile("debug"));
    EXPECT_EQ(lower.ctx()->ucLogLevel, 0);
    Context longWord(switchFile("DEBUGGING"));
    EXPECT_EQ(longWord.ctx()->ucLogLevel, 0x3F);
}

TEST(LogFile, BannerStartFinishAndErrorRecords) {
    Context c(switchFile("DEBUG"));
    ASSERT_EQ(c.ctx()->ucLogLevel, 0x3F);
    EXPECT_EQ(QXTK_API_SetAPIMode(c.h, 5), 1004u);
    std::vector<std::string> ls = lines(todaysLog(c.dir.path()));
    ASSERT_GE(ls.size(), 8u);
    EXPECT_EQ(ls[0], std::string(78, '-'));
    EXPECT_EQ(ls[1], "                QXCToolkit V3.4.2.19, VadoVur V3.2.0.17");
    EXPECT_EQ(ls[2], std::string(78, '-'));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ls[3], m, kRecord)) << ls[3];
    EXPECT_EQ(m[1], "DEBUG");
    EXPECT_EQ(m[2], "QXToolkit.cpp");
    EXPECT_EQ(m[4], "QXTK_API_Init");
    EXPECT_EQ(m[7], "<< START...");
    ASSERT_TRUE(std::regex_match(ls[4], m, kRecord)) << ls[4];
    EXPECT_EQ(m[7], "WorkDir = " + c.dir.path());
    bool sawError = false;
    for (const std::string& l : ls) {
        if (l.empty()) continue;
        if (l[0] == '-' || l[0] == ' ') continue;
        ASSERT_TRUE(std::regex_match(l, m, kRecord)) << l;
        if (m[1] == "ERROR") {
            sawError = true;
            EXPECT_EQ(m[4], "QXTK_API_SetAPIMode");
            EXPECT_EQ(m[6], "1004");  // the stored code, last in the prefix
            EXPECT_EQ(m[7], std::string(c.ctx()->pszErrMsg));
        }
    }
    EXPECT_TRUE(sawError);
}

TEST(LogFile, LevelsAndExam) {
    {
        Context warn(switchFile("WARN"));
        qxtk::Log(warn.ctx(), "DEBUG", "f.cpp", 1, "fn", "debug record");
        qxtk::Log(warn.ctx(), "INFO", "f.cpp", 2, "fn", "info record");
        qxtk::Log(warn.ctx(), "EXAM", "f.cpp", 3, "fn", "exam record");
        qxtk::Log(warn.ctx(), "ERROR", "f.cpp", 4, "fn", "error record");
        qxtk::Log(warn.ctx(), "NOTICE", "f.cpp", 5, "fn", "unknown level");
        std::string log = todaysLog(warn.dir.path());
        EXPECT_EQ(log.find("debug record"), std::string::npos);
        EXPECT_EQ(log.find("info record"), std::string::npos);
        EXPECT_EQ(log.find("exam record"), std::string::npos);
        EXPECT_EQ(log.find("unknown level"), std::string::npos);
        EXPECT_NE(log.find("[ERROR][f.cpp:4][fn] error record\n"), std::string::npos) << log;
    }
    {
        Context exam(switchFile("EXAM"));
        qxtk::Log(exam.ctx(), "ERROR", "f.cpp", 4, "fn", "error record");
        qxtk::Log(exam.ctx(), "EXAM", "f.cpp", 3, "fn", "exam %d", 7);
        qxtk::LogValidity(exam.ctx(), "f.cpp", 9, "fn", "valid %s .. %s at %s", 0, 0, 0);
        qxtk::LogRevInfo(exam.ctx(), "f.cpp", 9, "fn", "revoked %s reason %d %s", 0, 9);
        std::string log = todaysLog(exam.dir.path());
        std::vector<std::string> ls = lines(log);
        // Bare lines only, and no banner prefix either.
        ASSERT_GE(ls.size(), 3u);
        EXPECT_EQ(ls[ls.size() - 3], "exam 7");
        EXPECT_TRUE(std::regex_match(ls[ls.size() - 2],
                                     std::regex(R"(valid \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \.\. \S+ \S+ at .*)")))
            << ls[ls.size() - 2];
        EXPECT_TRUE(std::regex_match(ls.back(), std::regex(R"(revoked \S+ \S+ reason 9 privilegeWithdreawn)")))
            << ls.back();
        EXPECT_EQ(log.find("error record"), std::string::npos);
        EXPECT_TRUE(qxtk::ForExam(exam.ctx()));
    }
    {
        Context info(switchFile("INFO"));
        EXPECT_FALSE(qxtk::ForExam(info.ctx()));
        qxtk::Log(info.ctx(), "EXAM", "/src/a/f.cpp", 3, nullptr, "exam as info");
        std::string log = todaysLog(info.dir.path());
        EXPECT_NE(log.find("[INFO][f.cpp:3][NULL] exam as info\n"), std::string::npos) << log;
    }
}

TEST(LogFile, DumpsAndEmpty) {
    Context c(switchFile("DEBUG"));
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    B514Q::ByteString bs(data.data(), 100);
    qxtk::Logh(c.ctx(), "INFO", "f.cpp", 1, "fn", &bs, "(IN) Data%d", 1);
    B514Q::ByteString none;
    qxtk::Logh(c.ctx(), "INFO", "f.cpp", 2, "fn", &none, "(IN) Nothing");
    qxtk::Logh2(c.ctx(), "INFO", "f.cpp", 3, "fn", nullptr, 5, "(IN) Null");
    std::string log = todaysLog(c.dir.path());
    std::string hex;
    for (uint8_t b : data) {
        char t[3];
        snprintf(t, sizeof t, "%02X", b);
        hex += t;
    }
    EXPECT_NE(log.find("] (IN) Data1 (100)\n    " + hex.substr(0, 128) + "\n    " + hex.substr(128) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] (IN) Nothing = EMPTY\n"), std::string::npos);
    EXPECT_NE(log.find("] (IN) Null = EMPTY\n"), std::string::npos);
}

TEST(LogFile, EncodingsLogLengthsOnly) {
    Context c(switchFile("DEBUG"));
    std::string secret = "-----BEGIN PRIVATE KEY-----\nU0VDUkVUU0VDUkVU\n-----END PRIVATE KEY-----";
    BINSTR in = bin(secret), out{nullptr, 0}, b64{nullptr, 0};
    ASSERT_EQ(QXTK_PEM_Decode(c.h, &in, &out), 0u);
    ASSERT_EQ(QXTK_BASE64_Encode(c.h, &out, &b64), 0u);
    std::string log = todaysLog(c.dir.path());
    EXPECT_NE(log.find("] (IN) PemData (" + std::to_string(secret.size()) + ")\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] (OUT) Data (12)\n"), std::string::npos);
    EXPECT_NE(log.find("] (OUT) B64Encoded (16)\n"), std::string::npos);
    EXPECT_EQ(log.find("U0VDUkVU"), std::string::npos);
    EXPECT_EQ(log.find("534543524554"), std::string::npos);  // "SECRET" as hex
    QXTK_BINSTR_Delete(&out);
    QXTK_BINSTR_Delete(&b64);
}

TEST(LogFile, PercentInTextsIsData) {
    Context c(switchFile("DEBUG"));
    std::string path = c.dir.file("%s%n%s.conf");
    ASSERT_EQ(QXTK_API_SetConfFile(c.h, const_cast<char*>(path.c_str())), 0u);
    qxtk::setErrorInfo(c.ctx(), 1004, qxtk::kOwnCheck, "F", "rate 100%s%n");
    qxtk::Log(c.ctx(), "ERROR", "f.cpp", 1, "F", "%s", c.ctx()->pszErrMsg);
    std::string log = todaysLog(c.dir.path());
    EXPECT_NE(log.find("(IN) : " + path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[1004] [F] rate 100%s%n\n"), std::string::npos) << log;
}

TEST(LogFile, LogPathAndSwitchRemoval) {
    qxtest::TempDir logs;
    Context c(switchFile("INFO", "FILE", logs.path()));
    qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "to the log path");
    EXPECT_NE(todaysLog(logs.path()).find("to the log path"), std::string::npos);
    // Removing the switch file stops the log at the next record.
    ASSERT_EQ(unlink(c.dir.file("_QXTK_DO_LOG").c_str()), 0);
    qxtk::Log(c.ctx(), "INFO", "f.cpp", 2, "fn", "after removal");
    EXPECT_EQ(todaysLog(logs.path()).find("after removal"), std::string::npos);
    // Creating it later does not turn logging on for a context made without it.
    Context off;
    qxtest::writeFile(off.dir.file("_QXTK_DO_LOG"), switchFile("DEBUG"));
    qxtk::Log(off.ctx(), "ERROR", "f.cpp", 3, "fn", "never");
    EXPECT_EQ(todaysLog(off.dir.path()), "");
}

TEST(LogConsole, RecordsGoToStandardOutput) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("_QXTK_DO_LOG"), switchFile("DEBUG", "CONSOLE"));
    void* h = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(QXTK_API_Init(&h, const_cast<char*>(d.path().c_str())), 0u);
    qxtk::Log(qxtk::context(h), "INFO", "f.cpp", 7, "fn", "console %s", "record");
    QXTK_API_Finish(&h);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string(78, '-')), std::string::npos);
    EXPECT_NE(out.find("[INFO][f.cpp:7][fn] console record\n"), std::string::npos) << out;
    EXPECT_EQ(todaysLog(d.path()), "");  // no file made
}

// ---- the day's cap --------------------------------------------------------

// The day's file in dir for the local date of when.
std::string dayFile(const std::string& dir, time_t when) {
    struct tm t;
    localtime_r(&when, &t);
    char name[64];
    snprintf(name, sizeof name, "/qxtk_%04d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return dir + name;
}

std::string readText(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return "";
    std::vector<uint8_t> b = qxtest::readFile(path);
    return std::string(b.begin(), b.end());
}

off_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Length of a record "[INFO][f.cpp:1][fn] <text>" written from this thread.
off_t recordLength(const std::string& text) {
    char date[128];
    ULog::formatDate(date);
    return static_cast<off_t>(strlen(date) + std::string("[INFO][f.cpp:1][fn] ").size() + text.size() + 1);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

time_t g_clock = 0;
long testClock() { return static_cast<long>(g_clock); }

class LogCap : public ::testing::Test {
protected:
    void TearDown() override {
        ULogFile::setCapForTest(0);
        ULog::setClockForTest(nullptr);
        ULog::setPath(nullptr, "off");
    }
    qxtest::TempDir logs;
};

// The note that closes the day: one ERROR record of the usual layout, last.
void expectClosedBy(const std::string& text, off_t cap) {
    const std::string capText =
        "the day's log file reached its cap of " + std::to_string(cap) + " bytes: the day's further lines are dropped";
    EXPECT_EQ(count(text, capText), 1u) << text;
    std::vector<std::string> ls = lines(text);
    ASSERT_FALSE(ls.empty());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ls.back(), m, kRecord)) << ls.back();
    EXPECT_EQ(m[1], "ERROR");
    EXPECT_EQ(m[2], "QXToolkit_Log.cpp");
    EXPECT_EQ(m[7], capText);
    EXPECT_EQ(text.back(), '\n');
}

// Records that fit are written whole, up to the cap's last byte; the first
// that does not is replaced by the note, and nothing follows it.
TEST_F(LogCap, RecordsFillTheFileUpToItsCap) {
    Context c(switchFile("INFO", "FILE", logs.path()));
    const std::string path = dayFile(logs.path(), time(nullptr));
    const std::string before = readText(path);
    const off_t cap = static_cast<off_t>(before.size()) + 3 * recordLength("record 00");
    ULogFile::setCapForTest(cap);
    for (int i = 0; i < 20; ++i) qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "record %02d", i);
    const std::string text = readText(path);
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    std::vector<std::string> ls = lines(text.substr(before.size()));
    ASSERT_EQ(ls.size(), 4u) << text;
    for (int i = 0; i < 3; ++i) EXPECT_NE(ls[i].find("[INFO][f.cpp:1][fn] record 0" + std::to_string(i)), std::string::npos);
    expectClosedBy(text, cap);
}

// After a record too large for the rest of the day, a small one that would
// fit is dropped too, from this context, another one and the foundation
// logger writing into the same file alike; the note stays the only one.
TEST_F(LogCap, NothingFollowsTheNote) {
    Context c(switchFile("INFO", "FILE", logs.path()));
    const std::string path = dayFile(logs.path(), time(nullptr));
    const off_t cap = fileSize(path) + 2000;
    ULogFile::setCapForTest(cap);
    qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "small before");
    std::vector<uint8_t> big(1000, 0xAB);
    qxtk::Logh2(c.ctx(), "INFO", "f.cpp", 2, "fn", big.data(), static_cast<int>(big.size()), "(IN) Big");
    const std::string closed = readText(path);
    expectClosedBy(closed, cap);
    EXPECT_LT(fileSize(path), cap - 1000) << "room for small records is left";
    EXPECT_NE(closed.find("small before"), std::string::npos);
    EXPECT_EQ(closed.find("ABAB"), std::string::npos) << "no part of the large record";

    qxtk::Log(c.ctx(), "INFO", "f.cpp", 3, "fn", "small after");
    Context other(switchFile("INFO", "FILE", logs.path()));  // its banner is dropped too
    qxtk::Log(other.ctx(), "ERROR", "f.cpp", 4, "fn", "from another context");
    ULog::write("ERROR", "g.cpp", 5, "fn", "from the foundation logger");
    EXPECT_EQ(readText(path), closed);
}

// A file already past its cap is left as it is, with no note added.
TEST_F(LogCap, AFilePastItsCapIsLeftAlone) {
    Context c(switchFile("INFO", "FILE", logs.path()));
    const std::string path = dayFile(logs.path(), time(nullptr));
    const std::string before = readText(path);
    ULogFile::setCapForTest(static_cast<off_t>(before.size()) - 1);
    qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "record");
    EXPECT_EQ(readText(path), before);
}

// Two processes, two contexts on their own threads in each, one file, no
// lock: every record is written under the cap, so the records pass it by one
// of each process at most; each process says the cap once at most and
// stops, and every record is whole.
TEST_F(LogCap, WritersInSeveralProcessesShareTheCap) {
    const off_t cap = 16 * 1024;
    ULogFile::setCapForTest(cap);
    const std::string sw = switchFile("INFO", "FILE", logs.path());
    const int kProcesses = 2;
    std::vector<pid_t> children;
    for (int w = 0; w < kProcesses; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            {
                Context a(sw), b(sw);
                auto run = [](const Context* c, int writer) {
                    for (int i = 0; i < 200; ++i)
                        qxtk::Log(c->ctx(), "INFO", "f.cpp", 1, "fn", "writer %d record %03d", writer, i);
                };
                std::thread ta(run, &a, 2 * w), tb(run, &b, 2 * w + 1);
                ta.join();
                tb.join();
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string path = dayFile(logs.path(), time(nullptr));
    const std::string text = readText(path);
    const std::string capText =
        "the day's log file reached its cap of " + std::to_string(cap) + " bytes: the day's further lines are dropped";
    const size_t notes = count(text, capText);
    EXPECT_GE(notes, 1u) << text;
    EXPECT_LE(notes, static_cast<size_t>(kProcesses)) << text;
    size_t longest = 0, noteBytes = 0;
    std::smatch m;
    for (const std::string& l : lines(text)) {
        longest = std::max(longest, l.size() + 1);
        if (l.find(capText) != std::string::npos) noteBytes += l.size() + 1;
        if (l == std::string(78, '-') || l.rfind("                QXCToolkit", 0) == 0) continue;
        ASSERT_TRUE(std::regex_match(l, m, kRecord)) << l;
        if (m[2] == "f.cpp") {
            EXPECT_TRUE(std::regex_match(std::string(m[7]), std::regex("writer \\d record \\d{3}"))) << l;
        }
    }
    EXPECT_LE(static_cast<off_t>(text.size() - noteBytes), cap + static_cast<off_t>(kProcesses * longest));
    EXPECT_GT(static_cast<off_t>(text.size()), cap - 200) << "the file was filled";
    EXPECT_EQ(text.back(), '\n');
}

// Past midnight records go to the new day's file, which has a cap of its own;
// the context keeps the level it was made with, as the switch file said then.
TEST_F(LogCap, ANewDayStartsAFreshFile) {
    struct tm evening = {};
    evening.tm_year = 2030 - 1900;
    evening.tm_mon = 5;
    evening.tm_mday = 14;
    evening.tm_hour = 23;
    evening.tm_min = 59;
    evening.tm_sec = 58;
    evening.tm_isdst = -1;
    g_clock = mktime(&evening);
    ULog::setClockForTest(testClock);
    Context c(switchFile("INFO", "FILE", logs.path()));
    const std::string first = dayFile(logs.path(), g_clock);
    const off_t cap = fileSize(first) + recordLength("record 0");
    ULogFile::setCapForTest(cap);
    for (int i = 0; i < 3; ++i) qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "record %d", i);
    const std::string closed = readText(first);
    expectClosedBy(closed, cap);
    qxtest::writeFile(c.dir.file("_QXTK_DO_LOG"), switchFile("FATAL", "FILE", logs.path()));

    g_clock += 4;
    const std::string second = dayFile(logs.path(), g_clock);
    ASSERT_NE(second, first);
    qxtk::Log(c.ctx(), "INFO", "f.cpp", 1, "fn", "record %d", 3);
    EXPECT_EQ(readText(first), closed);
    std::vector<std::string> ls = lines(readText(second));
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_NE(ls[0].find("[INFO][f.cpp:1][fn] record 3"), std::string::npos) << ls[0];
}

TEST(LogOff, NoFileTouched) {
    Context c;
    EXPECT_EQ(QXTK_API_SetAPIMode(c.h, 5), 1004u);
    EXPECT_EQ(qxtk::Log(c.ctx(), "ERROR", "f.cpp", 1, "fn", "x"), 1004u);  // returns the stored code
    EXPECT_EQ(todaysLog(c.dir.path()), "");
    B514Q::ByteString v;
    qxtk::getVersion(v);
    EXPECT_EQ(v, "VadoVur V3.2.0.17");
}

}  // namespace
