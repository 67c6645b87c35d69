/*
 * Keeps a calendar date and time as six plain integer fields and converts them to and from
 * seconds, formatted text and 14-digit time texts. The fields don't record whether they are local
 * or UTC: setTime and setLocalTime decide that by a flag when filling them, while getTime reads
 * them as UTC in every case. Counting seconds is pure integer arithmetic in utcSeconds; the
 * system's zone rules enter through breakDown and localInstant. The text methods return a
 * reference to the one member m_bsText, so the next such call on the object replaces the earlier
 * result.
 */
#include "UDatePlus.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char kFormatError[] = "gmt value format error.";

// Rounds toward minus infinity where C++ division truncates toward zero. For month index -1, -1 /
// 12 is 0, but floorDiv gives -1 and floorMod gives 11, which is December of the year before.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

long long floorMod(long long a, long long b) { return a - floorDiv(a, b) * b; }

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthLength(long long y, long long m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && isLeap(y)) return 29;
    return kDays[(m - 1) % 12];
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long y, long long m, long long d) {
    y -= m <= 2;
    long long era = floorDiv(y, 400);
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The fields read as a UTC time; out-of-range values carry as timegm does.
long long utcSeconds(long long year, long long month, long long day, long long hour, long long minute,
                     long long second) {
    // The month is brought into range first because daysFromCivil needs 1 to 12; day and time are
    // added as plain counts and so may have any size or sign. Month 14 of 2023 becomes February
    // 2024, and day 31 of that month then lands on 2 March.
    long long m0 = month - 1;
    year += floorDiv(m0, 12);
    m0 = floorMod(m0, 12);
    long long days = daysFromCivil(year, m0 + 1, 1) + (day - 1);
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int clampInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Uses the reentrant calls, so no static buffer is shared between threads. Returns false when the
// year doesn't fit into struct tm, and callers then keep their old fields.
bool breakDown(long t, bool local, struct tm* out) {
    time_t tt = static_cast<time_t>(t);
    std::memset(out, 0, sizeof(*out));
    return (local ? localtime_r(&tt, out) : gmtime_r(&tt, out)) != nullptr;
}

// The instant of a local wall-clock time, with the offset in force then.
bool localInstant(const struct tm& wall, long* out) {
    struct tm copy = wall;
    // -1 makes mktime work out itself whether daylight saving time applies at that moment.
    copy.tm_isdst = -1;
    errno = 0;
    time_t t = mktime(&copy);
    // -1 is also the valid instant one second before the epoch, so only -1 together with a set
    // errno counts as failure; that is why errno is cleared before the call.
    if (t == static_cast<time_t>(-1) && errno != 0) return false;
    *out = static_cast<long>(t);
    return true;
}

// Tells whether a strftime format holds a directive that depends on the zone. Flags, widths and
// the E and O modifiers between the percent sign and the letter are skipped, so "%-5z" is found
// too.
bool formatNeedsZone(const char* format) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        const char* q = p + 1;
        while (*q == 'E' || *q == 'O' || *q == '_' || *q == '-' || *q == '0' || *q == '^' || *q == '#' ||
               (*q >= '1' && *q <= '9'))
            ++q;
        if (*q == 'z' || *q == 'Z' || *q == 's' || *q == '+') return true;
        // Steps over the second sign of "%%", so that "%%z" is taken as literal text and not as a
        // zone directive.
        if (*q == '%') p = q;
        if (!*q) break;
    }
    return false;
}

}  // namespace

UDatePlus::UDatePlus()
    : m_nYear(0), m_nMonth(0), m_nDay(0), m_nHour(0), m_nMinute(0), m_nSecond(0), m_lTimeZone(0), m_nDst(-1) {
    setTimeZone();
}

UDatePlus::UDatePlus(int year, int month, int day, int hour, int minute, int second)
    : m_nYear(year),
      m_nMonth(month),
      m_nDay(day),
      m_nHour(hour),
      m_nMinute(minute),
      m_nSecond(second),
      m_lTimeZone(0),
      m_nDst(-1) {
    setTimeZone();
}

