#include "ASN1UTCTime.h"

#include <cstring>

#include "UDatePlus.h"

namespace {

// Longest part of a rejected text quoted in an error message.
const long kQuoteMax = 256;

bool twoDigits(const unsigned char* p, int* value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

int monthLength(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return (month == 2 && leap) ? 29 : kDays[month - 1];
}

}  // namespace

ASN1UTCTime::ASN1UTCTime() : m_GMTTime(0) {
    m_ucPrimitiveTag = ASN1_TAG_UTCTIME;
    m_pszClassName = "ASN1UTCTime";
}

ASN1UTCTime::ASN1UTCTime(B514Q::ByteString& encoding) : ASN1UTCTime() { m_nErrorCode = fromASN1Object(encoding); }

int ASN1UTCTime::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1UTCTime::fromASN1Object(const unsigned char* data, int length, bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeAs(ASN1_TAG_UTCTIME, "TagType(%d) is not ASN1_TAG_UTCTIME", data, length, copy);
    if (rc != 0) return rc;
    if (checkUTCTime(contentPtr(), getLength()) != 0) {
        int code = m_pValuePtr ? 4 : 3;
        return fail("checkUTCTime", code, m_bsErrorInfo);
    }
    return 0;
}

int ASN1UTCTime::checkUTCTime(const unsigned char* text, long length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "checkUTCTime");
    if (!text || length < 11) return fail("length", 1, "Invalid GMT Format");
    B514Q::ByteString quoted(text, length < kQuoteMax ? length : kQuoteMax);
    auto reject = [&](int code, const char* member, const char* format) {
        B514Q::ByteString msg;
        msg.format2K(format, static_cast<char*>(quoted));
        return fail(member, code, msg);
    };

    int yy = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!twoDigits(text + 8, &minute) || minute > 59) return reject(2, "nMin", "%s : minutes error");
    if (!twoDigits(text + 6, &hour) || hour > 23) return reject(3, "nHour", "%s : hour error");
    if (!twoDigits(text + 2, &month) || month < 1 || month > 12) return reject(4, "nMonth", "%s : month error");
    if (!twoDigits(text, &yy)) return reject(13, "length", "%s : UTC Time Format Error");
    int year = yy >= 50 ? 1900 + yy : 2000 + yy;
    if (!twoDigits(text + 4, &day) || day < 1 || day > monthLength(year, month))
        return reject(month == 2 ? 5 : 6, "nDay", "%s : day error");

    long differential = 0;  // seconds to subtract from the local time
    switch (length) {
        case 11:
            if (text[10] != 'Z') return reject(7, "length", "%s : UTC Time Format Error");
            break;
        case 13:
            if (text[12] != 'Z') return reject(8, "length", "%s : UTC Time Format Error");
            if (!twoDigits(text + 10, &second) || second > 59) return reject(9, "length", "%s : sec error");
            break;
        case 15:
        case 17: {
            if (length == 17 && (!twoDigits(text + 10, &second) || second > 59))
                return reject(9, "length", "%s : sec error");
            unsigned char sign = text[length - 5];
            if (sign != '+' && sign != '-') return reject(10, "length", "%s : UTC Time Format Error");
            int dh = 0, dm = 0;
            if (!twoDigits(text + length - 2, &dm) || dm > 59)
                return reject(11, "length", "%s : UTC Time Format Error");
            if (!twoDigits(text + length - 4, &dh) || dh > 23)
                return reject(12, "length", "%s : UTC Time Format Error");
            differential = (sign == '+' ? 1 : -1) * (dh * 3600L + dm * 60L);
            break;
        }
        default:
            return reject(13, "length", "%s : UTC Time Format Error");
    }

    long t = UDatePlus::UTCFieldsToTime(year, month, day, hour, minute, second) - differential;
    if (static_cast<long>(static_cast<time_t>(t)) != t)
        return reject(14, "data",
                      "%s references a date before midnight, January 1, 1970, or if the calendar time cannot be "
                      "represented.");
    m_GMTTime = static_cast<time_t>(t);
    return 0;
}

int ASN1UTCTime::setUTCTime(long t) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUTCTime");
    struct tm tmv;
    time_t tt = static_cast<time_t>(t);
    if (!gmtime_r(&tt, &tmv)) {
        B514Q::ByteString msg;
        msg.format2K("%ld represents a date before midnight, January 1, 1970", t);
        return fail("m_GMTTime", 1, msg);
    }
    int year = tmv.tm_year + 1900;
    if (year < 1950 || year > 2049) {
        B514Q::ByteString msg;
        msg.format2K("%ld is outside the years 1950 to 2049 that UTCTime can hold", t);
        return fail("m_GMTTime", 1, msg);
    }
    B514Q::ByteString text;
    text.format2K("%02d%02d%02d%02d%02d%02dZ", year % 100, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                  tmv.tm_sec);
    m_GMTTime = tt;
    return ASN1Object::setValue(text);
}

int ASN1UTCTime::setValue(const char* text) {
    return setValue(reinterpret_cast<const unsigned char*>(text), text ? static_cast<long>(std::strlen(text)) : 0);
}

int ASN1UTCTime::setValue(B514Q::ByteString& value) {
    B514Q::ByteString copy(value);
    return setValue(copy.getBuffer(), copy.getLength());
}

int ASN1UTCTime::setValue(const unsigned char* data, long length) {
    if (checkUTCTime(data, length) != 0) return 1;
    B514Q::ByteString copy(data, length);
    return ASN1Object::setValue(copy);
}
