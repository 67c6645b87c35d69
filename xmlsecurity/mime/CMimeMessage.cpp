/*
 * Writes the Date field from local time with its offset from UTC. The offset is found by breaking
 * the same instant down as local time and as UTC and subtracting the two. The variant without
 * arguments passes the current local time through the same path.
 */
#include "CMimeMessage.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void CMimeMessage::SetDate(int year, int month, int day, int hour, int minute, int second) {
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime decide whether daylight saving applies. It also normalizes the fields and fills
    // in tm_yday and tm_wday, which are used below.
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    if (t == static_cast<time_t>(-1)) return;
    struct tm utc = {};
    if (!gmtime_r(&t, &utc)) return;
    int dayDiff = local.tm_yday - utc.tm_yday;
    // Year ends: a difference above one is a step back, below minus one a step forward.
    if (dayDiff > 1) dayDiff = -1;
    else if (dayDiff < -1) dayDiff = 1;
    // For local 1 Jan 01:00 and UTC 31 Dec 23:00, dayDiff goes from -364 to 1, and (24 + 1 - 23) *
    // 60 gives 120, printed as +0200.
    int offset = (dayDiff * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
    // The difference already holds daylight saving time.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    int absOffset = std::abs(offset);
    std::snprintf(text, sizeof(text), "%s, %d %s %d %02d:%02d:%02d %c%02d%02d", kDays[local.tm_wday % 7], local.tm_mday,
                  kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    SetFieldValue("Date", text);
}

void CMimeMessage::SetDate() {
    time_t now = time(nullptr);
    struct tm local = {};
    if (!localtime_r(&now, &local)) return;
    SetDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
