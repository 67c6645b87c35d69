/*
 * Converts between GeneralizedTime text, seconds since the epoch and a fraction. Text arrives
 * through the decode with the strict flag or through setValue, and checkGMTTime parses it and
 * fills the time and fraction members, except for a decoded year below 1000. setGMTTime goes the
 * other way: it builds the text from numbers and stores it through ASN1Object::setValue without
 * parsing it again. The other ways in change the content alone, so the time members then still
 * describe an earlier value.
 */
#include "ASN1GeneralizedTime.h"

#include <cstring>

#include "UDatePlus.h"

namespace {

// Longest part of a text copied for an error message, so that a very long input is not quoted in
// full.
const long kQuoteMax = 256;
// Most fraction digits accepted: their value must fit a long.
const int kMaxFractionDigits = 18;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A fixed-width field. Strict: digits only (false otherwise). Lenient: like
// atoi over the field (blanks, a sign, digits up to the first non-digit).
bool readField(const unsigned char* p, int width, bool strict, int* value) {
    int v = 0;
    if (strict) {
        for (int i = 0; i < width; ++i) {
            if (!isDigit(p[i])) return false;
            v = v * 10 + (p[i] - '0');
        }
        *value = v;
        return true;
    }
    // The lenient form does not fail: "7x" gives 7, "-3" gives -3 and "ab" gives 0, which leaves
    // any refusal to the caller's range checks.
    int i = 0;
    while (i < width && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
    int sign = 1;
    if (i < width && (p[i] == '+' || p[i] == '-')) sign = (p[i++] == '-') ? -1 : 1;
    while (i < width && isDigit(p[i])) v = v * 10 + (p[i++] - '0');
    *value = sign * v;
    return true;
}

// month indexes the table, so it must be checked to be 1 to 12 before the call.
int monthLength(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year through the rule of 400, 1900 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return (month == 2 && leap) ? 29 : kDays[month - 1];
}

// Fourteen digits and a closing Z.
bool wellShaped(const unsigned char* p, long n) {
    // 15 is the fourteen digits plus the Z; whatever stands between them, such as a fraction, is
    // not looked at.
    if (n < 15 || p[n - 1] != 'Z') return false;
    for (int i = 0; i < 14; ++i)
        if (!isDigit(p[i])) return false;
    return true;
}

}  // namespace

ASN1GeneralizedTime::ASN1GeneralizedTime() : m_GMTTime(0), m_lFraction(0), m_nFractionDigits(0) {
    m_ucPrimitiveTag = ASN1_TAG_GENERALIZEDTIME;
    m_pszClassName = "ASN1GeneralizedTime";
}

ASN1GeneralizedTime::ASN1GeneralizedTime(B514Q::ByteString& encoding) : ASN1GeneralizedTime() {
    m_nErrorCode = fromASN1Object(encoding, true);
}

int ASN1GeneralizedTime::fromASN1Object(B514Q::ByteString& encoding, bool strict) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true, strict);
}

int ASN1GeneralizedTime::fromASN1Object(const unsigned char* data, int length, bool copy, bool strict) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeAs(ASN1_TAG_GENERALIZEDTIME, "TagType(%d) is not ASN1_TAG_GENERALIZEDTIME", data, length, copy);
    if (rc != 0) return rc;
    const unsigned char* p = contentPtr();
    const long n = getLength();
    // A year below 1000 is taken as it stands, without reading the time; a
    // strict decode still wants it shaped like a time.
    if (n > 0 && p[0] == '0' && (!strict || wellShaped(p, n))) return 0;
    // The content is already kept here, so a failed check returns an error but leaves the decoded
    // text in place.
    if (checkGMTTime(p, n, strict) != 0) {
        // The code tells how the content is held: 4 when it refers to the caller's buffer, 3 when
        // it was copied.
        int code = m_pValuePtr ? 4 : 3;
        return fail("checkGMTTime", code, m_bsErrorInfo);
    }
    return 0;
}

