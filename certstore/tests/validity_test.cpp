// Validity states, dates and days left against python's date arithmetic in
// Korea's time zone, with the clock held at a fixed moment.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "CertStoreEnv.h"
#include "Util.h"

namespace {

char* txt(const std::string& s) { return const_cast<char*>(s.c_str()); }

// The moment the clock reports. SetUp resets it for every test and the CalcDay test moves it, so
// the order of tests does not matter.
time_t g_now = 0;
time_t fixedClock() { return g_now; }

// Returns what the command printed, or an empty string if it cannot be started. Callers must
// therefore check that they received the output they expect.
std::string runText(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Local (Asia/Seoul) time of "Y-M-D h:m:s".
time_t seoul(int y, int mo, int d, int h, int mi, int s) {
    // Depends on TZ already being Asia/Seoul, as mktime reads the fields as local time. Clearing
    // the struct first leaves no field undefined.
    tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value lets mktime decide whether daylight saving time applies.
    t.tm_isdst = -1;
    return mktime(&t);
}

class Validity : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_oldTz = tz ? tz : "";
        // Remembers whether TZ existed at all: an unset variable and an empty one mean different
        // things, and TearDown has to restore the right one.
        m_hadTz = tz != nullptr;
        setenv("TZ", "Asia/Seoul", 1);
        tzset();
        // Must follow the change of zone, or the moment would be computed in the machine's own
        // zone.
        g_now = seoul(2025, 3, 10, 14, 30, 0);
        CCertStoreEnv::SetClock(fixedClock);
    }
    void TearDown() override {
        CCertStoreEnv::SetClock(nullptr);
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the restored zone; without it, later tests could still run
        // on Seoul time.
        tzset();
    }
    std::string m_oldTz;
    bool m_hadTz = false;
};

// python3 lists, for each domain, policy and offset in days: the not-after
// text, its date, the expected state (mode false) and the days left.
TEST_F(Validity, StatesAndDaysAgainstPython) {
    // Each offset is tried one second before, at and after the exact moment, to pin both edges of
    // the window. With a 30-day window, 30 days exactly gives state 4 with 30 days left, and one
    // second more gives state 3. An end one second in the past is state 5, while an end equal to
    // now is still state 4 with 0 days left.
    const char* script =
        "import datetime as d, zoneinfo\n"
        "z = zoneinfo.ZoneInfo('Asia/Seoul')\n"
        "now = d.datetime(2025, 3, 10, 14, 30, 0, tzinfo=z)\n"
        "for dom, pol, win in ((2, '1 2 410 200005 1 1 1', 30), (1, '1 2 410 100001 2 1', 100),"
        " (1, '1 2 410 100001 5 3', 90), (4, '', 30), (8, '', 30)):\n"
        "    for k in (-1, 0, 29, 30, 31, 89, 90, 91, 95, 99, 100, 101, 400):\n"
        "        for sec in (-1, 0, 1):\n"
        "            end = now + d.timedelta(days=k, seconds=sec)\n"
        "            if end < now: st, left = 5, -7\n"
        "            elif now + d.timedelta(days=win) >= end: st, left = 4, (end.date() - now.date()).days\n"
        "            else: st, left = 3, -7\n"
        "            print(dom, '%s|%s|%s|%d|%d|%d' % (pol or '-', end.strftime('%Y-%m-%d %H:%M:%S'),"
        " end.strftime('%Y-%m-%d'), st, left, k))\n";
    // The script is passed inside double quotes, so it may use only single quotes itself and
    // nothing the shell would expand.
    std::string out = runText(std::string("python3 -c \"") + script + "\"");
    std::istringstream lines(out);
    std::string line;
    int rows = 0;
    CUtil util(1, txt("/x"));
    while (std::getline(lines, line)) {
        int dom = std::atoi(line.c_str());
        std::vector<std::string> f;
        // The domain stands before the first blank and is cut off here. The policy contains blanks
        // too, so the remaining fields are separated by bars.
        std::stringstream ss(line.substr(line.find(' ') + 1));
        for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
        ASSERT_EQ(f.size(), 6u) << line;
        std::string policy = f[0] == "-" ? "" : f[0];
        int wantState = std::atoi(f[3].c_str());
        int wantLeft = std::atoi(f[4].c_str());
        for (bool mode : {false, true}) {
            char from[16], to[16];
            // The start value -7 is also what the script prints outside the window, so an
            // untouched value and an expected one compare equal.
            int left = -7, state = -1;
            std::string notBefore = "2024-03-10 09:00:00";
            EXPECT_EQ(util.GetValidity(mode, dom, txt(policy), txt(notBefore), txt(f[1]), sizeof from, from,
                                       sizeof to, to, &left, &state),
                      0);
            EXPECT_STREQ(from, "2024-03-10") << line;
            EXPECT_EQ(std::string(to), f[2]) << line;
            // Mode true reports the same states shifted down by three: 3, 4 and 5 become 0, 1 and
            // 2.
            EXPECT_EQ(state, mode ? wantState - 3 : wantState) << line;
            EXPECT_EQ(left, wantLeft) << line;  // untouched outside the window
        }
        ++rows;
    }
    // 195 rows. This also fails the test when python could not run, which would otherwise leave
    // the loop with nothing to check.
    EXPECT_EQ(rows, 5 * 13 * 3);
}

