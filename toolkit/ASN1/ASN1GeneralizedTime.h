// GeneralizedTime (universal tag 24): YYYYMMDDhhmmss[.fraction]Z. The time is
// kept as the text content, as seconds since the epoch (UTC) and as the
// fraction of a second (the value of its digits, and how many digits).
#pragma once
#include <ctime>

#include "ASN1Object.h"

class ASN1GeneralizedTime : public ASN1Object {
public:
    ASN1GeneralizedTime();
    // Copying, strict decode; its result in m_nErrorCode.
    explicit ASN1GeneralizedTime(B514Q::ByteString& encoding);

    // The inherited one- and three-argument forms decode without tag check or
    // time conversion; the checking decode is the pair with the strict flag.
    using ASN1Object::fromASN1Object;
    virtual int fromASN1Object(B514Q::ByteString& encoding, bool strict);
    virtual int fromASN1Object(const unsigned char* data, int length, bool copy, bool strict);

    long getGMTTime() const { return static_cast<long>(m_GMTTime); }
    // The fraction of a second as the value of its digits (.5 and .05 both 5).
    long getMicroSecod() const { return m_lFraction; }
    // How many fraction digits the last checked text had (0 without fraction).
    int getFractionDigits() const { return m_nFractionDigits; }

    // Content := YYYYMMDDhhmmss[.fraction]Z of t; the fraction (when above 0)
    // in decimal. 1 when t can't be written with a four-digit year.
    int setGMTTime(long t, long fraction);
    // The same with the fraction written with `digits` digits (leading zeros
    // kept), so that a text read before is written back exactly: pass
    // getMicroSecod() and getFractionDigits(). digits <= 0: as above.
    int setGMTTime(long t, long fraction, int digits);

    // Strict check; on success the text becomes the content. 0 or 1.
    using ASN1Object::setValue;
    int setValue(const char* text) override;
    int setValue(const unsigned char* data, long length) override;
    int setValue(B514Q::ByteString& value) override;
    // Stores the bytes unchecked; the times stay. 0.
    int setDirectValue(const unsigned char* data, long length);

    // Checks a text and sets the time and fraction; 0 or a code 1 to 9. Strict:
    // every field and fraction position must hold digits and the time must be
    // representable; lenient: fields are read like atoi and an unrepresentable
    // time gives -1.
    int checkGMTTime(const unsigned char* text, long length, bool strict);

protected:
    time_t m_GMTTime;
    long m_lFraction;
    int m_nFractionDigits;
};
