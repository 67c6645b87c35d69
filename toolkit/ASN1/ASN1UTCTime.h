// UTCTime (universal tag 23): YYMMDDhhmm[ss]Z or YYMMDDhhmm[ss]+hhmm / -hhmm,
// years 1950 to 2049. The time is kept both as the text content and as
// seconds since the epoch (UTC).
#pragma once
#include <ctime>

#include "ASN1Object.h"

class ASN1UTCTime : public ASN1Object {
public:
    ASN1UTCTime();
    explicit ASN1UTCTime(B514Q::ByteString& encoding);
    using ASN1Object::fromASN1Object;
    // Decode, then the text check: 0, 1, 2, or 3 (content held) / 4 (content
    // referenced) when the text is no valid UTCTime.
    int fromASN1Object(B514Q::ByteString& encoding) override;
    int fromASN1Object(const unsigned char* data, int length, bool copy) override;

    long getUTCTime() const { return static_cast<long>(m_GMTTime); }
    // Content := YYMMDDhhmmssZ of t. 1 when t lies outside 1950-01-01 to
    // 2049-12-31 23:59:59 UTC, which UTCTime can't hold (object unchanged).
    int setUTCTime(long t);

    // Checks the text; on success it becomes the content and sets the time.
    using ASN1Object::setValue;
    int setValue(const char* text) override;
    int setValue(const unsigned char* data, long length) override;
    int setValue(B514Q::ByteString& value) override;

    // Checks a text (every field position must hold digits) and sets the
    // time; 0 or a code 1 to 14.
    int checkUTCTime(const unsigned char* text, long length);

protected:
    time_t m_GMTTime;
};