TEST_F(Validity, UnreadableEndCountsAsExpired) {
    CUtil util(1, txt("/x"));
    // The text must have all six fields to be read. The 2031 date lies in the future but lacks its
    // seconds, and still counts as expired.
    for (const char* bad : {"", "garbage", "2025", "2025-13", "2031-01-01 00:00", "9999999999-1-1 0:0:0"}) {
        char from[16], to[16];
        int left = -7, state = -1;
        EXPECT_EQ(util.GetValidity(false, 2, txt(""), txt("2024-01-01 00:00:00"), txt(bad), sizeof from, from,
                                   sizeof to, to, &left, &state),
                  0);
        EXPECT_EQ(state, 5) << bad;
        EXPECT_EQ(left, -7) << bad;
    }
    // small buffers: the date is left out rather than cut
    char tiny[4];
    int state = -1;
    util.GetValidity(true, 2, txt(""), txt("2024-01-01 00:00:00"), txt("2026-01-01 00:00:00"), sizeof tiny, tiny,
                     sizeof tiny, tiny, nullptr, &state);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(state, 0);
}

TEST_F(Validity, Str2time) {
    CUtil util(1, txt("/x"));
    // Null, empty and overlong text gives 1001. Text that stops early gives one more than the
    // number of fields read: "2025" gives 2, "2025-03" gives 3 and "---" gives 1. Only a complete
    // text gives a time, read in the local zone, with or without leading zeros.
    EXPECT_EQ(util.str2time(nullptr), 1001);
    EXPECT_EQ(util.str2time(txt("")), 1001);
    EXPECT_EQ(util.str2time(txt(std::string(30, '1'))), 1001);
    EXPECT_EQ(util.str2time(txt("2025")), 2);
    EXPECT_EQ(util.str2time(txt("2025-03")), 3);
    EXPECT_EQ(util.str2time(txt("2025-03-10")), 4);
    EXPECT_EQ(util.str2time(txt("2025-03-10 14")), 5);
    EXPECT_EQ(util.str2time(txt("2025-03-10 14:30")), 6);
    EXPECT_EQ(util.str2time(txt("---")), 1);
    EXPECT_EQ(util.str2time(txt("2025-03-10 14:30:00")), g_now);
    EXPECT_EQ(util.str2time(txt("2025-3-10 14:30:0")), g_now);
}

struct DayCase {
    int y0, m0, d0;  // today
    int y, m, d;     // target
};

// CalcDay against python's date difference, across and beside 29 February.
TEST_F(Validity, CalcDayAgainstPython) {
    // The 2100 case checks the century rule: that year has no 29 February, so the span from
    // 2099-06-01 is 273 days and not 274.
    const DayCase cases[] = {
        {2024, 1, 15, 2024, 3, 1}, {2024, 3, 1, 2024, 3, 1},   {2023, 12, 20, 2024, 3, 1},
        {2024, 2, 28, 2024, 3, 1}, {2024, 3, 2, 2025, 3, 2},   {2023, 3, 1, 2024, 2, 28},
        {2023, 3, 1, 2024, 3, 1},  {2025, 3, 10, 2025, 6, 18}, {2024, 12, 31, 2028, 2, 29},
        {2099, 6, 1, 2100, 3, 1},  {2025, 1, 1, 2025, 1, 1},
    };
    std::string script = "import datetime as d\n";
    for (auto& c : cases) {
        char line[160];
        std::snprintf(line, sizeof line, "print((d.date(%d,%d,%d) - d.date(%d,%d,%d)).days)\n", c.y, c.m, c.d, c.y0,
                      c.m0, c.d0);
        script += line;
    }
    std::istringstream want(runText("python3 -c \"" + script + "\""));
    CUtil util(1, txt("/x"));
    for (auto& c : cases) {
        // If the script printed nothing, the extraction leaves this value in place, and no case
        // yields it.
        int expected = -99999;
        want >> expected;
        // CalcDay takes only the target date; today comes from the clock, so the clock is moved
        // for each case.
        g_now = seoul(c.y0, c.m0, c.d0, 12, 0, 0);
        EXPECT_EQ(util.CalcDay(c.y, c.m, c.d), expected) << c.y0 << "-" << c.m0 << "-" << c.d0 << " to " << c.y << "-"
                                                        << c.m << "-" << c.d;
    }
    g_now = seoul(2024, 1, 15, 9, 0, 0);
    // Checked by hand, without python: 16 days to the end of January, 29 in February and 1 in
    // March make 46.
    EXPECT_EQ(util.CalcDay(2024, 3, 1), 46);
}

TEST_F(Validity, CurrentTimeDay) {
    CUtil util(1, txt("/x"));
    char out[12];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(util.GetCurrentTimeDay(out), 0);
    // Eight characters, year and month, are written with no terminator after them. The result is
    // therefore read by length, and the ninth byte must keep its fill.
    EXPECT_EQ(std::string(out, 8), "2025_03_");
    EXPECT_EQ(out[8], 'z');
}

}  // namespace
