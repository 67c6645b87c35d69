// The toolkit's date-time value: six broken-down fields (year, month 1-12,
// day, hour, minute, second) with calendar arithmetic, conversion to and from
// seconds since the epoch, strftime formatting and local/UTC conversion of
// 14-digit time texts. Conversions between local time and UTC use the zone
// offset in force at the instant converted (daylight saving time included).
#pragma once
#include "ByteString.h"

class UDatePlus {
public:
    UDatePlus();
    UDatePlus(int year, int month, int day, int hour, int minute, int second);
    UDatePlus(const UDatePlus& other);
    virtual ~UDatePlus();

    // Copies the six fields only.
    UDatePlus& operator=(const UDatePlus& other);

    int getYear() const { return m_nYear; }
    int getMonth() const { return m_nMonth; }
    int getDay() const { return m_nDay; }
    int getHours() const { return m_nHour; }
    int getMinutes() const { return m_nMinute; }
    int getSeconds() const { return m_nSecond; }
    void setYear(int v) { m_nYear = v; }
    void setMonth(int v) { m_nMonth = v; }
    void setDay(int v) { m_nDay = v; }
    void setHours(int v) { m_nHour = v; }
    void setMinutes(int v) { m_nMinute = v; }
    void setSeconds(int v) { m_nSecond = v; }

    // Seconds to add to the local time to obtain UTC (-32400 at UTC+9), as in
    // force when the object was made or setTimeZone was last called.
    long getTimeZone() const { return m_lTimeZone; }
    void setTimeZone();

    // Fields := t broken down as local time (local) or UTC; unchanged when t
    // can't be broken down.
    void setTime(long t, bool local);
    // t is a local wall-clock time counted like a UTC time; the fields := the
    // instant it denotes (with the offset in force then), broken down as
    // local time or UTC.
    void setLocalTime(long t, bool local);
    // The fields read as a UTC time.
    long getTime() const;
    // Seconds since the epoch of a UTC date and time; out-of-range fields carry
    // into the next larger ones (as timegm does). Independent of the zone.
    static long UTCFieldsToTime(int year, int month, int day, int hour, int minute, int second);
    void getCurrentGMT();
    void getCurrentTime();
    static void getCurrentTimeAndMilliseconds(long* seconds, unsigned short* milliseconds);

    // m_bsText := the (normalised) fields formatted with strftime (at most
    // 1,023 characters, else empty).
    B514Q::ByteString& getFormat(const char* format);
    // Fields := now (local); text := 17 digits YYYYMMDDhhmmssmmm.
    B514Q::ByteString& getUnqueID();

    // "Y-M-D h:m:s" read as UTC; 1 for a text over 29 characters (or null),
    // k (2..6) when token k is missing (1 for the year), 6 when the time can't
    // be represented. The fields are not changed.
    long str2time(const char* text) const;
    // 14-digit local time text YYYYMMDDhhmmss as UTC, formatted; or the text
    // "gmt value format error.".
    B514Q::ByteString& local2Gmt(const char* text, const char* format);
    // 14-digit UTC time text as local time, formatted; or "gmt value format error.".
    B514Q::ByteString& gmt2Local(const char* text, const char* format);

    // Adds the amounts (each may be negative) and normalises the fields.
    void plus(int years, int months, int days, int hours, int minutes, int seconds);

    // This date minus the other in seconds, both read the same way.
    long operator-(const UDatePlus& other) const;
    bool operator==(const UDatePlus& other) const;
    bool operator<(const UDatePlus& other) const;
    bool operator>(const UDatePlus& other) const;
    bool operator<=(const UDatePlus& other) const;
    bool operator>=(const UDatePlus& other) const;

private:
    int compare(const UDatePlus& other) const;

    int m_nYear;
    int m_nMonth;
    int m_nDay;
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
    long m_lTimeZone;
    int m_nDst;  // passed to mktime: -1, the system decides
    B514Q::ByteString m_bsText;
};
