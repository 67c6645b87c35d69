// UDatePlus. Expected instants and wall-clock times were computed with
// Python's calendar.timegm and datetime/zoneinfo; every zone-dependent check
// runs once per zone: UTC, Asia/Seoul (UTC+9) and Europe/Berlin (daylight
// saving time, summer and winter instants).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <ctime>
#include <sstream>
#include <string>

#include "TestUtil.h"
#include "UDatePlus.h"

namespace {

// Passing the length copies the bytes as they are, so a zero byte inside the text would not cut a
// comparison short. The parameter is a non-const reference, so the calls wrapped in str() below
// have to yield an lvalue, not a temporary.
std::string str(B514Q::ByteString& s) { return std::string(static_cast<char*>(s), s.getLength()); }

// Switches the process's zone for one scope.
class ZoneScope {
public:
    // The old value is copied into m_old before setenv() runs, because the pointer from getenv()
    // may no longer be valid once the environment changes. tzset() then makes the C library take
    // up the new TZ; localtime_r() is not required to do that by itself.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // The old zone returns when the scope ends, also when a failed ASSERT leaves the test early.
    // In the loops below that happens after each case, so no case inherits the zone of the one
    // before.
    ~ZoneScope() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Keeps an unset TZ apart from one set to empty text; m_old is empty in both cases.
    bool m_hadOld = false;
    std::string m_old;
};

const char* const kZones[] = {"UTC", "Asia/Seoul", "Europe/Berlin"};

// The last three fields of a row name one instant in three ways, so a new row must change them
// together.
struct UtcCase {
    const char* zone;
    const char* utc;    // 14 digits
    const char* local;  // the local wall-clock time of that instant
    long epoch;
};

// The Berlin rows sit on both sides of the two clock changes. 1711846799 reads 01:59:59 and the
// next second 03:00:00; 1729990799 reads 02:59:59 and the next second 02:00:00. An offset fixed
// per day would fail here. 2147483648 is one more than a signed 32-bit number holds.
const UtcCase kUtcCases[] = {
    {"UTC", "20240101000000", "2024-01-01 00:00:00", 1704067200},
    {"UTC", "20240701120000", "2024-07-01 12:00:00", 1719835200},
    {"UTC", "20240331010000", "2024-03-31 01:00:00", 1711846800},
    {"UTC", "20380119031408", "2038-01-19 03:14:08", 2147483648},
    {"Asia/Seoul", "20240101000000", "2024-01-01 09:00:00", 1704067200},
    {"Asia/Seoul", "20240701120000", "2024-07-01 21:00:00", 1719835200},
    {"Asia/Seoul", "19991231150000", "2000-01-01 00:00:00", 946652400},
    {"Asia/Seoul", "20500615235959", "2050-06-16 08:59:59", 2538950399},
    {"Europe/Berlin", "20240101000000", "2024-01-01 01:00:00", 1704067200},
    {"Europe/Berlin", "20240701120000", "2024-07-01 14:00:00", 1719835200},
    {"Europe/Berlin", "20240331005959", "2024-03-31 01:59:59", 1711846799},
    {"Europe/Berlin", "20240331010000", "2024-03-31 03:00:00", 1711846800},
    {"Europe/Berlin", "20241027005959", "2024-10-27 02:59:59", 1729990799},
    {"Europe/Berlin", "20241027010000", "2024-10-27 02:00:00", 1729990800},
    {"Europe/Berlin", "19991231150000", "1999-12-31 16:00:00", 946652400},
    {"Europe/Berlin", "20500615235959", "2050-06-16 01:59:59", 2538950399},
};

// A local time must belong to exactly one instant, or utc and epoch would have no single right
// answer. New Berlin rows must therefore keep clear of the hour from 02:00 on the days the clocks
// change.
struct LocalCase {
    const char* zone;
    const char* local;  // 14 digits, neither in a gap nor repeated
    const char* utc;
    long epoch;
};

// Midnight of 1970-01-01 in Seoul comes nine hours before the epoch, hence -32400. The Berlin row
// 20240331035959 already has the summer offset of two hours, which gives 01:59:59 UTC, although
// that day began with an offset of one hour.
const LocalCase kLocalCases[] = {
    {"UTC", "20240101090000", "2024-01-01 09:00:00", 1704099600},
    {"UTC", "19700101000000", "1970-01-01 00:00:00", 0},
    {"Asia/Seoul", "20240101090000", "2024-01-01 00:00:00", 1704067200},
    {"Asia/Seoul", "20240701140000", "2024-07-01 05:00:00", 1719810000},
    {"Asia/Seoul", "19700101000000", "1969-12-31 15:00:00", -32400},
    {"Europe/Berlin", "20240101090000", "2024-01-01 08:00:00", 1704096000},
    {"Europe/Berlin", "20240701140000", "2024-07-01 12:00:00", 1719835200},
    {"Europe/Berlin", "20240331035959", "2024-03-31 01:59:59", 1711850399},
    {"Europe/Berlin", "20241231235959", "2024-12-31 22:59:59", 1735685999},
    {"Europe/Berlin", "20240229120000", "2024-02-29 11:00:00", 1709204400},
};

const char kFmt[] = "%Y-%m-%d %H:%M:%S";

// Two routes must give the same local text: gmt2Local() from the 14 digits, and setTime() with
// true followed by getFormat().
TEST(UDatePlusTest, UtcToLocalInEveryZone) {
    for (const UtcCase& c : kUtcCases) {
        ZoneScope zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
        UDatePlus d;
        EXPECT_EQ(str(d.gmt2Local(const_cast<char*>(c.utc), kFmt)), c.local);

        UDatePlus e;
        e.setTime(c.epoch, true);
        EXPECT_EQ(str(e.getFormat(kFmt)), c.local);
        // With false the fields hold the UTC reading. getTime() takes fields as UTC, so the
        // instant comes back unchanged in each of the zones.
        e.setTime(c.epoch, false);
        EXPECT_EQ(e.getTime(), c.epoch);
    }
}

TEST(UDatePlusTest, LocalToUtcUsesTheOffsetOfThatInstant) {
    for (const LocalCase& c : kLocalCases) {
        ZoneScope zone(c.zone);
        SCOPED_TRACE(std::string(c.zone) + " " + c.local);
        UDatePlus d;
        EXPECT_EQ(str(d.local2Gmt(const_cast<char*>(c.local), kFmt)), c.utc);
        // local2Gmt() leaves the converted UTC fields in the object, so getTime() now returns the
        // instant. For Seoul, 20240101090000 becomes 2024-01-01 00:00:00, which is 1704067200.
        EXPECT_EQ(d.getTime(), c.epoch);
    }
}

// The constructor, getTime(), str2time() and the minus operator work on the plain fields as if
// they were UTC. The expected numbers are therefore the same in the three zones, and a call that
// consulted TZ would fail outside UTC.
TEST(UDatePlusTest, ZoneIndependentReadings) {
    for (const char* z : kZones) {
        ZoneScope zone(z);
        SCOPED_TRACE(z);
        UDatePlus d(2024, 1, 1, 0, 0, 0);
        EXPECT_EQ(d.getTime(), 1704067200);
        UDatePlus summer(2024, 7, 1, 12, 0, 0);
        EXPECT_EQ(summer.getTime(), 1719835200);
        // getFormat prints the fields themselves, summer or winter.
        EXPECT_EQ(str(summer.getFormat(kFmt)), "2024-07-01 12:00:00");
        UDatePlus gap(2024, 3, 31, 2, 30, 0);  // a Berlin wall time that never happens
        // Passing the fields through mktime() in Berlin would move this time to another hour.
        EXPECT_EQ(str(gap.getFormat(kFmt)), "2024-03-31 02:30:00");
        // Second 60 carries through minute, hour, day and month into the next year.
        UDatePlus norm(2023, 12, 31, 23, 59, 60);
        EXPECT_EQ(str(norm.getFormat(kFmt)), "2024-01-01 00:00:00");

        EXPECT_EQ(d.str2time("2024-01-01 00:00:00"), 1704067200);
        EXPECT_EQ(d.str2time("2024-07-01 12:00:00"), 1719835200);
        // An instant before 1970 comes back as a negative number, which is a valid result and not
        // an error code.
        EXPECT_EQ(d.str2time("1969-12-31 15:00:00"), -32400);
        EXPECT_EQ(d.str2time("2024-1-1 0:0:0"), 1704067200);
        EXPECT_EQ(d.str2time("2024--01--01   00::00::00"), 1704067200);

        UDatePlus a(2024, 7, 1, 12, 0, 0), b(2024, 1, 1, 0, 0, 0);
        // The result is 182 days and 12 hours, 15768000 seconds. Read as Berlin wall times, the
        // two would lie one hour less apart.
        EXPECT_EQ(a - b, 1719835200 - 1704067200);  // across a Berlin DST change: field difference
        EXPECT_EQ(a - a, 0);
    }
}

// The offset has the sign that turns local time into UTC by addition: Seoul is nine hours ahead,
// so -32400.
TEST(UDatePlusTest, TimeZoneOffsetIsTheOneInForceNow) {
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(UDatePlus().getTimeZone(), 0);
    }
    {
        ZoneScope zone("Asia/Seoul");
        EXPECT_EQ(UDatePlus().getTimeZone(), -32400);
    }
    {
        ZoneScope zone("Europe/Berlin");
        // The right answer for Berlin depends on the day the test runs, so the C library is asked
        // whether daylight saving time is in force now.
        time_t now = time(nullptr);
        struct tm lt;
        localtime_r(&now, &lt);
        EXPECT_EQ(UDatePlus().getTimeZone(), lt.tm_isdst > 0 ? -7200 : -3600);
    }
}

