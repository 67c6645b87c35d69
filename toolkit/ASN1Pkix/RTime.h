// Time: UTCTime or GeneralizedTime, held as a time_t and the chosen form.
#pragma once
#include <ctime>

#include "SETCodeBase.h"

class RTime : public SETCodeBase {
public:
    RTime();
    explicit RTime(B514Q::ByteString& encoding);
    ~RTime() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    unsigned char getBitMask() const { return m_ucBitMask; }

    // A time that UTCTime cannot hold (before 1950, 2050 or later) is kept as
    // GeneralizedTime, so it is never written with a wrapped two-digit year.
    int setUTCTime(long t);
    int setGeneralizedTime(long t);
    int setUTCTime(B514Q::ByteString& text);
    int setGeneralizedTime(B514Q::ByteString& text);
    long getTime() const { return m_time; }
    B514Q::ByteString& getUTCTime();
    B514Q::ByteString& getGeneralizedTime();

    enum { CHOICE_NONE = 0, CHOICE_UTC = 1, CHOICE_GENERALIZED = 2 };

private:
    unsigned char m_ucBitMask;
    long m_time;
};