// Takes over the zone offset and the last text as well, unlike assignment, which leaves both as
// they are in the target.
UDatePlus::UDatePlus(const UDatePlus& other)
    : m_nYear(other.m_nYear),
      m_nMonth(other.m_nMonth),
      m_nDay(other.m_nDay),
      m_nHour(other.m_nHour),
      m_nMinute(other.m_nMinute),
      m_nSecond(other.m_nSecond),
      m_lTimeZone(other.m_lTimeZone),
      m_nDst(other.m_nDst),
      m_bsText(other.m_bsText) {}

UDatePlus::~UDatePlus() {}

UDatePlus& UDatePlus::operator=(const UDatePlus& other) {
    if (this != &other) {
        m_nYear = other.m_nYear;
        m_nMonth = other.m_nMonth;
        m_nDay = other.m_nDay;
        m_nHour = other.m_nHour;
        m_nMinute = other.m_nMinute;
        m_nSecond = other.m_nSecond;
    }
    return *this;
}

void UDatePlus::setTimeZone() {
    struct tm now;
    m_nDst = -1;
    // tm_gmtoff counts seconds east of UTC, hence the changed sign. The conversions in this class
    // don't read m_lTimeZone; they ask the system for the offset at the instant concerned.
    if (breakDown(static_cast<long>(time(nullptr)), true, &now)) m_lTimeZone = -now.tm_gmtoff;
}

void UDatePlus::setTime(long t, bool local) {
    struct tm tmv;
    if (!breakDown(t, local, &tmv)) return;
    m_nYear = tmv.tm_year + 1900;
    m_nMonth = tmv.tm_mon + 1;
    m_nDay = tmv.tm_mday;
    m_nHour = tmv.tm_hour;
    m_nMinute = tmv.tm_min;
    m_nSecond = tmv.tm_sec;
}

void UDatePlus::setLocalTime(long t, bool local) {
    struct tm wall;
    // Breaking t down as UTC just recovers the wall-clock digits, which localInstant then places
    // in the local zone. At UTC+9, a t that spells 09:00 yields the instant 00:00 UTC of the same
    // day.
    if (!breakDown(t, false, &wall)) return;
    long instant = 0;
    if (!localInstant(wall, &instant)) return;
    setTime(instant, local);
}

long UDatePlus::getTime() const {
    // No zone is applied, even to fields filled as local time. After setTime(t, true) at UTC+9 the
    // result is t + 32400, not t.
    return static_cast<long>(utcSeconds(m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond));
}

long UDatePlus::UTCFieldsToTime(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<long>(utcSeconds(year, month, day, hour, minute, second));
}

void UDatePlus::getCurrentGMT() { setTime(static_cast<long>(time(nullptr)), false); }

void UDatePlus::getCurrentTime() { setTime(static_cast<long>(time(nullptr)), true); }

void UDatePlus::getCurrentTimeAndMilliseconds(long* seconds, unsigned short* milliseconds) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (seconds) *seconds = static_cast<long>(ts.tv_sec);
    if (milliseconds) *milliseconds = static_cast<unsigned short>(ts.tv_nsec / 1000000);
}

B514Q::ByteString& UDatePlus::getFormat(const char* format) {
    m_bsText.empty();
    if (!format) return m_bsText;
    // Normalise the fields as calendar values (no zone can move them), then
    // let the zone directives describe them as a local time.
    struct tm tmv;
    if (!breakDown(getTime(), false, &tmv)) return m_bsText;
    if (formatNeedsZone(format)) {
        struct tm zoned = tmv;
        long instant = 0;
        // mktime moves a clock time that doesn't exist, such as 02:30 on a night when clocks jump
        // from 02:00 to 03:00. The zoned version is taken only if day, hour and minute are
        // unchanged, so that the printed time stays that of the fields.
        if (localInstant(zoned, &instant) && breakDown(instant, true, &zoned) && zoned.tm_hour == tmv.tm_hour &&
            zoned.tm_min == tmv.tm_min && zoned.tm_mday == tmv.tm_mday)
            tmv = zoned;
    }
    char buf[1024];
    size_t n = strftime(buf, sizeof(buf), format, &tmv);
    // strftime returns 0 when the result doesn't fit, and the contents of buf are then
    // unspecified, so the text stays empty.
    if (n > 0) m_bsText.setBuffer(buf, static_cast<long>(n));
    B514Q::secureZero(buf, sizeof(buf));
    return m_bsText;
}