// The fields are printed unchanged, and %z gives the offset Berlin has at that wall time, not the
// one in force when the test runs.
TEST(UDatePlusTest, ZoneDirectivesDescribeTheLocalReading) {
    ZoneScope zone("Europe/Berlin");
    UDatePlus summer(2024, 7, 1, 12, 0, 0), winter(2024, 1, 15, 12, 0, 0);
    EXPECT_EQ(str(summer.getFormat("%H:%M %z")), "12:00 +0200");
    EXPECT_EQ(str(winter.getFormat("%H:%M %z")), "12:00 +0100");
    // The two percent signs form one directive, so the z behind them is plain text. A plain search
    // for %z would wrongly replace it.
    EXPECT_EQ(str(summer.getFormat("%%z")), "%z");
}

TEST(UDatePlusTest, RandomInstantsAgreeWithPython) {
    // 300 instants between 1950 and 2100, local wall time in each zone by Python.
    std::ostringstream script;
    // The fixed seed makes the instants repeatable. Each line printed holds the zone, the instant,
    // the 14-digit wall time and then date and time separately, because the T of the ISO text is
    // replaced by a blank.
    script << "python3 -c " << qxtest::shq(
        "import datetime, random\n"
        "from zoneinfo import ZoneInfo\n"
        "r = random.Random(949)\n"
        "for z in ['UTC', 'Asia/Seoul', 'Europe/Berlin']:\n"
        "  for _ in range(100):\n"
        "    t = r.randrange(-631152000, 4102444800)\n"
        "    d = datetime.datetime.fromtimestamp(t, ZoneInfo(z))\n"
        "    print(z, t, d.strftime('%Y%m%d%H%M%S'), d.isoformat()[:19].replace('T', ' '))\n");
    std::string out;
    ASSERT_EQ(qxtest::runCommand(script.str(), &out), 0);
    std::istringstream lines(out);
    std::string z, wall, date, time;
    long t;
    int n = 0;
    // Extraction stops at the first line that does not fit. The date and time tokens are not
    // compared, but they must be read to reach the next line.
    while (lines >> z >> t >> wall >> date >> time) {
        ZoneScope zone(z.c_str());
        SCOPED_TRACE(z + " " + std::to_string(t));
        UDatePlus d;
        d.setTime(t, true);
        EXPECT_EQ(str(d.getFormat("%Y%m%d%H%M%S")), wall);
        // Back from the wall time to the instant (the repeated autumn hour
        // may be read either way).
        UDatePlus u;
        std::string gmt = str(u.local2Gmt(wall.c_str(), "%Y%m%d%H%M%S"));
        UDatePlus check;
        // str2time() needs separators between its six fields, so 20240101000000 is rebuilt as
        // 2024-01-01 00:00:00. It reads the text as UTC, which makes the result comparable with t.
        long back = check.str2time((gmt.substr(0, 4) + "-" + gmt.substr(4, 2) + "-" + gmt.substr(6, 2) + " " +
                                    gmt.substr(8, 2) + ":" + gmt.substr(10, 2) + ":" + gmt.substr(12, 2))
                                       .c_str());
        EXPECT_TRUE(back == t || back == t - 3600 || back == t + 3600) << gmt;
        // The one-hour tolerance is meant for Berlin alone; in the other two zones the round trip
        // must be exact.
        if (z != "Europe/Berlin") {
            EXPECT_EQ(back, t);
        }
        ++n;
    }
    // Without this count, empty or cut-off script output would pass unnoticed.
    EXPECT_EQ(n, 300);
}