int ASN1GeneralizedTime::checkGMTTime(const unsigned char* text, long length, bool strict) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "checkGMTTime");
    // 15 is the length of YYYYMMDDhhmmssZ; the test also keeps the fixed offsets below, up to
    // text[14], inside the text.
    if (!text || length < 15) return fail("length", 1, "Invalid GMT Format");
    B514Q::ByteString quoted(text, length < kQuoteMax ? length : kQuoteMax);
    auto reject = [&](int code, const char* member, const char* format) {
        B514Q::ByteString msg;
        msg.format2K(format, static_cast<char*>(quoted));
        return fail(member, code, msg);
    };

    // The fraction: the characters after the full stop up to the last one.
    long fraction = 0;
    int fractionDigits = 0;
    bool fractionBad = false;
    if (text[14] == '.') {
        // With 20240101120000.25Z the length is 18 and end is 17, so the loop reads offsets 15 and
        // 16: fraction 25, two digits.
        long end = length - 1;
        long i = 15;
        while (i < end && isDigit(text[i])) {
            // Digits past the 18th are counted but not added, which keeps the value from
            // overflowing; the count then marks the text as bad in both modes.
            if (fractionDigits < kMaxFractionDigits) fraction = fraction * 10 + (text[i] - '0');
            ++fractionDigits;
            ++i;
        }
        if (fractionDigits > kMaxFractionDigits) fractionBad = true;
        if (strict && (fractionDigits == 0 || i != end)) fractionBad = true;
    }

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The first failing field picks the code, from the seconds up and with the fraction and the Z
    // last, so another order would change the code of a text with several errors. A leap second
    // written as 60 is refused.
    if (!readField(text + 12, 2, strict, &second) || second < 0 || second > 59)
        return reject(2, "nSec", "%s : seconds error");
    if (!readField(text + 10, 2, strict, &minute) || minute < 0 || minute > 59)
        return reject(3, "nMin", "%s : minutes error");
    if (!readField(text + 8, 2, strict, &hour) || hour < 0 || hour > 23) return reject(4, "nHour", "%s : hour error");
    if (!readField(text + 4, 2, strict, &month) || month < 1 || month > 12)
        return reject(5, "nMonth", "%s : month error");
    if (!readField(text, 4, strict, &year)) return reject(8, "data", "%s : invalid format");
    // Needs the year and the checked month from above. February has a code of its own: 20230229
    // gives 6, 20230431 gives 7.
    if (!readField(text + 6, 2, strict, &day) || day < 1 || day > monthLength(year, month))
        return reject(month == 2 ? 6 : 7, "nDay", "%s : day error");
    if (text[length - 1] != 'Z' || fractionBad) return reject(8, "data", "%s : invalid format");

    long t = UDatePlus::UTCFieldsToTime(year, month, day, hour, minute, second);
    // The value must survive the trip through time_t; where time_t is narrower than long, a time
    // outside its range is caught here.
    if (static_cast<long>(static_cast<time_t>(t)) != t) {
        if (strict)
            return reject(9, "data",
                          "%s references a date before midnight, January 1, 1970, or if the calendar time cannot be "
                          "represented.");
        t = -1;
    }
    // The members change only after the last check, so a refused text leaves the earlier time and
    // fraction as they were.
    m_GMTTime = static_cast<time_t>(t);
    m_lFraction = fraction;
    m_nFractionDigits = fractionDigits;
    return 0;
}

// Zero digits selects the form without leading zeros, where a fraction of 5 is written as .5.
int ASN1GeneralizedTime::setGMTTime(long t, long fraction) { return setGMTTime(t, fraction, 0); }

int ASN1GeneralizedTime::setGMTTime(long t, long fraction, int digits) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setGMTTime");
    struct tm tmv;
    time_t tt = static_cast<time_t>(t);
    if (!gmtime_r(&tt, &tmv)) {
        B514Q::ByteString msg;
        msg.format2K("%ld represents a date before midnight, January 1, 1970", t);
        return fail("m_GMTTime", 1, msg);
    }
    // tm_year counts from 1900. The range test keeps the year at four characters, which the 16
    // subtracted below relies on.
    long year = static_cast<long>(tmv.tm_year) + 1900;
    if (year < 0 || year > 9999) {
        B514Q::ByteString msg;
        msg.format2K("%ld can't be written with a four-digit year", t);
        return fail("m_GMTTime", 1, msg);
    }
    // Held to the number of digits checkGMTTime accepts, so that the text can be read back.
    if (digits > kMaxFractionDigits) digits = kMaxFractionDigits;
    B514Q::ByteString text;
    int written = 0;
    if (digits > 0 && fraction >= 0) {
        // The width pads with zeros: 5 in two digits gives .05. A fraction longer than digits is
        // written in full, so the count is taken from the text afterwards.
        text.format2K("%04ld%02d%02d%02d%02d%02d.%0*ldZ", year, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                      tmv.tm_sec, digits, fraction);
        // 16 is the fourteen date and time digits, the full stop and the Z: 20240101120000.05Z has
        // 18 characters, hence 2 digits.
        written = static_cast<int>(text.getLength()) - 16;
    } else if (fraction > 0) {
        text.format2K("%04ld%02d%02d%02d%02d%02d.%ldZ", year, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                      tmv.tm_sec, fraction);
        written = static_cast<int>(text.getLength()) - 16;
    } else {
        text.format2K("%04ld%02d%02d%02d%02d%02dZ", year, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                      tmv.tm_sec);
    }
    m_GMTTime = tt;
    m_lFraction = fraction;
    m_nFractionDigits = written;
    // The qualified call goes past this class's override, which would parse the text again.
    return ASN1Object::setValue(text);
}

int ASN1GeneralizedTime::setValue(const char* text) {
    return setValue(reinterpret_cast<const unsigned char*>(text), text ? static_cast<long>(std::strlen(text)) : 0);
}

int ASN1GeneralizedTime::setValue(B514Q::ByteString& value) {
    B514Q::ByteString copy(value);
    return setValue(copy.getBuffer(), copy.getLength());
}

int ASN1GeneralizedTime::setValue(const unsigned char* data, long length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValue");
    // The codes of checkGMTTime all become 1 here; the chained error text still tells which field
    // failed.
    if (checkGMTTime(data, length, true) != 0) return fail("checkGMTTime", 1, m_bsErrorInfo);
    // data may point into the current content, so it is copied before that is replaced.
    B514Q::ByteString copy(data, length);
    return ASN1Object::setValue(copy);
}

int ASN1GeneralizedTime::setDirectValue(const unsigned char* data, long length) {
    B514Q::ByteString copy(data, length);
    return ASN1Object::setValue(copy);
}