B514Q::ByteString& UDatePlus::getUnqueID() {
    long seconds = 0;
    unsigned short ms = 0;
    // Seconds and milliseconds come from one clock reading; two readings could straddle a second
    // and pair the wrong values.
    getCurrentTimeAndMilliseconds(&seconds, &ms);
    setTime(seconds, true);
    m_bsText.format2K("%04d%02d%02d%02d%02d%02d%03d", m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond,
                      static_cast<int>(ms));
    return m_bsText;
}

// Splits the text at "-", ":" and blanks, and runs of these count as one separator. A token
// contributes its leading digits and the rest of it is ignored: "12abc" gives 12 and "abc" gives
// 0. "2024-01-02 03:04" has five tokens, so the result is 6.
long UDatePlus::str2time(const char* text) const {
    if (!text || std::strlen(text) > 29) return 1;
    long long fields[6] = {0, 0, 0, 0, 0, 0};
    int found = 0;
    const char* p = text;
    while (*p && found < 6) {
        while (*p == '-' || *p == ':' || *p == ' ') ++p;
        if (!*p) break;
        long long v = 0;
        const char* q = p;
        while (*q >= '0' && *q <= '9') {
            // Further digits are dropped once v reaches 1,000,000,000, which keeps it below ten
            // thousand million and the sums in utcSeconds far from overflow.
            if (v < 1000000000LL) v = v * 10 + (*q - '0');
            ++q;
        }
        fields[found++] = v;
        while (*q && *q != '-' && *q != ':' && *q != ' ') ++q;
        p = q;
    }
    if (found < 6) return found + 1;
    return static_cast<long>(utcSeconds(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}

namespace {

// Reads YYYYMMDDhhmmss read as a UTC time; false unless 14 digits.
bool read14Digits(const char* text, long* out) {
    if (!text || std::strlen(text) != 14) return false;
    for (int i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    auto num = [text](int pos, int len) {
        long long v = 0;
        for (int i = 0; i < len; ++i) v = v * 10 + (text[pos + i] - '0');
        return v;
    };
    *out = static_cast<long>(utcSeconds(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)));
    return true;
}

}  // namespace

B514Q::ByteString& UDatePlus::local2Gmt(const char* text, const char* format) {
    m_bsText.empty();
    long e = 0;
    if (!read14Digits(text, &e)) {
        m_bsText = kFormatError;
        return m_bsText;
    }
    // The object's own fields are overwritten with the converted time; after a format error they
    // keep their old values.
    setLocalTime(e, false);
    return getFormat(format);
}

B514Q::ByteString& UDatePlus::gmt2Local(const char* text, const char* format) {
    m_bsText.empty();
    long e = 0;
    if (!read14Digits(text, &e)) {
        m_bsText = kFormatError;
        return m_bsText;
    }
    setTime(e, true);
    return getFormat(format);
}

// Carries seconds up to days, then months into years, and settles the days last because month
// lengths depend on the final year and month. 31 January 2024 plus one month is first 31 February,
// then 2 March.
void UDatePlus::plus(int years, int months, int days, int hours, int minutes, int seconds) {
    long long y = static_cast<long long>(m_nYear) + years;
    long long mo = static_cast<long long>(m_nMonth) + months;
    long long d = static_cast<long long>(m_nDay) + days;
    long long h = static_cast<long long>(m_nHour) + hours;
    long long mi = static_cast<long long>(m_nMinute) + minutes;
    long long s = static_cast<long long>(m_nSecond) + seconds;

    mi += floorDiv(s, 60);
    s = floorMod(s, 60);
    h += floorDiv(mi, 60);
    mi = floorMod(mi, 60);
    d += floorDiv(h, 24);
    h = floorMod(h, 24);

    y += floorDiv(mo - 1, 12);
    mo = floorMod(mo - 1, 12) + 1;
    if (y < 0) y = 1900;

    const long long kCycleDays = 146097;  // days of 400 Gregorian years
    // The calendar repeats every 400 years, so whole cycles can be skipped. More than 31 days
    // remain after each step, so the month walk below still ends on the same date.
    while (d > kCycleDays + 31) {
        d -= kCycleDays;
        y += 400;
    }
    while (d > monthLength(y, mo)) {
        d -= monthLength(y, mo);
        if (++mo > 12) {
            mo = 1;
            ++y;
        }
    }
    // Days of the years 0 to 1900: the walk back from December 1900 (where a
    // negative year lands) to January of year 0 and on to December 1900 again.
    const long long kResetCycle = daysFromCivil(1901, 1, 1) - daysFromCivil(0, 1, 1);
    while (d < 1) {
        // Whole 400-year cycles and whole years at once, while the walk could
        // not stop inside them and the year stays non-negative.
        if (d < -kCycleDays && y >= 400) {
            d += kCycleDays;
            y -= 400;
            continue;
        }
        if (y >= 1) {
            // Days between the first of this month and the first of the same month a year earlier.
            // From March on that span holds this year's February, before March the previous
            // year's: from March 2024 it is 366.
            long long yearDays = (mo > 2) ? (isLeap(y) ? 366 : 365) : (isLeap(y - 1) ? 366 : 365);
            if (d + yearDays < 1) {
                d += yearDays;
                --y;
                continue;
            }
        }
        bool reset = false;
        if (--mo < 1) {
            mo = 12;
            if (--y < 0) {
                y = 1900;
                reset = true;
            }
        }
        // The length added is that of the month stepped back into: day 0 of March 2024 becomes 29
        // February.
        d += monthLength(y, mo);
        // The division truncates, so d stays below 1 and the walk goes on with less than one full
        // round left.
        if (reset && d < 1) d += (-d) / kResetCycle * kResetCycle;
    }
    if (y < 0) y = 1900;

    m_nYear = clampInt(y);
    m_nMonth = static_cast<int>(mo);
    m_nDay = static_cast<int>(d);
    m_nHour = static_cast<int>(h);
    m_nMinute = static_cast<int>(mi);
    m_nSecond = static_cast<int>(s);
}

// Differences are in clock time: between two local times, a daylight saving change in the interval
// isn't counted.
long UDatePlus::operator-(const UDatePlus& other) const {
    if (this == &other) return 0;
    return getTime() - other.getTime();
}

// Compares the fields as stored, largest unit first, without normalising. Month 13 of 2023 sorts
// before January 2024, although getTime gives the same seconds for both.
int UDatePlus::compare(const UDatePlus& other) const {
    const int a[6] = {m_nYear, m_nMonth, m_nDay, m_nHour, m_nMinute, m_nSecond};
    const int b[6] = {other.m_nYear, other.m_nMonth, other.m_nDay, other.m_nHour, other.m_nMinute, other.m_nSecond};
    for (int i = 0; i < 6; ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}

bool UDatePlus::operator==(const UDatePlus& other) const { return compare(other) == 0; }
bool UDatePlus::operator<(const UDatePlus& other) const { return compare(other) < 0; }
bool UDatePlus::operator>(const UDatePlus& other) const { return compare(other) > 0; }
bool UDatePlus::operator<=(const UDatePlus& other) const { return compare(other) <= 0; }
bool UDatePlus::operator>=(const UDatePlus& other) const { return compare(other) >= 0; }