// The return value is either an instant or a small code. In the short texts the code is the number
// of fields found plus one: one field gives 2, three give 4, five give 6. Null, empty and overlong
// text give 1.
TEST(UDatePlusTest, Str2timeCodes) {
    UDatePlus d;
    EXPECT_EQ(d.str2time("2024-01-01"), 4);
    EXPECT_EQ(d.str2time(""), 1);
    EXPECT_EQ(d.str2time("2024"), 2);
    EXPECT_EQ(d.str2time("2024-01-01 00:00"), 6);
    EXPECT_EQ(d.str2time("123456789012345678901234567890"), 1);  // 30 characters
    EXPECT_EQ(d.str2time("12345678901234567890123456789"), 2);   // 29: one token
    EXPECT_EQ(d.str2time(nullptr), 1);
    // Reading stops at a non-digit.
    EXPECT_EQ(d.str2time("2024x-01-01 00:00:00"), 1704067200);
}

TEST(UDatePlusTest, FourteenDigitTextChecks) {
    UDatePlus d;
    // The texts have 13 digits, 15 digits, a letter in the last place, no characters, and 14
    // characters with hyphens. The last one shows that a length check alone is not enough.
    for (const char* bad : {"2024010100000", "202401010000000", "2024010100000x", "", "2024-1-1000000"}) {
        EXPECT_EQ(str(d.gmt2Local(bad, kFmt)), "gmt value format error.") << bad;
        EXPECT_EQ(str(d.local2Gmt(bad, kFmt)), "gmt value format error.") << bad;
    }
    EXPECT_EQ(str(d.gmt2Local(nullptr, kFmt)), "gmt value format error.");
}

TEST(UDatePlusTest, Plus) {
    // The six numbers are year, month, day, hour, minute and second. One month after 2024-01-31 is
    // first February 31; February has 29 days that year, so it becomes March 2. Taking 3000 years
    // from 2024 gives a negative year, which is replaced by 1900.
    struct Case {
        int from[6];
        int add[6];
        int to[6];
    } cases[] = {
        {{2024, 3, 1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}},
        {{2023, 3, 1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}, {2023, 2, 28, 0, 0, 0}},
        {{2023, 12, 31, 0, 0, 0}, {0, 0, 0, 0, 0, 86400}, {2024, 1, 1, 0, 0, 0}},
        {{2024, 1, 31, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {2024, 3, 2, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, -1}, {2023, 12, 31, 23, 59, 59}},
        {{2024, 1, 1, 0, 0, 0}, {0, -13, 0, 0, 0, 0}, {2022, 12, 1, 0, 0, 0}},
        {{2000, 2, 28, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {2000, 2, 29, 0, 0, 0}},
        {{1900, 2, 28, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {1900, 3, 1, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0}, {0, 0, 366, 0, 0, 0}, {2025, 1, 1, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0}, {0, 0, 0, -48, 0, 0}, {2023, 12, 30, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0}, {-3000, 0, 0, 0, 0, 0}, {1900, 1, 1, 0, 0, 0}},  // negative year
        // Large amounts; result by Python's datetime + timedelta.
        {{2024, 1, 1, 0, 0, 0}, {0, 0, 1000000, 0, 0, 0}, {4761, 11, 28, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 2000000000}, {2087, 5, 18, 3, 33, 20}},
        {{2024, 1, 1, 0, 0, 0}, {0, 0, -700000, 0, 0, 0}, {107, 6, 20, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        UDatePlus d(c.from[0], c.from[1], c.from[2], c.from[3], c.from[4], c.from[5]);
        d.plus(c.add[0], c.add[1], c.add[2], c.add[3], c.add[4], c.add[5]);
        int got[6] = {d.getYear(), d.getMonth(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds()};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.to[i]) << "case from " << c.from[0] << " field " << i;
    }
    // Extreme amounts finish and stay in range.
    UDatePlus d(2024, 1, 1, 0, 0, 0);
    // Day 1 plus 2147483647 no longer fits a 32-bit int, so the sums need a wider type. The
    // resulting date is not fixed here, just its range.
    d.plus(0, 0, 2147483647, 0, 0, 2147483647);
    EXPECT_GE(d.getMonth(), 1);
    EXPECT_LE(d.getMonth(), 12);
    EXPECT_GE(d.getDay(), 1);
    UDatePlus e(2024, 1, 1, 0, 0, 0);
    e.plus(0, 0, -2147483647 - 1, 0, 0, 0);
    EXPECT_GE(e.getYear(), 0);
    EXPECT_GE(e.getDay(), 1);
}

// The normalisation walked month by month, the plain way.
void referencePlus(long long f[6], const int add[6]) {
    // Rounds the quotient down, where plain division rounds toward zero. For -1 second, fdiv gives
    // -1 minute and leaves -1 + 60 = 59 seconds.
    auto fdiv = [](long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    auto leap = [](long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    auto len = [&](long long y, long long m) {
        static const int k[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return (m == 2 && leap(y)) ? 29 : k[m - 1];
    };
    for (int i = 0; i < 6; ++i) f[i] += add[i];
    // The carry runs from seconds upward, so each unit has received its carry before it is reduced
    // itself. In each line the upper field must be updated first, while the lower one still holds
    // its full value.
    f[4] += fdiv(f[5], 60), f[5] -= fdiv(f[5], 60) * 60;
    f[3] += fdiv(f[4], 60), f[4] -= fdiv(f[4], 60) * 60;
    f[2] += fdiv(f[3], 24), f[3] -= fdiv(f[3], 24) * 24;
    // Months count from 1, so they are shifted to 0 for the division and back. January 2024 less
    // 13 months gives -12; shifted it is -13, which carries -2 years and leaves month 12 of 2022.
    f[0] += fdiv(f[1] - 1, 12), f[1] = f[1] - 1 - fdiv(f[1] - 1, 12) * 12 + 1;
    // This must precede the day loops, since the month lengths depend on the year.
    if (f[0] < 0) f[0] = 1900;
    while (f[2] > len(f[0], f[1])) {
        f[2] -= len(f[0], f[1]);
        if (++f[1] > 12) f[1] = 1, ++f[0];
    }
    // Going back, the month is stepped first and the length of the month just entered is added:
    // March 0 becomes February 29 in 2024.
    while (f[2] < 1) {
        if (--f[1] < 1) {
            f[1] = 12;
            if (--f[0] < 0) f[0] = 1900;
        }
        f[2] += len(f[0], f[1]);
    }
}

TEST(UDatePlusTest, PlusAgreesWithAMonthByMonthWalk) {
    std::vector<uint8_t> r = qxtest::testBytes(24 * 400, 7);
    for (int n = 0; n < 400; ++n) {
        int v[6];
        std::memcpy(v, r.data() + n * 24, sizeof(v));
        // The masks and remainders give years 1 to 2048, months 1 to 12 and days 1 to 28, so the
        // start date exists in whichever month is drawn.
        int start[6] = {1 + (v[0] & 0x7FF), 1 + static_cast<int>((v[0] >> 11) & 0xF) % 12, 1 + (v[0] >> 16 & 0x1F) % 28,
                        0, 0, 0};
        // The remainder keeps the sign of the input, so the amounts cover subtraction as well as
        // addition.
        int add[6] = {(v[1] % 3000), v[2] % 100000, v[3] % 3000000, v[4] % 1000000, v[5] % 10000000, v[0] % 100000};
        UDatePlus d(start[0], start[1], start[2], start[3], start[4], start[5]);
        d.plus(add[0], add[1], add[2], add[3], add[4], add[5]);
        long long f[6] = {start[0], start[1], start[2], start[3], start[4], start[5]};
        referencePlus(f, add);
        int got[6] = {d.getYear(), d.getMonth(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds()};
        for (int i = 0; i < 6; ++i) ASSERT_EQ(got[i], f[i]) << "input " << n << " field " << i;
    }
}

TEST(UDatePlusTest, ComparisonAndAssignment) {
    UDatePlus a(2024, 5, 1, 10, 0, 0), b(2024, 5, 1, 10, 0, 1), c(2023, 12, 31, 23, 59, 59);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(c < a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(b - a, 1);
    EXPECT_EQ(c - a, -(a - c));

    // Formatting before the assignment leaves old text behind; afterwards getFormat() must show
    // the year of c, not the earlier 2024.
    b.getFormat("%Y");
    b = c;
    EXPECT_TRUE(b == c);
    EXPECT_EQ(str(b.getFormat("%Y")), "2023");
}

TEST(UDatePlusTest, FormatLimitsAndUniqueId) {
    UDatePlus d(2024, 1, 2, 3, 4, 5);
    // 1023 characters is the longest result that comes back; one more gives empty text instead of
    // a shortened one.
    std::string longFormat(1023, 'x');
    EXPECT_EQ(str(d.getFormat(longFormat.c_str())).size(), 1023u);
    longFormat += 'x';
    EXPECT_EQ(d.getFormat(longFormat.c_str()).getLength(), 0);
    EXPECT_EQ(d.getFormat("").getLength(), 0);
    EXPECT_EQ(d.getFormat(nullptr).getLength(), 0);

    std::string id = str(d.getUnqueID());
    ASSERT_EQ(id.size(), 17u);
    for (char ch : id) EXPECT_TRUE(ch >= '0' && ch <= '9');
    long s = 0;
    // The start value lies outside the valid range, so the check below fails if the call does not
    // write the milliseconds.
    unsigned short ms = 1000;
    UDatePlus::getCurrentTimeAndMilliseconds(&s, &ms);
    EXPECT_LT(ms, 1000);
    EXPECT_LE(std::labs(s - static_cast<long>(time(nullptr))), 1);
}

TEST(UDatePlusTest, CurrentTimes) {
    for (const char* z : kZones) {
        ZoneScope zone(z);
        // Both objects describe the present, g in UTC fields and l in local fields. In Seoul
        // l.getTime() is 32400 too high, and adding getTimeZone(), -32400, brings it back. Two
        // seconds of slack cover the clock moving on between the calls.
        UDatePlus g, l;
        g.getCurrentGMT();
        l.getCurrentTime();
        EXPECT_LE(std::labs(g.getTime() - static_cast<long>(time(nullptr))), 2) << z;
        // The local fields read as UTC differ from now by the zone offset.
        EXPECT_LE(std::labs(l.getTime() + l.getTimeZone() - static_cast<long>(time(nullptr))), 2) << z;
    }
}

}  // namespace
